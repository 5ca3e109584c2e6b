import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { setUsageEnabled } from "../../shared/usage";
import SignalsPage from "./SignalsPage";

const finding = {
  id: "f1",
  kind: "subgroup_deviation",
  headline: "When region = b and dose ≥ 0.6, score is higher",
  target: "score",
  target_level: null,
  conditions: [
    { column: "region", op: "=", value: "b", label: "region = b" },
    { column: "dose", op: ">=", value: 0.6, label: "dose ≥ 0.6" },
  ],
  group_size: 20,
  population_size: 1000,
  group_stat: 2.5,
  rest_stat: 2,
  stat_label: "mean",
  effect_size: 0.8,
  p_adjusted: 0.0002,
  severity: 0.8,
  consistency: { n_conforming: 15, n_total: 20 },
  sibling_context: null,
  generalization: null,
  weighted: false,
};

const automatic = {
  status: "done",
  findings: [finding],
  meta: { n_tested: 400, n_evaluated: 350, n_rows: 1000, max_depth: 3, duration_ms: 1234, holdout_validation_rows: 500, n_dropped_at_holdout: 0, targets: ["score"], n_tested_by_target: { score: 400 } },
  generated_at: new Date().toISOString(),
  freshness: { state: "fresh" },
  _cache: { quality: "full", exhaustive_pending: false },
  scope: { note: null, active: false },
};

let backend: FakeBackend;
beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/data-health", ok({ dataset_id: "d1", row_count: 1000, col_count: 5, columns: [{ name: "score", kind: "number", analysed_as: "numeric" }] }));
  backend.on("GET", "/signal/discover/cached", ok(automatic));
  backend.on("GET", "/signal/discover/active-run", ok(null));
});

describe("the Groups tab", () => {
  it("shows the automatic result with its card, a small-group size and the correction", async () => {
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals" });
    expect(await screen.findByText(/Found automatically · just now/)).toBeInTheDocument();
    expect(screen.getByText("increase by 25%")).toBeInTheDocument();
    expect(screen.getByText("1 pattern · Depth 3 · 1.2s")).toBeInTheDocument();
    const size = screen.getByText("20 of 1,000 rows");
    expect(size).toHaveAttribute("title", "A small group behind this finding: worth weighing before acting on it.");
  });

  it("picks up the background scan still running and, once it ends, shows the kept findings read again", async () => {
    backend.on("GET", "/signal/discover/active-run", ok({ job_id: "q1", status: "running" }));
    backend.on("GET", "/jobs/q1", ok({ id: "q1", kind: "signal_discovery", status: "complete", progress: 100, result: { findings: 1, quality: "fast" } }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals" });
    await waitFor(() => expect(backend.calls("GET", "/jobs/q1").length).toBeGreaterThan(0));
    await waitFor(() => expect(backend.calls("GET", "/signal/discover/cached?dataset_name=trial").length).toBeGreaterThan(1));
    expect(await screen.findByText("increase by 25%")).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: "Re-run analysis" })).toBeEnabled();
  });

  it("shows columns by their display names and coded values by their labels", async () => {
    backend.on("GET", "/janitor/columns", ok({ columns: [{ column_name: "region", display_name: "Region of care" }, { column_name: "score", display_name: "Recovery score" }] }));
    backend.on("GET", "/schema/value-labels", ok({ region: { b: "North" } }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals" });
    expect(await screen.findByText("Region of care = North")).toBeInTheDocument();
    expect(screen.getByText("Recovery score: this group vs everyone else")).toBeInTheDocument();
    // the detail keeps the search's own label, with the column renamed
    expect(screen.getByText("Region of care = b and dose ≥ 0.6")).toBeInTheDocument();
  });

  it("restores the old filter when the group cannot be reproduced, and opens Statistics when it can", async () => {
    let puts = 0;
    backend.on("GET", "/scope/trial", ok({ active: false, conditions: [] }));
    backend.on("PUT", "/scope/trial", () => {
      puts += 1;
      return ok({ n: 1000, n_with_target: puts === 1 ? 19 : 20 });
    });
    backend.on("DELETE", "/scope/trial", ok({ active: false }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals" });
    const analyse = await screen.findByRole("button", { name: "Analyse this group →" });
    await userEvent.click(analyse);
    expect(await screen.findByText("This group could not be reproduced exactly as a filter, so your filter was left as it was. Run Patterns again.")).toBeInTheDocument();
    expect(backend.calls("DELETE", "/scope/trial?dataset_id=d1")).toHaveLength(1);
    const sent = JSON.parse(String(backend.calls("PUT", "/scope/trial")[0].body));
    expect(sent.conditions).toEqual([
      { column: "region", op: "eq", value: "b" },
      { column: "dose", op: "gte", value: 0.6 },
    ]);
    await userEvent.click(analyse);
    await waitFor(() => expect(routerLocation().pathname).toBe("/describe"));
  });

  it("dismisses a finding for the session and can restore it", async () => {
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals" });
    await userEvent.click(await screen.findByRole("button", { name: "Dismiss this finding" }));
    expect(screen.getByText("All patterns are dismissed or snoozed for this dataset, or none match the selected outcome.")).toBeInTheDocument();
    expect(JSON.parse(sessionStorage.getItem("orven-signal-dismissed-trial") ?? "[]")).toEqual(["f1"]);
    await userEvent.click(screen.getByRole("button", { name: "Restore 1 dismissed pattern" }));
    expect(screen.getByText("increase by 25%")).toBeInTheDocument();
  });

  it("offers the outcome to explain when none was declared, without the advanced level", async () => {
    backend.on("GET", "/signal/discover/cached", ok({ ...automatic, findings: [], meta: { ...automatic.meta, n_tested: 0, targets: [], note: "no_eligible_target" } }));
    backend.on("POST", "/signal/discover", ok({ job_id: "j1" }));
    backend.on("GET", "/jobs/j1", ok({ kind: "signal_discovery", status: "running", progress: 10 }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals" });
    expect(await screen.findByText("No outcome-like column was found automatically. Choose the column whose differences you want explained below.")).toBeInTheDocument();
    expect(screen.queryByRole("combobox", { name: /Target/ })).toBeNull();
    const search = screen.getByRole("button", { name: "Search patterns" });
    expect(search).toBeDisabled();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Outcome to explain" }), "score");
    await userEvent.click(search);
    await waitFor(() => expect(backend.calls("POST", "/signal/discover")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/signal/discover")[0].body))).toMatchObject({ dataset_name: "trial", target_column: "score" });
  });
});

describe("the Pairs tab", () => {
  it("lists pairs and saves a note", async () => {
    backend.on("GET", "/insights", ok({ insights: [{ insight_type: "pearson", col_a: "x", col_b: "y", statistic: 0.62, effect: 0.62, p_adjusted: 0.0001, n: 400, note: null }], hidden_pairs: 2, filter_degraded: false, suppression: { withheld_count: 0, notices: [] } }));
    backend.on("POST", "/insights/note", ok({ note: "looks real" }));
    backend.on("GET", "/janitor/columns", ok({ columns: [{ column_name: "x", display_name: "Visits per week" }] }));
    fakeClock();
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=pairs" });
    expect(await screen.findByText("Strong positive correlation between Visits per week and y")).toBeInTheDocument();
    expect(screen.getByText(/^Visits per week ↔ y · r = 0\.62/)).toBeInTheDocument();
    expect(screen.getByText("2 obvious pairs hidden: two options of the same question, a column and ORVEN's encoded copy of it, or an ID column.")).toBeInTheDocument();
    backend.on("POST", "/charts/build", ok(null));
    await userEvent.click(screen.getByRole("button", { name: "▸ show chart" }));
    expect(await screen.findByText("Chart unavailable.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Add a note" }));
    await userEvent.type(screen.getByPlaceholderText("What do you make of this?"), "looks real");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Your note")).toBeInTheDocument();
    // saving the note leaves the open chart as it was: a second build would have been
    // asked for well within a second of the page's time after the note showed
    await elapse(1000);
    expect(backend.calls("POST", "/charts/build")).toHaveLength(1);
    expect(JSON.parse(String(backend.calls("POST", "/insights/note")[0].body))).toMatchObject({ dataset_name: "trial", project_id: "p1", insight_type: "pearson", col_a: "x", col_b: "y", note: "looks real" });
  });
});

describe("the Map tab", () => {
  const network = {
    nodes: [
      { column: "visits", kind: "number", tested_as: "number", display_name: "visits" },
      { column: "spend", kind: "number", tested_as: "number", display_name: "spend" },
      { column: "tier", kind: "text", tested_as: "category", display_name: "tier" },
    ],
    edges: [
      { col_a: "visits", col_b: "spend", test: "pearson", effect: -0.62, measure: "r", significant: true, structural: false, low_n: false, p_adjusted: 0.0001, n: 400, statistic: -0.62 },
      { col_a: "visits", col_b: "tier", test: "anova", effect: 0.1, measure: "eta", significant: false, structural: false, low_n: false, p_adjusted: 0.4, n: 400, statistic: 1.2 },
    ],
    source_files: [{ source: "d1", display_name: "trial" }],
    weighting: { weight_column: null },
    sampled: { sampled: false, rows_used: 400, rows_total: 400 },
    hidden_counts: { excluded_columns: { no_role: 2 } },
  };

  it("draws the significant link, counts the rest and opens its details", async () => {
    backend.on("GET", "/insights/network", ok({ state: "ready", network }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    expect(await screen.findByText("1 link shown · 0 weaker links hidden · 1 link is not significant and never drawn · 1 column has no link at this strength")).toBeInTheDocument();
    expect(screen.getByText("2 columns have no role yet, so they are not on the map. Roles are set on this file's Data details tab.")).toBeInTheDocument();
    const link = screen.getByRole("button", { name: /^visits and spend are strongly linked \(r = -0\.62, 400 rows with both\)\. When one is higher the other tends to be lower\. Press Enter for details\.$/ });
    link.focus();
    await userEvent.keyboard("{Enter}");
    const details = screen.getByRole("complementary", { name: "Link details" });
    expect(details).toHaveTextContent("Strong negative correlation between visits and spend");
    expect(details).toHaveTextContent("Correlation (r)");
  });

  it("picks the link under the pointer on hover and click, and records the view once", async () => {
    setUsageEnabled(true);
    backend.on("POST", "/telemetry/event", ok());
    backend.on("GET", "/insights/network", ok({ state: "ready", network }));
    fakeClock();
    const { container } = renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    const link = await screen.findByRole("button", { name: /^visits and spend are strongly linked/ });
    const svg = container.querySelector("svg[aria-label='Map of linked columns']")!;
    const line = link.querySelector("line")!;
    const [x1, y1, x2, y2] = ["x1", "y1", "x2", "y2"].map((k) => Number(line.getAttribute(k)));
    // jsdom lays nothing out (the drawing sits at the origin at its own scale) and has
    // no PointerEvent: a mouse event of that type carries the position
    const move = (clientX: number, clientY: number) => act(() => void svg.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX, clientY })));
    move((x1 + x2) / 2, (y1 + y2) / 2);
    expect(link).toHaveClass("hovered");
    // near an end, outside the hit area: nothing is picked
    move(x1 + (x2 - x1) * 0.05, y1 + (y2 - y1) * 0.05);
    expect(link).not.toHaveClass("hovered");
    fireEvent.click(svg, { clientX: (x1 + x2) / 2, clientY: (y1 + y2) / 2 });
    expect(screen.getByRole("complementary", { name: "Link details" })).toHaveTextContent("Strong negative correlation between visits and spend");
    // the open chart is fetched once, not again as the pointer moves over the map
    backend.on("POST", "/charts/build", ok(null));
    await userEvent.click(screen.getByRole("button", { name: "▸ show chart" }));
    expect(await screen.findByText("Chart unavailable.")).toBeInTheDocument();
    move((x1 + x2) / 2, (y1 + y2) / 2);
    move(x1, y1);
    // a build asked for by those moves would have been sent well within a second of the page's time
    await elapse(1000);
    expect(backend.calls("POST", "/charts/build")).toHaveLength(1);
    await waitFor(() => expect(backend.calls("POST", "/telemetry/event")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/telemetry/event")[0].body))).toEqual({ event_name: "patterns_map_viewed", payload: { strength: "moderate", focus_required: "none" } });
    setUsageEnabled(false);
  });

  it("scrolls sideways with a hint only when the map is wider than the view", async () => {
    backend.on("GET", "/insights/network", ok({ state: "ready", network }));
    try {
      for (const [view, hint] of [[2000, false], [100, true]] as const) {
        Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => view });
        const { container, unmount } = renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
        await screen.findByRole("group", { name: "Map of linked columns" });
        await waitFor(() => expect(screen.queryByText("Scroll sideways to see the rest of the map.") !== null).toBe(hint));
        expect(container.querySelector(".signals-map-scroll")!.classList.contains("overflowing")).toBe(hint);
        unmount();
      }
    } finally {
      // back to jsdom's own (on Element), which lays nothing out
      delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
    }
  });

  it("tells a column's links at this strength, not only the ones drawn for the focus", async () => {
    const linked = { ...network, edges: [network.edges[0], { col_a: "spend", col_b: "tier", test: "anova", effect: 0.5, measure: "eta", significant: true, structural: false, low_n: false, p_adjusted: 0.001, n: 400, statistic: 9.1 }] };
    backend.on("GET", "/insights/network", ok({ state: "ready", network: linked }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: /Focus on/ }), "visits");
    expect(await screen.findByRole("button", { name: "spend, from trial, number column, 2 links at this strength. Press Enter to show only its links." })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /^visits, from trial, number column, 1 link at this strength\. Showing its links\.$/ })).toBeInTheDocument();
  });

  it("marks each column of a merged file with its file's shape and keys the shapes", async () => {
    const merged = {
      ...network,
      nodes: [
        { ...network.nodes[0], source: "a", source_file: "visits" },
        { ...network.nodes[1], source: "b", source_file: "spend log" },
        { ...network.nodes[2], source: "a", source_file: "visits" },
      ],
      source_files: [
        { source: "a", display_name: "visits" },
        { source: "b", display_name: null },
      ],
    };
    backend.on("GET", "/insights/network", ok({ state: "ready", network: merged }));
    const { container } = renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    const spend = await screen.findByRole("button", { name: /^spend, from spend log, number column/ });
    expect(spend.querySelector("[data-shape]")).toHaveAttribute("data-shape", "square");
    expect(screen.getByRole("button", { name: /^visits, from visits, number column/ }).querySelector("[data-shape]")).toHaveAttribute("data-shape", "circle");
    expect(screen.getByText("From visits")).toBeInTheDocument();
    expect(screen.getByText("From the other file")).toBeInTheDocument();
    expect(container.querySelectorAll("svg [data-shape]").length).toBe(2);
  });

  it("draws no file shapes for a map of one file", async () => {
    backend.on("GET", "/insights/network", ok({ state: "ready", network }));
    fakeClock();
    const { container } = renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    await screen.findByRole("button", { name: /^spend, from trial/ });
    expect(container.querySelector("[data-shape]")).toBeNull();
    expect(screen.queryByText(/^From /)).toBeNull();
  });

  it("words a map that is not ready", async () => {
    backend.on("GET", "/insights/network", ok({ state: "stale", network: null }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    expect(await screen.findByText("This file changed since ORVEN last mapped it")).toBeInTheDocument();
  });
});
