import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { installTestsTabBackend } from "../../../test/statsTabBackend";
import { TestsTab } from "./TestsTab";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

const COLUMNS = [
  { name: "yield", dtype: "DOUBLE", summarised_as: "numeric", count: 23, unique: 23 },
  { name: "pressure", dtype: "VARCHAR", summarised_as: "categorical", count: 23, unique: 4 },
  { name: "batch", dtype: "VARCHAR", summarised_as: "categorical", count: 23, unique: 6 },
  { name: "scan", dtype: "BIGINT", summarised_as: "binary", count: 344, unique: 2 },
  { name: "pathology", dtype: "BIGINT", summarised_as: "binary", count: 344, unique: 2 },
  { name: "before", dtype: "DOUBLE", summarised_as: "numeric", count: 30, unique: 30 },
  { name: "after", dtype: "DOUBLE", summarised_as: "numeric", count: 30, unique: 30 },
];
const RUN = { caveats: [], checks: [], assumptions: [], scope: null, _orven_stats_run_ref: { id: "r1", dataset_id: "d1" } };
const REFUSED = "Pairwise comparisons are not given: the treatments do not have the same number of plots (8500 6, 9100 5).";

let backend: FakeBackend;
beforeEach(() => {
  backend = installTestsTabBackend();
  backend.on("GET", "/schema/measurement-levels", { yield: { level: "interval_ratio", source: "inferred" } });
});

const tab = (test: string, prefill: Record<string, unknown> | null = null) => (
  <TestsTab dataset="trial" datasetId="d1" columns={COLUMNS} initialTest={test} initialPrefill={prefill} />
);

describe("group comparison views", () => {
  it("a blocked ANOVA without pairwise comparisons shows why, and no letters", async () => {
    backend.on("POST", "/stats/anova-blocked", {
      table: [{ source: "pressure", sum_sq: 170, df: 3, mean_sq: 56.7, f_stat: 7.4, df_error: 14, p_value: 0.003, tested_against: "Residual" }],
      f_stat: 7.4, p_value: 0.003, significant: true, df_treatment: 3, df_error: 14, error_term: "Residual",
      treatment_means: { "8500": 92.8, "9100": 85.7 }, n_obs: 23, n_blocks: 6,
      pairwise: { method: "Tukey's HSD", comparisons: [], letters: {}, n_significant: 0, refused: REFUSED },
      caveats: [], checks: [], assumptions: [], scope: null, _orven_stats_run_ref: { id: "b1", dataset_id: "d1" },
    });
    renderWithProviders(tab("anova_blocked"));
    await userEvent.selectOptions(await screen.findByLabelText("Block"), "batch");
    await userEvent.click(screen.getByRole("button", { name: "Run blocked ANOVA" }));
    const refused = await screen.findByText(REFUSED);
    // whole degrees of freedom read as whole numbers
    expect(screen.getByText("Treatment: F(3, 14) = 7.40, p = .003 (6 blocks, 23 plots).")).toBeInTheDocument();
    expect(refused).toHaveClass("warning");
    expect(screen.queryByText(/comparisons, .* differ at the 5% level/)).toBeNull();
    expect(screen.getByText("Treatment means")).toBeInTheDocument();
  });

  it("a 2x2 table of two 0/1 columns carries the sensitivity and predictive-value aids", async () => {
    backend.on("POST", "/stats/chi2", {
      chi2_stat: 38.7, dof: 1, n: 344, p_value: 0.0001, cramers_v: 0.34, significant: true,
      row_labels: ["0", "1"], col_labels: ["0", "1"], observed: [[54, 27], [32, 231]], expected: [[20.2, 60.8], [65.8, 197.2]],
      row_pct: [[66.7, 33.3], [12.2, 87.8]], col_pct: [[62.8, 10.5], [37.2, 89.5]], total_pct: [[15.7, 7.8], [9.3, 67.2]],
      adjusted_residuals: [[6.2, -6.2], [-6.2, 6.2]], cells_below_5: 0, n_cells: 4,
      caveats: [], checks: [], assumptions: [], scope: null, _orven_stats_run_ref: { id: "c1", dataset_id: "d1" },
    });
    renderWithProviders(tab("chi2", { colA: "scan", colB: "pathology" }));
    expect(await screen.findByText(/^Reading scan as a test and pathology as what it tests for \(1 = yes\): sensitivity is 89\.5%/)).toBeInTheDocument();
    expect(screen.getByText(/^Read the other way, the predictive values: 87\.8% of the 263 rows with scan = 1/)).toBeInTheDocument();
  });

  it("a paired t-test's sentence reads the mean difference, its spread, d_z and the difference's interval", async () => {
    backend.on("POST", "/stats/paired-ttest", {
      ...RUN, t_stat: -3.21, df: 29, alternative: "two-sided", n: 30, mean_a: 4.1, mean_b: 5.335, mean_diff: -1.235, sd_diff: 2.1,
      mean_diff_ci_low: -2.02, mean_diff_ci_high: -0.45, cohens_dz: -0.59, cohens_dz_ci_low: -0.97, cohens_dz_ci_high: -0.2, cohens_dz_label: "medium",
      normality_hint: { looks_normal: true, check: { name: "normality", target: null, test: "shapiro", ran: true, met: true, p_value: 0.4, skipped_reason: null, basis: "shapiro", n: 30 } },
      hypothesis: "before and after differ.", p_value: 0.003, significant: true, rows_used: 30,
    });
    renderWithProviders(tab("ttest", { mode: "paired" }));
    await userEvent.selectOptions(await screen.findByLabelText("Variable A"), "before");
    await userEvent.selectOptions(screen.getByLabelText("Variable B"), "after");
    await userEvent.click(screen.getByRole("button", { name: "Run test" }));
    expect(
      await screen.findByText(
        "before significantly increased to after (mean difference (before minus after) = -1.235 (SD = 2.100), t(29) = -3.21, p = .003, d_z = -0.59, 95% CI [-2.020, -0.450]).",
      ),
    ).toBeInTheDocument();
    // The view stays that of the test that ran when the design is switched afterwards.
    await userEvent.selectOptions(screen.getByLabelText("Design"), "independent");
    expect(screen.getByText("(n = 30 pairs).", { exact: false })).toBeInTheDocument();
  });

  it("a 2x2 table's risk measures print what the backend gives, and say so where an interval is missing", async () => {
    backend.on("POST", "/stats/chi2", {
      ...RUN, chi2_stat: 38.7, dof: 1, n: 344, p_value: 0.0001, cramers_v: 0.34, cramers_v_label: "moderate", significant: true,
      row_labels: ["0", "1"], col_labels: ["0", "1"], observed: [[54, 27], [32, 231]], expected: [[20.2, 60.8], [65.8, 197.2]],
      row_pct: [[66.7, 33.3], [12.2, 87.8]], col_pct: [[62.8, 10.5], [37.2, 89.5]], total_pct: [[15.7, 7.8], [9.3, 67.2]],
      adjusted_residuals: [[6.2, -6.2], [-6.2, 6.2]], cells_below_5: 0, n_cells: 4, fisher_exact: { odds_ratio: 14.4, p_value: 0.0001 }, rows_used: 344,
    });
    backend.on("POST", "/stats/epi2x2", {
      ...RUN, p_value: null, significant: false, exposed_value: "1", outcome_value: "1", design: "cohort", table: { exposed: [231, 32], unexposed: [27, 54] }, rows_used: 344,
      measures: [
        { name: "odds_ratio", value: 14.44, ci_low: 8.1, ci_high: 25.7, withheld_reason: null },
        { name: "risk_difference", value: 0.545, ci_low: null, ci_high: null, withheld_reason: null },
        { name: "risk_ratio", value: null, ci_low: null, ci_high: null, withheld_reason: "A case-control design fixes the outcome's share." },
      ],
    });
    renderWithProviders(tab("chi2", { colA: "scan", colB: "pathology" }));
    await userEvent.selectOptions(await screen.findByLabelText(/value is "exposed"/), "1");
    await userEvent.selectOptions(screen.getByLabelText(/value is the outcome/), "1");
    await userEvent.click(screen.getByRole("button", { name: "Compute" }));
    expect(await screen.findByText("Odds ratio: 14.44 (95% CI 8.10 to 25.70)")).toBeInTheDocument();
    expect(screen.getByText("Risk difference: 54.5 percentage points (95% CI not available)")).toBeInTheDocument();
    expect(screen.getByText("Risk ratio: A case-control design fixes the outcome's share.")).toBeInTheDocument();
  });

  it("an ANCOVA's effects table gives each effect's error df from the model's residual df", async () => {
    const eta = { partial_eta_squared: 0.3, partial_eta_squared_ci_low: 0.1, partial_eta_squared_ci_high: 0.5, partial_eta_squared_label: "large" };
    backend.on("POST", "/stats/ancova", {
      ...RUN, f_stat: 6.2, p_value: 0.004, significant: true, df_effect: 3, df_error: 18, ...eta,
      table: [{ source: "pressure", sum_sq: 40, df: 3, f_stat: 6.2, p_value: 0.004, ...eta }, { source: "before", sum_sq: 12, df: 1, f_stat: 5.6, p_value: 0.03, ...eta }],
      adjusted_means: [{ group: "8500", n: 6, raw_mean: 92.8, adjusted_mean: 92.1, ci_low: 90, ci_high: 94.2 }],
      covariate_means: { before: 4.2 }, sum_sq_type: "III", missing_data_method: "listwise deletion", n_obs: 23, rows_used: 23, rows_in_table: 23,
    });
    renderWithProviders(tab("ancova"));
    await userEvent.selectOptions(await screen.findByLabelText("Outcome (numeric)"), "yield");
    await userEvent.selectOptions(screen.getByLabelText("Group (factor)"), "pressure");
    await userEvent.selectOptions(screen.getByLabelText("Covariate to adjust for (e.g. a pretest)"), "before");
    await userEvent.click(screen.getByRole("button", { name: "Run ANCOVA" }));
    const table = await screen.findByRole("table", { name: "ANCOVA of yield by pressure" });
    expect([...table.querySelectorAll("tbody tr")].map((row) => row.children[2]?.textContent)).toEqual(["3, 18", "1, 18"]);
  });
});
