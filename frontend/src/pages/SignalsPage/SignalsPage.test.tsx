import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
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
  backend.on("GET", "/data-health", ok({ dataset_id: "d1", row_count: 1000, col_count: 5, columns: [{ name: "score", kind: "numeric" }] }));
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
});

describe("the Pairs tab", () => {
  it("lists pairs and saves a note", async () => {
    backend.on("GET", "/insights", ok({ insights: [{ insight_type: "pearson", col_a: "x", col_b: "y", statistic: 0.62, effect: 0.62, p_adjusted: 0.0001, n: 400, note: null }], hidden_pairs: 2, filter_degraded: false, suppression: { withheld_count: 0, notices: [] } }));
    backend.on("POST", "/insights/note", ok({ note: "looks real" }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=pairs" });
    expect(await screen.findByText("Strong positive correlation between x and y")).toBeInTheDocument();
    expect(screen.getByText("2 obvious pairs hidden: two options of the same question, a column and ORVEN's encoded copy of it, or an ID column.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Add a note" }));
    await userEvent.type(screen.getByPlaceholderText("What do you make of this?"), "looks real");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Your note")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/insights/note")[0].body))).toMatchObject({ dataset_name: "trial", project_id: "p1", insight_type: "pearson", col_a: "x", col_b: "y", note: "looks real" });
  });
});

describe("the Map tab", () => {
  const network = {
    nodes: [
      { column: "visits", kind: "number", display_name: "visits" },
      { column: "spend", kind: "number", display_name: "spend" },
      { column: "tier", kind: "category", display_name: "tier" },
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

  it("words a map that is not ready", async () => {
    backend.on("GET", "/insights/network", ok({ state: "stale", network: null }));
    renderWithProviders(<SignalsPage activeDataset="trial" activeProject="p1" />, { route: "/signals?tab=map" });
    expect(await screen.findByText("This file changed since ORVEN last mapped it")).toBeInTheDocument();
  });
});
