import { describe, expect, it } from "vitest";
import { sheetFlagToast } from "./flagWords";
import { changesToOperations, convertValue, labelToCode, refusalBanner, TEXT, type Change, type SheetContext } from "./changes";
import { isPlainPaste, splitPaste } from "./pasteText";
import { batchIdFor, enqueue, isStaleMessage, putBack, savedWhen, staleNoticeText, takeBatch, withoutStale, type Queued } from "./saveQueue";
import { buildWorkbook, headerLabels, prepareRows, truncationNote } from "./sheetData";

const AGREE = { "1": "Strongly disagree", "2": "Disagree", "3": "Neutral", "4": "Agree", "5": "Strongly agree" };

function ctx(over: Partial<SheetContext> = {}): SheetContext {
  return {
    columns: ["age", "agree", "city", "ok"],
    dtypes: { age: "INTEGER", agree: "BIGINT", city: "VARCHAR", ok: "BOOLEAN" },
    rowKeys: [0, 1, 2],
    quotedLabel: (c) => `"${c[0].toUpperCase()}${c.slice(1)}"`,
    valueLabels: { agree: AGREE },
    pendingName: null,
    ...over,
  };
}

const change = (row: number, col: number, value: unknown, formula: string | null = null, old: unknown = 1): Change => ({ row, col, old, new: value, formula });

describe("turning grid changes into operations", () => {
  it.each([
    ["a number into a numeric column", change(1, 0, "42"), { row_key: 0, col: "age", new: 42 }, null],
    ["a label into a labelled column", change(2, 1, "agree"), { row_key: 1, col: "agree", new: 4 }, null],
    ["a labelled code typed as itself", change(2, 1, "3"), { row_key: 1, col: "agree", new: 3 }, null],
    ["yes into a boolean column", change(1, 3, "Yes"), { row_key: 0, col: "ok", new: true }, null],
    ["an emptied cell", change(3, 2, ""), { row_key: 2, col: "city", new: null }, null],
    ["text into a numeric column", change(1, 0, "abc"), null, TEXT.notANumber('"Age"', "abc")],
    ["maybe into a boolean column", change(1, 3, "maybe"), null, TEXT.notABoolean('"Ok"', "maybe")],
    ["a header of a data column", change(0, 2, "Town"), null, TEXT.rename('"City"')],
    ["a formula in a data column", change(1, 2, 5, "=A2"), null, TEXT.formulaInData('"City"')],
    ["a value in the slot", change(1, 4, 5), null, TEXT.slotNeedsFormula],
    ["a cell past the slot", change(1, 5, 5), null, TEXT.outside],
    ["a formula in the slot without a name", change(1, 4, 5, "=A2*2"), null, TEXT.nameFirst],
  ])("%s", (_what, ch, cell, refusal) => {
    const out = changesToOperations([ch], ctx());
    if (cell) {
      expect(out.ops).toEqual([{ op: "edit_cells", cells: [expect.objectContaining(cell)] }]);
      expect(out.refusals).toEqual([]);
    } else {
      expect(out.ops).toEqual([]);
      expect(out.refusals.map((r) => r.reason)).toEqual([refusal]);
    }
  });

  it("names the new column in the slot header, then adds it with the topmost formula", () => {
    const named = changesToOperations([change(0, 4, " ratio ")], ctx());
    expect(named.ops).toEqual([]);
    expect(named.pendingName).toBe("ratio");
    const out = changesToOperations([change(3, 4, 1, "=A4*2"), change(1, 4, 1, "=A2*2")], ctx({ pendingName: "ratio" }));
    expect(out.ops).toEqual([{ op: "add_computed_column", name: "ratio", formula: "=A2*2", columns: ["age", "agree", "city", "ok"] }]);
    expect(changesToOperations([change(1, 4, 1, "=A2")], ctx({ pendingName: "city" })).refusals[0].reason).toBe(TEXT.nameTaken("city"));
  });

  it("uses the loaded rows' keys, which need not start at 0", () => {
    const out = changesToOperations([change(2, 0, "7")], ctx({ rowKeys: [100, 105] }));
    expect(out.ops[0]).toEqual({ op: "edit_cells", cells: [{ row_key: 105, col: "age", old: 1, new: 7 }] });
  });

  it("words several refusals with a count and the first reason", () => {
    expect(refusalBanner([{ row: 1, col: 0, reason: "A.", old: 1 }, { row: 2, col: 0, reason: "B.", old: 1 }])).toBe("2 cells were not saved. A.");
  });
});

describe("reading typed values", () => {
  it.each([
    ["1e3", "DOUBLE", { ok: true, value: 1000 }],
    [" 12 ", "BIGINT", { ok: true, value: 12 }],
    ["1,5", "DOUBLE", { ok: false, kind: "number" }],
    ["Infinity", "DOUBLE", { ok: false, kind: "number" }],
    ["NO", "BOOLEAN", { ok: true, value: false }],
    ["x", "VARCHAR", { ok: true, value: "x" }],
    ["   ", "VARCHAR", { ok: true, value: null }],
  ])("%j as %s", (value, dtype, want) => {
    expect(convertValue(value, dtype)).toEqual(want);
  });

  it("turns a label into its code only when exactly one code shows that label", () => {
    expect(labelToCode("NEUTRAL", "BIGINT", AGREE)).toBe(3);
    expect(labelToCode("Yes", "VARCHAR", { a: "Yes", b: "Yes" })).toBe("Yes");
    expect(labelToCode("Yes (b)", "VARCHAR", { a: "Yes", b: "Yes" })).toBe("b");
    expect(labelToCode("Low", undefined, { "01": "Low" })).toBe("01");
    expect(labelToCode("Low", undefined, { "7": "Low" })).toBe(7);
    expect(labelToCode("true", "BOOLEAN", { true: "true" })).toBe("true");
  });
});

describe("the save queue", () => {
  const edit = (row_key: number, old: unknown, value: unknown, datasetId = "d1"): Queued => ({
    datasetId,
    op: { op: "edit_cells", cells: [{ row_key, col: "age", old, new: value }] },
  });

  it("sends a cell typed over twice once, with its first old value and its last new value", () => {
    let q: Queued[] = [];
    q = enqueue(q, edit(0, 10, 11));
    q = enqueue(q, edit(0, 11, 12));
    q = enqueue(q, edit(1, 5, 6));
    expect(q).toEqual([{ datasetId: "d1", op: { op: "edit_cells", cells: [{ row_key: 0, col: "age", old: 10, new: 12 }, { row_key: 1, col: "age", old: 5, new: 6 }] } }]);
  });

  it("replaces a queued computed column of the same name, and appends tool operations", () => {
    const col = (formula: string): Queued => ({ datasetId: "d1", op: { op: "add_computed_column", name: "r", formula, columns: [] } });
    let q = enqueue([], col("=A2"));
    q = enqueue(q, col("=A2*2"));
    expect(q).toHaveLength(1);
    const find: Queued = { datasetId: "d1", op: { op: "find_replace", col: null, find: "a", replace: "b", match_case: true, whole_cell: true }, fromTool: true };
    expect(enqueue(enqueue(q, find), find)).toHaveLength(3);
  });

  it("takes the first dataset's operations and keeps the rest", () => {
    const { batch, rest } = takeBatch([edit(0, 1, 2, "a"), edit(0, 1, 2, "b"), { ...edit(1, 1, 2, "a"), fromTool: true }]);
    expect(batch.map((q) => q.datasetId)).toEqual(["a", "a"]);
    expect(rest.map((q) => q.datasetId)).toEqual(["b"]);
  });

  it("reuses the batch id only for the identical retry", () => {
    const ops = [edit(0, 1, 2).op];
    const first = batchIdFor(ops, null, () => "new-1");
    expect(batchIdFor(ops, { text: first.text, id: "new-1" }, () => "new-2").id).toBe("new-1");
    expect(batchIdFor([edit(0, 1, 3).op], { text: first.text, id: "new-1" }, () => "new-2").id).toBe("new-2");
  });

  it("puts a batch that did not arrive back in front, the queued values winning", () => {
    const back = putBack([edit(0, 10, 11)], [edit(0, 11, 15), edit(2, 1, 2, "other")]);
    expect(back[0].op).toEqual({ op: "edit_cells", cells: [{ row_key: 0, col: "age", old: 10, new: 15 }] });
    expect(back).toHaveLength(2);
  });

  it("drops only the stale cells of a single cell edit", () => {
    const batch: Queued[] = [{ datasetId: "d1", op: { op: "edit_cells", cells: [{ row_key: 0, col: "age", old: 1, new: 2 }, { row_key: 1, col: "age", old: 1, new: 2 }] } }];
    expect(withoutStale(batch, [{ row_key: 1, col: "age" }])?.op).toEqual({ op: "edit_cells", cells: [{ row_key: 0, col: "age", old: 1, new: 2 }] });
    expect(withoutStale(batch, [{ row_key: 0, col: "age" }, { row_key: 1, col: "age" }])).toBeNull();
  });

  it.each([
    ["This dataset changed since it was loaded, so Sheets is refusing to overwrite it. Reload.", true],
    ["The table changed while you were editing; reload Sheets and try again.", true],
    ["'x' holds numbers", false],
  ])("knows a stale-table message: %s", (text, stale) => expect(isStaleMessage(text)).toBe(stale));

  it.each([
    [500, "just now"],
    [42_000, "42 s ago"],
    [60_000, "1 min ago"],
    [150_000, "3 mins ago"],
  ])("says when it saved: %i ms", (ms, text) => expect(savedWhen(0, ms)).toBe(text));
});

describe("the workbook", () => {
  const payload = {
    columns: ["a", "a_encoded", "b", "flag"],
    rows: [
      [1.23456, 1, "x", true],
      [2, 2, null, false],
    ],
    total_rows: 70_000,
    dtypes: { a: "DOUBLE", b: "VARCHAR", flag: "BOOLEAN" },
    boolean_labels: { flag: { true: "Yes", false: "No" } },
    helper_columns: ["a_encoded"],
  };

  it("leaves helper columns out, reports truncation and fills the cells", () => {
    const data = prepareRows(payload);
    expect(data.columns).toEqual(["a", "b", "flag"]);
    expect(truncationNote(data)).toBe("Showing the first 2 of 70,000 rows.");
    const wb = buildWorkbook("survey", data, headerLabels(data.columns, {}), {});
    const sheet = wb.sheets["orven-sheet-1"] as { rowCount: number; columnCount: number; cellData: Record<number, Record<number, { v: unknown; s?: string }>> };
    expect([sheet.rowCount, sheet.columnCount]).toEqual([3, 4]);
    expect(sheet.cellData[0][3].v).toBe("New column");
    expect(sheet.cellData[1][0]).toEqual({ v: 1.23456, s: "fixed3" });
    expect(sheet.cellData[2][1]).toBeUndefined();
    expect(sheet.cellData[2][2].v).toBe("No");
  });

  it("tells identical labels apart by the stored name", () => {
    expect(headerLabels(["x1", "x2", "y"], { x1: "Score", x2: "Score" })).toEqual(["Score (x1)", "Score (x2)", "Y"]);
  });

  it("gives a dataset without columns 20 rows and 8 columns", () => {
    const wb = buildWorkbook("empty", prepareRows({ columns: [], rows: [], total_rows: 0 }), []);
    const sheet = wb.sheets["orven-sheet-1"] as { rowCount: number; columnCount: number };
    expect([sheet.rowCount, sheet.columnCount]).toEqual([20, 8]);
  });
});

describe("pasted text", () => {
  it.each([
    ["a\tb\n1\t2\n", [["a", "b"], ["1", "2"]]],
    ['x,"y, z"\n1,2', [["x", "y, z"], ["1", "2"]]],
    ["one\n\ntwo", [["one"], ["two"]]],
    ["", []],
  ])("%j", (text, rows) => expect(splitPaste(text)).toEqual(rows));
});

describe("menu pastes that carry data", () => {
  it.each([
    [undefined, true],
    ["default-paste", true],
    ["default-paste-columns", true],
    ["special-paste-value", true],
    ["special-paste-format", false],
    ["special-paste-col-width", false],
    ["special-paste-formula", false],
  ])("%s: %s", (type, plain) => {
    expect(isPlainPaste(type)).toBe(plain);
  });
});

describe("the stale-table notice", () => {
  it.each([
    [1, "1 cell could not be saved. Reload."],
    [3, "3 cells could not be saved. Reload."],
    [null, "Reload."],
  ])("for %s cells", (count, text) => {
    expect(staleNoticeText(count, "Reload.")).toBe(text);
  });
});

describe("flag toasts in the grid", () => {
  it.each([
    ["Error: ORVEN has no fix for this flag.", "error"],
    ["error while saving", "error"],
    ["Value fixed.", "info"],
    ["Flag dismissed.", "info"],
  ])("%s is shown as %s", (message, variant) => {
    expect(sheetFlagToast({ variant: "success", message }, () => {})).toEqual({ variant, message });
  });

  it("points the merges hint to Clean with an action that goes there", () => {
    let opened = 0;
    const t = sheetFlagToast({ variant: "success", message: "Nothing merged. Turn the merges on in Consolidate Values." }, () => (opened += 1));
    expect(t.message).toBe("Nothing merged. Open Clean, then turn the merges on in Consolidate Values.");
    expect(t.variant).toBe("info");
    t.action?.onClick();
    expect([t.action?.label, opened]).toEqual(["Open Clean", 1]);
  });
});
