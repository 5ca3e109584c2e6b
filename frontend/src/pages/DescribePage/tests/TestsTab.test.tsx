import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { installTestsTabBackend } from "../../../test/statsTabBackend";
import { TestsTab } from "./TestsTab";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

const COLUMNS = [
  { name: "wait", dtype: "DOUBLE", summarised_as: "numeric", count: 30, unique: 28 },
  { name: "ward", dtype: "VARCHAR", summarised_as: "categorical", count: 30, unique: 3 },
];
const ANOVA = {
  test: "One-way ANOVA", f_stat: 5.2, p_value: 0.012, significant: true, df_between: 2, df_within: 27,
  eta_squared: 0.28, eta_squared_ci_low: 0.02, eta_squared_ci_high: 0.48, omega_squared: 0.22, eta_squared_label: "large",
  n_groups: 3, group_means: { a: 10, b: 12, c: null }, group_sizes: { a: 14, b: 14, c: null },
  ss_between: 40, ss_within: 104, caveats: [], assumptions: ["The groups are independent of each other."],
  checks: [{ name: "Levene (equal spread)", ran: true, met: true, p_value: 0.4 }], suggested_alternative_test: { available: true },
  scope: null, _orven_stats_run_ref: { id: "run1", dataset_id: "d1" },
};

let backend: FakeBackend;
let lastChange: string;
beforeEach(() => {
  lastChange = "2026-01-01T00:00:00";
  backend = installTestsTabBackend();
  backend.on("GET", "/schema/measurement-levels", { wait: { level: "interval_ratio", source: "inferred" }, ward: { level: "nominal", source: "inferred" } });
  backend.on("GET", "/datasets/d1/history/last-changed", () => new Response(JSON.stringify({ success: true, data: { last_change: { applied_at: lastChange, sentence: "Renamed a column." } } })));
  backend.on("POST", "/stats/anova", ANOVA);
  backend.on("POST", "/stats/levene", { significant: false, caveats: [] });
});

const tab = (initialTest: string | null = "anova", initialPrefill: Record<string, unknown> | null = null) => (
  <TestsTab dataset="wards" datasetId="d1" columns={COLUMNS} initialTest={initialTest} initialPrefill={initialPrefill} />
);

describe("the Statistical Tests tab", () => {
  it("runs a prefilled ANOVA at once, with Levene beside it, and withholds a small group's figures", async () => {
    renderWithProviders(tab("anova", { numericCol: "wait", groupCol: "ward" }));
    const result = await screen.findByRole("region", { name: "ANOVA result" });
    expect(result).toHaveTextContent("F = 5.20, p = .012 (statistically significant) (3 groups).");
    expect(result).toHaveTextContent("Equal spread: met (Levene, p = .400).");
    expect(backend.calls("POST", "/stats/levene")).toHaveLength(1);
    const anovaBody = JSON.parse(String(backend.calls("POST", "/stats/anova")[0].body));
    expect(Object.keys(anovaBody).slice(0, 2)).toEqual(["dataset_name", "dataset_id"]);
    const rowC = screen.getAllByRole("row").find((r) => r.textContent?.startsWith("c"));
    expect(rowC).toHaveTextContent("c--");
    expect(screen.getByRole("button", { name: "Run Tukey post-hoc test" })).toBeInTheDocument();
  });

  it("restores a stored result at the same version only, and says when the data changed since", async () => {
    const first = renderWithProviders(tab("anova", { numericCol: "wait", groupCol: "ward" }));
    await screen.findByRole("region", { name: "ANOVA result" });
    first.unmount();
    const again = renderWithProviders(tab());
    expect(await screen.findByRole("region", { name: "ANOVA result" })).toBeInTheDocument();
    again.unmount();
    lastChange = "2099-01-01T00:00:00";
    renderWithProviders(tab());
    expect(await screen.findByText(/^Data has changed since this was computed: Renamed a column/)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("region", { name: "ANOVA result" })).not.toBeInTheDocument());
  });

  it("opens the test Help me pick names, with its inputs", async () => {
    renderWithProviders(tab("ttest"));
    const card = await screen.findByRole("region", { name: "Help me pick" });
    await userEvent.click(screen.getByRole("button", { name: "Whether groups differ on something" }));
    await userEvent.selectOptions(screen.getByLabelText("Which variable is the outcome?"), "wait");
    await userEvent.selectOptions(screen.getByLabelText("Which variable has the groups?"), "ward");
    await userEvent.click(screen.getByRole("button", { name: "Different people or units" }));
    expect(card).toHaveTextContent("Based on what you told ORVEN: a one-way ANOVA.");
    await userEvent.click(screen.getByRole("button", { name: /^Run a one-way ANOVA/ }));
    expect(await screen.findByRole("region", { name: "ANOVA result" })).toBeInTheDocument();
    expect((screen.getByLabelText("Test") as HTMLSelectElement).value).toBe("anova");
  });

  it("marks history carried over a refresh and clears only those runs", async () => {
    let runs = [
      { id: "old1", test_type: "ttest", p_value: 0.2, stale: true, carried_from_refresh: true, dataset_id: "d1" },
      { id: "old2", test_type: "chi2", p_value: 0.03, stale: true, carried_from_refresh: true, dataset_id: "d1" },
      { id: "new1", test_type: "anova", p_value: 0.01, stale: false, carried_from_refresh: false, dataset_id: "d1" },
    ];
    backend.on("GET", "/stats/log", () => new Response(JSON.stringify({ success: true, data: { runs } })));
    backend.on("DELETE", "/stats/log/old1", () => {
      runs = runs.filter((r) => r.id !== "old1");
      return new Response(JSON.stringify({ success: true, data: { deleted: true } }));
    });
    backend.on("DELETE", "/stats/log/old2", new Response(JSON.stringify({ detail: "busy" }), { status: 500 }));
    renderWithProviders(tab("anova"));
    expect(await screen.findByText("Carried over from before your last refresh")).toBeInTheDocument();
    expect(screen.getByText(/^Some of this analysis history was recorded before this dataset was last replaced/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Clear carried history" }));
    expect(await screen.findByText("1 of 2 could not be cleared and are still shown.")).toBeInTheDocument();
    expect(backend.requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual(["/stats/log/old1", "/stats/log/old2"]);
    // the run that failed to go is still carried, so the notice stays
    await waitFor(() => expect(backend.requests.filter((r) => r.path.startsWith("/stats/log?")).length).toBeGreaterThan(1));
    expect(screen.getByText("Carried over from before your last refresh")).toBeInTheDocument();
  });

  it.each([
    ["detected", {}, "The column ward repeats across these rows, which may mean they are grouped. This table has only 3 distinct ward values, about 10 rows each."],
    ["confirmed", { "clustering:ward": { confirmed: true, note: null, at: "2026-01-01" } }, "You confirmed that these rows are grouped inside ward. This table has only 3 distinct ward values, about 10 rows each."],
  ])("steers a grouping it %s toward the mixed model", async (_, confirmations, text) => {
    const grouped = { id: "clustering:ward", design: "clustering", confidence: "high", summary: "", evidence: { kind: "column", column: "ward", repeats: 10, groups: 3, companion: "wait" }, retention: null };
    backend.on("GET", "/design/detect", { detections: [grouped], confirmations, detected_at: "2026-01-01" });
    renderWithProviders(tab());
    expect(await screen.findByText(text, { exact: false })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Switch to the mixed model test" }));
    expect(screen.getByRole("combobox", { name: "Test" })).toHaveValue("mixed");
  });
});
