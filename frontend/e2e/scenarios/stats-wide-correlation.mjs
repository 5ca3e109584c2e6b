// A correlation matrix of 30 variables against the real backend: the whole matrix on
// screen, the APA table cut to the first 20 with its note.
import { expect, openStatisticsTests, skipMeanings } from "../steps.mjs";

export const seed = { project: "Wide scores", datasets: ["data/wide_scores.csv"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a 30-variable correlation shows every variable, and its APA table the first 20",
    slug: "stats-wide-correlation",
    async run({ page, base, shot }) {
      await skipMeanings(page);
      await openStatisticsTests(page, base, "Wide scores");
      await page.getByLabel("Test", { exact: true }).selectOption("correlation");
      const picker = page.locator("fieldset.stats-items", { hasText: "Variables" });
      const boxes = picker.getByRole("checkbox");
      for (let i = 0; i < (await boxes.count()); i += 1) await boxes.nth(i).uncheck();
      for (let i = 1; i <= 30; i += 1) await picker.getByRole("checkbox", { name: `s${String(i).padStart(2, "0")}`, exact: true }).check();
      await picker.getByText("Variables (30 items)").waitFor();
      await page.getByRole("button", { name: "Compute correlation matrix" }).click();
      const result = page.getByRole("region", { name: "correlation result" });
      await result.waitFor({ timeout: 60_000 });
      const rows = await result.locator("table.stats-matrix tbody tr").count();
      expect(rows === 30, `matrix rows ${rows}`);
      await shot("stats-wide-correlation-matrix");
      await result.getByRole("button", { name: "Show the full table and its assumptions" }).click();
      await result.getByText("Showing the first 20 of 30 selected variables. The rest are not shown.").waitFor();
      const apaRows = await result.locator("table.apa-table tbody tr").count();
      expect(apaRows === 20, `APA table rows ${apaRows}`);
      await result.locator("table.apa-table").scrollIntoViewIfNeeded();
      await shot("stats-wide-correlation");
    },
  },
];
