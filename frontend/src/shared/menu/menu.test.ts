import { describe, expect, it, vi } from "vitest";
import { safeCell, tsvRow } from "../shell/clipboard";
import { ariaSort, copyActions, nextSort, sortActions, sortRows } from "./tableContextActions";

describe("sorting a table", () => {
  it.each([
    [{ key: null, direction: null }, "a", { key: "a", direction: "asc" }],
    [{ key: "a", direction: "asc" }, "a", { key: "a", direction: "desc" }],
    [{ key: "a", direction: "desc" }, "a", { key: null, direction: null }],
    [{ key: "a", direction: "desc" }, "b", { key: "b", direction: "asc" }],
  ] as const)("%j then %s", (state, key, next) => {
    expect(nextSort(state, key)).toEqual(next);
  });

  it("puts missing values last both ways", () => {
    const rows = [{ v: 2 }, { v: null }, { v: 1 }, { v: 3 }];
    expect(sortRows(rows, { key: "v", direction: "asc" }).map((r) => r.v)).toEqual([1, 2, 3, null]);
    expect(sortRows(rows, { key: "v", direction: "desc" }).map((r) => r.v)).toEqual([3, 2, 1, null]);
    expect(ariaSort({ key: "v", direction: "desc" }, "v")).toBe("descending");
  });

  it("offers only the sorts that change something", () => {
    const items = sortActions({ key: "v", direction: "asc" }, "v", () => {});
    expect(items.map((i) => [i.label, Boolean(i.disabled)])).toEqual([
      ["Sort ascending", true],
      ["Sort descending", false],
      ["Clear sort", false],
    ]);
  });

  it("copies a row as safe tab-separated cells", () => {
    const copy = vi.fn();
    const items = copyActions({ copy, row: ["=cmd", "a\tb"], selection: { rows: 2, cols: 3, text: "x" } });
    expect(items.map((i) => i.label)).toEqual(["Copy selection (2×3)", "Copy row"]);
    items[1].onSelect();
    expect(copy).toHaveBeenCalledWith("'=cmd\ta b");
  });
});

describe("safe cells", () => {
  it.each<[unknown, string]>([
    [null, ""],
    ["=1+1", "'=1+1"],
    ["@home", "'@home"],
    ["-5", "-5"],
    ["+1.5e3", "+1.5e3"],
    ["-.5", "-.5"],
    ["-x", "'-x"],
    ["+", "'+"],
    ["line\r\none\t\ttwo", "line one two"],
    [42, "42"],
  ])("safeCell(%j) is %j", (value, cell) => {
    expect(safeCell(value)).toBe(cell);
  });

  it("joins cells with tabs", () => {
    expect(tsvRow(["a", null, "=b"])).toBe("a\t\t'=b");
  });
});
