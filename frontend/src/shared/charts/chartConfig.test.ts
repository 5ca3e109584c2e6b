// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import {
  buildRequest,
  clearColumns,
  clearedWarning,
  defaultConfig,
  familyStem,
  figureFileName,
  invalidReason,
  layConfig,
  plotWidthFrom,
  polygonWkt,
  quickStarts,
  readOverlays,
  sameFamily,
  selfCrosses,
  type ChartColumn,
} from "./chartConfig";
import type { ColumnKind } from "../columns/dtypes";

beforeEach(() => localStorage.clear());

describe("loading a configuration", () => {
  it("lays a hand-over over the defaults, its options over the default options with the default scheme", () => {
    localStorage.setItem("orven-default-scheme", "viridis");
    const c = layConfig({ chart_type: "bar", x: "clinic", agg: "count", opts: { bins: 7 } });
    expect(c.chart_type).toBe("bar");
    expect(c.opts.bins).toBe(7);
    expect(c.opts.scheme).toBe("viridis");
    expect(c.opts.height).toBe(360);
    expect(c.y).toBe("");
  });

  it.each([
    ["nothing", undefined, "scatter"],
    ["an unknown chart type", { chart_type: "pie" }, "scatter"],
    ["text", "bar", "scatter"],
  ])("falls back to the defaults for %s", (_what, given, type) => {
    expect(layConfig(given).chart_type).toBe(type);
  });

  it("reads older y_series and y2 as overlays after the overlays there", () => {
    const overlays = readOverlays({
      overlays: [{ column: "a", mark: "bar", agg: "sum", color: "#111", axis: "left" }],
      y_series: ["b", { column: "c", color: "#222" }, "a"],
      y2: "d",
    });
    expect(overlays.map((o) => [o.column, o.axis, o.mark])).toEqual([
      ["a", "left", "bar"],
      ["b", "left", ""],
      ["c", "left", ""],
      ["d", "right", ""],
    ]);
    const c = layConfig({ x: "t", y: "v", opts: { y2: "d" } });
    expect(c.opts.overlays).toHaveLength(1);
    expect(c.opts.y2).toBe("");
  });
});

describe("validity", () => {
  it.each([
    ["scatter", "", "", "", "Choose a column for the X axis to continue."],
    ["histogram", "a", "", "", null],
    ["box", "a", "", "", "Choose a column for the Y axis to continue."],
    ["bar", "a", "", "count", null],
    ["bar", "a", "", "mean", "Choose a column for the Y axis to continue."],
    ["line", "a", "", "", "Choose a column for the Y axis to continue."],
    ["line", "a", "b", "", null],
  ])("%s x=%s y=%s agg=%s", (type, x, y, agg, reason) => {
    expect(invalidReason({ ...defaultConfig(), chart_type: type as never, x, y, agg: agg as never })).toBe(reason);
  });
});

describe("the build request", () => {
  it("adds the plot width and the clicked-bar condition to every field", () => {
    const c = { ...defaultConfig(), x: "a", conditions: [{ column: "b", op: "gt", value: 1 }] as never };
    const body = buildRequest(c, { name: "ds", id: "7" }, 650, { column: "a", op: "eq", value: "x" } as never);
    expect(body.dataset_name).toBe("ds");
    expect(body.dataset_id).toBe("7");
    expect((body.opts as Record<string, unknown>).plot_width_px).toBe(650);
    expect(body.conditions).toHaveLength(2);
    expect(c.conditions).toHaveLength(1);
  });

  it.each([
    [1000, 800],
    [1049, 800],
    [499, null],
    [500, 300],
    [Number.NaN, null],
  ])("plot width from a content width of %s is %s", (w, want) => {
    expect(plotWidthFrom(w)).toBe(want);
  });
});

describe("quick starts", () => {
  const cols = (list: [string, ColumnKind, number?][]): ChartColumn[] => list.map(([name, kind, unique]) => ({ name, kind, unique }));

  it("offers what the columns allow, in order", () => {
    const got = quickStarts(
      cols([
        ["age", "number", 50],
        ["wait", "number", 80],
        ["score", "number", 40],
        ["clinic", "text", 3],
        ["sex", "text", 2],
      ]),
      defaultConfig(),
    ).map((q) => q.label);
    expect(got).toEqual([
      "Relationship",
      "Distribution",
      "Group comparison",
      "Category counts",
      "Group means",
      "Group means (points)",
      "Distribution by group",
      "Small multiples",
      "Colored relationship",
      "Trend (area)",
      "Stacked bars",
    ]);
  });

  it("does not offer a group comparison when the only numeric column is the grouping column", () => {
    const got = quickStarts(cols([["level", "number", 4]]), defaultConfig()).map((q) => q.label);
    expect(got).not.toContain("Group comparison");
    expect(got).toContain("Category counts");
  });

  it("resets the options, keeps the default scheme and gives an automatic title", () => {
    localStorage.setItem("orven-default-scheme", "magma");
    const current = { ...defaultConfig(), opts: { ...defaultConfig().opts, bins: 5, show_mean: true } };
    const counts = quickStarts(cols([["clinic", "text", 3]]), current).find((q) => q.label === "Category counts")!;
    expect(counts.config).toMatchObject({ chart_type: "bar", x: "clinic", agg: "count", title: "Rows by clinic", title_auto: true });
    expect(counts.config.opts).toMatchObject({ bins: 20, show_mean: false, sort: "descending", scheme: "magma" });
  });
});

describe("same family", () => {
  it("ignores an optional separator before the digits", () => {
    expect(familyStem("score_1")).toBe("score");
    expect(sameFamily("score_1", ["score_2", "score_3", "score10", "scorer", "age", "score_1"])).toEqual(["score_2", "score_3", "score10"]);
  });

  it("has no family without trailing digits and stops at 24", () => {
    expect(sameFamily("age", ["age2"])).toEqual([]);
    expect(sameFamily("q1", Array.from({ length: 30 }, (_, i) => `q${i + 2}`))).toHaveLength(24);
  });
});

describe("opening a saved chart", () => {
  it("clears missing and retyped columns and their overlays", () => {
    const c = layConfig({ x: "a", y: "gone", color: "b", opts: { facet: "typed", overlays: [{ column: "gone" }, { column: "c" }] } });
    const { config, cleared } = clearColumns(c, ["gone"], ["typed"]);
    expect(cleared).toBe(true);
    expect([config.x, config.y, config.color, config.opts.facet]).toEqual(["a", "", "b", ""]);
    expect(config.opts.overlays.map((o) => o.column)).toEqual(["c"]);
    expect(clearedWarning(["gone"], ["typed"])).toBe(
      "gone is no longer in this dataset. typed is no longer a number. Pick a column to use instead, or remove this series.",
    );
  });

  it("leaves a chart whose columns are all there as it is", () => {
    const c = layConfig({ x: "a", y: "b" });
    expect(clearColumns(c, [], [])).toEqual({ config: c, cleared: false });
  });
});

describe("figure file names", () => {
  const day = new Date(2026, 0, 5);
  it.each([
    ["Clinic Survey 2024", "Wait (min)", "Age", "clinic_survey_2024_wait_min_by_age_2026-01-05.png"],
    ["", "x", "y", "figure_x_by_y_2026-01-05.png"],
    ["ds", "x", "", "ds_x_2026-01-05.png"],
    ["ds", "", "", "ds_figure_2026-01-05.png"],
    ["__ds__", "--a--", "b", "ds_a_by_b_2026-01-05.png"],
  ])("%s / %s / %s", (ds, x, y, want) => {
    expect(figureFileName(ds, x, y, day, "png")).toBe(want);
  });
});

describe("the boundary's crossing check", () => {
  it.each([
    ["a square drawn corner to corner", [[0, 0], [1, 1], [1, 0], [0, 1]], true],
    ["the same square in order", [[0, 0], [1, 0], [1, 1], [0, 1]], false],
    ["a triangle", [[0, 0], [1, 0], [0, 1]], false],
    ["a shape that touches itself at a vertex", [[0, 0], [2, 0], [2, 2], [1, 0], [0, 2]], true],
    ["a concave shape", [[0, 0], [4, 0], [4, 4], [2, 1], [0, 4]], false],
  ])("%s", (_what, points, crosses) => {
    expect(selfCrosses(points as [number, number][])).toBe(crosses);
  });

  it("writes the boundary as a closed WKT polygon", () => {
    expect(polygonWkt([[1, 2], [3, 4], [5, 6]])).toBe("POLYGON((1 2, 3 4, 5 6, 1 2))");
  });
});
