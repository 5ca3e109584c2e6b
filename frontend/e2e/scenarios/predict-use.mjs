// Using a trained model on the Predict page: a quick model on the shipped diabetes
// data answers what-if values with a confidence range, explains a prediction, and
// scores every row into a new dataset.
import { chooseTargetOutcome, openPredict, startQuickModel } from "../predictSteps.mjs";
import { expect } from "../steps.mjs";

export const seed = { project: "Clinic study", datasets: ["diabetes"] };
export const idleOnly = true;

async function trainQuick(page, base) {
  await openPredict(page, base);
  await chooseTargetOutcome(page);
  await startQuickModel(page);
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
      const views = await page.getByRole("tablist", { name: "Use this model" }).getByRole("tab").allTextContents();
      expect(views.join("|") === "Model report|What-if|Simulate|Score rows", `views ${views.join("|")}`);
      await page.getByRole("tab", { name: "Model report" }).click();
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
      await page.getByRole("button", { name: "Scenario grid" }).click();
      await page.getByLabel("+ Add a factor").selectOption("bmi");
      await page.getByTestId("grid-count").waitFor();
      await shot("predict-use-simulate");
    },
  },
];
