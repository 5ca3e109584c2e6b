// The Forecast tab on monthly sales of two shops: one row per shop and month, so the
// first run offers to combine rows sharing a date; the combined series is forecast.
import { expect, openNav, openProject, skipMeanings } from "../steps.mjs";

export const seed = { project: "Shop sales", datasets: ["data/shop_sales.csv"] };
export const idleOnly = true;

async function openForecast(page, base) {
  await skipMeanings(page);
  await openProject(page, base, "Shop sales");
  await openNav(page, "Predict");
  await page.getByRole("heading", { name: "Predict", level: 1 }).first().waitFor({ timeout: 30_000 });
  await page.getByRole("tab", { name: "Forecast" }).click();
}

export const scenarios = [
  {
    name: "a forecast first offers to combine repeated dates, then runs on monthly totals",
    slug: "forecast-combined",
    async run({ page, base, shot }) {
      await openForecast(page, base);
      await page.getByRole("combobox", { name: "What to forecast" }).selectOption("sales", { timeout: 30_000 });
      await page.getByRole("button", { name: "Run Forecast" }).click();
      await page.getByText("Combine rows that share a date into one value per period", { exact: true }).waitFor({ timeout: 60_000 });
      await shot("forecast-combine-offer");
      await page.getByRole("combobox", { name: "Period", exact: true }).selectOption("month");
      await page.getByRole("combobox", { name: "Value for each period" }).selectOption("total");
      await page.getByText("Advanced", { exact: true }).click();
      // ETS alone against the baseline: the champion is still chosen and compared, in a
      // second where Auto's ARIMA order search fits some fifty seasonal models
      await page.getByRole("combobox", { name: "Model family" }).selectOption("ets");
      await page.getByText("Show fitted values").click();
      await page.getByRole("button", { name: "Run Forecast" }).click();
      // The forecast runs as a job: its progress and Stop show while it works.
      const stop = page.getByRole("button", { name: "Stop", exact: true });
      const verdict = page.getByText(/^This forecast is (\d+% more|no more) accurate than/);
      await stop.or(verdict).first().waitFor({ timeout: 60_000 });
      if (await stop.isVisible()) await shot("forecast-running");
      await verdict.waitFor({ timeout: 180_000 });
      const summary = await page.getByText(/^Combined 144 rows into 72 months/).textContent();
      expect(summary.includes("(total of sales; 2 per month)"), `summary ${summary}`);
      await page.getByText("Champion (most accurate)").waitFor();
      await page.locator(".forecast-result canvas").waitFor({ timeout: 30_000 });
      await page.locator(".forecast-result canvas").scrollIntoViewIfNeeded();
      await shot("forecast-result");
    },
  },
];
