import { describe, expect, it } from "vitest";
import {
  cleanCopyName,
  dispositionName,
  historyLines,
  parseRowNumbers,
  pruneForms,
  startForms,
  stepOutcome,
  type HistoryEntry,
} from "./janitorRules";

describe("a step's reply as a toast", () => {
  it.each([
    ["plain", "/janitor/fill-empty", {}, {}, true, "success", "Applied: Fill Empty Cells"],
    ["no change", "/janitor/remove-duplicates", {}, { no_change: true }, false, "info", "Nothing to change: Remove Duplicates found nothing to do"],
    ["placeholders none in one column", "/janitor/standardize-nulls", { column_names: ["city"] }, { affected_cells: 0 }, false, "info", "No matching values found in city"],
    ["find & replace with nothing to do", "/sheets/3/ops", { ops: [{ op: "find_replace", col: "c" }] }, { nothing_to_do: true }, false, "info", "No matching values found in c"],
    ["converted list", "/janitor/cast-decimal-comma", {}, { converted: ["a", "b"] }, true, "success", "Converted 2 columns to numbers"],
    [
      "notes in order",
      "/janitor/cast-column",
      { column_name: "x" },
      { nulls_introduced: 1, skipped_columns: ["q"], encoding_notice: "Codes kept." },
      true,
      "info",
      "Applied: Convert a Column. 1 value could not be converted and is now empty. Left unchanged because the fill value does not fit their type: q. Codes kept.",
    ],
    [
      "one column widened to text",
      "/janitor/fill-empty",
      {},
      { dtype_changed: { age: "VARCHAR" } },
      true,
      "info",
      "Applied: Fill Empty Cells. The whole age column is now text, because the fill value is not a number. Undo restores its original type.",
    ],
    ["a whole-number column widened to decimals is not called text", "/janitor/fill-empty", {}, { dtype_changed: { age: "DOUBLE" } }, true, "success", "Applied: Fill Empty Cells"],
    [
      "ignored columns",
      "/janitor/remove-duplicates",
      {},
      { ignored_columns: ["id", "email"] },
      true,
      "info",
      "Applied: Remove Duplicates. These selected columns no longer exist in this dataset (renamed or removed), so duplicates were found without them: id, email.",
    ],
  ])("%s", (_n, path, body, reply, applied, variant, message) => {
    expect(stepOutcome(path, body as Record<string, unknown>, reply)).toEqual({ applied, variant, message });
  });
});

const entry = (id: number, operation: string, params: HistoryEntry["params"], batch_id: string | null = null): HistoryEntry => ({
  id: String(id),
  operation,
  params,
  applied_at: "2026-01-02T09:05:00",
  batch_id,
});

describe("history lines", () => {
  it("groups a batch, keeps different batches and single-entry batches apart", () => {
    const lines = historyLines([
      entry(1, "recode_missing_code", { value: "99", column_name: "a" }, "b1"),
      entry(2, "recode_missing_code", { value: "-9.0", column_name: "b" }, "b1"),
      entry(3, "recode_missing_code", { value: "99", column_name: "c" }, "b1"),
      entry(4, "cast_column", { column_name: "x" }, "b2"),
      entry(5, "cast_column", { column_name: "y" }, "b3"),
      entry(6, "cast_column", { column_name: "y" }, "b4"),
      entry(7, "cast_column", { column_name: "z" }, "b4"),
    ]);
    expect(lines.map((l) => l.label)).toEqual([
      "Declared 99 and -9 as missing in 3 columns",
      "Convert a Column",
      "Convert a Column",
      "Converted 2 columns to numbers",
    ]);
    expect(lines[1].column).toBe("x");
    expect(lines[0].at).toBe("09:05");
  });
});

describe("row numbers", () => {
  it.each([
    ["5-10", [4, 5, 6, 7, 8, 9]],
    ["0, 2, x, 3", [1, 2]],
    ["1,1, 2-1", [0, 1]],
    ["", []],
  ])("%s", (text, want) => {
    expect(parseRowNumbers(text)).toEqual(want);
  });
});

describe("forms", () => {
  it("a removed column leaves every selection that named it", () => {
    const f = startForms();
    f.fill.cols = ["a", "gone"];
    f.dup.keepCol = "gone";
    f.cast.col = "gone";
    f.ren.col = "a";
    const p = pruneForms(f, ["a", "b"]);
    expect(p.fill.cols).toEqual(["a"]);
    expect(p.dup.keepCol).toBe("");
    expect(p.cast.col).toBe("");
    expect(p.ren.col).toBe("a");
  });
});

describe("names", () => {
  it.each([
    ["Survey", "Survey (clean)"],
    ["Survey (clean)", "Survey (clean 2)"],
    ["Survey (clean 4)", "Survey (clean 5)"],
  ])("copy of %s", (name, want) => expect(cleanCopyName(name)).toBe(want));

  it.each([
    ["attachment; filename=\"a.zip\"; filename*=UTF-8''caf%C3%A9.zip", "café.zip"],
    ['attachment; filename="plain.zip"', "plain.zip"],
    [null, null],
  ])("disposition %s", (h, want) => expect(dispositionName(h)).toBe(want));
});
