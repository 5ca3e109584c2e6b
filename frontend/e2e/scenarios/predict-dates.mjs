// A quick model on monthly sales of two shops with the month's date added by hand as an
// input: the date enters as its month of the year and day of the week.
import { expect, openNav, openProject, skipMeanings } from "../steps.mjs";

export const seed = { project: "Shop sales", datasets: ["data/shop_sales.csv"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a date column is added by hand and a quick model trains on it",
    slug: "predict-dates",
    async run({ page, base, shot }) {
      await skipMeanings(page);
      await openProject(page, base, "Shop sales");
      await openNav(page, "Predict");
      await page.getByRole("heading", { name: "Predict", level: 1 }).first().waitFor({ timeout: 30_000 });
      const mark = page.getByRole("listitem").filter({ hasText: /^sales is not marked as an outcome/ }).getByRole("button", { name: "Mark as outcome" });
      if (await page.getByText("Not seeing the column you want?").isVisible().catch(() => false)) {
        const more = page.getByRole("button", { name: /^Show \d+ columns$/ });
        if (await more.isVisible().catch(() => false)) await more.click();
        if (await mark.isVisible().catch(() => false)) await mark.click();
      }
      await page.getByRole("combobox", { name: "What do you want to predict?" }).selectOption("sales", { timeout: 20_000 });
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByText(/isn't included automatically: it's a date\/time column/).waitFor({ timeout: 60_000 });
      await page.getByRole("radio", { name: "Manual" }).check();
      const month = page.getByRole("checkbox", { name: /^month$/i });
      await month.check({ timeout: 30_000 });
      await shot("predict-dates-configure");
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByRole("button", { name: "Start", exact: true }).click();
      const report = page.getByTestId("quick-report");
      await report.waitFor({ timeout: 180_000 });
      const text = await report.textContent();
      expect(/month/.test(text), "the date input shows among the report's inputs");
      await shot("predict-dates-report");
      // what-if takes a date for the date input
      await page.getByRole("tab", { name: "What-if" }).click();
      const day = page.locator('input[type="date"]').first();
      await day.waitFor({ timeout: 60_000 });
      await day.fill("2014-06-15");
      await page.getByTestId("whatif-result").waitFor({ timeout: 60_000 });
      await shot("predict-dates-whatif");
    },
  },
];
