// A result handed from Statistics to chat: the one-way ANOVA's "Ask ORVEN about
// this →" opens chat, which asks the question with the ANOVA table attached and
// answers by restating that table, nothing recalculated.
import { expect, painted } from "../steps.mjs";
import { withEngine } from "./chat.mjs";
import { openTests } from "./stats-tests.mjs";

export const seed = { project: "Ward waits", datasets: ["data/ward_waits.csv"] };
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

export const idleOnly = true;

export const scenarios = [
  {
    name: "Ask ORVEN about an ANOVA result hands the question and its table to chat",
    slug: "chat-ask-about",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async () => {
        await openTests(page, base);
        const card = page.getByRole("region", { name: "Help me pick" });
        await card.getByRole("button", { name: "Whether groups differ on something" }).click();
        await card.getByLabel("Which variable is the outcome?").selectOption("wait");
        await card.getByLabel("Which variable has the groups?").selectOption("ward");
        await card.getByRole("button", { name: "Different people or units" }).click();
        await card.getByRole("button", { name: /Run a one-way ANOVA/ }).click();
        const result = page.getByRole("region", { name: "ANOVA result" });
        await result.waitFor({ timeout: 30_000 });
        await result.getByRole("button", { name: "Show the full table and its assumptions" }).click();
        const apa = result.locator("table.apa-table");
        // Its cells are read as they stand, so they are waited for first.
        await apa.locator("tbody tr").first().locator("td").first().waitFor();
        const sourceHead = await apa.locator("thead th").allTextContents();
        const sourceFirst = await apa.locator("tbody tr").first().locator("td").allTextContents();
        await result.getByRole("button", { name: "Ask ORVEN about this →" }).scrollIntoViewIfNeeded();
        await shot("ask-about-source");

        await result.getByRole("button", { name: "Ask ORVEN about this →" }).click();
        await page.waitForURL(/\/chat$/, { timeout: 15_000 });
        const asked = page.locator(".chat-user").filter({ hasText: /^Explain this ANOVA result: / });
        await asked.waitFor({ timeout: 30_000 });
        await page.locator(".chat-answer-text").filter({ hasText: /^From the .*result you attached/ }).waitFor({ timeout: 60_000 });
        // The answer's words can show before the table streamed after them.
        const shown = page.locator(".chat-result-table").last();
        await shown.locator("thead th").nth(sourceHead.length - 1).waitFor({ timeout: 30_000 });
        await shown.locator("tbody tr").first().locator("td").nth(sourceFirst.length - 1).waitFor({ timeout: 30_000 });
        const head = await shown.locator("thead th").allTextContents();
        const first = await shown.locator("tbody tr").first().locator("td").allTextContents();
        expect(head.length === sourceHead.length && head.every((h, i) => h.includes(sourceHead[i]) || sourceHead[i].includes(h)), `the attached table's columns: ${head} vs ${sourceHead}`);
        expect(first.length === sourceFirst.length && first[0].trim() === sourceFirst[0].trim(), `the attached table's first row: ${first} vs ${sourceFirst}`);
        await shot("ask-about-chat");

        // Read once: coming back to chat does not ask a second time.
        const nav = page.getByRole("navigation", { name: "Main navigation" });
        await nav.getByRole("link", { name: "Statistics" }).click();
        await page.getByRole("tab", { name: "Statistical Tests" }).waitFor({ timeout: 30_000 });
        await nav.getByRole("link", { name: "AI Chat" }).click();
        await page.getByRole("textbox", { name: "Ask a question about your dataset…" }).waitFor({ timeout: 30_000 });
        // The page takes a handed-over question as it opens on its dataset, before it shows
        // the conversation so far: once that shows, a second asking would show with it.
        await asked.first().waitFor({ timeout: 30_000 });
        await painted(page);
        const count = await asked.count();
        expect(count === 1, `the handed-over question is asked once (${count})`);
      });
    },
  },
];
