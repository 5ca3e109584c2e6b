import { describe, expect, it } from "vitest";
import { boardLabel, chooseBoard, fenceVerdict, focusAfterMove, focusAfterRemove, gridSpan, indicatorColumns, keyNumberStats, movePanel, needsCodesCaution, ordinalNote, panelHeight, restorePanel, savedChartConfig, sizeLabel, switcherGroups, valueText, type BoardEntry, type DescribedColumn, type PanelDef } from "./boardRules";
import type { SavedChart } from "../../shared/charts/useSavedCharts";

const entry = (id: string, dataset_id: string | null = null, is_default = false): BoardEntry => ({ id, name: id, dataset_id, is_default, panel_count: 0 });
const boards = [entry("a"), entry("b", null, true), entry("ov1", "d1"), entry("ov2", "d2")];

describe("choosing the board", () => {
  it.each([
    ["the named board wins", { named: "ov2", stored: "a", datasetId: "d1" }, "ov2"],
    ["then the stored one", { named: null, stored: "a", datasetId: "d1" }, "a"],
    ["a stored board that is gone is passed over", { named: null, stored: "gone", datasetId: "d1" }, "ov1"],
    ["the dataset's own board", { datasetId: "d2" }, "ov2"],
    ["an unknown dataset gets the default among boards without a dataset", { datasetId: "d9" }, "b"],
    ["no dataset: the default board", { datasetId: null }, "b"],
  ])("%s", (_label, how, want) => {
    expect(chooseBoard(boards, how)).toBe(want);
  });

  it("falls back to the first board without a default, and to none without boards", () => {
    expect(chooseBoard([entry("x"), entry("y")], { datasetId: null })).toBe("x");
    expect(chooseBoard([entry("ov", "d1")], { datasetId: "d2" })).toBeNull();
    expect(chooseBoard([], { datasetId: null })).toBeNull();
  });
});

describe("grid", () => {
  it.each([
    [3, 3], [4, 4], [6, 6], [8, 8], [12, 12], [5, 6], [0, 6], [undefined, 6], ["12", 6],
  ])("width %s spans %s", (w, span) => {
    expect(gridSpan(w)).toBe(span);
  });

  it("is at least 340 px high and 70 px per height unit", () => {
    expect([panelHeight(2), panelHeight(4), panelHeight(6), panelHeight(undefined)]).toEqual([340, 340, 420, 340]);
  });

  it("names the menu sizes and any other width", () => {
    expect([4, 6, 8, 12, 5].map(sizeLabel)).toEqual(["Small", "Medium", "Large", "Full width", "5 of 12 wide"]);
  });
});

const panel = (id: string, origin?: string): PanelDef => ({ id, kind: "text", origin, layout: { w: 6, h: 4 } });

describe("moving panels", () => {
  const panels = [panel("auto1", "auto"), panel("u1"), panel("auto2", "auto"), panel("u2"), panel("u3")];
  const ids = (ps: PanelDef[] | null) => ps?.map((p) => p.id) ?? null;

  it("swaps with the neighbouring user panel; generated panels keep their places", () => {
    expect(ids(movePanel(panels, "u1", 1))).toEqual(["auto1", "u2", "auto2", "u1", "u3"]);
    expect(ids(movePanel(panels, "u3", -1))).toEqual(["auto1", "u1", "auto2", "u3", "u2"]);
  });

  it("refuses at the ends of the user panels, even with a generated panel before the first", () => {
    expect(movePanel(panels, "u1", -1)).toBeNull();
    expect(movePanel(panels, "u3", 1)).toBeNull();
    expect(movePanel(panels, "auto1", 1)).toBeNull();
  });
});

describe("undo of a removal", () => {
  it("puts the panel back at its old index unless it is there already", () => {
    const left = [panel("a"), panel("c")];
    expect(restorePanel(left, panel("b"), 1).map((p) => p.id)).toEqual(["a", "b", "c"]);
    expect(restorePanel([...left, panel("b")], panel("b"), 1).map((p) => p.id)).toEqual(["a", "c", "b"]);
    // The board shrank meanwhile: the panel goes at the end.
    expect(restorePanel([panel("a")], panel("b"), 5).map((p) => p.id)).toEqual(["a", "b"]);
  });
});

describe("value texts", () => {
  it.each([
    [null, "-"], [undefined, "-"], [NaN, "-"], [Infinity, "-"], ["NaN", "-"], [" nan ", "-"], ["", "-"],
    ["-Infinity", "-"], ["None", "-"], ["null", "-"], [0, "0"], [12, "12"], ["north", "north"],
  ])("%s reads %s", (value, text) => {
    expect(valueText(value)).toBe(text);
  });
});

describe("point against the other groups", () => {
  it("1, 2, 3, 4 and 10: Q1 = 2, Q3 = 4, the upper fence is 7, so 10 is unusually high", () => {
    const groups = [1, 2, 3, 4, 10];
    expect(fenceVerdict(groups, 10)).toBe("high");
    expect(fenceVerdict(groups, 4)).toBeNull();
    expect(fenceVerdict([10, 11, 12, 13, -5], -5)).toBe("low");
  });

  it("says nothing with fewer than 4 groups or no spread", () => {
    expect(fenceVerdict([1, 2, 30], 30)).toBeNull();
    expect(fenceVerdict([5, 5, 5, 5, 9], 9)).toBeNull();
  });
});

describe("the board switcher", () => {
  const named = (id: string, name: string, dataset_id: string | null = null): BoardEntry => ({ id, name, dataset_id, is_default: false, panel_count: 0 });

  it("groups two or more dataset overviews apart, by name", () => {
    const got = switcherGroups([named("z", "Zeta"), named("o2", "Overview: visits", "d2"), named("o1", "Overview: clinic_intake", "d1"), named("m", "Mine")]);
    expect(got.overviews.map((b) => b.id)).toEqual(["o1", "o2"]);
    expect(got.others.map((b) => b.id)).toEqual(["m", "z"]);
  });

  it.each([
    ["one overview stays among the rest", [named("o1", "Overview: a", "d1"), named("m", "Mine")]],
    ["a board named like an overview without a dataset is not one", [named("x", "Overview: a"), named("o1", "Overview: b", "d1")]],
  ])("%s", (_label, list) => {
    const got = switcherGroups(list);
    expect(got.overviews).toEqual([]);
    expect(got.others).toHaveLength(2);
  });

  it.each([
    ["Overview: clinic_intake", "Overview: Clinic Intake"],
    ["Overview: visits", "Overview: visits"],
    ["my_board", "my_board"],
  ])("%s reads %s", (name, label) => {
    expect(boardLabel(name)).toBe(label);
  });
});

describe("key number statistics and indicator columns by type and level", () => {
  const col = (name: string, kind: string, dtype: string, extra: Partial<DescribedColumn> = {}): DescribedColumn => ({ name, summarised_as: kind, dtype, ...extra });
  const age = col("age", "numeric", "BIGINT");
  const flag = col("smoker", "binary", "BOOLEAN");
  const dummy = col("treated", "binary", "BIGINT");
  const ward = col("ward", "categorical", "VARCHAR");
  const region = col("region_code", "numeric", "INTEGER", { likely_nominal_encoded: true });
  const rating = col("rating", "numeric", "INTEGER", { likely_ordinal: true });
  const when = col("seen", "date", "DATE");
  const MEASURES = ["mean", "median", "min", "max"];
  const OTHERS = ["unique", "count", "missing", "top_freq"];

  it.each([
    ["a number", age, [...MEASURES, "count", "missing"]],
    ["a 0/1 number", dummy, [...MEASURES, "count", "missing"]],
    ["a boolean also counts its values", flag, [...MEASURES, "count", "missing", "unique", "top_freq"]],
    ["text categories", ward, OTHERS],
    ["a date", when, OTHERS],
    ["nominal codes get the measures too", region, [...OTHERS, ...MEASURES]],
    ["ordinal codes get the measures too", rating, [...OTHERS, ...MEASURES]],
  ])("%s", (_label, c, want) => {
    expect(keyNumberStats(c).map(([k]) => k)).toEqual(want);
  });

  it("cautions only when a measure is taken of category codes", () => {
    expect(keyNumberStats(region)[0]).toEqual(["unique", "Unique values"]);
    expect(MEASURES.map((s) => needsCodesCaution(region, s))).toEqual([true, true, true, true]);
    expect([needsCodesCaution(region, "unique"), needsCodesCaution(age, "mean"), needsCodesCaution(undefined, "mean")]).toEqual([false, false, false]);
    expect(keyNumberStats(undefined)).toEqual([]);
  });

  it("offers averages of numbers and 0/1 columns but not booleans, and counts of anything", () => {
    const all = [age, flag, dummy, ward, region, rating, when];
    expect(indicatorColumns(all, "mean").map((c) => c.name)).toEqual(["age", "treated", "region_code", "rating"]);
    expect(indicatorColumns(all, "count")).toEqual(all);
    expect(ordinalNote({ ...rating, display_name: "Rating (1-5)" }, "mean")).toBe("Rating (1-5) is recorded as an ordinal scale. This average is the mean of its category codes, not a continuous measurement.");
    expect([ordinalNote(rating, "count"), ordinalNote(age, "mean")]).toEqual([null, null]);
  });
});

describe("focus after a change to the panel list", () => {
  const p = (id: string, origin?: string): PanelDef => ({ id, kind: "text", origin, layout: { w: 6, h: 3 } }) as PanelDef;
  const list = [p("auto1", "auto"), p("a"), p("b"), p("c")];

  it.each([
    ["moved earlier into the middle", list, "b", -1, "earlier"],
    ["moved to the front", list, "a", -1, "later"],
    ["moved later into the middle", list, "b", 1, "later"],
    ["moved to the end", list, "c", 1, "earlier"],
  ] as const)("%s", (_label, panels, id, step, want) => {
    expect(focusAfterMove([...panels], id, step)).toBe(want);
  });

  it("goes to the next shown panel, else nowhere (Add)", () => {
    expect(focusAfterRemove(list, "a", () => true)).toBe("b");
    expect(focusAfterRemove(list, "a", (x) => x.id !== "b")).toBe("c");
    expect(focusAfterRemove(list, "c", () => true)).toBeNull();
    expect(focusAfterRemove(list, "gone", () => true)).toBeNull();
  });
});

describe("a saved chart put on a board", () => {
  const saved = (config: SavedChart["config"], dataset_name: string | null = "sales"): SavedChart => ({
    id: "c1", project_id: "p", name: "Revenue chart", dataset_name, dataset_id: null, config, config_version: 1,
    created_at: "", updated_at: "", status: "ok", missing_columns: [], type_changed_columns: [],
  });
  it.each([
    ["keeps the stored settings", saved({ chart_type: "bar", x: "region", y: "revenue", agg: "sum", title: "By region", opts: { sort: "descending" }, conditions: [{ column: "year", op: "eq", value: 2024 }] }),
      { dataset_name: "sales", chart_type: "bar", x: "region", y: "revenue", agg: "sum", title: "By region", opts: { sort: "descending" }, conditions: [{ column: "year", op: "eq", value: 2024 }] }],
    ["is headed by its name without a title of its own", saved({ chart_type: "histogram", x: "age", title: "  " }), { chart_type: "histogram", x: "age", title: "Revenue chart" }],
    ["names the board's dataset when it names none", saved({ chart_type: "bar", x: "region" }, null), { dataset_name: "board data" }],
    // Stored settings of the wrong type would make a request the chart builder refuses, or no heading at all.
    ["leaves out settings of the wrong type", saved({ chart_type: 3, x: ["a"], opts: [1], conditions: "year = 2024" }), { chart_type: "scatter", x: null, opts: null, conditions: null, title: "Revenue chart" }],
  ])("%s", (_, chart, expected) => {
    expect(savedChartConfig(chart, "board data")).toMatchObject(expected);
  });
});
