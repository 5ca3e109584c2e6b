// The statistics output an analyst reads on iris: an ANOVA with one unequal-variance
// warning and Tukey's table with the studentized range q and its error df, and a
// two-group t-test whose Cohen's d interval has both ends.
import { expect, pastConsent } from "../steps.mjs";

export const seed = { project: "Flowers", datasets: ["iris"] };
export const idleOnly = true;

async function openTests(page, base) {
  await page.goto(`${base}/`);
  const ready = page.getByRole("button", { name: /^Flowers/ });
  await pastConsent(page, ready);
  await ready.click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Statistics" }).click({ timeout: 15_000 });
  await page.getByRole("table", { name: /^Variable statistics table/ }).waitFor({ timeout: 60_000 });
  await page.getByRole("tab", { name: "Statistical Tests" }).click();
  await page.getByRole("region", { name: "Help me pick" }).waitFor({ timeout: 20_000 });
}

export const scenarios = [
  {
    name: "ANOVA warns once about unequal variances and Tukey's table gives q and df",
    slug: "stats-output-anova",
    async run({ page, base, shot }) {
      await openTests(page, base);
      await page.getByLabel("Test", { exact: true }).selectOption("anova");
      await page.getByLabel("Numeric variable").selectOption("petal length (cm)");
      await page.getByLabel("Group variable").selectOption("species");
      await page.getByRole("button", { name: "Run ANOVA" }).click();
      const result = page.getByRole("region", { name: "ANOVA result" });
      await result.waitFor({ timeout: 30_000 });
      // Levene's test is significant on iris petals: said once, beside its switch
      await result.getByRole("button", { name: "Switch to Kruskal-Wallis" }).waitFor({ timeout: 15_000 });
      const warnings = await result.getByText(/variances differ significantly/).count();
      expect(warnings === 1, `the unequal-variance warning shows ${warnings} times`);
      await result.getByRole("button", { name: "Run Tukey post-hoc test" }).click();
      const tukey = result.getByRole("table").filter({ hasText: "Tukey's HSD pairwise comparisons" });
      await tukey.waitFor({ timeout: 30_000 });
      const header = await tukey.locator("thead th").allTextContents();
      expect(JSON.stringify(header) === JSON.stringify(["Group A", "Group B", "Mean difference", "q", "df", "p"]), `Tukey header ${header}`);
      const first = await tukey.locator("tbody tr").first().locator("td").allTextContents();
      expect(first[4] === "147" && first[3] !== first[2].replace("-", ""), `Tukey row ${first}`);
      await tukey.scrollIntoViewIfNeeded();
      await shot("stats-output-tukey");
    },
  },
  {
    name: "a two-group t-test prints both ends of Cohen's d interval",
    slug: "stats-output-ttest",
    async run({ page, base, shot }) {
      await openTests(page, base);
      await page.getByLabel("Test", { exact: true }).selectOption("group_ttest");
      await page.getByLabel("Number to compare").selectOption("petal length (cm)");
      await page.getByLabel("Group variable").selectOption("species");
      await page.getByLabel("Group A").selectOption("setosa");
      await page.getByLabel("Group B").selectOption("versicolor");
      await page.getByRole("button", { name: "Run test" }).click();
      const line = page.getByText(/^Cohen's d = /);
      await line.waitFor({ timeout: 30_000 });
      const text = await line.textContent();
      expect(text === "Cohen's d = -7.90 (95% CI -9.07 to -6.72)", `d line ${text}`);
      await line.scrollIntoViewIfNeeded();
      await shot("stats-output-ttest");
    },
  },
];
