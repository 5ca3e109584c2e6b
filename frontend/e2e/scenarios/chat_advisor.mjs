// A cleaning question in chat on a small messy file: the plan comes from the data's
// scan; one step runs and is undone, then the whole plan applies at once and undoing
// brings the file's rows back.
import { expect } from "../steps.mjs";
import { ask, openChat, withEngine } from "./chat.mjs";

export const seed = { project: "Messy study", datasets: ["data/messy_visits.csv"] };
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

// The changing steps the scan finds in the data as it stands.
async function stepsNow(backend) {
  const reply = await backend.api("/advisor?dataset_name=messy_visits");
  return (reply.data ?? reply).steps.filter((s) => s.mutating).map((s) => s.id).sort().join(",");
}

// The file's rows as they stand, sorted.
async function rowsNow(backend) {
  const rows = (await backend.api("/janitor/rows?dataset_name=messy_visits&limit=100")).data;
  return JSON.stringify(rows.rows.map((r) => JSON.stringify(r)).sort());
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "A cleaning plan from chat is previewed, run step by step and undone, then applied all at once and undone",
    slug: "chat-advisor",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async () => {
        await openChat(page, base, "Messy study");
        await ask(page, "How should I clean this data?");
        await page.getByText("Suggested plan", { exact: true }).waitFor({ timeout: 60_000 });
        await page.getByRole("button", { name: "Apply all (2)" }).waitFor({ timeout: 60_000 });
        expect((await page.getByRole("button", { name: "Open Data health" }).count()) > 0, "the unusual score leads to Data health");
        const original = await rowsNow(backend);
        await page.getByRole("button", { name: "Preview" }).first().click();
        await page.getByText(/would (become blank|be removed)/).first().waitFor({ timeout: 15_000 });
        await shot("chat-advisor-plan");
        expect((await stepsNow(backend)) === "duplicates,nulls:site", "the scan finds the placeholders and the duplicate");

        await page.getByRole("button", { name: "Run", exact: true }).first().click();
        await page.getByRole("button", { name: "Undo", exact: true }).waitFor({ timeout: 30_000 });
        expect((await stepsNow(backend)) === "duplicates", "the placeholders are gone");
        expect((await page.getByRole("button", { name: /Apply all/ }).count()) === 0, "a step run on its own withdraws Apply all");
        await shot("chat-advisor-step");
        await page.getByRole("button", { name: "Undo", exact: true }).click();
        await page.getByRole("button", { name: "Apply all (2)" }).waitFor({ timeout: 30_000 });
        expect((await rowsNow(backend)) === original, "undoing the step brings the data back");

        await page.getByRole("button", { name: "Apply all (2)" }).click();
        await page.getByRole("button", { name: "Undo all" }).waitFor({ timeout: 30_000 });
        expect((await stepsNow(backend)) === "", "nothing is left to change");
        await shot("chat-advisor-applied");
        await page.getByRole("button", { name: "Undo all" }).click();
        await page.getByRole("button", { name: "Apply all (2)" }).waitFor({ timeout: 30_000 });
        expect((await rowsNow(backend)) === original, "undo all brings the data back");
      });
    },
  },
];
