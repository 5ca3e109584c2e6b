// The model panels of the Statistical Tests tab against the real backend: a linear
// regression with its diagnostics and a sensitivity rerun, a logistic regression with
// its ROC curve, a mediation model, and Kaplan-Meier curves with the log-rank test.
import { expect } from "../steps.mjs";

export const seed = { project: "Study times", datasets: ["data/study_times.csv"] };

async function openTests(page, base) {
  await page.goto(`${base}/`);
  const ready = page.getByRole("button", { name: /^Study times/ });
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(ready).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await ready.click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Statistics" }).click({ timeout: 15_000 });
  await page.getByRole("table", { name: /^Variable statistics table/ }).waitFor({ timeout: 60_000 });
  await page.getByRole("tab", { name: "Statistical Tests" }).click();
  await page.getByRole("region", { name: "Help me pick" }).waitFor({ timeout: 20_000 });
}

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
      expect(/^R² = 0\.\d{3}, residual SE = [\d.]+, F\(3\.00, 116\.00\) = [\d.]+, p < \.001 \(model is statistically significant\) \(n = 120 of 120 rows\)\./.test(text), `regression headline ${text}`);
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
      await page.getByRole("button", { name: "Run logistic regression" }).click();
      const logit = page.getByRole("region", { name: "Logistic regression result" });
      await logit.waitFor({ timeout: 30_000 });
      await logit.getByText(/^Predicting "yes" \(vs "no"\)/).waitFor();
      await logit.getByText(/^AUC = 0\.\d{3} \(95% CI/).waitFor();
      await logit.getByText(/^The alphabetically later value is the event: "yes"/).waitFor();
      await logit.getByRole("figure", { name: "ROC curve" }).scrollIntoViewIfNeeded();
      await shot("stats-logistic");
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
      await km.getByRole("figure", { name: "Kaplan-Meier survival curve" }).locator("path.recharts-curve").first().waitFor();
      await km.getByRole("figure", { name: "Kaplan-Meier survival curve" }).scrollIntoViewIfNeeded();
      await shot("stats-kaplan-meier");
    },
  },
];
