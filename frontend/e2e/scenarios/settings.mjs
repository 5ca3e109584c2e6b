// Settings, the keyboard helpers and question sets on a small trial dataset, with
// the stand-in model engine: every general tab and the search; a shortcut, the
// sheet and the command palette; the product tour with sample data; and a question
// set run twice and compared, its number checked against the file.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repoDir, stopProcess, waitFor } from "../harness.mjs";
import { expect, openProject, painted } from "../steps.mjs";

const DATA = new URL("../data/trial_visits.csv", import.meta.url);
const MODEL = "qwen2.5:3b";
const ENGINE = "http://127.0.0.1:11434";
export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };
export const env = { OLLAMA_HOST: "127.0.0.1:11434", ORVEN_TESTER_CONTROLS: "1" };
// This file starts on a new install's welcome page, which offers the tour.
export const offersTour = true;
// Its first screens stand on the welcome backdrop (see run.mjs).
export const reducedMotion = true;

function mean(name) {
  const [head, ...lines] = readFileSync(DATA, "utf8").trim().split("\n");
  const i = head.split(",").indexOf(name);
  const xs = lines.map((l) => Number(l.split(",")[i]));
  return xs.reduce((a, b) => a + b, 0) / xs.length;
}

const plan = (fields) => ({ intent: "aggregate", measure: null, aggregate: null, group_by: [], filters: [], order: null, limit: null, ...fields });

const paletteBox = (page) => page.getByRole("combobox", { name: /^Search pages, commands/ });

async function palette(page, query) {
  await page.locator("body").click({ position: { x: 5, y: 300 } }).catch(() => {});
  await page.keyboard.press("Control+k");
  const box = paletteBox(page);
  await box.waitFor({ timeout: 10_000 });
  await box.fill(query);
  await box.press("Enter");
}

export const scenarios = [
  {
    name: "Every settings tab opens, the search finds a setting, and a saved choice survives a reload",
    slug: "settings-tabs",
    async run({ page, base, shot }) {
      await openProject(page, base, "Trial study");
      await palette(page, "Open Settings → General");
      await page.getByRole("heading", { name: "General", level: 2 }).waitFor({ timeout: 20_000 });
      await page.getByText("Network Proxy").waitFor();
      await shot("settings-general");
      // About: the AI notice opens its disclaimer, and the legal documents are listed by the backend.
      const read = page.getByRole("button", { name: "Read the AI Output Disclaimer" });
      await read.scrollIntoViewIfNeeded();
      await page.getByRole("button", { name: "Acceptable Use Policy" }).waitFor({ timeout: 10_000 });
      await shot("settings-about");
      await read.click();
      const disclaimer = page.getByRole("dialog", { name: "AI Output Disclaimer" });
      await disclaimer.waitFor({ timeout: 10_000 });
      await disclaimer.getByRole("button", { name: "Close" }).click();
      for (const label of ["Appearance", "Data", "AI and Chat", "Analysis defaults", "Background work", "Privacy", "Shortcuts"]) {
        await page.getByRole("tab", { name: label }).click();
        await page.getByRole("heading", { name: label, level: 2 }).waitFor();
        if (label === "Analysis defaults") {
          // The Standard card names the model families its preset loads.
          await page.getByRole("radio", { name: /Standard/ }).getByText("Four model families, deeper search, 3 seeds.").waitFor({ timeout: 20_000 });
          await page.getByRole("radio", { name: /Standard/ }).scrollIntoViewIfNeeded();
          await shot("settings-analysis-defaults");
        }
        if (label === "Background work") {
          // Background work waits for the user to be idle unless told not to.
          await page.getByRole("switch", { name: "Run only when idle" }).waitFor({ timeout: 20_000 });
          await shot("settings-background");
        }
      }
      await shot("settings-shortcuts");
      expect((await page.getByRole("tab", { name: "Diagnostics" }).count()) === 0, "Diagnostics shows outside the test channel");
      // This install has the tester capability: the Developer tab, its overrides and a bundle.
      await page.getByRole("tab", { name: "Developer" }).click();
      await page.getByRole("combobox", { name: "Force LLM calls to fail" }).selectOption("timeout");
      await page.getByText('Attached as active: a forced "timeout" LLM failure.').waitFor({ timeout: 10_000 });
      await page.getByRole("button", { name: "Generate bundle" }).click();
      await page.getByText(/^Saved to .*orven_diagnostics_.*\.zip/).waitFor({ timeout: 30_000 });
      await page.getByText(/^Database: integrity OK/).waitFor();
      await shot("settings-developer");
      await page.getByRole("button", { name: "Clear all overrides" }).click();
      await page.getByText("All tester overrides cleared.").waitFor();

      await page.getByRole("searchbox", { name: "Search settings" }).fill("proxy");
      await page.getByRole("option", { name: /Network proxy/ }).click();
      await page.getByRole("heading", { name: "General", level: 2 }).waitFor();
      await page.getByRole("combobox").filter({ hasText: "Comma" }).selectOption(";");
      await page.getByText("1 setting changed from defaults").waitFor();
      await page.reload();
      await page.getByText("1 setting changed from defaults").waitFor({ timeout: 30_000 });
      await shot("settings-changed-default");
      await page.getByRole("button", { name: "Reset to defaults" }).click();

      // The Sheets autosave choice is kept by the backend: a reload shows it again.
      const saved = page.waitForResponse((r) => r.url().endsWith("/settings/sheets") && r.request().method() === "POST");
      await page.getByRole("combobox", { name: "Sheets autosave" }).selectOption("every_5m");
      expect((await saved).ok(), "the Sheets autosave choice was refused");
      await page.reload();
      await page.getByText("At most the last 5 minutes of edits.", { exact: false }).waitFor({ timeout: 30_000 });
      const kept = await page.getByRole("combobox", { name: "Sheets autosave" }).inputValue();
      expect(kept === "every_5m", `the Sheets autosave reads ${kept} after a reload`);
      await page.getByRole("combobox", { name: "Sheets autosave" }).scrollIntoViewIfNeeded();
      await shot("settings-sheets-autosave");
    },
  },
  {
    name: "g then a key moves between pages, ? shows the sheet, and the palette ranks pages as typed",
    slug: "settings-keys",
    async run({ page, base, shot }) {
      await openProject(page, base, "Trial study");
      await page.locator("body").click({ position: { x: 5, y: 300 } });
      await page.keyboard.press("g");
      await page.keyboard.press("d");
      await page.waitForURL(/\/describe/, { timeout: 10_000 });
      await page.keyboard.press("Shift+?");
      const sheet = page.getByRole("dialog", { name: "Keyboard shortcuts" });
      await sheet.waitFor();
      await shot("shortcut-sheet");
      await sheet.getByRole("button", { name: "Close" }).last().click();
      await page.keyboard.press("Control+k");
      await paletteBox(page).fill("sc");
      const first = page.getByRole("listbox", { name: "Results" }).getByRole("option").first();
      await first.waitFor();
      const text = await first.textContent();
      expect(text.startsWith("Saved charts"), `first result for "sc" is ${text}`);
      await shot("palette-sc");
      await page.keyboard.press("Enter");
      await page.waitForURL(/\/saved-charts/, { timeout: 10_000 });
    },
  },
  {
    name: "The tour walks its stops with sample data and finishes",
    slug: "settings-tour",
    async run({ page, base, shot }) {
      await openProject(page, base, "Trial study");
      await page.keyboard.press("Control+Shift+T");
      const tour = page.getByRole("dialog", { name: /^Product tour, step 1 of 7/ });
      await tour.waitFor({ timeout: 10_000 });
      await shot("tour-start");
      await tour.getByRole("button", { name: "Show me with sample data" }).click({ timeout: 20_000 });
      const next = page.getByRole("dialog", { name: /^Product tour, step [23] of 7/ });
      await next.waitFor({ timeout: 120_000 });
      await shot("tour-after-demo");
      for (let i = 0; i < 6; i += 1) {
        const finish = page.getByRole("button", { name: "Finish" });
        if (await finish.isVisible()) {
          await finish.click();
          break;
        }
        await page.getByRole("button", { name: "Next" }).click();
      }
      await page.getByRole("dialog", { name: /^Product tour/ }).waitFor({ state: "detached", timeout: 10_000 });
      expect(/\/dashboards/.test(page.url()), `the tour ended on ${page.url()}`);
    },
  },
  {
    name: "A question set runs twice through the answering path and the two runs are compared",
    slug: "settings-question-sets",
    async run({ page, base, backend, shot }) {
      const engine = spawn("python3", [join(repoDir, "tests", "standins", "standin_engine.py"), "serve"], {
        env: { ...process.env, OLLAMA_HOST: "127.0.0.1:11434", ORVEN_STANDIN_MODELS: MODEL },
        stdio: ["ignore", "pipe", "pipe"],
      });
      try {
        await waitFor(async () => (await fetch(`${ENGINE}/api/version`)).ok, 15_000, "the stand-in engine");
        await backend.api("/settings/model", { method: "POST", body: { model: MODEL, source: "user_switch" } });
        const scorePlan = plan({ measure: "score", aggregate: "avg" });
        await fetch(`${ENGINE}/_standin/plans`, { method: "POST", body: JSON.stringify({ plans: [scorePlan, scorePlan] }) });

        await openProject(page, base, "Trial study");
        await palette(page, "Open Settings → General");
        await page.getByRole("checkbox", { name: "Show Question sets in the sidebar" }).check();
        await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Question sets" }).click({ timeout: 15_000 });
        await page.getByRole("button", { name: "New question set" }).click();
        await page.getByRole("textbox", { name: "Question set name" }).fill("Weekly check");
        await page.getByRole("textbox", { name: "Questions" }).fill("  What is the average score? \n\n");
        await page.getByText("1 question", { exact: true }).waitFor();
        await page.getByRole("button", { name: "Create" }).click();
        const runOnce = async (count) => {
          await page.getByRole("button", { name: "Apply to dataset" }).click({ timeout: 20_000 });
          await page.getByRole("button", { name: "Apply to dataset" }).waitFor({ timeout: 60_000 });
          await waitFor(async () => (await page.locator(".run-list li").count()) === count, 30_000, `run ${count} in the history`);
        };
        await runOnce(1);
        await page.locator(".run-list li").first().getByRole("checkbox").check();
        const answer = page.locator(".run-view");
        await answer.getByText("Verified", { exact: true }).waitFor({ timeout: 10_000 });
        const text = await answer.textContent();
        const before = mean("score");
        expect(text.includes(before.toFixed(2)), `the stored answer ${text} lacks the file's mean ${before.toFixed(2)}`);
        await page.locator(".run-list li").first().getByRole("checkbox").uncheck();

        // The data changes: the first visit's score goes from 50 to 110.
        const project = (await backend.api("/projects")).data.find((p) => p.name === "Trial study");
        const dataset = (await backend.api(`/projects/${project.id}/datasets`)).data[0];
        await backend.api(`/sheets/${dataset.id}/ops`, {
          method: "POST",
          body: { ops: [{ op: "edit_cells", cells: [{ row_key: 0, col: "score", old: 50.0, new: 110.0 }] }] },
        });
        await runOnce(2);
        await shot("question-set-runs");
        await page.locator(".run-list li").nth(0).getByRole("checkbox").check();
        await page.locator(".run-list li").nth(1).getByRole("checkbox").check();
        await page.getByRole("button", { name: "Compare selected" }).click();
        const report = page.getByRole("region", { name: "Change report" });
        await report.waitFor({ timeout: 20_000 });
        const delta = 60 / 60;
        const shown = await report.locator(".change-number").textContent();
        const pct = ((delta / before) * 100).toFixed(1);
        expect(shown === `+${delta} (+${pct}%)`, `the change report shows ${shown}, expected +${delta} (+${pct}%)`);
        await report.getByText("1 changed").waitFor();
        await shot("question-set-compare");
      } finally {
        await stopProcess(engine);
      }
    },
  },
];

scenarios.unshift({
  name: "The welcome page offers the tour on a first visit, and a skipped tour stays away",
  slug: "settings-tour-offer",
  async run({ page, base, backend, shot }) {
    await page.goto(`${base}/welcome`);
    const tour = page.getByRole("dialog", { name: /^Product tour, step 1 of 7/ });
    await tour.waitFor({ timeout: 30_000 });
    await shot("welcome-tour-offer");
    await tour.getByRole("button", { name: "Skip tour" }).click();
    await tour.waitFor({ state: "detached" });
    // The skip is saved by the backend before the page is reloaded: a reload at once would
    // cut the request off, which no user does.
    await waitFor(async () => (await backend.api("/hints/dismissed")).data.dismissed.includes("tour"), 10_000, "the skipped tour to be saved");
    // The welcome page offers the tour once it has read which hints were dismissed.
    const hintsRead = page.waitForResponse((r) => r.url().endsWith("/hints/dismissed") && r.ok(), { timeout: 30_000 });
    await page.reload();
    await page.getByText("Explore a demo dataset").waitFor({ timeout: 30_000 });
    await hintsRead;
    await painted(page);
    expect((await tour.count()) === 0, "the tour offered itself again after it was skipped");
  },
});
