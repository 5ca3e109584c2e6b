import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { resetStatsSession } from "./statsSession";
import { TestsTab } from "./TestsTab";

const COLUMNS = [
  { name: "score", dtype: "DOUBLE", kind: "numeric", count: 40, unique: 38 },
  { name: "hours", dtype: "DOUBLE", kind: "numeric", count: 40, unique: 30 },
  { name: "age", dtype: "DOUBLE", kind: "numeric", count: 40, unique: 30 },
  { name: "school", dtype: "VARCHAR", kind: "categorical", count: 40, unique: 4 },
  { name: "passed", dtype: "VARCHAR", kind: "categorical", count: 40, unique: 2 },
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
  localStorage.clear();
  resetStatsSession();
  backend = installFakeBackend();
  backend.on("GET", "/schema/measurement-levels", {});
  backend.on("GET", "/design/detect", { detections: [], confirmations: {} });
  backend.on("GET", "/stats/log", { runs: [] });
  backend.on("GET", "/datasets/d1/history/last-changed", { last_change: null });
  backend.on("GET", "/agreements/d1", null);
  backend.on("GET", "/datasets/d1/import-record", { alerts: [] });
  backend.on("GET", "/column-batteries", { groups: [] });
  backend.on("GET", "/schema/value-labels", {});
  backend.on("POST", "/stats/ols", OLS);
  backend.on("POST", "/stats/ols-diagnostics", DIAG);
  backend.on("POST", "/stats/se-preview", { label: "Cluster-robust (clustered by school)" });
  backend.on("GET", "/janitor/rows", { columns: ["score", "hours", "age"], rows: [[9, 40, 30]] });
});

const tab = (test: string, prefill: Record<string, unknown> | null = null) => (
  <TestsTab dataset="classes" datasetId="d1" columns={COLUMNS} initialTest={test} initialPrefill={prefill} />
);

describe("the model panels", () => {
  it("runs a prefilled regression with its diagnostics beside it and lists an influential row", async () => {
    renderWithProviders(tab("regression", { target: "score", features: ["hours", "age"] }));
    const result = await screen.findByRole("region", { name: "Linear regression result" });
    expect(result).toHaveTextContent("R² = 0.640, residual SE = 1.200, F(2.00, 37.00) = 32.90, p < .001 (model is statistically significant) (n = 40 of 42 rows).");
    expect(backend.calls("POST", "/stats/ols-diagnostics")).toHaveLength(1);
    const body = JSON.parse(String(backend.calls("POST", "/stats/ols")[0].body));
    expect(body).toMatchObject({ target_col: "score", feature_cols: ["hours", "age"], se_type: "classical", cluster_col: null, interaction: null, absorb_col: null, alpha: 0.05 });
    expect(screen.getByText(/hours 12.50/)).toHaveClass("danger");
    await userEvent.click(screen.getByRole("button", { name: "Show them." }));
    expect(await screen.findByText(/Row #5/)).toHaveTextContent("Cook's D 0.5000 · leverage 0.2000");
    expect(await screen.findByText(/score: 9, hours: 40, age: 30/)).toBeInTheDocument();
    expect(backend.calls("GET", "/janitor/rows?dataset_name=classes&limit=1&offset=4")).toHaveLength(1);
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

  it("asks for an ordinal outcome's order and resends it in click order", async () => {
    const refusal = new Response(JSON.stringify({ success: false, error: "ORVEN could not recognise the order of school's values.", error_code: "level_order_required", detail: { level_order_required: true, distinct_values: ["East", "North", "South"] } }), { status: 422, headers: { "Content-Type": "application/json" } });
    backend.on("POST", "/stats/ordinal", (_r, i) => (i === 0 ? refusal.clone() : new Response(JSON.stringify({ success: true, data: { levels: ["South", "East", "North"], coefficients: [], thresholds: [], n_per_level: {}, n_obs: 40, order_source: "chosen", caveats: [], checks: [], assumptions: [], scope: null } }), { headers: { "Content-Type": "application/json" } })));
    renderWithProviders(tab("ordinal"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome variable"), "school");
    await userEvent.click(screen.getByLabelText("hours"));
    await userEvent.click(screen.getByRole("button", { name: "Run ordinal regression" }));
    await screen.findByText(/Click them below, lowest to highest/);
    for (const v of ["South", "East", "North"]) await userEvent.click(screen.getByRole("button", { name: v }));
    await userEvent.click(screen.getByRole("button", { name: "Run with this order" }));
    await screen.findByRole("region", { name: "ordinal regression result" });
    const second = JSON.parse(String(backend.calls("POST", "/stats/ordinal")[1].body));
    expect(second.level_order).toEqual(["South", "East", "North"]);
    expect(JSON.parse(String(backend.calls("POST", "/stats/ordinal")[0].body))).not.toHaveProperty("level_order");
  });
});
