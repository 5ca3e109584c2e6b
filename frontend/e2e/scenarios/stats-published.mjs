// Three model roads on data sets whose published fits are known, against the real backend:
// a yes/no mixed model of lme4's cbpp herds (one row per animal), an ordinal regression of
// MASS's student survey that asks for the order of its levels and reports the Brant test
// the brant package prints, and a death rate standardised to the WHO World Standard.
import { expect } from "../steps.mjs";

export const seed = {
  project: "Published fits",
  datasets: ["data/herd_cases.csv", "data/student_smoking.csv", "data/district_deaths.csv"],
};
export const idleOnly = true;

async function openTests(page, base) {
  await page.goto(`${base}/`);
  const ready = page.getByRole("button", { name: /^Published fits/ });
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(ready).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await ready.click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Statistics" }).click({ timeout: 15_000 });
  await page.getByRole("table", { name: /^Variable statistics table/ }).waitFor({ timeout: 60_000 });
}

/** Switches the title bar's dataset, then opens one test of the Statistical Tests tab. */
async function openTest(page, dataset, test) {
  await page.getByTitle("Switch which dataset you're viewing").click();
  await page.getByRole("option", { name: dataset }).click();
  await page.getByTitle("Switch which dataset you're viewing").filter({ hasText: dataset }).waitFor({ timeout: 15_000 });
  await page.getByRole("tab", { name: "Statistical Tests" }).click();
  await page.getByLabel("Test", { exact: true }).selectOption(test);
}

const field = (page, text) =>
  page.locator("label.stats-field").filter({ has: page.locator("span", { hasText: new RegExp(`^${text}$`) }) }).locator("select");

export const scenarios = [
  {
    name: "a yes/no mixed model of the cbpp herds gives lme4's fixed effects as odds ratios",
    slug: "stats-glmm-cbpp",
    async run({ page, base, shot }) {
      await openTests(page, base);
      await openTest(page, /herd.cases/, "mixed");
      await page.getByLabel("Outcome type").selectOption("binomial");
      await field(page, "Outcome variable").selectOption("case");
      await field(page, "Grouping variable").selectOption("herd");
      await page.getByRole("checkbox", { name: "period", exact: true }).check();
      // The continuous-only options leave with the continuous outcome.
      expect(!(await page.getByLabel("Did the change over time differ between groups?").count()), "time option offered for a yes/no outcome");
      await page.getByLabel('Compare "period" against').selectOption("Q1");
      await page.getByRole("button", { name: "Run mixed model" }).click();
      const result = page.getByRole("region", { name: "mixed model result" });
      await result.waitFor({ timeout: 60_000 });
      await result.getByText(/^Mixed model: 15 groups, n = 842; ICC = 0\.11\d, design effect = /).waitFor();
      // lme4 (nAGQ = 25): intercept -1.3992, period2 -0.9914, i.e. an odds ratio of 0.37.
      const rows = await result.locator("table.stats-table tbody tr").allTextContents();
      expect(rows[0].startsWith("Intercept-1.399"), `intercept row ${rows[0]}`);
      expect(/^period\[Q2\]-0\.9910\.3070\.37 /.test(rows[1]), `period 2 row ${rows[1]}`);
      await result.getByText(/^Random-effect variances: group 0\.419; residual 3\.290\./).waitFor();
      await result.getByRole("button", { name: "Show the full table and its assumptions" }).click();
      await result.getByText(/^Binomial mixed-effects model of case by herd/).first().waitFor();
      await result.scrollIntoViewIfNeeded();
      await shot("stats-glmm-cbpp");
    },
  },
  {
    name: "an ordinal regression asks for the order of its levels and reports the Brant test",
    slug: "stats-ordinal-brant",
    async run({ page, base, shot }) {
      await openTests(page, base);
      await openTest(page, /student.smoking/, "ordinal");
      await field(page, "Outcome variable").selectOption("Smoke");
      for (const name of ["Sex", "Height"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByLabel('Compare "Sex" against').selectOption("Female");
      await page.getByRole("button", { name: "Run ordinal regression" }).click();
      await page.getByText("ORVEN could not recognise the order of 'Smoke''s values. Click them below, lowest to highest, then run again.").waitFor({ timeout: 30_000 });
      for (const level of ["Never", "Occas", "Regul", "Heavy"]) await page.getByRole("button", { name: level, exact: true }).click();
      await page.getByText("Never < Occas < Regul < Heavy").waitFor();
      await page.getByRole("button", { name: "Run with this order" }).click();
      const result = page.getByRole("region", { name: "ordinal regression result" });
      await result.waitFor({ timeout: 60_000 });
      // The brant package's example prints Omnibus 3.28 on 4 df, p 0.51.
      await result.getByText("Brant test of proportional odds: chi-square(4) = 3.28, p .512 (no evidence against the assumption).").waitFor();
      await result.getByText(/\(n = 208\)\. Order from chosen\./).waitFor();
      await result.scrollIntoViewIfNeeded();
      await shot("stats-ordinal-brant");
    },
  },
  {
    name: "a death rate standardised to the WHO World Standard names its reference population",
    slug: "stats-who-standard",
    async run({ page, base, shot }) {
      await openTests(page, base);
      await openTest(page, /district.deaths/, "epi_standardize");
      await field(page, "Age band").selectOption("age_band");
      await field(page, "Count").selectOption("deaths");
      await field(page, "Population").selectOption("population");
      await field(page, "Choose a reference population").selectOption("who_2000_2025");
      await page.getByRole("button", { name: "Compute standardised rate" }).click();
      const result = page.getByRole("region", { name: "standardised rate result" });
      await result.waitFor({ timeout: 60_000 });
      await result.getByText(/^Standardised rate = [\d,.]+ per 100,000 \(95% CI [\d,.]+ to [\d,.]+\)\./).waitFor();
      await result.getByText(/^Reference population: WHO World Standard Population 2000-2025 \(21 age groups\)/).first().waitFor();
      await result.scrollIntoViewIfNeeded();
      await shot("stats-who-standard");
    },
  },
];
