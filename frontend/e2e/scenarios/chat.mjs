// The chat page on a small trial dataset, with the stand-in model engine: a
// streamed answer whose number matches the file, with its trust label, SQL and
// table; a stop while the model plans; and a question about a column that does
// not exist, which asks which column was meant.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repoDir, waitFor } from "../harness.mjs";
import { expect } from "../steps.mjs";

const DATA = new URL("../data/trial_visits.csv", import.meta.url);
const MODEL = "qwen2.5:3b";
const ENGINE = "http://127.0.0.1:11434";
export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };
// Inside the run's private network the engine's default port is the stand-in's.
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

function column(name) {
  const [head, ...lines] = readFileSync(DATA, "utf8").trim().split("\n");
  const i = head.split(",").indexOf(name);
  return lines.map((l) => l.split(",")[i]);
}

const plan = (fields) => ({ intent: "aggregate", measure: null, aggregate: null, group_by: [], filters: [], order: null, limit: null, ...fields });

export async function withEngine(backend, fn) {
  const engine = spawn("python3", [join(repoDir, "tests", "standins", "standin_engine.py"), "serve"], {
    env: { ...process.env, OLLAMA_HOST: "127.0.0.1:11434", ORVEN_STANDIN_MODELS: MODEL },
    stdio: ["ignore", "pipe", "pipe"],
  });
  try {
    await waitFor(async () => (await fetch(`${ENGINE}/api/version`)).ok, 15_000, "the stand-in engine");
    await backend.api("/settings/model", { method: "POST", body: { model: MODEL, source: "user_switch" } });
    await fn({ script: (plans) => fetch(`${ENGINE}/_standin/plans`, { method: "POST", body: JSON.stringify({ plans }) }) });
  } finally {
    engine.kill("SIGTERM");
  }
}

export async function openChat(page, base, projectName = "Trial study") {
  await page.goto(`${base}/`);
  const project = page.getByRole("button", { name: new RegExp(`^${projectName}`) });
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(project).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await project.click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "AI Chat" }).click({ timeout: 15_000 });
  await page.getByRole("textbox", { name: "Ask a question about your dataset…" }).waitFor({ timeout: 30_000 });
}

export async function ask(page, question) {
  const box = page.getByRole("textbox", { name: "Ask a question about your dataset…" });
  await box.fill(question);
  await box.press("Enter");
}

export const scenarios = [
  {
    name: "Chat streams a verified answer that matches the file, stops on request, and asks which column was meant",
    slug: "chat-answers",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async ({ script }) => {
        await openChat(page, base);
        const scores = column("score").filter((v) => v !== "").map(Number);
        const mean = scores.reduce((a, b) => a + b, 0) / scores.length;
        await script([plan({ measure: "score", aggregate: "avg" })]);
        await ask(page, "What is the average score?");
        await page.getByRole("button", { name: "Verified" }).waitFor({ timeout: 60_000 });
        const text = await page.locator(".chat-answer-text").last().textContent();
        expect(text.includes(mean.toFixed(2)), `the answer "${text}" should state the mean ${mean.toFixed(2)}`);
        expect(await page.locator(".chat-result-table table").last().isVisible(), "the result table shows");
        await page.getByText("How this answer was produced").last().click();
        const sql = await page.locator(".chat-provenance pre").last().textContent();
        expect(/FROM "trial_visits"/.test(sql), `the SQL names the dataset: ${sql}`);
        await shot("chat-verified");

        await script([{ _delay_s: 30, ...plan({ measure: "age", aggregate: "max" }) }]);
        await ask(page, "What is the oldest age?");
        await page.getByRole("button", { name: "Stop generating" }).click({ timeout: 15_000 });
        await page.getByText("You stopped this before ORVEN answered.").waitFor({ timeout: 15_000 });
        await shot("chat-stopped");

        await script([plan({ measure: "waiting", aggregate: "avg" })]);
        await ask(page, "Average waiting?");
        await page.getByText('This dataset has no column called "waiting". Which column should I use?').waitFor({ timeout: 60_000 });
        await shot("chat-clarify");
      });
    },
  },
  {
    name: "A pinned answer rechecks as changed after a Clean edit, and the chat exports as HTML",
    slug: "chat-pins",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async ({ script }) => {
        await openChat(page, base);
        await script([plan({ measure: "score", aggregate: "avg" })]);
        await ask(page, "What is the average score?");
        await page.getByRole("button", { name: "Verified" }).last().waitFor({ timeout: 60_000 });
        await page.getByRole("button", { name: "Pin" }).last().click();
        await page.getByText(/^\d+ pinned answers?$/).waitFor({ timeout: 15_000 });
        await page.getByRole("button", { name: "Recheck", exact: true }).first().click();
        await page.getByRole("button", { name: "Recheck this number" }).first().click();
        await page.getByText("Reproduced: the data behind this has not changed.").waitFor({ timeout: 30_000 });

        // A Clean edit removes the first row; the pinned number no longer holds.
        await backend.api("/janitor/drop-rows", { method: "POST", body: { dataset_name: "trial_visits", row_indices: [0] } });
        await page.getByRole("button", { name: "Recheck again" }).first().click();
        await page.getByText("Changed since this answer was given.").waitFor({ timeout: 30_000 });
        await shot("chat-pin-changed");

        await page.getByRole("button", { name: "Export and chat actions" }).click();
        await page.getByRole("menuitem", { name: "Export as HTML" }).click();
        const download = page.waitForEvent("download", { timeout: 30_000 });
        await page.getByRole("dialog").getByRole("button", { name: "Export as HTML" }).click({ timeout: 30_000 });
        const file = await download;
        expect(file.suggestedFilename() === "trial_visits_chat.html", `the export is named ${file.suggestedFilename()}`);
        await shot("chat-exported");
      });
    },
  },
];
