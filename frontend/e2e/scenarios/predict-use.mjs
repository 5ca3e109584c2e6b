// Using a trained model on the Predict page: a quick model on the shipped diabetes
// data answers what-if values with a confidence range, explains a prediction, and
// scores every row into a new dataset.
import { expect } from "../steps.mjs";

export const seed = { project: "Clinic study", datasets: ["diabetes"] };

async function pastConsent(page, ready) {
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(ready).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await ready.waitFor({ timeout: 30_000 });
}

async function skipMeanings(page) {
  const skip = page.getByRole("dialog", { name: "What do these columns mean?" }).getByRole("button", { name: "Skip for now" });
  await skip.waitFor({ timeout: 5_000 }).catch(() => {});
  if (await skip.isVisible().catch(() => false)) await skip.click();
}

async function trainQuick(page, base) {
  await page.goto(`${base}/`);
  await pastConsent(page, page.getByRole("button", { name: /^Clinic study/ }));
  await page.getByRole("button", { name: /^Clinic study/ }).click();
  await skipMeanings(page);
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Predict" }).click({ timeout: 15_000 });
  await page.getByRole("heading", { name: "Predict", level: 1 }).first().waitFor({ timeout: 30_000 });
  await skipMeanings(page);
  const mark = page.getByRole("listitem").filter({ hasText: /^target is not marked as an outcome/ }).getByRole("button", { name: "Mark as outcome" });
  if (await page.getByText("Not seeing the column you want?").isVisible().catch(() => false)) {
    const more = page.getByRole("button", { name: /^Show \d+ columns$/ });
    if (await more.isVisible().catch(() => false)) await more.click();
    if (await mark.isVisible().catch(() => false)) await mark.click();
  }
  await page.getByRole("combobox", { name: "What do you want to predict?" }).selectOption("target", { timeout: 20_000 });
  await page.getByRole("button", { name: "Next", exact: true }).click();
  await page.getByText(/ORVEN (uses|selected)/).waitFor({ timeout: 60_000 });
  await page.getByRole("button", { name: "Next", exact: true }).click();
  await page.getByRole("button", { name: "Start", exact: true }).click();
  await page.getByTestId("quick-report").waitFor({ timeout: 180_000 });
}

export const scenarios = [
  {
    name: "a quick model answers what-if values, explains itself and scores every row",
    slug: "predict-use",
    async run({ page, base, shot }) {
      await trainQuick(page, base);
      await page.getByRole("button", { name: "Run Predictions →" }).click();
      const result = page.getByTestId("whatif-result");
      await result.waitFor({ timeout: 60_000 });
      await page.getByText(/^Likely between /).waitFor({ timeout: 30_000 });
      const before = await result.textContent();
      await page.getByRole("spinbutton", { name: "bmi", exact: true }).fill("0.5");
      await page.getByText(/^This is outside anything in your data \(/).waitFor({ timeout: 10_000 });
      await page.waitForFunction((old) => document.querySelector('[data-testid="whatif-result"]')?.textContent !== old, before, { timeout: 30_000 });
      await page.getByRole("button", { name: "Why did ORVEN predict this?" }).click();
      await page.getByText(/^Prediction: /).waitFor({ timeout: 60_000 });
      await page.getByText("Pushed Prediction Up").waitFor();
      await shot("predict-use-whatif");
      await page.getByRole("tab", { name: "Explanations" }).click();
      await page.getByTestId("global-chart").locator("svg").first().waitFor({ timeout: 90_000 });
      await shot("predict-use-explanations");
      await page.getByRole("tab", { name: "Score rows" }).click();
      await page.getByRole("button", { name: "Score whole dataset" }).click();
      const made = await page.getByText(/^Created "diabetes_scored" with the column target_predicted \(442 rows\)\.$/).textContent({ timeout: 60_000 });
      expect(made.includes("442 rows"), `scored ${made}`);
      await shot("predict-use-scored");
      await page.getByRole("tab", { name: "Simulate" }).click();
      await page.getByRole("button", { name: "Run simulation" }).click();
      await page.getByTestId("simulation-result").waitFor({ timeout: 60_000 });
      await shot("predict-use-simulate");
    },
  },
];
