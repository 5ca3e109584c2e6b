// A new install that sets up its AI model: the stand-in engine plays the
// bundled engine, so the backend starts it and pulls the models through it.
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, openPastConsent } from "../steps.mjs";

const standin = resolve(fileURLToPath(new URL("../../../tests/standins/standin_engine.py", import.meta.url)));
const bin = mkdtempSync(join(tmpdir(), "orven-e2e-engine-"));
const engine = join(bin, "orven-engine");
writeFileSync(engine, `#!/bin/sh\nexec python3 "${standin}" "$@"\n`);
chmodSync(engine, 0o755);
// The stand-in's launcher is this runner's own: it goes when the runner ends.
process.on("exit", () => rmSync(bin, { recursive: true, force: true }));

export const env = {
  ORVEN_BUNDLED_OLLAMA: engine,
  OLLAMA_HOST: "127.0.0.1:11434",
  // The first model's download stops after its first progress line and stays there,
  // however busy the machine, until it is cancelled; the scenario then lets the
  // stand-in's pulls run through.
  ORVEN_STANDIN_PULL_STALL_AFTER: "2",
};

// Its screens stand on the moving backdrop (see run.mjs on `reducedMotion`).
export const reducedMotion = true;

export const scenarios = [
  {
    name: "a new install chooses the recommended model and installs it with the engine",
    slug: "setup-install",
    async run({ page, base, backend, shot }) {
      // The page's first screen after its load, then the machine's profile, read by
      // a family of routes the backend builds when first asked.
      await openPastConsent(page, base, backend);
      await page.getByRole("button", { name: "Get started →" }).click({ timeout: 30_000 });

      await page.getByText("Step 1 of 2: Your machine").waitFor({ timeout: 30_000 });
      await page.getByText("Expected speed").waitFor({ timeout: 30_000 });
      await shot("setup-hardware");

      await page.getByRole("button", { name: "Choose a different model" }).click();
      await page.getByRole("heading", { name: "Choose your AI model" }).waitFor();
      await page.getByRole("radio", { name: /Tier 1: Lightning/ }).waitFor();
      await shot("setup-chooser");
      await page.getByRole("button", { name: "Advanced mode: choose a specific model" }).click();
      await page.getByRole("button", { name: "I know what I'm doing" }).click();
      await page.getByText(/Showing models compatible with your/).waitFor();
      await shot("setup-advanced");
      await page.getByRole("button", { name: "← Back to simple view" }).click();
      await page.getByRole("button", { name: "← Back to recommendation" }).click();

      await page.getByRole("button", { name: "Continue with the recommended model →" }).click();
      await page.getByText("Step 2 of 2: Setting up ORVEN").waitFor({ timeout: 30_000 });
      await page.getByText(/^Downloading (?!analysis components)/).waitFor({ timeout: 60_000 });
      await shot("setup-installing");

      // Stopping the model download keeps what came; resuming carries on.
      await page.getByTestId("setup-engine-row").getByRole("button", { name: "Cancel" }).click();
      await page.getByText("Download stopped. Nothing already downloaded was lost: continuing picks up where this left off.").waitFor({ timeout: 30_000 });
      await shot("setup-stopped");
      const stopped = (await backend.api("/ollama/setup/status")).data;
      expect(stopped.cancelled === true && stopped.stage === "idle", `after Cancel the setup is ${JSON.stringify(stopped)}`);
      const released = await fetch("http://127.0.0.1:11434/_standin/scripts", { method: "DELETE" });
      expect(released.ok, `the stand-in engine answered ${released.status} when its pulls were let through`);
      await page.getByRole("button", { name: "Resume download" }).click();
      // The engine and both models land; no source for the analysis components is
      // configured here, so that row reports it in plain words and, with nothing left
      // installing, the step says ORVEN is ready and what still waits.
      await page.getByRole("img", { name: "Done" }).first().waitFor({ timeout: 120_000 });
      await page.getByText(/No download source for the analysis components/).waitFor({ timeout: 30_000 });
      await page.getByRole("heading", { name: "ORVEN is ready to use" }).waitFor();
      await page.getByText(/stay off until the analysis components are installed/).waitFor();
      await shot("setup-engine-ready");

      const status = (await backend.api("/ollama/setup/status")).data;
      expect(status.stage === "ready" && status.chat_model_ready === true, `engine setup ended as ${JSON.stringify(status)}`);
      const chosen = (await backend.api("/settings")).data.model;
      expect(chosen === status.current_model || Boolean(chosen), `the chosen model is ${chosen}`);

      await page.getByRole("button", { name: "Get started →" }).click();
      await page.getByRole("button", { name: "Go to Projects" }).click({ timeout: 15_000 });
      await page.getByRole("button", { name: "New project" }).click({ timeout: 15_000 });
      await page.getByLabel("Project name").fill("Clinic visits");
      await page.getByRole("button", { name: "Create project" }).click();
      // The new project opens as any project does (see openProject).
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 30_000 });
      expect((await backend.api("/system/first-run")).data.first_run === false, "the backend still counts a first run");
    },
  },
];
