// The Statistical Tests tab against the real backend: "Help me pick" leads to a
// one-way ANOVA that runs at once and offers Tukey's test; a t-test switches to
// Mann-Whitney; chi-square shows its percentage views; the third test brings
// the multiple-testing strip.
import { readFileSync } from "node:fs";
import { expect, openStatisticsTests } from "../steps.mjs";

const DATA = new URL("../data/ward_waits.csv", import.meta.url);
export const seed = { project: "Ward waits", datasets: ["data/ward_waits.csv"] };
export const idleOnly = true;

function column(name) {
  const [head, ...lines] = readFileSync(DATA, "utf8").trim().split("\n");
  const i = head.split(",").indexOf(name);
  return lines.map((l) => l.split(",")[i]);
}

export const openTests = (page, base) => openStatisticsTests(page, base, "Ward waits");

export const scenarios = [
  {
    name: "Help me pick names a one-way ANOVA, which runs at once and offers Tukey's test",
    slug: "stats-chooser-anova",
    async run({ page, base, shot }) {
      await openTests(page, base);
      const card = page.getByRole("region", { name: "Help me pick" });
      await card.getByRole("button", { name: "Whether groups differ on something" }).click();
      await card.getByLabel("Which variable is the outcome?").selectOption("wait");
      await card.getByLabel("Which variable has the groups?").selectOption("ward");
      await card.getByRole("button", { name: "Different people or units" }).click();
      await card.getByText(/Based on what you told ORVEN: a one-way ANOVA\./).waitFor();
      await shot("stats-chooser");
      await card.getByRole("button", { name: /Run a one-way ANOVA/ }).click();
      const result = page.getByRole("region", { name: "ANOVA result" });
      await result.waitFor({ timeout: 30_000 });
      const headline = await result.locator(".stats-headline").first().textContent();
      expect(/^F = [\d.]+, p < \.001 \(statistically significant\) \(3 groups\)\./.test(headline), `ANOVA headline ${headline}`);
      const waits = column("wait").map(Number);
      const wardA = waits.filter((_, i) => column("ward")[i] === "A");
      const meanA = wardA.reduce((a, b) => a + b, 0) / wardA.length;
      const rowA = await result.locator("table.stats-table tbody tr").filter({ hasText: /^A/ }).locator("td").allTextContents();
      expect(rowA[2] === meanA.toFixed(2), `ward A mean ${rowA[2]}, expected ${meanA.toFixed(2)}`);
      await result.getByRole("button", { name: "Run Tukey post-hoc test" }).click();
      await result.getByText(/^Tukey's HSD pairwise comparisons across 3 groups\./).waitFor({ timeout: 30_000 });
      await shot("stats-anova-tukey");
    },
  },
  {
    name: "A t-test on two columns offers Mann-Whitney, chi-square shows its views, and three tests bring the strip",
    slug: "stats-ttest-chi2-strip",
    async run({ page, base, shot }) {
      await openTests(page, base);
      await page.getByLabel("Test", { exact: true }).selectOption("ttest");
      await page.getByLabel("Variable A").selectOption("cost");
      await page.getByLabel("Variable B").selectOption("wait");
      await page.getByRole("button", { name: "Run test" }).click();
      const result = page.getByRole("region", { name: "t-test result" });
      await result.waitFor({ timeout: 30_000 });
      await result.getByText(/^H0: the mean of cost equals the mean of wait\./).waitFor();
      // cost is skewed, so its normality check fails and the rank test is offered
      await result.getByRole("button", { name: "Switch to Mann-Whitney U test" }).click();
      await result.getByText(/^Mann-Whitney U = [\d.]+, p /).waitFor({ timeout: 30_000 });
      await shot("stats-ttest-mannwhitney");
      await page.getByLabel("Test", { exact: true }).selectOption("chi2");
      await page.getByLabel("First category").selectOption("ward");
      await page.getByLabel("Second category").selectOption("outcome");
      await page.getByRole("button", { name: "Run chi-square test" }).click();
      const chi = page.getByRole("region", { name: "chi-square result" });
      await chi.waitFor({ timeout: 30_000 });
      await chi.getByRole("radio", { name: "Row %" }).check();
      await chi.getByText(/Each row adds up to 100%/).waitFor();
      await shot("stats-chi2-row-pct");
      const strip = page.getByRole("region", { name: "Tests run on this dataset" });
      await strip.waitFor({ timeout: 20_000 });
      const text = await strip.textContent();
      expect(/You have run 3 tests on this dataset/.test(text), `strip text ${text}`);
      await strip.getByRole("button", { name: "Show Benjamini-Hochberg adjusted p-values" }).click();
      await strip.getByRole("columnheader", { name: "Adjusted p" }).waitFor();
      await shot("stats-strip");
    },
  },
  {
    name: "The other comparison panels run on the same data: two groups, ANCOVA, repeated measures, Friedman and pre/post by group",
    slug: "stats-more-panels",
    async run({ page, base, shot }) {
      await openTests(page, base);
      const picker = page.getByLabel("Test", { exact: true });
      await picker.selectOption("group_ttest");
      await page.getByLabel("Number to compare").selectOption("wait");
      await page.getByLabel("Group variable").selectOption("ward");
      await page.getByLabel("Group A").selectOption("A");
      await page.getByLabel("Group B").selectOption("C");
      await page.getByRole("button", { name: "Run test" }).click();
      const two = page.getByRole("region", { name: "two-group t-test result" });
      await two.waitFor({ timeout: 30_000 });
      await two.getByText(/\(A: n = 16 vs C: n = 16\)\./).waitFor();
      await two.getByRole("button", { name: "Run Mann-Whitney U instead" }).click();
      await two.getByText(/^Mann-Whitney U = /).waitFor({ timeout: 30_000 });
      await shot("stats-group-ttest");

      await picker.selectOption("ancova");
      await page.getByLabel("Outcome (numeric)").selectOption("after");
      await page.getByLabel("Group (factor)").selectOption("ward");
      await page.getByLabel("Covariate to adjust for (e.g. a pretest)").selectOption("wait");
      await page.getByRole("button", { name: "Run ANCOVA" }).click();
      const ancova = page.getByRole("region", { name: "ANCOVA result" });
      await ancova.waitFor({ timeout: 30_000 });
      await ancova.getByText(/^Missing data: listwise deletion \(48 of 48 rows used\)\. Sums of squares: Type III\./).waitFor();
      await shot("stats-ancova");

      await picker.selectOption("rmanova");
      for (const name of ["wait", "after", "cost"]) await page.getByRole("checkbox", { name }).check();
      await page.getByRole("button", { name: "Run repeated-measures ANOVA" }).click();
      const rm = page.getByRole("region", { name: "repeated-measures ANOVA result" });
      await rm.waitFor({ timeout: 30_000 });
      await rm.getByText(/^Mauchly's test: W = /).waitFor();
      await shot("stats-rmanova");

      await picker.selectOption("friedman");
      for (const name of ["wait", "after", "cost"]) await page.getByRole("checkbox", { name }).check();
      await page.getByRole("button", { name: "Run Friedman test" }).click();
      const fr = page.getByRole("region", { name: "Friedman result" });
      await fr.waitFor({ timeout: 30_000 });
      await fr.getByText(/Kendall's W = /).waitFor();

      await picker.selectOption("pre_post_group");
      await page.getByLabel("Measurement before").selectOption("wait");
      await page.getByLabel("Measurement after").selectOption("after");
      await page.getByLabel("Group (optional)").selectOption("ward");
      await page.getByRole("button", { name: "Run pre/post comparison" }).click();
      const pp = page.getByRole("region", { name: "pre/post comparison result" });
      await pp.waitFor({ timeout: 30_000 });
      await pp.getByText(/^48 of 48 rows used \(listwise deletion\)\./).waitFor();
      await shot("stats-pre-post");
    },
  },
];
