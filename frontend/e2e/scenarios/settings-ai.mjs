// The AI and Chat settings tab against the real backend and the stand-in model engine:
// a model downloaded and set active, another deleted, unused space tidied, and the
// response style changed and kept.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { repoDir, stopProcess, waitFor } from "../harness.mjs";
import { expect, openSettingsTab } from "../steps.mjs";

const ENGINE = "http://127.0.0.1:11434";
export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

async function openChatTab(page, base) {
  await openSettingsTab(page, base, "Trial study", "AI and Chat");
  await page.getByRole("heading", { name: "Active Model" }).waitFor({ timeout: 20_000 });
}

export const scenarios = [
  {
    name: "A model is downloaded and set active, another deleted, space freed and the style kept",
    slug: "settings-ai",
    async run({ page, base, backend, shot }) {
      const engine = spawn("python3", [join(repoDir, "tests", "standins", "standin_engine.py"), "serve"], {
        env: { ...process.env, OLLAMA_HOST: "127.0.0.1:11434", ORVEN_STANDIN_MODELS: "qwen2.5:3b,phi3.5:3.8b", ORVEN_STANDIN_PULL_DELAY_S: "0.3" },
        stdio: ["ignore", "pipe", "pipe"],
      });
      try {
        await waitFor(async () => (await fetch(`${ENGINE}/api/version`)).ok, 15_000, "the stand-in engine");
        await backend.api("/settings/model", { method: "POST", body: { model: "qwen2.5:3b", source: "user_switch" } });
        await openChatTab(page, base);
        // The tab lists the engine's models once it has asked the engine: seconds on a busy machine.
        await page.locator('[data-model="phi3.5:3.8b"]').waitFor({ timeout: 60_000 });
        await shot("settings-ai-start");

        await page.getByRole("button", { name: /Browse & download other models/ }).click();
        await page.getByRole("button", { name: "Download gemma2:2b" }).click({ timeout: 20_000 });
        await page.getByText("gemma2:2b downloaded and set active.").waitFor({ timeout: 60_000 });
        await page.locator('[data-model="gemma2:2b"]').getByText("Active").waitFor({ timeout: 15_000 });
        const held = await (await fetch(`${ENGINE}/api/tags`)).json();
        expect(held.models.some((m) => m.name === "gemma2:2b"), "the engine does not hold the downloaded model");
        const settings = await backend.api("/settings");
        expect(settings.data.model === "gemma2:2b", `the active model is ${settings.data.model}`);
        await shot("settings-ai-downloaded");

        await page.getByRole("button", { name: "Check for updates" }).click();
        await page.getByText(/is up to date\./).waitFor({ timeout: 30_000 });
        await page.getByRole("heading", { name: "This computer" }).waitFor();
        await page.getByText("Processor", { exact: true }).waitFor();

        await page.getByRole("button", { name: "Delete model phi3.5:3.8b" }).click();
        await page.getByRole("button", { name: "Confirm" }).click();
        await waitFor(async () => (await page.locator('[data-model="phi3.5:3.8b"]').count()) === 0, 15_000, "the deleted model to leave the list");

        await page.getByRole("button", { name: "Free unused model space" }).click();
        const line = page.getByRole("status").filter({ hasText: /Ollama|removed|Freed|No unused/ });
        await line.first().waitFor({ timeout: 15_000 });

        await page.getByRole("radio", { name: /Creative/ }).click();
        await waitFor(async () => (await backend.api("/settings")).data.temperature === 0.7, 10_000, "the style to be saved");
        await page.getByRole("radio", { name: /Precise/ }).click();
        await waitFor(async () => (await backend.api("/settings")).data.temperature === 0, 10_000, "the style to be saved");
        // A reload starts the page again, as its first load did (see pastConsent).
        await page.reload();
        await page.getByRole("tab", { name: "AI and Chat" }).click({ timeout: 30_000 });
        await page.getByRole("radio", { name: /Precise/, checked: true }).waitFor({ timeout: 10_000 });
        await shot("settings-ai-end");
      } finally {
        await stopProcess(engine);
      }
    },
  },
  {
    name: "A schedule window is added and kept, and a watch is removed",
    slug: "settings-background",
    async run({ page, base, backend, shot }) {
      const [dataset] = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      await backend.api("/activity/watches", { method: "POST", body: { kind: "health_score", dataset_id: dataset.id } });
      await openChatTab(page, base);
      await page.getByRole("tab", { name: "Background work" }).click();
      await page.getByRole("button", { name: "Add Window" }).click({ timeout: 20_000 });
      await page.getByLabel("From", { exact: true }).fill("01:00");
      await page.getByLabel("To", { exact: true }).fill("05:30");
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await page.getByRole("button", { name: "Got it" }).click({ timeout: 10_000 });
      await page.getByText("01:00 → 05:30").waitFor({ timeout: 10_000 });
      // The page shows the window as it sends it: the saved settings are read until the save has landed.
      let saved = { schedule_windows: [] };
      await waitFor(async () => {
        saved = (await backend.api("/settings/enrichment")).data;
        return saved.schedule_windows.length > 0;
      }, 20_000, "the saved window").catch(() => {});
      expect(saved.schedule_windows.length === 1 && saved.schedule_windows[0].end === "05:30", `saved windows ${JSON.stringify(saved.schedule_windows)}`);
      const name = dataset.display_name ?? dataset.name;
      await page.getByRole("button", { name: `Stop watching ${name}` }).click({ timeout: 15_000 });
      await page.getByText("You're not watching anything yet").waitFor({ timeout: 10_000 });
      expect((await backend.api("/activity/watches")).data.watches.length === 0, "the watch is still kept");
      await shot("settings-background");
    },
  },
];
