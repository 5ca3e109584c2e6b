import { describe, expect, it } from "vitest";
import { layConfig, type ChartColumn } from "../../shared/charts/chartConfig";
import { setOverlayCount } from "./AdvancedPanel";
import { builderSteps, reviewLines } from "./StepBuilder";

const columns: ChartColumn[] = ["y", "a", "b", "c", "d"].map((name) => ({ name, kind: "number" }));

describe("the step-by-step builder", () => {
  it("has a step per overlay between the filters and the axes", () => {
    expect(builderSteps(2)).toEqual([
      "Overlays",
      "Your main measure",
      "Filters",
      "Overlay 1 of 2",
      "Overlay 2 of 2",
      "Axes and scale",
      "Appearance",
      "Add-ons",
      "Review",
    ]);
  });

  it("adds overlays of numeric columns not used yet, and lowering from 3 to 1 keeps the first", () => {
    const three = setOverlayCount(layConfig({ chart_type: "line", x: "t", y: "y" }), columns, 3);
    expect(three.opts.overlays.map((o) => [o.column, o.axis])).toEqual([
      ["a", "left"],
      ["b", "left"],
      ["c", "left"],
    ]);
    expect(new Set(three.opts.overlays.map((o) => o.color)).size).toBe(3);
    expect(setOverlayCount(three, columns, 1).opts.overlays.map((o) => o.column)).toEqual(["a"]);
    expect(setOverlayCount(layConfig({ x: "t", y: "y" }), columns.slice(0, 2), 3).opts.overlays).toHaveLength(1);
  });

  it("reviews the chart line by line", () => {
    const c = layConfig({
      chart_type: "bar",
      x: "clinic",
      y: "",
      agg: "count",
      color: "sex",
      conditions: [{ column: "age", op: "gt", value: 3 }],
      opts: { overlays: [{ column: "a", mark: "line", axis: "right" }], y_zero: true, ref_lines: [{ axis: "y", value: 2 }], trend_line: true },
    });
    expect(reviewLines(c, (n) => n.toUpperCase()).map(([t]) => t)).toEqual([
      "Bar chart of (count) by CLINIC",
      "1 filter applied",
      "Overlay 1: A, drawn as line, on the right axis",
      "Coloured by SEX",
      "Y axis starts at zero",
      "1 reference line",
      "Trend line shown",
    ]);
  });
});
