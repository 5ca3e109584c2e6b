// Experiments on a file of reactor runs: an adaptive experiment that learns from the
// rows, suggests a run and takes its result; then a replicated full factorial whose
// outcomes give pure error, promoted to an adaptive experiment.
import { expect } from "../steps.mjs";

export const seed = { project: "Reactor trials", datasets: ["data/reactor_runs.csv"] };

async function openExperiments(page, base) {
  await page.goto(`${base}/`);
  const ready = page.getByRole("button", { name: /^Reactor trials/ });
  await ready.click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Experiments" }).click({ timeout: 15_000 });
  await page.getByRole("tablist", { name: "Experiment mode" }).waitFor({ timeout: 30_000 });
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "An adaptive experiment learns from the rows, suggests a run and records its result",
    slug: "experiments-adaptive",
    async run({ page, base, shot }) {
      await openExperiments(page, base);
      await page.getByRole("button", { name: "Define an experiment" }).click();
      await page.getByLabel("Name this experiment").fill("Reactor yield");
      await page.getByRole("button", { name: "Next" }).click();
      await page.getByLabel("What are you trying to improve?").selectOption("yield");
      await page.getByRole("button", { name: "Next" }).click();
      await page.getByRole("button", { name: "Nothing is fixed" }).click();
      await page.getByRole("checkbox", { name: "temp" }).check({ timeout: 30_000 });
      await page.getByRole("checkbox", { name: "time" }).check();
      await page.getByRole("button", { name: "Next" }).click();
      await shot("experiments-review");
      await page.getByRole("button", { name: "Create experiment" }).click();
      await page.getByText("ORVEN learned from 20 runs you've already done").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Suggest next experiments" }).click();
      const first = page.locator(".exp-suggestions > li").first();
      await first.waitFor({ timeout: 60_000 });
      expect((await page.locator(".exp-suggestions > li").count()) === 3, "three suggestions");
      await page.locator("section[aria-label='What matters most']").getByText(/explains most of the variation/).waitFor({ timeout: 60_000 });
      await shot("experiments-suggestions");
      await first.getByRole("button", { name: "I ran this" }).click();
      const form = page.getByRole("form", { name: "Add a run" });
      await form.getByLabel(/What did you get/).fill("99");
      await form.getByRole("button", { name: "Save result" }).click();
      await page.getByText(/^New best: .* → 99$/).waitFor({ timeout: 30_000 });
      await page.getByRole("heading", { name: "All runs (21)" }).waitFor({ timeout: 30_000 });
      await page.getByRole("heading", { name: "All runs (21)" }).scrollIntoViewIfNeeded();
      await shot("experiments-recorded");
    },
  },
  {
    name: "A replicated full factorial gets outcomes, pure error and is promoted",
    slug: "experiments-design",
    async run({ page, base, shot }) {
      await openExperiments(page, base);
      await page.getByRole("tab", { name: "Plan all runs up front" }).click();
      await page.getByRole("button", { name: "Plan all runs up front" }).click();
      expect((await page.getByLabel("Dataset").inputValue()) === "reactor_runs", "the open dataset is picked");
      await page.getByLabel("Name this design").fill("Screen");
      await page.getByRole("button", { name: "Next" }).click();
      await page.getByLabel("Repeat each point").fill("2");
      await page.getByLabel(/Randomization seed/).fill("7");
      await page.getByRole("button", { name: "Next" }).click();
      await page.getByLabel("Add a factor").selectOption("temp");
      await page.locator(".exp-factor").filter({ hasText: "temp" }).waitFor();
      await page.getByLabel("Add a factor").selectOption("time");
      await page.locator(".exp-factor").filter({ hasText: "time" }).waitFor();
      // The data lists only a few temperatures: the design runs at the lowest and highest of them.
      await page.locator(".exp-factor").filter({ hasText: "temp" }).getByText(/^Will be tested at: \d+, \d+$/).waitFor({ timeout: 15_000 });
      await shot("experiments-design-factors");
      await page.getByRole("button", { name: "Next" }).click();
      await page.getByLabel(/What are you measuring/).selectOption("yield");
      await page.getByRole("button", { name: "Generate run sheet" }).click();
      await page.getByRole("heading", { name: "Run sheet (8)" }).waitFor({ timeout: 30_000 });
      expect(await page.getByText("Seed 7").isVisible(), "seed shown");
      const values = [50, 52, 61, 60, 55, 57, 70, 66];
      for (let i = 0; i < 8; i += 1) {
        const box = page.getByLabel(`Outcome for run ${i + 1}`);
        await box.fill(String(values[i]));
        const saved = page.waitForResponse((r) => r.url().includes("/runs/") && r.request().method() === "PATCH");
        await box.press("Enter");
        await saved;
      }
      await page.getByText("4 combinations replicated · 4 pooled degrees of freedom").waitFor({ timeout: 30_000 });
      await shot("experiments-run-sheet");
      await page.getByRole("button", { name: "Promote to adaptive" }).click();
      await page.getByText("Promoted to an adaptive experiment, seeded with 8 recorded runs.").waitFor({ timeout: 30_000 });
      await page.getByRole("heading", { name: "All runs (28)" }).waitFor({ timeout: 30_000 });
      await shot("experiments-promoted");
    },
  },
];
