import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { PanelBody, panelNotes, PanelNotes, tableSummary } from "./PanelBody";
import { SectionBody, tileLabel, tileValue } from "./SectionBody";
import { renderedPanel, sectionPanel } from "../../test/dashboardPanels";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: ({ ariaLabel }: { ariaLabel: string }) => <div data-testid="chart" aria-label={ariaLabel} /> }));

describe("the notes under a panel", () => {
  it.each([
    ["every note, in order", { id: "a", kind: "number", scope_note: "Uses only the rows the board filter keeps: clinic is north.", weighting_note: "Means are weighted by w.", missing_codes_notice: "-99 left out." }, ["Uses only the rows the board filter keeps: clinic is north.", "Means are weighted by w.", "-99 left out."]],
    ["empty and missing notes are left out", { id: "a", kind: "table", scope_note: null, weighting_note: "  " }, []],
    ["a failed panel shows only its error", { id: "a", kind: "number", error: "Gone.", scope_note: "Uses only…" }, []],
    ["a hidden panel shows nothing of its data", { id: "a", kind: "number", hidden: true, weighting_note: "Weighted." }, []],
  ])("%s", (_label, panel, notes) => {
    expect(panelNotes(renderedPanel(panel))).toEqual(notes);
  });

  it("renders a note as text, never as markup", () => {
    render(<PanelNotes panel={renderedPanel({ id: "a", kind: "chart", scope_note: "<b>north</b>" })} />);
    expect(screen.getByText("<b>north</b>")).toBeInTheDocument();
  });
});

describe("the headline tiles", () => {
  it.each([
    [{ id: "rows", label: "Rows", value: 1200 }, "Rows", (1200).toLocaleString()],
    [{ id: "completeness", label: "Completeness", value: 97.5 }, "Completeness", "97.5%"],
    [{ id: "completeness", label: "Completeness", value: "NaN" }, "Completeness", "-"],
    [{ id: "outcome", label: "Wait (minutes)", value: 14.25, stat: "mean" }, "Wait (minutes) (average)", "14.25"],
    [{ id: "outcome", label: "Paid", value: 62.5, stat: "rate" }, "Paid (share yes)", "62.5%"],
    [{ id: "outcome", label: "Paid", value: null, stat: "rate" }, "Paid (share yes)", "-"],
  ])("%j", (tile, label, value) => {
    expect([tileLabel(tile), tileValue(tile)]).toEqual([label, value]);
  });

  it("a withheld outcome rate says why", () => {
    render(
      <SectionBody
        panel={sectionPanel({ kind: "kpi_row", tiles: [{ id: "outcome", label: "Paid", value: null, stat: "rate" }], suppression: { message: "1 figure(s) rest on fewer than 5 rows." } })}
      />,
    );
    expect(screen.getByText("Paid (share yes)")).toBeInTheDocument();
    expect(screen.getByText("1 figure(s) rest on fewer than 5 rows.")).toBeInTheDocument();
  });
});

describe("the notable pairs section", () => {
  const pair = { col_a: "a", col_b: "b", description: "a and b rise and fall together", p_adjusted: 0.0004, n: 300, effect: 0.45, effect_measure: "r" };
  it.each([
    [true, true],
    [false, false],
  ])("filter_degraded %s shows the AI-filtering line: %s", (degraded, shown) => {
    render(
      <MemoryRouter>
        <SectionBody panel={sectionPanel({ kind: "findings", findings: [pair], total: 1, filter_degraded: degraded })} />
      </MemoryRouter>,
    );
    expect(screen.queryByText("AI filtering was unavailable for some or all of the last run · some pairs were not screened") !== null).toBe(shown);
    expect(screen.getByText("a and b rise and fall together")).toBeInTheDocument();
    expect(screen.getByText("p < .001 · n = 300 · r = 0.45")).toBeInTheDocument();
  });
});

describe("a table panel's column summaries", () => {
  const base = { column: "c", label: "C", missing: 0 };
  it.each([
    ["numbers", { ...base, kind: "number", mean: 2.5, median: 2, min: 1, max: 4 }, "Mean: 2.5 · Median: 2 · Min: 1 · Max: 4"],
    ["a weighted mean", { ...base, kind: "number", mean: 2.5, median: 2, min: 1, max: 4, weighted: true }, "Weighted mean: 2.5 · Median: 2 · Min: 1 · Max: 4"],
    ["categories", { ...base, kind: "text", unique: 3, top: "north" }, "3 unique · most common: north"],
    ["a yes/no column", { ...base, kind: "number", binary: true, count: 40, positive_count: 25, positive_pct: 62.5, positive_label: "1" }, "62.5% are 1 (25 of 40)"],
    ["a weighted yes/no column", { ...base, kind: "boolean", binary: true, count: 40, positive_count: 25, positive_pct: 62.5, weighted_positive_pct: 70, positive_label: "true" }, "70.0% are true (weighted; 25 of 40 rows unweighted)"],
    ["a withheld share", { ...base, kind: "number", binary: true, count: 40, positive_count: null, positive_pct: null, suppression_note: "Withheld: too few individuals in this cell" }, "Withheld: too few individuals in this cell"],
  ])("%s", (_label, column, text) => {
    expect(tableSummary(column)).toBe(text);
  });
});

describe("a chart panel", () => {
  it("shows the chart builder's notices above the chart", () => {
    const spec = { mark: "bar", orven_meta: { notices: [{ severity: "info", text: "Showing a sample of 5000 rows." }] } };
    render(<PanelBody panel={renderedPanel({ id: "c1", kind: "chart", title: "Waits", spec })} height={280} />);
    expect(screen.getByText("Showing a sample of 5000 rows.")).toBeInTheDocument();
    expect(screen.getByTestId("chart")).toBeInTheDocument();
  });
});
