import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { installTestsTabBackend } from "../../../test/statsTabBackend";
import { TestsTab } from "./TestsTab";

const COLUMNS = [
  { name: "score", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 38 },
  { name: "hours", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 30 },
  { name: "age", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 30 },
  { name: "school", dtype: "VARCHAR", summarised_as: "categorical", count: 40, unique: 4 },
  { name: "passed", dtype: "VARCHAR", summarised_as: "categorical", count: 40, unique: 2 },
  { name: "pass01", dtype: "BIGINT", summarised_as: "binary", count: 40, unique: 2 },
];
const OLS = {
  coefficients: [
    { term: "const", coef: 1.5, se: 0.2, t: 7.5, p_value: 0.0001, ci_low: 1.1, ci_high: 1.9, beta: null },
    { term: "hours", coef: 0.8, se: 0.1, t: 8, p_value: 0.0002, ci_low: 0.6, ci_high: 1.0, beta: 0.7 },
    { term: "age", coef: 0.1, se: 0.05, t: 2, p_value: 0.05, ci_low: 0, ci_high: 0.2, beta: 0.2 },
  ],
  r2: 0.64, r2_label: "R²", residual_se: 1.2, f_stat: 32.9, f_p_value: 0.0001, df_model: 2, df_resid: 37,
  n_obs: 40, rows_in_table: 42, significant: true, p_value: 0.0001, se_label: "Classical", caveats: [], checks: [], assumptions: [],
  scope: null, _orven_stats_run_ref: { id: "r1", dataset_id: "d1" },
};
const DIAG = {
  breusch_pagan: { p_value: 0.3, met: true }, vif: [{ term: "hours", vif: 12.5 }, { term: "age", vif: 1.1 }],
  n_influential: 2, influential_rows: [{ position: 0, row_index: 4, cooks_d: 0.5, leverage: 0.2 }], residuals_vs_fitted: [], qq: [],
  residual_label: "Residual", caveats: [], checks: [], assumptions: [],
};

let backend: FakeBackend;
beforeEach(() => {
  backend = installTestsTabBackend();
  backend.on("POST", "/stats/ols", OLS);
  backend.on("POST", "/stats/ols-diagnostics", DIAG);
  backend.on("POST", "/stats/se-preview", { label: "Cluster-robust (clustered by school)" });
  backend.on("GET", "/janitor/rows", { columns: ["score", "hours", "age"], rows: [[9, 40, 30]] });
});

const tab = (test: string, prefill: Record<string, unknown> | null = null) => (
  <TestsTab dataset="classes" datasetId="d1" columns={COLUMNS} initialTest={test} initialPrefill={prefill} />
);

/** The figures every logistic reply carries beside those a test asserts on. */
const LOGISTIC_FIT = {
  auc: 0.71, auc_ci_low: 0.6, auc_ci_high: 0.82, auc_band: "acceptable", roc: [], youden_cutoff: 0.42, classification_cutoff: 0.5, cutoff_optimistic: false,
  classification: { true_positive: 10, false_positive: 4, false_negative: 5, true_negative: 21, accuracy: 0.775, sensitivity: 0.67, specificity: 0.84, base_rate: 0.375 },
  reference_levels: {}, nagelkerke_r2: 0.27,
};

describe("the model panels", () => {
  it("runs a prefilled regression with its diagnostics beside it and lists an influential row", async () => {
    renderWithProviders(tab("regression", { target: "score", features: ["hours", "age"] }));
    const result = await screen.findByRole("region", { name: "Linear regression result" });
    expect(result).toHaveTextContent("R² = 0.640, residual SE = 1.200, F(2, 37) = 32.90, p < .001 (model is statistically significant) (n = 40 of 42 rows).");
    expect(backend.calls("POST", "/stats/ols-diagnostics")).toHaveLength(1);
    const body = JSON.parse(String(backend.calls("POST", "/stats/ols")[0].body));
    expect(body).toMatchObject({ target_col: "score", feature_cols: ["hours", "age"], se_type: "classical", cluster_col: null, interaction: null, absorb_col: null, alpha: 0.05 });
    expect(screen.getByText(/hours 12.50/)).toHaveClass("danger");
    await userEvent.click(screen.getByRole("button", { name: "Show them." }));
    expect(await screen.findByText(/Row #5/)).toHaveTextContent("Cook's D 0.5000 · leverage 0.2000");
    expect(await screen.findByText(/score: 9, hours: 40, age: 30/)).toBeInTheDocument();
    expect(backend.calls("GET", "/janitor/rows?dataset_name=classes&limit=1&offset=4")).toHaveLength(1);
  });

  it("notes the estimator, the cluster-robust errors and the flagged diagnostics under the APA table, and compares a weighted fit with the unweighted one", async () => {
    backend.on("POST", "/stats/ols", { ...OLS, estimator: "weighted least squares by the declared survey weight", se_type: "cluster", cluster_col: "school", coef_df: 3, weighted: true,
      se_label: "Cluster-robust (clustered by school)", unweighted: { coefficients: [{ term: "const", coef: 1.4 }, { term: "hours", coef: 0.75 }, { term: "age", coef: 0.12 }] } });
    renderWithProviders(tab("regression", { target: "score", features: ["hours", "age"] }));
    const result = await screen.findByRole("region", { name: "Linear regression result" });
    await screen.findByText(/hours 12.50/);
    await userEvent.click(screen.getByRole("button", { name: "Show the full table and its assumptions" }));
    expect(result).toHaveTextContent("Estimated by weighted least squares by the declared survey weight. Cluster-robust standard errors (clustered by school; p-values and intervals use t on 3 df, clusters - 1).");
    expect(result).toHaveTextContent("Diagnostics: hours has VIF = 12.50. 2 rows have unusually high influence. Check these diagnostics before reporting these coefficients.");
    const plain = screen.getByRole("table", { name: "The unweighted fit on the same rows, for comparison:" });
    expect(plain).toHaveTextContent("hours0.8000.750");
    expect(screen.getByRole("link", { name: "Open Predict" })).toHaveAttribute("href", "/sandbox");
  });

  it("makes no diagnostics request when comparing within groups, and previews the standard errors", async () => {
    renderWithProviders(tab("regression"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "score");
    await userEvent.click(screen.getByLabelText("hours"));
    await userEvent.selectOptions(screen.getByLabelText("Compare within groups"), "school");
    expect(await screen.findByText("Cluster-robust (clustered by school)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Run regression" }));
    await screen.findByRole("region", { name: "Linear regression result" });
    expect(backend.calls("POST", "/stats/ols-diagnostics")).toHaveLength(0);
    expect(JSON.parse(String(backend.calls("POST", "/stats/ols")[0].body)).absorb_col).toBe("school");
  });

  it("refuses a logistic cut-off outside 0 to 1 and warns about one chosen on the data", async () => {
    renderWithProviders(tab("logistic"));
    const cut = await screen.findByLabelText("Classification cut-off (predicted probability, default 0.5)");
    await userEvent.type(cut, "1");
    expect(screen.getByText("Enter a number between 0 and 1 (for example 0.5).")).toBeInTheDocument();
    await userEvent.clear(cut);
    await userEvent.type(cut, "0.3");
    expect(screen.queryByText("Enter a number between 0 and 1 (for example 0.5).")).not.toBeInTheDocument();
    expect(screen.getByText("A cut-off chosen on this same data makes the accuracy look better than it will be on new data.")).toBeInTheDocument();
  });

  it("builds a run chart and says why the rules were not applied", async () => {
    backend.on("POST", "/stats/run-chart", {
      points: [{ order: 1, value: 3 }, { order: 2, value: 5 }], median: 4, signals: [], rules_applied: false,
      why_not: "The shift and trend rules need at least 10 points off the median; this series has 2.", n_useful_observations: 2,
      caveats: [], checks: [], assumptions: [], scope: null,
    });
    renderWithProviders(tab("run_chart"));
    await userEvent.selectOptions(await screen.findByLabelText("Measure"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Order by"), "age");
    await userEvent.click(screen.getByRole("button", { name: "Build run chart" }));
    const result = await screen.findByRole("region", { name: "run chart result" });
    expect(result).toHaveTextContent("score over age, n = 2, median = 4.00.");
    expect(screen.getByText(/need at least 10 points off the median/)).toHaveClass("warning");
    expect(JSON.parse(String(backend.calls("POST", "/stats/run-chart")[0].body))).toMatchObject({ measure_col: "score", order_col: "age" });
  });

  it("offers the interrupted time series after a run chart with a signal and 16 points, and opens it with the same variables", async () => {
    const points = Array.from({ length: 16 }, (_, i) => ({ order: i, value: i < 8 ? 1 : 5 }));
    backend.on("POST", "/stats/run-chart", { points, median: 3, signals: [{ kind: "shift", start: 9, end: 16, sentence: "Shift: points 9 to 16 sit above the median." }], rules_applied: true, why_not: null,
      n_useful_observations: 16, caveats: [], checks: [], assumptions: [], scope: null });
    backend.on("POST", "/stats/its", { coefficients: [{ term: "baseline level", coef: 1 }, { term: "baseline slope", coef: 0 }, { term: "level change", coef: 4, p_value: 0.001 }, { term: "slope change", coef: 0.1, p_value: 0.4 }],
      n_before: 8, n_after: 8, durbin_watson: 1.9, autocorrelation_flag: false, points, fitted: points.map((p) => p.value), counterfactual: points.map((_, i) => (i < 8 ? null : 1)),
      pre_slope: 0, post_slope: 0.1, caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("run_chart"));
    await userEvent.selectOptions(await screen.findByLabelText("Measure"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Order by"), "age");
    await userEvent.click(screen.getByRole("button", { name: "Build run chart" }));
    const chart = await screen.findByRole("region", { name: "run chart result" });
    expect(chart).toHaveTextContent("• Shift: 6 or more points in a row on one side of the median.");
    await userEvent.click(screen.getByRole("button", { name: "Test the change" }));
    expect(await screen.findByText(/^Opened from your run chart with the same variables/)).toBeInTheDocument();
    expect(screen.getByLabelText("Measure")).toHaveValue("score");
    expect(screen.getByLabelText("Time or order variable")).toHaveValue("age");
    await userEvent.type(screen.getByLabelText("Intervention point"), "8");
    await userEvent.click(screen.getByRole("button", { name: "Test the change" }));
    const its = await screen.findByRole("region", { name: "interrupted time series result" });
    expect(its).toHaveTextContent("score over age: level change = 4.000 (statistically significant), slope change = 0.100 (not statistically significant)");
    expect(its).toHaveTextContent("N (before / after)8 / 8");
    expect(screen.getByRole("figure", { name: "Interrupted time series over 16 points, intervention at 8." })).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/stats/its")[0].body))).toMatchObject({ measure_col: "score", order_col: "age", intervention_value: "8" });
  });

  it("asks for an ordinal outcome's order and resends it in click order", async () => {
    const refusal = new Response(JSON.stringify({ success: false, error: "ORVEN could not recognise the order of school's values.", error_code: "level_order_required", detail: { level_order_required: true, distinct_values: ["East", "North", "South"] } }), { status: 422, headers: { "Content-Type": "application/json" } });
    backend.on("POST", "/stats/ordinal", (_r, i) => (i === 0 ? refusal.clone() : new Response(JSON.stringify({ success: true, data: { levels: ["South", "East", "North"], coefficients: [{ term: "hours", odds_ratio: 1.5, odds_ratio_ci_low: 1.1, odds_ratio_ci_high: 2, p_value: 0.01, proportional_odds_violated: true }], thresholds: [], n_per_level: {}, n_obs: 40, order_source: "chosen", brant: { omnibus: { chi2: 7.5, df: 1, p_value: 0.006, violated: true } }, caveats: [], checks: [], assumptions: [], scope: null } }), { headers: { "Content-Type": "application/json" } })));
    renderWithProviders(tab("ordinal"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "school");
    await userEvent.click(screen.getByLabelText("hours"));
    await userEvent.click(screen.getByRole("button", { name: "Run ordinal regression" }));
    await screen.findByText(/Click them below, lowest to highest/);
    for (const v of ["South", "East", "North"]) await userEvent.click(screen.getByRole("button", { name: v }));
    await userEvent.click(screen.getByRole("button", { name: "Run with this order" }));
    const result = await screen.findByRole("region", { name: "ordinal regression result" });
    expect(screen.getByText("Proportional-odds assumption looks violated for this predictor", { exact: false })).toHaveClass("warning");
    expect(result).toHaveTextContent("Brant test of proportional odds: chi-square(1) = 7.50, p .006 (the assumption looks violated).");
    const second = JSON.parse(String(backend.calls("POST", "/stats/ordinal")[1].body));
    expect(second.level_order).toEqual(["South", "East", "North"]);
    expect(JSON.parse(String(backend.calls("POST", "/stats/ordinal")[0].body))).not.toHaveProperty("level_order");
  });

  it("fits a yes/no mixed model with odds ratios, and sends a varying effect only for continuous outcomes", async () => {
    const reply = (family: string) => ({ family, n_groups: 4, n_obs: 40, icc: family === "binomial" ? 0.12 : null, design_effect: 2.08,
      coefficients: [{ term: "const", coef: -0.2, se: 0.3, naive_se: 0.2, p_value: 0.5 }, { term: "hours", coef: 0.69, se: 0.2, naive_se: 0.15, p_value: 0.001, odds_ratio: 2, odds_ratio_ci_low: 1.35, odds_ratio_ci_high: 2.96 }],
      variance_components: { group: 0.45, residual: family === "binomial" ? 3.29 : 0.8 }, caveats: [], checks: [], assumptions: [], scope: null });
    backend.on("POST", "/stats/mixed", (r) => new Response(JSON.stringify({ success: true, data: reply(JSON.parse(String(r.body)).family) }), { headers: { "Content-Type": "application/json" } }));
    // A 0/1 column is nominal, which keeps it out of the numeric outcomes but not out of the yes/no ones.
    backend.on("GET", "/schema/measurement-levels", { pass01: { level: "nominal", source: "inferred" } });
    renderWithProviders(tab("mixed"));
    await screen.findByLabelText("Outcome type");
    await new Promise((done) => setTimeout(done, 0));
    expect(screen.getByLabelText("Outcome variable").querySelectorAll("option[value='pass01']")).toHaveLength(0);
    await userEvent.selectOptions(screen.getByLabelText("Outcome type"), "binomial");
    expect(screen.getByLabelText("Outcome variable").querySelectorAll("option[value='score']")).toHaveLength(0);
    await userEvent.selectOptions(screen.getByLabelText("Outcome variable"), "pass01");
    await userEvent.selectOptions(screen.getByLabelText("Grouping variable"), "school");
    await userEvent.click(screen.getByLabelText("hours"));
    expect(screen.queryByLabelText("Let this predictor's effect vary by group")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Run mixed model" }));
    const result = await screen.findByRole("region", { name: "mixed model result" });
    expect(result).toHaveTextContent("Odds ratio");
    expect(result).toHaveTextContent("2.00 [1.35, 2.96]");
    // The ungrouped model beside a logistic mixed model is a logistic regression, not least squares.
    expect(screen.getByRole("columnheader", { name: "Naive SE" })).toBeInTheDocument();
    const first = JSON.parse(String(backend.calls("POST", "/stats/mixed")[0].body));
    expect(first).toMatchObject({ family: "binomial", outcome_col: "pass01", fixed_effect_cols: ["hours"] });
    expect(first).not.toHaveProperty("random_slope_col");
    await userEvent.selectOptions(screen.getByLabelText("Outcome type"), "gaussian");
    await userEvent.selectOptions(screen.getByLabelText("Outcome variable"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Let this predictor's effect vary by group"), "hours");
    await userEvent.click(screen.getByRole("button", { name: "Run mixed model" }));
    await screen.findByText(/residual 0.800/);
    expect(JSON.parse(String(backend.calls("POST", "/stats/mixed")[1].body))).toMatchObject({ family: "gaussian", random_slope_col: "hours" });
  });

  it("lists difference-in-differences outcomes from the schema, offers the filter on a switching refusal, and reads the pre-trend check", async () => {
    backend.on("GET", "/janitor/schema", { columns: { score: "DOUBLE", hours: "BIGINT", school: "VARCHAR", age: "DOUBLE", passed: "VARCHAR", pass01: "BIGINT" } });
    const refusal = new Response(JSON.stringify({ success: false, error: "2 unit(s) switch from treated back to untreated.", error_code: "switch_off", detail: { switch_off_units: ["u1", "u7"], switch_off_rows: 8, switch_off_total: 5 } }), { status: 422, headers: { "Content-Type": "application/json" } });
    const fitted = { estimate: 2, se: 0.5, ci_low: 1, ci_high: 3, p_value: 0.001, se_kind: "hc1", n_treated: 20, n_control: 20, rows_used: 40, rows_dropped: 0,
      cell_means: { control_before: { mean: 10, rows: 10 }, control_after: { mean: 11, rows: 10 }, treated_before: { mean: 10, rows: 10 }, treated_after: { mean: 13, rows: 10 } }, pre_trend: { available: true, statistic: 1.23, p_value: 0.41, n_leads: 3, diverging: false }, caveats: [], checks: [], assumptions: [], scope: null };
    backend.on("POST", "/stats/did", (_r, i) => (i === 0 ? refusal.clone() : new Response(JSON.stringify({ success: true, data: fitted }), { headers: { "Content-Type": "application/json" } })));
    backend.on("PUT", "/scope/classes", { n: 8, active: true });
    renderWithProviders(tab("did"));
    await userEvent.selectOptions(await screen.findByLabelText("How is treatment defined?"), "status");
    expect([...screen.getByLabelText("Outcome").querySelectorAll("option")].map((o) => o.getAttribute("value"))).toEqual(["", "score", "hours", "age", "pass01"]);
    await userEvent.selectOptions(screen.getByLabelText("Outcome"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Time variable"), "age");
    await userEvent.selectOptions(screen.getByLabelText("Treatment-status variable"), "pass01");
    await userEvent.selectOptions(screen.getByLabelText("Unit variable"), "school");
    await userEvent.click(screen.getByRole("button", { name: "Estimate the effect" }));
    expect(await screen.findByText("Showing the first 2 units of the ones affected.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Show the rows of these 2 units" }));
    await screen.findByText(/Your rows are now filtered to these units \(8 rows\)/);
    expect(JSON.parse(String(backend.calls("PUT", "/scope/classes")[0].body))).toEqual({ dataset_id: "d1", conditions: [{ column: "school", op: "in", value: ["u1", "u7"] }], note: "These units were in a Difference-in-differences refusal: their treatment switches from treated back to untreated." });
    await userEvent.click(screen.getByRole("button", { name: "Estimate the effect" }));
    expect(await screen.findByText("Pre-trend check: no divergence found (statistic 1.23, p .410, 3 leads).")).toBeInTheDocument();
    const assumed = screen.getByRole("region", { name: "What this test assumed" });
    expect(assumed).toHaveTextContent("The leads found no divergence before the start");
    expect(assumed).toHaveTextContent("the standard errors are robust (HC1) to unequal spread but not to repeated rows of the same unit");
  });

  it("shows the Cox proportional-hazards check per predictor, a category's levels sharing their predictor's test", async () => {
    backend.on("GET", "/compare/group-values", { values: ["no", "yes"], counts: [10, 30], blank_count: 3 });
    backend.on("POST", "/stats/cox", { n_obs: 40, n_events: 30, concordance: 0.66,
      coefficients: [{ term: "hours", coef: 0.2, se: 0.1, hazard_ratio: 1.22, hr_ci_low: 1, hr_ci_high: 1.5, p_value: 0.04 }, { term: "school[North]", coef: 0.5, se: 0.3, hazard_ratio: 1.65, hr_ci_low: 0.9, hr_ci_high: 3, p_value: 0.1 }],
      proportional_hazards: { method: "Grambsch-Therneau test (rank of time)", terms: [{ term: "hours", p_value: 0.6, violated: false }, { term: "school", p_value: 0.003, violated: true }], global: { p_value: 0.01 } },
      caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("cox"));
    await userEvent.selectOptions(await screen.findByLabelText("Duration (time to event or censoring)"), "age");
    await userEvent.selectOptions(screen.getByLabelText("Event status variable"), "passed");
    await userEvent.selectOptions(await screen.findByLabelText("Which value means the event happened?"), "yes");
    expect(screen.getByRole("option", { name: "(blank) (n=3), left out of the analysis" })).toBeDisabled();
    await userEvent.click(screen.getByLabelText("hours"));
    await userEvent.click(screen.getByLabelText("school"));
    await userEvent.click(screen.getByRole("button", { name: "Run Cox regression" }));
    const result = await screen.findByRole("region", { name: "Cox regression result" });
    expect(screen.getByText("p .600")).not.toHaveClass("warning");
    expect(screen.getByText("p .003 (effect changes over time)")).toHaveClass("warning");
    expect(result).toHaveTextContent("Proportional hazards: Grambsch-Therneau test (rank of time); global p .010.");
    expect(result).toHaveTextContent("APA format n = 40, 30 events, event column: passed, Efron tie handling, concordance (Harrell's c) = .66");
  });

  it("opens a moderation hinted as grouped in the mixed model, prefilled, and sends the interaction", async () => {
    backend.on("POST", "/stats/moderation", { n_obs: 40, r2: 0.3, f_stat: 5, f_p_value: 0.01, df_model: 3, df_resid: 36, interaction_b: 0.4, interaction_p: 0.02, simple_slopes: [],
      nesting_hint: "These rows look grouped by school: rows of the same school are alike.", nesting_hint_column: "school", caveats: [], checks: [], assumptions: [], scope: null });
    backend.on("POST", "/stats/mixed", { family: "gaussian", n_groups: 4, n_obs: 40, icc: 0.2, design_effect: 2.8, coefficients: [], variance_components: { group: 1, residual: 2 },
      interaction: { terms: ["hours x age"], chi2: 6.2, df: 1, p_value: 0.013 }, caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("moderation"));
    await userEvent.selectOptions(await screen.findByLabelText("X"), "hours");
    await userEvent.selectOptions(screen.getByLabelText("W"), "age");
    await userEvent.selectOptions(screen.getByLabelText("Y"), "score");
    await userEvent.click(screen.getByRole("button", { name: "Run moderation model" }));
    await userEvent.click(await screen.findByRole("button", { name: "Open this in the mixed model" }));
    expect(await screen.findByLabelText("Effect to examine")).toHaveValue("hours");
    expect(screen.getByLabelText("May depend on")).toHaveValue("age");
    await userEvent.selectOptions(screen.getByLabelText("Centre numbers on"), "within");
    await userEvent.click(screen.getByRole("button", { name: "Run mixed model" }));
    const result = await screen.findByRole("region", { name: "mixed model result" });
    expect(result).toHaveTextContent("Interaction hours x age: chi-square(1) = 6.20, p .013 (the effect depends on the other variable).");
    const body = JSON.parse(String(backend.calls("POST", "/stats/mixed")[0].body));
    expect(body).toMatchObject({ outcome_col: "score", group_col: "school", fixed_effect_cols: ["hours", "age"], interaction_cols: ["hours", "age"], centering: "within" });
    expect(body).not.toHaveProperty("random_slope");
    expect(body).not.toHaveProperty("random_slope_col");
  });

  it("sends a logistic regression's cluster-robust errors and interaction, and turns the interaction off when a chosen predictor is unticked", async () => {
    backend.on("POST", "/stats/logistic", { ...LOGISTIC_FIT, positive_class: "1", negative_class: "0", event_rule: "higher_code", pseudo_r2: 0.2, n_obs: 40, rows_in_table: 40, n_positive: 15, n_negative: 25,
      se_label: "Cluster-robust (clustered by school)", coefficients: [{ term: "const" }, { term: "hours", odds_ratio: 1.5 }],
      interaction_test: { test: "Likelihood-ratio chi-square test", kind: "chi2", statistic: 5.123, df: 1, p_value: 0.024, significant: true, n: 40, terms: ["hours", "age"] },
      caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("logistic"));
    await userEvent.selectOptions(await screen.findByLabelText(/^Outcome variable/), "pass01");
    await userEvent.click(screen.getByLabelText("hours"));
    await userEvent.click(screen.getByLabelText("age"));
    const se = screen.getByLabelText("Standard errors");
    expect([...se.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Classical (default)", "Robust (HC0)", "Cluster-robust"]);
    await userEvent.selectOptions(se, "cluster");
    expect(screen.getByRole("button", { name: "Run logistic regression" })).toBeDisabled();
    await userEvent.selectOptions(screen.getByLabelText("Cluster by"), "school");
    await userEvent.click(screen.getByLabelText("Test whether the effect of one predictor depends on another"));
    await userEvent.selectOptions(screen.getByLabelText("First predictor"), "hours");
    await userEvent.selectOptions(screen.getByLabelText("Second predictor"), "age");
    await userEvent.click(screen.getByRole("button", { name: "Run logistic regression" }));
    const result = await screen.findByRole("region", { name: "Logistic regression result" });
    expect(result).toHaveTextContent("Standard errors: Cluster-robust (clustered by school)");
    expect(result).toHaveTextContent("Interaction hours x age: Likelihood-ratio chi-square test, chi-square(1) = 5.12, p = .024, n = 40 rows (the interaction improves on the main-effects model).");
    const body = JSON.parse(String(backend.calls("POST", "/stats/logistic")[0].body));
    expect(body).toMatchObject({ se_type: "cluster", cluster_col: "school", interaction: ["hours", "age"] });
    await userEvent.click(screen.getByLabelText("age"));
    expect(screen.getByText("The interaction was turned off because age is no longer a predictor. Tick the box to choose it again.")).toBeInTheDocument();
    expect(screen.getByLabelText("Test whether the effect of one predictor depends on another")).not.toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Run logistic regression" }));
    await screen.findByRole("region", { name: "Logistic regression result" });
    const again = JSON.parse(String(backend.calls("POST", "/stats/logistic").at(-1)!.body));
    expect(again).toMatchObject({ feature_cols: ["hours"], interaction: null });
  });

  it("labels the classical choice robust when the dataset declares a survey weight", async () => {
    backend.on("GET", "/agreements/d1", { weight_column: "wt" });
    renderWithProviders(tab("regression"));
    const se = await screen.findByLabelText("Standard errors");
    await screen.findByText("Robust (HC1), because the data is weighted");
    expect(se.querySelector("option")).toHaveTextContent("Robust (HC1), because the data is weighted");
  });

  it("sends the chosen reference level and event level of a logistic regression, and lists the levels the model used after it", async () => {
    const asked: URLSearchParams[] = [];
    backend.on("GET", "/compare/group-values", (req) => {
      const query = new URL(req.path, "http://x").searchParams;
      asked.push(query);
      const column = query.get("group_column");
      return new Response(JSON.stringify({ success: true, data: column === "school" ? { values: ["East", "North", "South"], counts: [10, 20, 10] } : { values: ["no", "yes"], counts: [15, 25] } }), { headers: { "Content-Type": "application/json" } });
    });
    backend.on("POST", "/stats/logistic", { ...LOGISTIC_FIT, positive_class: "no", negative_class: "yes", event_rule: "chosen", pseudo_r2: 0.2, n_obs: 40, rows_in_table: 40, n_positive: 15, n_negative: 25,
      reference_levels: { school: "North" }, coefficients: [{ term: "const" }, { term: "school[East]", odds_ratio: 2 }, { term: "school[South]", odds_ratio: 0.5 }], caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("logistic"));
    await userEvent.selectOptions(await screen.findByLabelText(/^Outcome variable/), "passed");
    await userEvent.click(screen.getByLabelText("school"));
    const picker = await screen.findByLabelText('Compare "school" against');
    expect([...picker.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Default: the control group, else the most common", "East", "North", "South"]);
    await userEvent.selectOptions(picker, "North");
    await userEvent.selectOptions(await screen.findByLabelText("Event level (the odds ratios are for this level)"), "no");
    await userEvent.click(screen.getByRole("button", { name: "Run logistic regression" }));
    await screen.findByText(/You chose "no" as the event/);
    const body = JSON.parse(String(backend.calls("POST", "/stats/logistic")[0].body));
    expect(body).toMatchObject({ reference_levels: { school: "North" }, positive_class: "no", categorical_cols: ["school"] });
    const after = screen.getByLabelText('Compare "school" against');
    expect([...after.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["North", "East", "South"]);
    const query = asked.find((q) => q.get("group_column") === "school")!;
    expect(query.getAll("require_non_null")).toEqual(["passed", "school"]);
    expect(query.get("limit")).toBe("50");
  });

  it("drops a ticked mixed-model predictor that becomes the outcome, says so, and leaves it out of the request", async () => {
    backend.on("POST", "/stats/mixed", { family: "gaussian", outcome: "hours", n_groups: 4, n_obs: 40, icc: 0.2, design_effect: 2.8, coefficients: [], variance_components: { group: 1, residual: 2 }, caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("mixed"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Grouping variable"), "school");
    await userEvent.click(screen.getByLabelText("hours"));
    await userEvent.click(screen.getByLabelText("age"));
    await userEvent.selectOptions(screen.getByLabelText("Outcome variable"), "hours");
    expect(await screen.findByText("Dropped hours: no longer available")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Run mixed model" }));
    await screen.findByRole("region", { name: "mixed model result" });
    expect(JSON.parse(String(backend.calls("POST", "/stats/mixed")[0].body)).fixed_effect_cols).toEqual(["age"]);
  });

  it.each([
    ["count_glm", "Count outcome", "Run count regression", "/stats/count-glm"],
    ["hierarchical_regression", "Outcome variable", "Run hierarchical regression", "/stats/hierarchical-regression"],
  ])("the %s panel sends the comparison level chosen for a category predictor", async (test, outcomeLabel, run, path) => {
    backend.on("GET", "/compare/group-values", { values: ["East", "North", "South"], counts: [10, 20, 10] });
    backend.on("POST", path, new Response(JSON.stringify({ success: false, error: "stop here" }), { status: 422, headers: { "Content-Type": "application/json" } }));
    renderWithProviders(tab(test));
    await userEvent.selectOptions(await screen.findByLabelText(outcomeLabel), "score");
    await userEvent.click(screen.getByLabelText("school"));
    await userEvent.selectOptions(await screen.findByLabelText('Compare "school" against'), "South");
    await userEvent.click(screen.getByRole("button", { name: run }));
    await screen.findByText("stop here");
    expect(JSON.parse(String(backend.calls("POST", path)[0].body)).reference_levels).toEqual({ school: "South" });
  });

  it("a mixed model with the time-by-group option and an outer level sends no outer level and says so", async () => {
    backend.on("POST", "/stats/mixed", { family: "gaussian", outcome: "score", n_groups: 4, n_obs: 40, icc: 0.2, design_effect: 2.8, coefficients: [], variance_components: { group: 1, residual: 2 },
      interaction: { terms: ["age x passed[yes]"], chi2: 4.1, df: 1, p_value: 0.043 }, group_changes: [{ term: "age x passed[yes]", label: "Extra change per occasion", coef: 0.7, se: 0.3, p_value: 0.043 }], caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("mixed"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Grouping variable"), "school");
    await userEvent.selectOptions(screen.getByLabelText("Grouped within (outer level)"), "passed");
    await userEvent.click(screen.getByLabelText("Did the change over time differ between groups?"));
    await userEvent.selectOptions(screen.getByLabelText("Time or occasion"), "age");
    await userEvent.selectOptions(screen.getByLabelText("Groups to compare"), "pass01");
    await userEvent.click(screen.getByLabelText("Treat time as a number (linear trend)"));
    expect(screen.getByText("The interaction options fit one grouping level, so passed is left out of this model: only school gets a random intercept. Turn the interaction off to keep both levels.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Run mixed model" }));
    const result = await screen.findByRole("region", { name: "mixed model result" });
    expect(result).toHaveTextContent("Time x group interaction in score");
    expect(result).toHaveTextContent("Extra change per occasion");
    const body = JSON.parse(String(backend.calls("POST", "/stats/mixed")[0].body));
    expect(body).toMatchObject({ time_col: "age", between_col: "pass01", time_linear: true, random_slope: false });
    expect(body).not.toHaveProperty("outer_group_col");
  });

  it("sends a panel regression's categorical predictor with its chosen reference, leaving out a predictor that became the time variable", async () => {
    backend.on("GET", "/compare/group-values", { values: ["East", "North", "South"], counts: [10, 20, 10] });
    backend.on("POST", "/stats/panel-regression", { n_entities: 2, n_periods: 20, n_obs: 40, rows_used: 40, time_effects: false, reference_levels: { school: "North" },
      fixed_effects: { r2_within: 0.4, coefficients: [{ term: "hours", coef: 0.5, p_value: 0.01 }, { term: "school[East]", coef: 1.2, p_value: 0.2 }, { term: "school[South]", coef: null, p_value: null, withheld: true }] },
      random_effects: { rho: 0.3, coefficients: [] }, hausman: { chi2: 1.2, df: 3, p_value: 0.75, recommendation: "Random effects are consistent here and more efficient." },
      absorbed: [], caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("panel_regression"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "score");
    await userEvent.selectOptions(screen.getByLabelText("Entity variable"), "passed");
    for (const name of ["hours", "age", "school"]) await userEvent.click(screen.getByLabelText(name));
    await userEvent.selectOptions(screen.getByLabelText("Time variable"), "age");
    await userEvent.selectOptions(await screen.findByLabelText('Compare "school" against'), "North");
    await userEvent.click(screen.getByRole("button", { name: "Run panel regression" }));
    await screen.findByRole("region", { name: "panel regression result" });
    expect(JSON.parse(String(backend.calls("POST", "/stats/panel-regression")[0].body))).toMatchObject({
      feature_cols: ["hours", "school"], categorical_cols: ["school"], reference_levels: { school: "North" }, entity_col: "passed", time_col: "age" });
    const after = screen.getByLabelText('Compare "school" against');
    expect([...after.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["North", "East", "South"]);
    const south = screen.getByRole("row", { name: /^school\[South\]/ });
    expect(south).toHaveTextContent("school[South]--");
    expect(south.querySelector("td[title]")).toHaveAttribute("title", "Not shown (too few people in this category)");
  });

  it("lists the levels a multinomial model compared after it, read from every contrast's terms", async () => {
    backend.on("GET", "/compare/group-values", { values: ["East", "North", "South"], counts: [10, 20, 10] });
    const terms = (category: string) => ({ category, reference: "no", coefficients: [
      { term: "const", coef: 0.1, se: 0.2, p_value: 0.6, rrr: 1.1, rrr_ci_low: 0.7, rrr_ci_high: 1.6 },
      { term: "school[East]", coef: 0.7, se: 0.3, p_value: 0.02, rrr: 2, rrr_ci_low: 1.1, rrr_ci_high: 3.6 },
      { term: "school[South]", coef: -0.7, se: 0.3, p_value: 0.03, rrr: 0.5, rrr_ci_low: 0.3, rrr_ci_high: 0.9 },
    ] });
    backend.on("POST", "/stats/multinomial", { target: "passed", reference_category: "no", n_per_category: { no: 20, yes: 15, maybe: 5 }, contrasts: [terms("yes"), terms("maybe")],
      reference_levels: { school: "North" }, n_obs: 40, pseudo_r2: 0.12, caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("multinomial"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "passed");
    await userEvent.click(screen.getByLabelText("school"));
    await userEvent.selectOptions(await screen.findByLabelText('Compare "school" against'), "North");
    await userEvent.click(screen.getByRole("button", { name: "Run multinomial regression" }));
    await screen.findByRole("region", { name: "multinomial regression result" });
    const after = screen.getByLabelText('Compare "school" against');
    expect([...after.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["North", "East", "South"]);
  });

  it.each(["regression", "logistic", "count_glm", "ordinal", "multinomial", "mixed", "panel_regression", "hierarchical_regression"])("%s leaves out a category of more than 20 levels and says why, with nothing ticked", async (test) => {
    const wide = [...COLUMNS, { name: "district", dtype: "VARCHAR", summarised_as: "categorical", count: 40, unique: 21 }, { name: "region", dtype: "VARCHAR", summarised_as: "categorical", count: 40, unique: 20 }];
    renderWithProviders(<TestsTab dataset="classes" datasetId="d1" columns={wide} initialTest={test} initialPrefill={null} />);
    expect(await screen.findByText("Not offered as a predictor: district has 21 levels (more than 20). Use a mixed model with it as the group, or compare within each group.")).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: "district" })).toBeNull();
    expect(screen.getAllByRole("checkbox", { name: "region" }).length).toBeGreaterThan(0);
    const nothingTicked = test === "count_glm" ? "Tick the predictor variables to run. None are ticked for you."
      : ["regression", "logistic", "ordinal", "multinomial"].includes(test) ? "Tick the feature variables to run. None are ticked for you." : null;
    if (nothingTicked) expect(screen.getByText(nothingTicked)).toBeInTheDocument();
  });

  it("steers a moderation to the mixed model by the detected grouping before the reply's own hint", async () => {
    backend.on("GET", "/design/detect", {
      detections: [{ id: "c1", design: "clustering", confidence: "high", summary: "", evidence: { kind: "column", column: "passed", repeats: 20, groups: 2, companion: "score" }, retention: null }],
      confirmations: {},
    });
    backend.on("POST", "/stats/moderation", { interaction_b: 0.3, interaction_p: 0.02, n_obs: 40, r2: 0.5, f_stat: 12, df_model: 3, df_resid: 36, f_p_value: 0.0001,
      simple_slopes: [], nesting_hint: "These rows look grouped by school: rows of the same school are alike.", nesting_hint_column: "school", caveats: [], checks: [], assumptions: [], scope: null });
    renderWithProviders(tab("moderation"));
    await userEvent.selectOptions(await screen.findByLabelText("X"), "hours");
    await userEvent.selectOptions(screen.getByLabelText("W"), "age");
    await userEvent.selectOptions(screen.getByLabelText("Y"), "score");
    await userEvent.click(screen.getByRole("button", { name: "Run moderation model" }));
    const result = await screen.findByRole("region", { name: "Moderation analysis result" });
    expect(result).toHaveTextContent('This model treats every row as independent, but the rows look grouped by passed, so its p-values can be too small. For a continuous outcome, Grouped/clustered data (mixed model) accounts for the grouping: tick the two predictors and choose "Does one effect depend on another?".');
    expect(result).not.toHaveTextContent("These rows look grouped by school");
    await userEvent.click(screen.getByRole("button", { name: "Open this in the mixed model" }));
    expect(await screen.findByLabelText("Grouping variable")).toHaveValue("passed");
  });
});
