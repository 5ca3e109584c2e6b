// A cleaning question in chat on a small messy file: the plan comes from the data's
// scan, every step applies at once, and undoing brings the file's rows back.
import { expect } from "../steps.mjs";
import { ask, openChat, withEngine } from "./chat.mjs";

export const seed = { project: "Messy study", datasets: ["data/messy_visits.csv"] };
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

// What the scan finds in the data as it stands: nothing once cleaned, both steps again after undo.
async function stepsNow(backend) {
  const reply = await backend.api("/advisor?dataset_name=messy_visits");
  return (reply.data ?? reply).steps.map((s) => s.id).sort().join(",");
}

export const scenarios = [
  {
    name: "A cleaning plan from chat is previewed, applied all at once and undone",
    slug: "chat-advisor",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async () => {
        await openChat(page, base, "Messy study");
        await ask(page, "How should I clean this data?");
        await page.getByRole("button", { name: "Apply all (2)" }).waitFor({ timeout: 60_000 });
        await page.getByRole("button", { name: "Preview" }).first().click();
        await page.getByText(/would (become blank|be removed)/).first().waitFor({ timeout: 15_000 });
        await shot("chat-advisor-plan");
        expect((await stepsNow(backend)) === "duplicates,nulls:site", "the scan finds the placeholders and the duplicate");
        await page.getByRole("button", { name: "Apply all (2)" }).click();
        await page.getByRole("button", { name: "Undo all" }).waitFor({ timeout: 30_000 });
        expect((await stepsNow(backend)) === "", "nothing is left to clean");
        await shot("chat-advisor-applied");
        await page.getByRole("button", { name: "Undo all" }).click();
        await page.getByRole("button", { name: "Apply all (2)" }).waitFor({ timeout: 30_000 });
        expect((await stepsNow(backend)) === "duplicates,nulls:site", "undo brings the data back");
      });
    },
  },
];
