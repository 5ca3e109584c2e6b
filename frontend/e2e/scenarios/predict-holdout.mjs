// A quick look on the shipped diabetes data scored on the rows the user marks: the
// hold-out column and its value are picked on the page, and the report counts them.
import { chooseTargetOutcome, openPredict } from "../predictSteps.mjs";
import { expect } from "../steps.mjs";

export const seed = { project: "Clinic study", datasets: ["diabetes"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a quick look is scored on the rows of my own hold-out column",
    slug: "predict-holdout-column",
    async run({ page, base, shot }) {
      await openPredict(page, base);
      await chooseTargetOutcome(page);
      await page.getByText(/ORVEN (uses|selected)/).waitFor({ timeout: 60_000 });
      await page.getByRole("combobox", { name: /Rows held back for scoring/ }).selectOption("holdout_column");
      await page.getByRole("combobox", { name: /Hold-out column/ }).selectOption("sex");
      const value = page.getByRole("combobox", { name: /Rows with this value are scored/ });
      await value.waitFor({ timeout: 30_000 });
      const picked = await value.locator("option").nth(1).getAttribute("value");
      await value.selectOption(picked);
      await shot("predict-holdout-choice");
      await page.getByRole("button", { name: "Next", exact: true }).click();
      const used = await page.getByText(/^Input columns that will be used:/).textContent();
      expect(!/\bsex\b/.test(used), `inputs ${used}`);
      await page.getByRole("button", { name: "Start", exact: true }).click();
      await page.getByTestId("quick-report").waitFor({ timeout: 180_000 });
      const scored = await page.getByText(/^Scored on \d+ rows you marked as held out\.$/).textContent();
      const n = Number(scored.match(/\d+/)[0]);
      expect(n > 50 && n < 400, `scored rows ${scored}`);
      await shot("predict-holdout-report");
    },
  },
];
