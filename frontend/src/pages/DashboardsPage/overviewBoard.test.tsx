import { render as plainRender, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import type { ReactNode } from "react";

const render = (ui: ReactNode) => plainRender(<MemoryRouter>{ui}</MemoryRouter>);
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { chartPanelTitle } from "../../shared/results/dashboardRequests";
import { emptySection, explainPoint, filterLine, filterNote, freshnessText, isDistribution, type PanelDef } from "./boardRules";
import DashboardsPage from "./DashboardsPage";
import { groupDiffEmpty, SectionBody, untestedText } from "./SectionBody";
import { renderedPanel, sectionPanel } from "../../test/dashboardPanels";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: ({ ariaLabel }: { ariaLabel: string }) => <div data-testid="chart" aria-label={ariaLabel} /> }));

describe("what a group difference section says without a result", () => {
  it.each([
    [{ group_diff_nothing_to_test: true }, "This dataset did not have a group column and a number column to compare, so nothing was tested."],
    [{ group_diff_untested: { numeric: 0, categorical: 0, pairs: 0 } }, "No group difference in this dataset was distinguishable from noise."],
    [
      { group_diff_untested: { numeric: 1, categorical: 0, pairs: 3 } },
      "No group difference among the comparisons tested was distinguishable from noise. 1 more column was not tested. 3 comparisons were skipped (too few rows, or the test could not run).",
    ],
    [{ group_diff_untested: { numeric: 2, categorical: 1, pairs: 1 } }, "No group difference among the comparisons tested was distinguishable from noise. 3 more columns were not tested. 1 comparison was skipped (too few rows, or the test could not run)."],
  ])("%j", (panel, text) => {
    expect(groupDiffEmpty(panel)).toBe(text);
  });

  it("adds nothing when nothing went untested", () => {
    expect(untestedText(null)).toBe("");
  });
});

describe("generated sections", () => {
  it.each([
    [{ kind: "kpi_row", tiles: [] }, "Not enough data yet for headline numbers."],
    [{ kind: "findings", findings: [] }, "No notable findings yet for this dataset."],
    [{ kind: "majority", majority: null }, "No single category dominates this dataset."],
    [{ kind: "majority", majority: null, suppression: { message: "Withheld: fewer than 5 rows." } }, "Withheld: fewer than 5 rows."],
    [{ kind: "relationship", relationship: null }, "No relationship between two numeric columns was stronger than noise."],
    [{ kind: "trend", trend: null }, "Not enough data for this chart yet."],
    [{ kind: "outliers", outliers: { findings: [] } }, "Nothing in this dataset falls clearly outside its typical range."],
    [{ kind: "category_outliers", category_outliers: { findings: [] } }, "No category in this dataset stands out from the rest of its own column."],
    [{ kind: "missingness", missingness: null }, "Missing data could not be summarised for this dataset."],
    [{ kind: "table1", table1: null }, "A descriptive summary could not be built for this dataset."],
  ])("%j reads its empty text", (panel, text) => {
    render(<SectionBody panel={sectionPanel(panel)} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("reads NaN tiles as '-', caps missing bars at 100 and lists what is left out", () => {
    const { container } = render(
      <>
        <SectionBody panel={sectionPanel({ kind: "kpi_row", tiles: [{ id: "rows", label: "Rows", value: 1200 }, { id: "outcome", label: "Outcome", value: "NaN" }] })} />
        <SectionBody panel={sectionPanel({ kind: "missingness", missingness: { sentence: "2 of 5 columns have missing values.", items: [{ key: "a", name: "Age", pct: 130, missing: 13, code_cells: 4 }], more: 3 } })} />
      </>,
    );
    expect(screen.getByText("-")).toBeInTheDocument();
    expect(screen.getByText((1200).toLocaleString())).toBeInTheDocument();
    expect(screen.getByText("130% (13) + 4 unreviewed codes")).toBeInTheDocument();
    expect((container.querySelector(".dash-bar > span") as HTMLElement).style.width).toBe("100%");
    expect(screen.getByText("3 more columns with missing values are not listed.")).toBeInTheDocument();
  });

  it("names the trend chart by its column and period", () => {
    render(<SectionBody panel={sectionPanel({ kind: "trend", trend: { chart_spec: { mark: "line" }, sentence: "Average wait rose over time.", column: "wait", period: "week" } })} />);
    expect(screen.getByLabelText("Line chart of average wait by week period over time")).toBeInTheDocument();
    expect(screen.getByText("Average wait rose over time.")).toBeInTheDocument();
  });
});

describe("board rules for generated panels", () => {
  const p = (over: Partial<PanelDef>): PanelDef => ({ id: "x", kind: "chart", origin: "auto", layout: { w: 6, h: 4 }, ...over });
  it.each([
    [p({ chart: { chart_type: "histogram", x: "age" } }), true],
    [p({ chart: { chart_type: "bar", x: "clinic", y: null, agg: "count" } }), true],
    [p({ chart: { chart_type: "bar", x: "clinic", y: "wait", agg: "mean" } }), false],
    [p({ origin: "user", chart: { chart_type: "histogram", x: "age" } }), false],
  ])("column distribution %#", (panel, expected) => {
    expect(isDistribution(panel)).toBe(expected);
  });

  it("leaves off generated time sections without data only", () => {
    expect(emptySection(p({ kind: "trend" }), renderedPanel({ kind: "trend", trend: null }))).toBe(true);
    expect(emptySection(p({ kind: "trend" }), renderedPanel({ kind: "trend", trend: { sentence: "s" } }))).toBe(false);
    expect(emptySection(p({ kind: "missingness" }), renderedPanel({ kind: "missingness", missingness: null }))).toBe(false);
    expect(emptySection(p({ kind: "trend", origin: "user" }), renderedPanel({ kind: "trend", trend: null }))).toBe(false);
  });

  it("words freshness by where the numbers came from", () => {
    expect(freshnessText("precomputed", "t", () => "2 minutes ago")).toBe("Computed in the background 2 minutes ago");
    expect(freshnessText("live", "t", () => "just now")).toBe("Computed just now");
  });

  it.each([
    [{ dataset_name: "v", chart_type: "bar", x: "clinic", title: " Waits " }, "Waits"],
    [{ dataset_name: "v", chart_type: "scatter", x: "age", y: "wait" }, "wait by age"],
    [{ dataset_name: "v", chart_type: "histogram", x: "age" }, "age"],
    [{ dataset_name: "v", chart_type: "map" }, "Map chart"],
  ])("a chart panel from Charts is titled %#", (config, title) => {
    expect(chartPanelTitle(config)).toBe(title);
  });
});

describe("a dataset without its Overview", () => {
  let backend: FakeBackend;
  let boards: Array<Record<string, unknown>>;
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    boards = [{ id: "b1", name: "Other board", dataset_id: null, is_default: true, panel_count: 0 }];
    backend = installFakeBackend();
    backend
      .on("GET", "/dashboards", () => ok(boards))
      .on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "visits" }]))
      .on("GET", "/indicators", ok([]))
      .on("POST", "/dashboards/build-overview", ok({ job_id: "j1", status: "pending" }))
      .on("GET", "/dashboards/ov", ok({ id: "ov", name: "Overview: visits", dataset_id: "d1", is_default: false, used_llm: false, version: 1, panels: [{ id: "auto-majority", kind: "majority", title: "Most common answer", origin: "auto", layout: { w: 6, h: 3 } }] }))
      .on("GET", "/dashboards/ov/render", ok({ panels: [{ id: "auto-majority", kind: "majority", title: "Most common answer", hidden: false, error: null, majority: { pct: 80, sentence: "80% of the rows have A." }, computed_at: new Date().toISOString(), source: "precomputed" }] }))
      .on("GET", "/dashboards/b1", ok({ id: "b1", name: "Other board", dataset_id: null, is_default: true, used_llm: null, version: 1, panels: [] }))
      .on("GET", "/dashboards/b1/render", ok({ panels: [] }))
      .on("POST", "/dashboards/ov/regenerate", ok({}));
  });

  it("opens nothing while the board is being generated, then opens it", async () => {
    let queue = [{ job_type: "dashboard_generation", status: "running", project_id: "p1", dataset_id: "d1" }];
    boards = [{ id: "ov", name: "Overview: visits", dataset_id: "d1", is_default: false, panel_count: 1 }];
    backend.on("GET", "/enrichment/queue", () => ok(queue));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      renderWithProviders(<DashboardsPage activeProject="p1" activeDataset="visits" />, { route: "/dashboards" });
      await waitFor(() => expect(backend.calls("GET", "/enrichment/queue").length).toBeGreaterThan(0));
      await vi.advanceTimersByTimeAsync(500);
      expect(backend.calls("GET", "/dashboards/ov")).toHaveLength(0);
      queue = [];
      await vi.advanceTimersByTimeAsync(4100);
      expect(await screen.findByText("80% of the rows have A.")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it("looks again after a long generation ends, when the board is stored a moment after the queue says so", async () => {
    let queue = [{ job_type: "dashboard_generation", status: "running", project_id: "p1", dataset_id: "d1" }];
    backend.on("GET", "/enrichment/queue", () => ok(queue));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      renderWithProviders(<DashboardsPage activeProject="p1" activeDataset="visits" />, { route: "/dashboards" });
      expect(await screen.findByText("ORVEN is building dashboards right now. This will update on its own once they are ready.")).toBeInTheDocument();
      // More looks than the page takes without a generation under way.
      for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(4100);
      queue = [];
      await vi.advanceTimersByTimeAsync(4100);
      boards = [...boards, { id: "ov", name: "Overview: visits", dataset_id: "d1", is_default: false, panel_count: 1 }];
      await vi.advanceTimersByTimeAsync(4100);
      expect(await screen.findByText("80% of the rows have A.")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it("offers to build it, says it is building, and opens it once it appears", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      renderWithProviders(<DashboardsPage activeProject="p1" activeDataset="visits" />, { route: "/dashboards" });
      expect(await screen.findByText("No Overview for visits yet")).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "Open Other board" })).toBeInTheDocument();
      await userEvent.click(screen.getByRole("button", { name: "Build overview" }));
      expect(JSON.parse(String(backend.calls("POST", "/dashboards/build-overview")[0].body))).toEqual({ project_id: "p1", dataset_id: "d1" });
      expect(await screen.findByText("ORVEN is building dashboards right now. This will update on its own once they are ready.")).toBeInTheDocument();
      boards = [...boards, { id: "ov", name: "Overview: visits", dataset_id: "d1", is_default: false, panel_count: 1 }];
      await vi.advanceTimersByTimeAsync(4100);
      expect(await screen.findByText("80% of the rows have A.")).toBeInTheDocument();
      expect(screen.getByText("Automatic")).toBeInTheDocument();
      expect(screen.getByText(/^Computed in the background /)).toBeInTheDocument();
      await userEvent.click(screen.getByRole("button", { name: "Regenerate sections" }));
      await userEvent.click(await screen.findByRole("button", { name: "Regenerate" }));
      await waitFor(() => expect(backend.calls("POST", "/dashboards/ov/regenerate")).toHaveLength(1));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Explain this point", () => {
  const bars = (agg: string) => ({
    mark: "bar",
    data: { values: [1, 2, 3, 4, 10].map((y, i) => ({ clinic: "abcde"[i], wait: y })) },
    encoding: { x: { field: "clinic", title: "Clinic" }, y: { field: "wait", aggregate: agg } },
  });

  it.each([
    ["e", "mean", "This point is unusually high compared to the other points in this chart."],
    ["d", "mean", null],
    ["e", "count", null],
  ])("group %s of means 1, 2, 3, 4, 10 by %s", (clinic, agg, verdict) => {
    const lines = explainPoint(bars(agg), { clinic });
    expect(lines.slice(0, 2)).toEqual([`Clinic is ${clinic}`, "1 of 5 rows shown in this chart match this point."]);
    expect(lines[2] ?? null).toBe(verdict);
  });

  it("matches on the colour field too, compared as text, and knows when it cannot explain", () => {
    const spec = {
      data: { values: [{ x: 1, g: "a" }, { x: "1", g: "a" }, { x: 1, g: "b" }] },
      encoding: { x: { field: "x" }, color: { field: "g" } },
    };
    expect(explainPoint(spec, { x: 1, g: "a" })).toEqual(["x is 1 and g is a", "2 of 3 rows shown in this chart match this point."]);
    expect(explainPoint({ ...spec, encoding: { x: { field: "x", bin: true } } }, { x: 1 })).toEqual(["Row-level detail isn't available for this chart type."]);
    expect(explainPoint({ encoding: { x: { field: "x" } }, data: { url: "rows.csv" } }, { x: 1 })).toEqual(["Row-level detail isn't available for this chart type."]);
  });
});

describe("adding a graph or a finding", () => {
  let backend: FakeBackend;
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    backend = installFakeBackend();
    const board = { id: "b1", name: "Visits board", dataset_id: "d1", is_default: true, used_llm: null, version: 1, panels: [] };
    backend
      .on("GET", "/dashboards", ok([{ id: "b1", name: "Visits board", dataset_id: "d1", is_default: true, panel_count: 0 }]))
      .on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "visits" }]))
      .on("GET", "/indicators", ok([]))
      .on("GET", "/dashboards/b1", ok(board))
      .on("GET", "/dashboards/b1/render", ok({ panels: [] }))
      .on("POST", "/dashboards/b1/panels", ok(board))
      .on(
        "GET",
        "/saved-charts",
        ok([
          { id: "c1", name: "Waits by clinic", dataset_id: "d1", dataset_name: "visits", status: "ok", config: { chart_type: "bar", x: "clinic", y: "wait", agg: "mean" } },
          { id: "c2", name: "Other data", dataset_id: "d2", dataset_name: "other", status: "ok", config: { chart_type: "bar", x: "a" } },
          { id: "c3", name: "By name", dataset_id: null, dataset_name: "visits", status: "ok", config: { chart_type: "histogram", x: "age" } },
          { id: "c4", name: "Gone", dataset_id: "d1", dataset_name: "visits", status: "dataset_not_found", config: { chart_type: "bar", x: "a" } },
        ]),
      )
      .on("GET", "/insights", ok({ insights: [{ id: "corr:age:wait", description: "Older patients wait longer", insight_type: "correlation", col_a: "age", col_b: "wait", p_adjusted: 0.0004, n: 1200, statistic: 0.4, effect: 0.4, effect_measure: null, weighted: false, groups_dropped: 0 }] }));
  });

  const openAdd = async () => {
    renderWithProviders(<DashboardsPage activeProject="p1" activeDataset="visits" />, { route: "/dashboards" });
    await userEvent.click(await screen.findByRole("button", { name: "Add" }));
  };

  it("lists only this dataset's saved charts and adds the picked one under its name", async () => {
    await openAdd();
    await userEvent.click(screen.getByRole("button", { name: /^Graph/ }));
    await userEvent.click(screen.getByRole("button", { name: "Pick a saved chart" }));
    expect(await screen.findByRole("button", { name: "Waits by clinic" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "By name" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Other data" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Gone" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Waits by clinic" }));
    await waitFor(() => expect(backend.calls("POST", "/dashboards/b1/panels")).toHaveLength(1));
    const sent = JSON.parse(String(backend.calls("POST", "/dashboards/b1/panels")[0].body));
    expect(sent.panel).toMatchObject({ kind: "chart", title: "Waits by clinic", chart: { dataset_name: "visits", chart_type: "bar", x: "clinic", y: "wait" }, layout: { w: 6, h: 4 } });
  });

  it("pins a finding with its numbers and dataset", async () => {
    await openAdd();
    await userEvent.click(screen.getByRole("button", { name: /^Finding/ }));
    await userEvent.click(await screen.findByRole("radio", { name: "Older patients wait longer · p < .001 · n = 1,200" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Add" }));
    await waitFor(() => expect(backend.calls("POST", "/dashboards/b1/panels")).toHaveLength(1));
    const sent = JSON.parse(String(backend.calls("POST", "/dashboards/b1/panels")[0].body));
    expect(sent.panel).toMatchObject({ kind: "finding", title: "Older patients wait longer", finding: { col_a: "age", col_b: "wait", p_adjusted: 0.0004, n: 1200, dataset_id: "d1", dataset_name: "visits" }, layout: { w: 4, h: 4 } });
  });
});

describe("the board filter", () => {
  const p = (kind: string, body: Record<string, unknown> = {}): PanelDef => ({ id: kind, kind, layout: { w: 6, h: 4 }, [kind]: body });
  it.each([
    [p("finding"), "Board filter does not apply (pinned finding)"],
    [p("signal"), "Board filter does not apply (pinned finding)"],
    [p("result_table"), "Board filter does not apply (saved result snapshot)"],
    [p("chart", { dataset_name: "other" }), "Board filter does not apply (different dataset)"],
    [p("number", { dataset_name: "visits" }), null],
    [p("text", { body: "x" }), null],
  ])("note for %#", (panel, note) => {
    expect(filterNote(panel, "visits")).toBe(note);
  });

  it.each([
    [{ n: 40, total_n: 100, description: "age > 30" }, "40 of 100 rows"],
    [{ n: 100, total_n: 100, description: "age > 30" }, "100 rows"],
    [{ n: null, total_n: 100, n_withheld: true, description: "age > 30" }, "a filtered set (row count withheld)"],
  ])("line %#", (scope, rows) => {
    expect(filterLine(scope, "visits")).toBe(
      `Filter on: showing ${rows} of visits (age > 30). Charts, numbers and data panels from visits use only these rows. Overview panels and panels from other datasets still cover every row.`,
    );
  });
});

describe("the descriptive table", () => {
  it("shows overall and per-group cells, small groups and what it left out", () => {
    render(
      <SectionBody
        panel={sectionPanel({
          kind: "table1",
          table1: {
            sentence: "Numbers show mean (SD).",
            items: [{ key: "age", name: "Age", n: 120, summary: "40.2 (9.1)", alt: null, by_group: { a: "39.0 (8.0)", b: null } }],
            group: { levels: [{ value: "a", label: "North", n: 115 }, { value: "b", label: "South", n: 5, small: true }] },
            more: 2,
          },
        })}
      />,
    );
    expect(screen.getByRole("columnheader", { name: "South (n = 5) small" })).toBeInTheDocument();
    expect(screen.getByRole("cell", { name: "n = 120; 40.2 (9.1)" })).toBeInTheDocument();
    expect(screen.getByRole("cell", { name: "39.0 (8.0)" })).toBeInTheDocument();
    expect(screen.getByRole("cell", { name: "Not shown" })).toBeInTheDocument();
    expect(screen.getByText("2 more columns are not listed.")).toBeInTheDocument();
  });

  it.each([
    [{ levels: [{ value: "a", label: "North", n: 115 }] }, "n = 114; 40.2 (9.1) (6 code cells left out)"],
    [null, "40.2 (9.1) (6 code cells left out)"],
  ])("says how many code cells the figures leave out (%#)", (group, cell) => {
    render(<SectionBody panel={sectionPanel({ kind: "table1", table1: { items: [{ key: "age", name: "Age", n: 114, summary: "40.2 (9.1)", alt: null, codes: 6, by_group: { a: "40.0 (9.0)" } }], group } })} />);
    expect(screen.getByRole("cell", { name: cell })).toBeInTheDocument();
  });
});

describe("the notable pairs section", () => {
  it("links to every pair when more exist and says when it is out of date", () => {
    render(
      <SectionBody
        panel={sectionPanel({ kind: "findings", findings: [{ col_a: "a", col_b: "b", description: "a and b rise and fall together", p_adjusted: 0.02, n: 300 }], total: 4, hidden_pairs: 2, stale: true, updating: true })}
      />,
    );
    expect(screen.getByText("Computed before your latest changes; updating.")).toBeInTheDocument();
    expect(screen.getByText("p = .020 · n = 300")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "See all 4 pairs on the Patterns page" })).toHaveAttribute("href", "/signals?tab=pairs");
    expect(screen.getByText(/^2 obvious pair\(s\) hidden/)).toBeInTheDocument();
  });
});
