// What an answer offers next, on the trial dataset with the stand-in engine: an average
// asked without naming its column offers other columns, whose chip asks again; a
// question about outliers leads to Data health; a clarification's reading asks its
// full question again.
import { expect, painted } from "../steps.mjs";
import { ask, openChat, withEngine } from "./chat.mjs";

export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

const plan = (fields) => ({ intent: "aggregate", measure: null, aggregate: null, group_by: [], filters: [], order: null, limit: null, ...fields });

export const idleOnly = true;

export const scenarios = [
  {
    name: "An answer offers other columns and a suggested action that opens Data health",
    slug: "chat-followups",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async ({ script }) => {
        await openChat(page, base);
        await script([plan({ measure: "score", aggregate: "avg" })]);
        await ask(page, "What is the typical result?");
        await page.getByRole("button", { name: "Verified" }).waitFor({ timeout: 60_000 });
        const offer = page.getByRole("group", { name: "Not this column?" });
        await offer.waitFor({ timeout: 15_000 });
        const chips = await offer.getByRole("button").allTextContents();
        expect(chips.length > 0 && chips.every((c) => c.startsWith("average of ")), `other columns are offered: ${chips}`);
        expect(!chips.includes("average of score"), "the answered column is not offered again");
        await shot("chat-other-columns");
        const chip = chips.find((c) => c === "average of age") ?? chips[0];
        await script([plan({ measure: chip.replace("average of ", ""), aggregate: "avg" })]);
        await offer.getByRole("button", { name: chip }).click();
        await page.locator(".chat-user").filter({ hasText: chip }).waitFor({ timeout: 15_000 });
        await page.getByRole("button", { name: "Verified" }).nth(1).waitFor({ timeout: 60_000 });

        await ask(page, "Show me potential outliers in this dataset");
        const card = page.getByRole("group", { name: "Suggested action" });
        await card.waitFor({ timeout: 60_000 });
        await shot("chat-suggested-action");
        await card.getByRole("button", { name: "Open Data health" }).click();
        // The health view opens on the dataset's own page.
        await page.getByText("Missing cells", { exact: true }).waitFor({ timeout: 90_000 });
      });
    },
  },
  {
    name: "A clarification offers its readings as ways to ask again, and a reading asks the full question",
    slug: "chat-clarify-readings",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async ({ script }) => {
        await openChat(page, base);
        await script([plan({ measure: "scor", aggregate: "avg" })]);
        await ask(page, "What is the average scor?");
        const readings = page.getByRole("group", { name: "Ways to ask again" }).last();
        await readings.waitFor({ timeout: 60_000 });
        await painted(page);
        await shot("chat-clarify-readings");
        await script([plan({ measure: "score", aggregate: "avg" })]);
        await readings.getByRole("button", { name: "score" }).click();
        await page.locator(".chat-user").filter({ hasText: "What is the average scor? (using the column score)" }).waitFor({ timeout: 15_000 });
        await page.getByRole("button", { name: "Verified" }).last().waitFor({ timeout: 60_000 });
      });
    },
  },
];
