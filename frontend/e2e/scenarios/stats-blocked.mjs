// A field trial with blocks against the real backend: Montgomery's vascular-graft
// experiment (Design and Analysis of Experiments, example 4.1) through the blocked
// ANOVA panel, with the printed F for extrusion pressure and Tukey letters.
import { expect, openStatisticsTests } from "../steps.mjs";

export const seed = { project: "Graft trial", datasets: ["data/graft_rcbd.csv"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a blocked ANOVA of the graft trial gives the printed F and separates the pressures by letters",
    slug: "stats-blocked",
    async run({ page, base, shot }) {
      await openStatisticsTests(page, base, "Graft trial");
      await page.getByLabel("Test", { exact: true }).selectOption("anova_blocked");
      await page.getByLabel("Outcome (numeric)").selectOption("grafts");
      await page.getByLabel("Treatment").selectOption("pressure");
      await page.getByLabel("Block").selectOption("batch");
      await page.getByRole("button", { name: "Run blocked ANOVA" }).click();
      const result = page.getByRole("region", { name: "blocked ANOVA result" });
      await result.waitFor({ timeout: 30_000 });
      // Montgomery prints F = 8.11 for pressure on 3 and 15 degrees of freedom
      await result.getByText("Treatment: F(3, 15) = 8.11, p = .002 (6 blocks, 24 plots).").waitFor();
      await result.getByText(/^Tukey's HSD: 6 comparisons, \d differ at the 5% level/).waitFor();
      const letters = await result.getByRole("table", { name: "Treatment means with Tukey letters" }).locator("tbody tr").allTextContents();
      expect(letters.length === 4, `letters ${letters}`);
      await shot("stats-blocked");
    },
  },
];
