// Text outcomes on the Predict page: once two text columns are marked as outcomes,
// step 1 lists them as being prepared and, with no AI engine, says the preparation
// waits for it; when the stand-in engine starts, the background work numbers their
// values and both become outcomes to choose.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { repoDir, stopProcess, waitFor } from "../harness.mjs";
import { openPredict } from "../predictSteps.mjs";
import { expect } from "../steps.mjs";

const MODEL = "qwen2.5:3b";
const ENGINE = "http://127.0.0.1:11434";
export const seed = { project: "Clinic study", datasets: ["data/ward_waits.csv"] };
// Inside the run's private network the engine's default port is the stand-in's.
export const env = { OLLAMA_HOST: "127.0.0.1:11434" };

async function queueItems(backend) {
  return (await backend.api("/enrichment/queue")).data.filter((j) => j.job_type === "smart_encode");
}

export const scenarios = [
  {
    name: "text outcomes wait for the AI engine, then are prepared and offered",
    slug: "predict-preparing",
    async run({ page, base, backend, shot }) {
      const dataset = backend.seeded.datasets[0];
      await backend.api("/janitor/columns/batch", {
        method: "POST",
        body: { dataset_id: dataset.id, classifications: { outcome: "outcome", ward: "outcome", wait: "collected", cost: "collected" } },
      });
      await openPredict(page, base);
      const select = page.getByRole("combobox", { name: "What do you want to predict?" });
      await select.waitFor({ timeout: 30_000 });
      const note = page.getByText(/^2 outcome columns are being prepared for prediction\./);
      await note.waitFor({ timeout: 30_000 });
      await page.getByText("The AI engine is not running, so outcome preparation is waiting for it.", { exact: false }).waitFor({ timeout: 60_000 });
      const disabled = await page.locator("option[disabled]").allTextContents();
      expect(disabled.includes("outcome (preparing…)") && disabled.includes("ward (preparing…)"), `disabled entries ${disabled}`);
      await shot("predict-preparing-no-engine");
      // The preparation is the items still to do now: the import's own may have run
      // already, while the backend waited for this file's turn.
      const waiting = (await queueItems(backend)).filter((j) => j.status !== "complete").map((j) => j.job_id);
      expect(waiting.length > 0, "no preparation waits for the engine");

      const engine = spawn("python3", [join(repoDir, "tests", "standins", "standin_engine.py"), "serve"], {
        env: { ...process.env, OLLAMA_HOST: "127.0.0.1:11434", ORVEN_STANDIN_MODELS: MODEL },
        stdio: ["ignore", "pipe", "pipe"],
      });
      try {
        await waitFor(async () => (await fetch(`${ENGINE}/api/version`)).ok, 15_000, "the stand-in engine");
        await backend.api("/settings/model", { method: "POST", body: { model: MODEL, source: "user_switch" } });
        await fetch(`${ENGINE}/_standin/plans`, {
          method: "POST",
          body: JSON.stringify({ plans: [{ ordered: false, order: [], reasoning: "Wards are places, not a scale." }] }),
        });
        await backend.api("/enrichment/process", { method: "POST", body: { max_jobs: 10 } });
        const done = async () => {
          const items = await queueItems(backend);
          return waiting.every((id) => items.find((j) => j.job_id === id)?.status === "complete");
        };
        await waitFor(done, 120_000, "the category mappings");
        const mappings = (await backend.api(`/encodings?dataset_id=${dataset.id}`)).data;
        const types = Object.fromEntries(mappings.map((m) => [m.column_name, m.encoding_type]));
        expect(types.outcome === "binary" && types.ward === "nominal", `mappings ${JSON.stringify(types)}`);
        await note.waitFor({ state: "detached", timeout: 60_000 });
        await page.locator("option", { hasText: /^ward(_encoded)?$/ }).waitFor({ state: "attached", timeout: 30_000 });
        await shot("predict-preparing-done");
      } finally {
        await stopProcess(engine);
      }
    },
  },
];
