// The model panels of the Statistical Tests tab against the real backend: a linear
// regression with its diagnostics and a sensitivity rerun, a logistic regression with
// cluster-robust errors, an interaction test and its ROC curve, a mediation model, Kaplan-Meier curves with the log-rank test, a Cox
// regression against a chosen reference level, a mixed model with an interaction, and the APA
// tables of a hierarchical regression and a matched comparison.
import { expect, openStatisticsTests } from "../steps.mjs";

export const seed = { project: "Study times", datasets: ["data/study_times.csv"] };
export const idleOnly = true;

const openTests = (page, base) => openStatisticsTests(page, base, "Study times");

// A column picker by its exact label ("X", "M", "Y" are also letters of other labels).
const field = (page, text) =>
  page.locator("label.stats-field").filter({ has: page.locator("span", { hasText: new RegExp(`^${text}$`) }) }).locator("select");

export const scenarios = [
  {
    name: "A regression shows its coefficients, diagnostics and a sensitivity rerun; logistic draws its ROC curve",
    slug: "stats-regression-logistic",
    async run({ page, base, shot }) {
      await openTests(page, base);
      const picker = page.getByLabel("Test", { exact: true });
      await picker.selectOption("regression");
      await page.getByLabel("Outcome variable").selectOption("score");
      for (const name of ["hours", "motivation", "age"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByRole("button", { name: "Run regression" }).click();
      const result = page.getByRole("region", { name: "Linear regression result" });
      await result.waitFor({ timeout: 30_000 });
      const text = await result.locator(".stats-sentence").first().textContent();
      expect(/^R² = 0\.\d{3}, residual SE = [\d.]+, F\(3, 116\) = [\d.]+, p < \.001 \(model is statistically significant\) \(n = 120 of 120 rows\)\./.test(text), `regression headline ${text}`);
      await result.getByRole("region", { name: "Regression diagnostics" }).getByText(/^Breusch-Pagan/).waitFor({ timeout: 30_000 });
      await result.getByRole("region", { name: "Regression diagnostics" }).scrollIntoViewIfNeeded();
      await shot("stats-regression");
      await result.getByLabel("Variable to drop").selectOption("motivation");
      await result.getByRole("button", { name: "Drop this covariate and rerun" }).click();
      await result.getByText(/^The conclusion (held|changed)/).waitFor({ timeout: 30_000 });
      await result.getByRole("region", { name: "Sensitivity analysis" }).scrollIntoViewIfNeeded();
      await shot("stats-regression-sensitivity");

      await picker.selectOption("logistic");
      await page.getByLabel("Outcome variable (must have exactly 2 values)").selectOption("passed");
      for (const name of ["hours", "motivation"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByLabel("Standard errors").selectOption("cluster");
      await page.getByLabel("Cluster by").selectOption("school");
      await page.getByLabel("Test whether the effect of one predictor depends on another").check();
      await page.getByLabel("First predictor").selectOption("hours");
      await page.getByLabel("Second predictor").selectOption("motivation");
      await page.getByRole("button", { name: "Run logistic regression" }).click();
      const logit = page.getByRole("region", { name: "Logistic regression result" });
      await logit.waitFor({ timeout: 30_000 });
      await logit.getByText(/^Predicting "yes" \(vs "no"\)/).waitFor();
      await logit.getByText(/^AUC = 0\.\d{3} \(95% CI/).waitFor();
      await logit.getByText(/^The alphabetically later value is the event: "yes"/).waitFor();
      await logit.getByText("Standard errors: Cluster-robust (clustered by school)").waitFor();
      await logit.getByText(/^Interaction hours x motivation: Likelihood-ratio chi-square test, chi-square\(1\) = [\d.]+, p [^,]+, n = 120 rows \((the interaction improves|no clear improvement)/).waitFor();
      await logit.getByRole("figure", { name: "ROC curve" }).scrollIntoViewIfNeeded();
      await shot("stats-logistic");
      // Unticking a chosen predictor turns the interaction off and says why.
      await page.getByRole("checkbox", { name: "motivation", exact: true }).uncheck();
      await page.getByText("The interaction was turned off because motivation is no longer a predictor. Tick the box to choose it again.").waitFor();
    },
  },
  {
    name: "Mediation gives a bootstrap interval and Kaplan-Meier draws curves with the log-rank test",
    slug: "stats-mediation-survival",
    async run({ page, base, shot }) {
      await openTests(page, base);
      const picker = page.getByLabel("Test", { exact: true });
      await picker.selectOption("mediation");
      await field(page, "X").selectOption("hours");
      await field(page, "M").selectOption("motivation");
      await field(page, "Y").selectOption("score");
      await page.getByRole("button", { name: "Run mediation model" }).click();
      const med = page.getByRole("region", { name: "Mediation analysis result" });
      await med.waitFor({ timeout: 60_000 });
      await med.getByText(/^Indirect effect of hours on score through motivation: ab = [\d.-]+, 95% CI \[/).waitFor();
      await med.getByText("n = 120, from 5000 of 5000 bootstrap resamples").waitFor();
      await med.scrollIntoViewIfNeeded();
      await shot("stats-mediation");

      await picker.selectOption("kaplan_meier");
      await page.getByLabel("Duration (time to event or censoring)").selectOption("weeks");
      await page.getByLabel("Event status variable").selectOption("dropped_out");
      await page.getByLabel("Which value means the event happened?").selectOption("yes");
      await page.getByLabel("Compare groups (optional)").selectOption("arm");
      await page.getByRole("button", { name: "Run Kaplan-Meier" }).click();
      const km = page.getByRole("region", { name: "Kaplan-Meier survival result" });
      await km.waitFor({ timeout: 30_000 });
      await km.getByText(/^Log-rank test: chi-square\(1\) = [\d.]+, p /).waitFor();
      await km.getByText(/^Median follow-up \(reverse Kaplan-Meier\) (= [\d.]+|not reached)$/).waitFor();
      const kmLine = await km.locator(".stats-sentence").first().textContent();
      expect(/Median survival (= [\d.]+ \(95% CI .+\)(, not reliable: only \d+ of 120 still at risk there)?|not reached)/.test(kmLine), `Kaplan-Meier median ${kmLine}`);
      await km.getByRole("figure", { name: "Kaplan-Meier survival curve" }).locator("path.recharts-curve").first().waitFor();
      await km.getByRole("figure", { name: "Kaplan-Meier survival curve" }).scrollIntoViewIfNeeded();
      await shot("stats-kaplan-meier");

      await picker.selectOption("cox");
      await page.getByLabel("Duration (time to event or censoring)").selectOption("weeks");
      await page.getByLabel("Event status variable").selectOption("dropped_out");
      await page.getByLabel("Which value means the event happened?").selectOption("yes");
      for (const name of ["hours", "school"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByLabel('Compare "school" against').selectOption("East");
      await page.getByRole("button", { name: "Run Cox regression" }).click();
      const cox = page.getByRole("region", { name: "Cox regression result" });
      await cox.waitFor({ timeout: 30_000 });
      await cox.getByText(/^Proportional hazards: Grambsch-Therneau test \(rank of time\); global p /).waitFor();
      expect(!(await cox.getByText("school[East]").count()), "East is the chosen reference, so it has no coefficient");
      await cox.scrollIntoViewIfNeeded();
      await shot("stats-cox");

      await picker.selectOption("mixed");
      await page.getByLabel("Outcome variable").selectOption("score");
      await page.getByLabel("Grouping variable").selectOption("school");
      for (const name of ["hours", "motivation"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByLabel("Does one effect depend on another?").check();
      await page.getByLabel("Effect to examine").selectOption("hours");
      await page.getByLabel("May depend on").selectOption("motivation");
      await page.getByRole("button", { name: "Run mixed model" }).click();
      const mixed = page.getByRole("region", { name: "mixed model result" });
      await mixed.waitFor({ timeout: 60_000 });
      await mixed.getByText(/^Interaction hours x motivation: chi-square\(1\) = [\d.]+, p /).waitFor();
      await mixed.scrollIntoViewIfNeeded();
      await shot("stats-mixed-moderation");
    },
  },
  {
    name: "Hierarchical regression and a matched comparison carry their APA tables",
    slug: "stats-hierarchical-psm",
    async run({ page, base, shot }) {
      await openTests(page, base);
      const picker = page.getByLabel("Test", { exact: true });
      await picker.selectOption("hierarchical_regression");
      await page.getByLabel("Outcome variable").selectOption("score");
      await page.getByRole("checkbox", { name: "age", exact: true }).check();
      await page.getByRole("button", { name: "Add block" }).click();
      const second = page.locator(".stats-block").nth(1);
      for (const name of ["hours", "school"]) await second.getByRole("checkbox", { name, exact: true }).check();
      await page.getByLabel('Compare "school" against').selectOption("East");
      await page.getByRole("button", { name: "Run hierarchical regression" }).click();
      const h = page.getByRole("region", { name: "hierarchical regression result" });
      await h.waitFor({ timeout: 30_000 });
      await h.locator(".stats-sentence").getByText(/^Model 2: R² = 0\.\d{3} \(adj\. -?0\.\d{3}\)\. ΔR² = 0\.\d{3}, F\(\d+, \d+\) = [\d.]+, p /).waitFor();
      await h.getByRole("button", { name: "Show the full table and its assumptions" }).click();
      await h.getByText("Hierarchical regression predicting score").waitFor();
      expect(!(await h.getByText("school[East]").count()), "East is the chosen reference, so it has no coefficient");
      await h.scrollIntoViewIfNeeded();
      await shot("stats-hierarchical");

      await picker.selectOption("psm");
      await page.getByLabel("Treatment variable").selectOption("arm");
      await page.getByLabel("Which value received the treatment?").selectOption("tutoring");
      await field(page, "Outcome").selectOption("score");
      for (const name of ["hours", "motivation", "age"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByRole("button", { name: "Run matched comparison" }).click();
      const psm = page.getByRole("region", { name: "propensity matching result" });
      await psm.waitFor({ timeout: 30_000 });
      await psm.getByRole("button", { name: "Show the full table and its assumptions" }).click();
      await psm.getByText("Covariate balance: nearest-neighbour matching").waitFor();
      await psm.scrollIntoViewIfNeeded();
      await shot("stats-psm");
    },
  },
];
