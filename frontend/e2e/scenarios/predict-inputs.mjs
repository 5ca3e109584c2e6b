// The automatic choice of Predict inputs on the affairs survey: the column that settles
// had_affair (affairs above 0) is left out with its reason, and when ORVEN keeps only
// some inputs for the marriage rating it says why it stopped where it did.
import { skipMeanings } from "../predictSteps.mjs";
import { expect, openNav, openProject } from "../steps.mjs";

export const seed = { project: "Marriage survey", datasets: ["data/fair_affairs.csv"] };
export const idleOnly = true;

async function openPredict(page, base) {
  await skipMeanings(page);
  await openProject(page, base, "Marriage survey");
  await openNav(page, "Predict");
  await page.getByRole("heading", { name: "Predict", level: 1 }).first().waitFor({ timeout: 30_000 });
  await skipMeanings(page);
}

async function choose(page, outcome) {
  await page.getByRole("combobox", { name: "What do you want to predict?" }).selectOption(outcome, { timeout: 30_000 });
  await page.getByRole("button", { name: "Next", exact: true }).click();
  await page.getByText(/ORVEN (uses|selected)/).waitFor({ timeout: 60_000 });
}

export const scenarios = [
  {
    name: "a column that settles the outcome is left out, and a cut says why",
    slug: "predict-inputs",
    async run({ page, base, backend, shot }) {
      await backend.api("/janitor/columns/batch", {
        method: "POST",
        body: { dataset_name: "fair_affairs", classifications: { had_affair: "outcome", rate_marriage: "outcome" } },
      });
      await openPredict(page, base);
      await choose(page, "had_affair");
      const left = page.getByText(/^affairs: it decides the outcome on its own/);
      await left.waitFor({ timeout: 30_000 });
      const chips = await page.getByText("Input columns").locator("xpath=ancestor::*[1]").textContent().catch(() => "");
      const summary = (await page.getByText(/ORVEN (uses|selected)/).first().textContent()) ?? "";
      const kept = /Kept: ([^.]*)\./.exec(summary)?.[1] ?? "";
      expect(!kept.split(", ").includes("affairs"), `affairs kept: ${summary} ${chips}`);
      await left.scrollIntoViewIfNeeded();
      await shot("predict-inputs-settled");

      await page.getByRole("button", { name: /Back/ }).first().click();
      await choose(page, "rate_marriage");
      const text = (await page.getByText(/ORVEN (uses|selected)/).first().textContent()) ?? "";
      const cut = /ORVEN selected the \d+ strongest of \d+/.test(text);
      expect(!cut || /so ORVEN stopped there|were left out|was left out/.test(text), `a cut without its reason: ${text}`);
      await shot("predict-inputs-cut");
    },
  },
];
