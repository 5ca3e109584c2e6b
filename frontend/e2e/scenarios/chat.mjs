// The chat page on a small trial dataset, with the stand-in model engine: a
// streamed answer whose number matches the file, with its trust label, SQL and
// table; a stop while the model plans; and a question about a column that does
// not exist, which asks which column was meant and takes the typed column as the
// answer; a count over a filtered set below the data agreement's minimum group size
// is withheld.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repoDir, stopProcess, waitFor } from "../harness.mjs";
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
    // The backend looks at the engine every couple of seconds: a question asked before it
    // has seen this one (the previous scenario's has just gone) would be told there is none.
    await waitFor(async () => (await backend.api("/health")).data.ollama_running === true, 15_000, "the backend to see the engine");
    await backend.api("/settings/model", { method: "POST", body: { model: MODEL, source: "user_switch" } });
    await fn({ script: (plans) => fetch(`${ENGINE}/_standin/plans`, { method: "POST", body: JSON.stringify({ plans }) }) });
  } finally {
    await stopProcess(engine);
  }
}

export async function openChat(page, base, projectName = "Trial study") {
  await page.goto(`${base}/`);
  const project = page.getByRole("button", { name: new RegExp(`^${projectName}`) });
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

        // A question stopped before the backend asked the engine leaves its plan unread; it
        // would answer the next question. Once the backend has had time to ask, what is left
        // is dropped.
        const waiting = async () => (await (await fetch(`${ENGINE}/_standin/plans`)).json()).waiting;
        await waitFor(async () => (await waiting()) === 0, 10_000, "the stopped question's plan").catch(() => {});
        await fetch(`${ENGINE}/_standin/plans`, { method: "DELETE" });
        await script([plan({ measure: "waiting", aggregate: "avg" })]);
        await ask(page, "Average waiting?");
        // The stopped question's engine call may still be running its 30 s before this one's.
        await page.getByText('This dataset has no column called "waiting". Which column should I use?').waitFor({ timeout: 120_000 });
        await shot("chat-clarify");

        // Typing the column answers the clarification: the question asked is the first one.
        const verifiedBefore = await page.getByRole("button", { name: "Verified" }).count();
        await script([plan({ measure: "score", aggregate: "avg" })]);
        await ask(page, "score");
        await waitFor(async () => (await page.getByRole("button", { name: "Verified" }).count()) > verifiedBefore, 60_000, "the clarified answer");
        const clarified = await page.locator(".chat-answer-text").last().textContent();
        expect(clarified.includes(mean.toFixed(2)), `the clarified answer "${clarified}" should state the mean ${mean.toFixed(2)}`);
        await page.locator(".chat-answer-text").last().scrollIntoViewIfNeeded();
        await shot("chat-clarified");

        // A count over a filtered set smaller than the agreement's minimum group size is withheld.
        const [dataset] = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
        await backend.api(`/agreements/${dataset.id}`, { method: "PUT", body: { small_cell_threshold: 25 } });
        const siteA = column("site").filter((v) => v === "A").length;
        await script([plan({ intent: "count", filters: [{ column: "site", op: "eq", value: "A" }] })]);
        await ask(page, "How many visits at site A?");
        await page.getByText(/is withheld: it comes from fewer than 25 rows/).waitFor({ timeout: 60_000 });
        const withheld = await page.locator(".chat-answer-text").last().textContent();
        expect(!withheld.includes(String(siteA)), `the withheld answer "${withheld}" must not state the ${siteA} rows`);
        await shot("chat-withheld");
        await backend.api(`/agreements/${dataset.id}`, { method: "PUT", body: { small_cell_threshold: null } });

        // While the search index is still being built the page says so.
        await backend.api("/enrichment/enqueue", { method: "POST", body: { dataset_id: dataset.id, job_types: ["re_embed"] } });
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        // (Background work waits until the user pauses, so the build is still queued here.)
        await page.getByText("ORVEN is still learning about this dataset. Answers improve once indexing finishes.").waitFor({ timeout: 15_000 });
        await shot("chat-indexing");
      });
    },
  },
  {
    name: "Asked-for rows come back as a table answer that exports every row as CSV; an outcome's drivers come from the correlation ranking",
    slug: "chat-table",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async ({ script }) => {
        await openChat(page, base);
        const arms = column("arm");
        const treated = arms.filter((a) => a === "treatment").length;
        await script([plan({ intent: "list", filters: [{ column: "arm", op: "eq", value: "treatment" }] })]);
        await ask(page, "Show the rows where arm is treatment");
        const view = page.locator(".chat-table-answer").last();
        await view.getByRole("button", { name: "Verified" }).waitFor({ timeout: 60_000 });
        const rows = await view.locator("tbody tr").count();
        expect(rows === Math.min(treated, 100), `the table shows ${rows} of the ${treated} treatment rows`);
        const download = page.waitForEvent("download", { timeout: 30_000 });
        await view.getByRole("button", { name: "Export as CSV" }).click();
        const file = await download;
        const csv = readFileSync(await file.path(), "utf8").trim().split(/\r?\n/);
        expect(/^trial_visits_Show_the_rows_where_arm_is_treatment_\d{8}\.csv$/.test(file.suggestedFilename()), `the CSV is named ${file.suggestedFilename()}`);
        expect(csv[0] === '"# Dataset: trial_visits"', `the CSV starts with its dataset: ${csv[0]}`);
        expect(csv.some((l) => /Verified: yes\./.test(l)), "the CSV says the answer was verified");
        expect(csv.filter((l) => !l.startsWith('"#')).length === treated + 1, `the CSV holds the header and all ${treated} rows`);
        await shot("chat-table-answer");

        // Which columns go with an outcome: the correlation ranking, with how it was made.
        await script([plan({ intent: "drivers", measure: "score" })]);
        await ask(page, "What goes together with score?");
        await page.getByText(/^The columns that go together most with score, strongest first: /).waitFor({ timeout: 60_000 });
        // The text can show before the answer's fields arrive: wait for the question to end.
        await page.getByRole("button", { name: "Stop generating" }).waitFor({ state: "detached", timeout: 60_000 });
        // The last answer's account opens on a click; on a busy machine the click can land
        // before that answer's account is drawn, so it is opened until its text shows.
        const how = page.getByText("Answered from your data’s precomputed correlation ranking (Factor Finder): a correlation ranking, not a fitted model.");
        await waitFor(async () => {
          if (await how.isVisible()) return true;
          await page.getByText("How this answer was produced").last().click();
          return how.waitFor({ timeout: 3_000 }).then(() => true, () => false);
        }, 30_000, "the drivers answer's account");
        await shot("chat-drivers");
      });
    },
  },
  {
    name: "A pinned answer rechecks as changed after a Clean edit, and the chat exports as HTML",
    slug: "chat-pins",
    async run({ page, base, backend, shot }) {
      await withEngine(backend, async ({ script }) => {
        await openChat(page, base);
        // The conversation of the scenarios before this one is still on the page (and may be
        // drawn only after the box shows): the pin goes on the answer that follows this
        // question, once that answer is verified.
        const question = "What is the average score of all visits?";
        await script([plan({ measure: "score", aggregate: "avg" })]);
        await ask(page, question);
        const answer = page.locator(".chat-user", { hasText: question }).last().locator("xpath=following::div[contains(concat(' ', @class, ' '), ' chat-assistant ')][1]");
        await answer.getByRole("button", { name: "Verified" }).waitFor({ timeout: 60_000 });
        await page.getByRole("button", { name: "Stop generating" }).waitFor({ state: "detached", timeout: 60_000 });
        await answer.getByRole("button", { name: "Pin" }).click();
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
