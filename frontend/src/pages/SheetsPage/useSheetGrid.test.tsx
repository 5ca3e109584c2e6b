import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SheetRows } from "./sheetData";
import type { SheetEdits } from "./useSheetEdits";
import type { SheetRefs } from "./sheetRefs";
import type { SheetData } from "./useSheetData";
import { useSheetGrid } from "./useSheetGrid";

const mountGrid = vi.fn((_ctx: unknown) => () => undefined);
vi.mock("./gridMount", () => ({ mountGrid: (ctx: unknown) => mountGrid(ctx) }));

const data: SheetRows = {
  columns: ["id", "city"],
  rows: [[1, "Leeds"]],
  rowKeys: [0],
  dtypes: { id: "BIGINT", city: "VARCHAR" },
  booleanLabels: {},
  totalRows: 1,
  totalColumns: 2,
} as SheetRows;

const labels = ["id", "city"];
const valueLabels = {};

function input(entryValue: SheetData["entry"]) {
  return {
    dataset: "survey",
    data,
    entry: entryValue,
    headersReady: true,
    labels,
    valueLabels,
    linked: false,
    flagsState: { flags: [], flagsAt: () => [] } as unknown as SheetData["flagsState"],
    refs: { apiRef: { current: null }, mirror: { current: new Map() }, restoring: { current: false }, pendingName: { current: null } } as SheetRefs,
    edits: {} as SheetEdits,
    saving: { addNotice: () => undefined, queueOps: () => undefined, saveRef: { current: async () => undefined } },
  };
}

describe("the Sheets grid", () => {
  it("is built once for its rows, not again when the project's datasets are read anew", () => {
    const entry = () => ({ name: "survey", value: { id: "7", kind: "table", linked_from: [] } });
    const { result, rerender } = renderHook((props: ReturnType<typeof input>) => useSheetGrid(props), { initialProps: input(entry()) });
    // The first render had no element to build in; new rows build the grid in it.
    result.current.containerRef.current = document.createElement("div");
    const rows = { ...data };
    rerender({ ...input(entry()), data: rows });
    expect(mountGrid).toHaveBeenCalledTimes(1);
    // The background work finished: the same dataset's entry, read again as a new object.
    rerender({ ...input(entry()), data: rows });
    expect(mountGrid).toHaveBeenCalledTimes(1);
    // Another dataset's entry is not this grid's: no grid until it matches.
    rerender({ ...input({ name: "other", value: { id: "8" } }), data: rows });
    rerender({ ...input(entry()), data: rows });
    expect(mountGrid).toHaveBeenCalledTimes(2);
  });
});
