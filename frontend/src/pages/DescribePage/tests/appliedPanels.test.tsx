import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { countValue } from "./appliedPanels";
import { storeResult } from "./statsSession";
import { ordinalItemsNote, scaleScoreProblem } from "./measurementPanels";
import { QI_QUESTIONS, scaffoldFileName } from "./studyAidPanels";
import { installTestsTabBackend } from "../../../test/statsTabBackend";
import { TestsTab } from "./TestsTab";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

const COLUMNS = [
  { name: "pre", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 38 },
  { name: "post", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 30 },
  { name: "arm", dtype: "VARCHAR", summarised_as: "categorical", count: 40, unique: 3 },
];
const GROUPS = [
  { value: "control", n_randomized: 30, n_analyzed: 24 },
  { value: "program", n_randomized: 32, n_analyzed: 30 },
  { value: "waitlist", n_randomized: 20, n_analyzed: 15 },
];

let backend: FakeBackend;
beforeEach(() => {
  backend = installTestsTabBackend();
});

const tab = (test: string) => <TestsTab dataset="trial" datasetId="d1" columns={COLUMNS} initialTest={test} initialPrefill={null} />;
const sent = (path: string, i = 0) => JSON.parse(String(backend.calls("POST", path)[i].body)) as Record<string, unknown>;

describe("the attrition check", () => {
  it("fills the counts only once the user names the treatment and comparison groups, then checks them", async () => {
    backend.on("POST", "/stats/wwc-prefill", (_r, i) =>
      new Response(JSON.stringify({ success: true, data: i === 0 ? { groups: GROUPS, needs_choice: true, counts: null } : { groups: GROUPS, needs_choice: false, counts: { n_randomized_t: 32, n_analyzed_t: 30, n_randomized_c: 30, n_analyzed_c: 24 } } }), { headers: { "Content-Type": "application/json" } }),
    );
    backend.on("POST", "/stats/wwc-check", {
      group_t_label: "program", group_c_label: "control", attrition_t: 0.0625, attrition_c: 0.2, overall_attrition_pct: 12.9, differential_attrition_points: 13.75,
      boundary: {
        table_row_overall_pct: 13, region: "Low attrition under the liberal boundary only; high attrition under the conservative boundary.", source: "What Works Clearinghouse, Standards Handbook, Version 4.1",
        boundaries: [
          { boundary: "liberal", label: "Liberal (optimistic) boundary", max_differential_points: 10.8, attrition: "high" },
          { boundary: "conservative", label: "Conservative (cautious) boundary", max_differential_points: null, attrition: "high" },
        ],
      },
      baseline: { computed: false, reason: "no pre-test measure was chosen." },
    });
    renderWithProviders(tab("wwc_check"));
    await userEvent.selectOptions(await screen.findByLabelText("Group variable"), "arm");
    await userEvent.selectOptions(screen.getByLabelText("Outcome variable (for counts)"), "post");
    expect(await screen.findByText("3 groups. Pick the two to compare; rows in the others are left out.")).toBeInTheDocument();
    expect(sent("/stats/wwc-prefill")).not.toHaveProperty("group_t_value");
    expect(screen.getByLabelText("Randomized (treatment)")).toHaveValue(null);
    await userEvent.selectOptions(screen.getByLabelText("Treatment group"), "program");
    await userEvent.selectOptions(screen.getByLabelText("Comparison group"), "control");
    expect(await screen.findByDisplayValue("32")).toBeInTheDocument();
    expect(sent("/stats/wwc-prefill", 1)).toMatchObject({ group_col: "arm", outcome_col: "post", group_t_value: "program", group_c_value: "control" });
    await userEvent.click(screen.getByRole("button", { name: "Check attrition" }));
    const result = await screen.findByRole("region", { name: "attrition check result" });
    expect(result).toHaveTextContent("program vs control: overall attrition = 12.9%, differential = 13.8 percentage points.");
    expect(result).toHaveTextContent("Liberal (optimistic) boundary: high attrition (up to 10.8 points of differential attrition allowed at this overall rate).");
    expect(result).toHaveTextContent("Conservative (cautious) boundary: high attrition (no differential attrition is low at this overall rate).");
    expect(result).toHaveTextContent("Read at the 13% row of overall attrition. Source: What Works Clearinghouse, Standards Handbook, Version 4.1");
    expect(result).toHaveTextContent("Baseline equivalence not computed: no pre-test measure was chosen.");
    expect(sent("/stats/wwc-check")).toMatchObject({ n_randomized_t: 32, n_analyzed_t: 30, n_randomized_c: 30, n_analyzed_c: 24, group_t_label: "program", group_c_label: "control" });
    expect(sent("/stats/wwc-check")).not.toHaveProperty("pre_col");
  });

  it("will not check until every count is a whole number, nor with half a baseline choice", async () => {
    renderWithProviders(tab("wwc_check"));
    const button = await screen.findByRole("button", { name: "Check attrition" });
    for (const [label, value] of [["Randomized (treatment)", "10"], ["Analyzed (treatment)", "8"], ["Randomized (comparison)", "10"]]) await userEvent.type(screen.getByLabelText(label), value);
    expect(button).toBeDisabled();
    await userEvent.type(screen.getByLabelText("Analyzed (comparison)"), "9");
    expect(button).toBeEnabled();
    await userEvent.selectOptions(screen.getByLabelText("Pre-test measure"), "pre");
    expect(button).toBeDisabled();
    expect(screen.getByText(/Choose all four of the pre-test/)).toBeInTheDocument();
  });

  it.each([
    ["12", 12],
    ["0", 0],
    ["", null],
    ["-3", null],
    ["2.5", null],
    ["1e3", null],
  ])("reads %j as the count %s", (text, want) => {
    expect(countValue(text)).toBe(want);
  });
});

describe("the participant flow", () => {
  it("builds the ladder from the recorded steps and warns when it does not add up", async () => {
    backend.on("GET", "/stats/participant-flow", {
      imported: 120, rows_added: 0, rows_in_table: 110, analysed: 95, balances: false,
      steps: [
        { op_id: "o1", label: "Remove duplicates", sentence: "Removed 10 duplicate rows", removed: 10, remaining: 110 },
        { op_id: null, label: "Row filter", sentence: "age 18 or over", removed: 12, remaining: 98 },
      ],
    });
    renderWithProviders(tab("participant_flow"));
    await userEvent.click(await screen.findByRole("button", { name: "Build participant-flow record" }));
    const result = await screen.findByRole("region", { name: "participant flow result" });
    expect(result).toHaveTextContent("120 eligible, 22 excluded across 2 step(s), 95 analysed.");
    expect(result).toHaveTextContent("Row filter: 12 removed (age 18 or over), 98 remaining");
    expect(screen.getByRole("alert")).toHaveTextContent("The counts above do not add up.");
    expect(backend.calls("GET", "/stats/participant-flow?dataset_name=trial&dataset_id=d1")).toHaveLength(1);
  });
});

const answerAll = async (except?: string) => {
  for (const [key, label] of QI_QUESTIONS) if (key !== except) await userEvent.selectOptions(screen.getByLabelText(label), key === "intent_generalize" ? "yes" : "no");
};

describe("the QI-or-research screen", () => {
  it("runs only once all eight are answered, shows each factor's leaning, and keeps the result without a dataset", async () => {
    backend.on("POST", "/qi/screen", {
      suggests: "research", headline: "Your answers suggest this project is research.",
      factors: [
        { key: "purpose_improve_now", label: "Primary aim is to improve care", leans: "research", decisive: false },
        { key: "risk_minimal", label: "Risk is minimal", leans: "qi", decisive: false },
        { key: "intent_generalize", label: "Intends to generalise", leans: "research", decisive: true },
      ],
      disclaimer: "This is a screening aid, not a determination.", source: "45 CFR 46.102(l)",
    });
    const { unmount } = renderWithProviders(tab("qi_screen"));
    const button = await screen.findByRole("button", { name: "Screen this project" });
    await answerAll("risk_minimal");
    expect(button).toBeDisabled();
    await userEvent.selectOptions(screen.getByLabelText(QI_QUESTIONS[4][1]), "yes");
    expect(button).toBeEnabled();
    await userEvent.click(button);
    const result = await screen.findByRole("region", { name: "QI screen result" });
    expect(result).toHaveTextContent("→ leans research: Primary aim is to improve care");
    expect(result).toHaveTextContent("→ leans quality improvement: Risk is minimal");
    expect(result).toHaveTextContent("→ leans research (decisive): intent to generalise knowledge beyond this setting");
    expect(screen.getByRole("note")).toHaveTextContent("not a determination");
    expect(sent("/qi/screen")).toMatchObject({ intent_generalize: true, risk_minimal: true, purpose_improve_now: false });
    unmount();
    renderWithProviders(<TestsTab dataset="other" datasetId="d2" columns={COLUMNS} initialTest="qi_screen" initialPrefill={null} />);
    expect(await screen.findByRole("region", { name: "QI screen result" })).toHaveTextContent("Your answers suggest this project is research.");
  });
});

describe("the SQUIRE 2.0 scaffold", () => {
  beforeEach(() => {
    URL.createObjectURL = vi.fn(() => "blob:scaffold");
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
  });

  it("marks a missing run chart, attaches the stored screen, and saves the page under the dataset's name", async () => {
    storeResult("qi_screen", "", { params: {}, payload: { result: { factors: [], headline: "h" } }, error: null, version: "" });
    backend.on("POST", "/export/squire", { html: "<html></html>", filled: ["12"] });
    renderWithProviders(<TestsTab dataset="ward 3/a" datasetId="d1" columns={COLUMNS} initialTest="squire_export" initialPrefill={null} />);
    expect(await screen.findByText("Attach my run chart result (none run yet for this dataset)")).toBeInTheDocument();
    expect(screen.getByLabelText("Attach my QI-versus-research screen result")).toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Generate SQUIRE 2.0 scaffold" }));
    expect(await screen.findByText("Downloaded ward_3_a_squire_scaffold.html to your Downloads folder.")).toBeInTheDocument();
    expect(sent("/export/squire")).toMatchObject({ dataset_name: "ward 3/a", qi_screen_result: { headline: "h" }, run_chart_result: null });
  });

  it.each([
    ["clinic", "clinic_squire_scaffold.html"],
    ["Ward A (2024).csv", "Ward_A__2024__csv_squire_scaffold.html"],
    ["naïve-set_1", "na_ve-set_1_squire_scaffold.html"],
  ])("names the scaffold of %j %s", (dataset, file) => {
    expect(scaffoldFileName(dataset)).toBe(file);
  });
});

describe("power planning", () => {
  it("keeps its last result when the page shows another dataset", async () => {
    backend.on("POST", "/stats/power", { mode: "required_n", n_per_group: 64, n_total: 128, interpretation: "64 per group detect d = 0.5 with 80% power." });
    const { unmount } = renderWithProviders(tab("power"));
    await userEvent.click(await screen.findByRole("button", { name: "Compute" }));
    expect(await screen.findByText("64 per group detect d = 0.5 with 80% power.")).toBeInTheDocument();
    unmount();
    renderWithProviders(<TestsTab dataset="other" datasetId="d2" columns={COLUMNS} initialTest="power" initialPrefill={null} />);
    expect(await screen.findByText("64 per group detect d = 0.5 with 80% power.")).toBeInTheDocument();
    expect(backend.calls("POST", "/stats/power")).toHaveLength(1);
  });
});

describe("a correlation of 30 variables", () => {
  it("shows the whole matrix on screen but only the first 20 in the APA table, with the note", async () => {
    const names = Array.from({ length: 30 }, (_, i) => `v${i + 1}`);
    const columns = names.map((name) => ({ name, dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 40 }));
    const pairs = names.flatMap((a, i) => names.slice(i + 1).map((b) => ({ a, b, n: 40, r: 0.1, p: 0.5, p_adjusted: a === "v1" && b === "v2" ? 0.001 : 0.6, ci: [-0.2, 0.4] })));
    const matrix = names.map((_, i) => names.map((__, j) => (i === j ? 1 : 0.1)));
    backend.on("POST", "/stats/correlate", { method: "pearson", columns: names, matrix, pairs, variables: names.map((column) => ({ column, n: 40, mean: 2, sd: 1 })), note: "p values are adjusted for the number of pairs tested (Benjamini-Hochberg)." });
    renderWithProviders(<TestsTab dataset="wide" datasetId="d1" columns={columns} initialTest="correlation" initialPrefill={null} />);
    for (const name of names.slice(6)) await userEvent.click(await screen.findByLabelText(name, { exact: true }));
    await userEvent.click(screen.getByRole("button", { name: "Compute correlation matrix" }));
    const result = await screen.findByRole("region", { name: "correlation result" });
    expect(sent("/stats/correlate").columns).toHaveLength(30);
    expect(result.querySelectorAll("table.stats-matrix thead th")).toHaveLength(31);
    await userEvent.click(screen.getByRole("button", { name: "Show the full table and its assumptions" }));
    const apa = result.querySelector("table.apa-table") as HTMLTableElement;
    const firstCells = [...apa.querySelectorAll("tbody tr")].map((tr) => tr.querySelector("td")?.textContent);
    expect(firstCells).toHaveLength(20);
    expect(firstCells[19]).toBe("20. v20");
    expect(apa.rows[2].cells[3].textContent).toBe(".10**");
    expect(result).toHaveTextContent("Showing the first 20 of 30 selected variables. The rest are not shown.");
  });
});

describe("building a scale score", () => {
  const ok = { min: "1", max: "5", name: "wellbeing", missing: "listwise", minItems: "" };
  it.each([
    [["a"], ok, "A scale needs at least 2 items."],
    [["a", "b"], { ...ok, max: "1" }, "Enter the scale's printed minimum and maximum. The maximum must be greater than the minimum."],
    [["a", "b"], { ...ok, min: "" }, "Enter the scale's printed minimum and maximum. The maximum must be greater than the minimum."],
    [["a", "b"], { ...ok, name: "  " }, "Name the new scale-score variable."],
    [["a", "b"], { ...ok, missing: "prorated", minItems: "0" }, "Enter the minimum number of items someone must have answered."],
    [["a", "b"], { ...ok, missing: "prorated", minItems: "2" }, null],
    [["a", "b"], ok, null],
  ])("items %j with %j: %s", (items, v, want) => {
    expect(scaleScoreProblem(items, v)).toBe(want);
  });

  it("refuses a maximum not above the minimum without writing anything", async () => {
    renderWithProviders(tab("scale_score"));
    for (const name of ["pre", "post"]) await userEvent.click(within(await screen.findByRole("group", { name: /^Items/ })).getByLabelText(name));
    await userEvent.type(screen.getByLabelText("Scale minimum"), "5");
    await userEvent.type(screen.getByLabelText("Scale maximum"), "5");
    await userEvent.type(screen.getByLabelText("New variable name"), "score");
    await userEvent.click(screen.getByRole("button", { name: "Build scale score" }));
    expect(screen.getByRole("alert")).toHaveTextContent("The maximum must be greater than the minimum.");
    expect(backend.calls("POST", "/janitor/build-scale")).toHaveLength(0);
  });
});

describe("factor analysis", () => {
  it("marks a reverse-keyed item, shows the factor correlation, and builds a factor as a scale with that item reversed", async () => {
    const row = (item: string, loadings: number[], primary: number) => ({ item, loadings, shown: loadings.map((x) => (Math.abs(x) >= 0.3 ? x : null)), communality: 0.5, primary_factor: primary });
    backend.on("POST", "/stats/factor", {
      kmo: 0.8, bartlett_chi2: 120.5, bartlett_df: 6, p_value: 0.0001, kaiser_count: 2, parallel_count: 2, n_factors: 2, rotation: "oblimin",
      cumulative_variance: 0.6, blank_below: 0.3, deletion: "listwise", rows_used: 40,
      loadings: [row("pre", [0.8, 0.1], 1), row("post", [-0.7, 0.2], 1), row("arm2", [0.1, 0.9], 2)],
      factor_correlation: [[1, 0.35], [0.35, 1]],
    });
    backend.on("POST", "/janitor/build-scale", { name: "factor_1_scale", reliability: { alpha: 0.812, alpha_label: "good" } });
    const cols = [...COLUMNS, { name: "arm2", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 30 }];
    renderWithProviders(<TestsTab dataset="trial" datasetId="d1" columns={cols} initialTest="factor" initialPrefill={null} />);
    await userEvent.click(await screen.findByRole("button", { name: "Run factor analysis" }));
    const result = await screen.findByRole("region", { name: "factor analysis result" });
    expect(within(result).getByText("post (reversed)")).toBeInTheDocument();
    expect(within(result).getByRole("table", { name: "Factor correlation" })).toHaveTextContent("Factor correlation (oblimin rotation)");
    await userEvent.click(within(result).getByRole("button", { name: "Build Factor 1 as a scale" }));
    expect(screen.getByLabelText("New variable name")).toHaveValue("factor_1_scale");
    await userEvent.type(screen.getByLabelText("Scale minimum"), "1");
    await userEvent.type(screen.getByLabelText("Scale maximum"), "5");
    await userEvent.click(screen.getByRole("button", { name: "Build" }));
    expect(await screen.findByText("Built 'factor_1_scale' from 2 items. Cronbach's alpha for the new scale: 0.81 (good).")).toBeInTheDocument();
    expect(sent("/janitor/build-scale")).toMatchObject({ items: [{ column: "pre", reversed: false }, { column: "post", reversed: true }], scale_min: 1, scale_max: 5, name: "factor_1_scale", missing: "listwise" });
  });
});

describe("a crude rate", () => {
  it("gives its APA table with the exact interval, ready for Results", async () => {
    backend.on("POST", "/stats/epi-rate", { count: 12, population: 5000, per: 100000, rate: 240, ci: [124.01, 419.24], method: "Exact Poisson limits (Garwood 1936)" });
    renderWithProviders(tab("epi_rate"));
    await userEvent.selectOptions(await screen.findByLabelText("Count"), "pre");
    await userEvent.selectOptions(screen.getByLabelText("Population"), "post");
    await userEvent.click(screen.getByRole("button", { name: "Compute rate" }));
    const result = await screen.findByRole("region", { name: "crude rate result" });
    expect(result).toHaveTextContent("Rate per 100,000: 240 (124.01 to 419.24).");
    expect(within(result).getByRole("button", { name: "Add to Results" })).toBeEnabled();
    await userEvent.click(within(result).getByRole("button", { name: "Show the full table and its assumptions" }));
    expect(result.querySelector("table.apa-table")).toHaveTextContent("Rate per 100,000");
  });
});

describe("ordinal scale items", () => {
  const lv = (level: string, source: string) => ({ level, source });
  it.each([
    [{ a: lv("interval_ratio", "inferred") }, null],
    [{ a: lv("ordinal", "inferred"), b: lv("interval_ratio", "user") }, "Items are ordinal; alpha and Pearson-based factor analysis treat them as interval. Spearman correlation is available."],
    [{ a: lv("ordinal", "file"), b: lv("ordinal", "file") }, "Items are declared ordinal in the file; alpha and Pearson-based factor analysis treat them as interval. Spearman correlation is available."],
    [{ a: lv("ordinal", "file"), b: lv("ordinal", "user") }, "Items are ordinal; alpha and Pearson-based factor analysis treat them as interval. Spearman correlation is available."],
  ])("levels %j give %s", (levels, want) => {
    expect(ordinalItemsNote({ levels }, ["a", "b"])).toBe(want);
  });
});

describe("reliability items from a question block", () => {
  it("fills the numeric members of the chosen block and says which were left out", async () => {
    backend.on("GET", "/column-batteries", { groups: [{ columns: ["pre", "arm", "post"] }] });
    renderWithProviders(tab("reliability"));
    await userEvent.selectOptions(await screen.findByLabelText("Fill the items from a block…"), "pre … post (3 items)");
    expect(screen.getByText("1 of 3 items in this block are not available here (they are not numeric scale variables), so they were left out.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Compute reliability" }));
    expect(sent("/stats/reliability")).toMatchObject({ item_cols: ["pre", "post"] });
  });
});
