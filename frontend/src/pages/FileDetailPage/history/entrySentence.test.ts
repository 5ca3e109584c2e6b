import { describe, expect, it } from "vitest";
import { actorText, entrySentence, type HistoryEntry } from "./entrySentence";

const names = (c: string) => ({ bmi: "Body mass index", age: "Age" })[c] ?? c;

function e(op: string, params: Record<string, unknown> = {}, counts: Partial<HistoryEntry> = {}): HistoryEntry {
  return { op_id: "x", op, params, rows_before: 10, rows_after: 10, cols_before: 5, cols_after: 5, ...counts };
}

const CASES: [string, unknown, string][] = [
  ["own sentence wins over the op", { ...e("drop_rows"), sentence: "Dropped the pilot rows." }, "Dropped the pilot rows."],
  ["base import", { ...e("import"), is_base: true }, "Imported: the starting point for this dataset. This copy is kept permanently."],
  ["later import", e("import"), "Imported from a file."],
  ["restore of a version", e("restore", { version_id: "v" }), "Restored a named version."],
  ["restore of a point", e("restore", { op_id: "o" }), "Went back to an earlier point in this dataset's history."],
  ["refresh with changes", e("refresh_from_file", { sheet: "Wave 2" }, { rows_after: 12, cols_after: 4 }), "Re-read 'Wave 2' from the file on disk (2 rows added, 1 column removed)."],
  ["reimport without sheet or changes", e("sheet_reimport"), "Re-read from the file with new import settings."],
  ["one row by hand", e("add_entry", {}, { rows_after: 11 }), "Added 1 new row by hand."],
  ["correction without columns", e("edit_row", { count: 1 }), "Corrected 1 value in a row."],
  ["correction with display names", e("edit_row", { columns: ["bmi", "age"] }), "Corrected 2 values in 'Body mass index', 'Age'."],
  ["one mostly empty column", e("drop_high_missing", { threshold_pct: 80 }, { cols_after: 4 }), "Removed 1 column that was mostly empty (over 80% missing)."],
  ["two mostly empty columns", e("drop_high_missing", { threshold_pct: 60 }, { cols_after: 3 }), "Removed 2 columns that were mostly empty (over 60% missing)."],
  ["fill strategy", e("fill_missing", { column: "bmi", strategy: "forward_fill" }), "Filled missing values in 'Body mass index' using the previous row's value."],
  ["unknown fill strategy", e("fill_missing", { column: "age", strategy: "magic" }), "Filled missing values in 'Age' using a default value."],
  ["trim all text", e("trim_whitespace"), "Trimmed extra whitespace in all text columns."],
  ["z-score capping", e("cap_outliers", { column: "age", method: "zscore" }), "Capped outliers in 'Age' using z-scores."],
  [
    "bin with an else label",
    e("bin_column", { column: "age", new_column: "age_band", rules: [{ op: "lt", value: 18, label: "child" }, { op: "ge", value: 65, label: "senior" }], else_label: "adult" }),
    "Recoded 'Age' into groups in a new column 'age_band' using these rules, checked in order: if 'Age' is less than 18 then 'child'; if 'Age' is at least 65 then 'senior'; otherwise 'adult' (this includes missing values).",
  ],
  [
    "bin without an else label",
    e("bin_column", { column: "age", new_column: "old", rules: [{ op: "gt", value: 80, label: "old" }] }),
    "Recoded 'Age' into groups in a new column 'old' using these rules, checked in order: if 'Age' is greater than 80 then 'old'; otherwise left empty.",
  ],
  ["duplicates on every column", e("remove_duplicates", {}, { rows_after: 7 }), "Removed 3 duplicate rows (comparing every column), keeping the first copy in file order."],
  [
    "duplicates kept by highest",
    e("remove_duplicates", { subset: ["age"], order_by: "bmi", keep: "highest" }, { rows_after: 9 }),
    "Removed 1 duplicate row (matching on 'Age'), keeping the row with the highest 'Body mass index' in each group (ties: the earlier row in the file).",
  ],
  ["cast with both readings", e("cast_column", { column: "bmi", target_type: "numeric", decimal_comma: true, expand_suffixes: true }), "Changed 'Body mass index' to numbers, reading a comma as the decimal point, reading 2.4k as 2400."],
  ["fill empty cells in many columns", e("fill_empty_cells", { columns: ["a", "b", "c", "d", "e", "f", "g"], value: "0" }), "Filled empty cells in 'a', 'b', 'c', 'd', 'e' and 2 more using '0'."],
  ["nulls with a blank", e("standardize_nulls", { values: ["NA", "-"], columns: ["age"] }), "Replaced 'NA', '-' with a blank in 'Age'."],
  ["nulls without markers", e("standardize_nulls", { columns: ["age"] }), "Standardized placeholder values in 'Age'."],
  ["undo of a known kind", e("undo_cleaning", { undone_op: "split_column" }), "Undid a change: splitting a column."],
  ["undo of an unknown kind", e("undo_cleaning", { undone_op: "tidy_labels" }), "Undid a change: tidy labels."],
  ["wave link", e("link_confirmed", { kind: "waves", other: "Wave 2", matched: 40, total: 50 }), "Linked 'Wave 2' as another wave of the same participants (40 of 50 matched)."],
  ["stack without names", e("link_confirmed", { kind: "stack" }), "Stacked with other files into one table."],
  ["hidden duplicate", e("link_hidden", { relation: "duplicate", base: "survey" }), "Hidden from analysis: this file is a duplicate of 'survey'."],
  ["unknown op with counts", e("pivot_table", {}, { rows_after: 8, cols_after: 7 }), "Pivot table (2 rows removed, 2 columns added)."],
  ["unknown op without counts", e("relabel"), "Relabel."],
  ["an op with no name", e(""), "Change."],
  ["not an object", "drop_rows", "Unknown change."],
  ["null", null, "Unknown change."],
];

describe("entrySentence", () => {
  it.each(CASES)("%s", (_name, entry, expected) => {
    expect(entrySentence(entry, names)).toBe(expected);
  });
});

describe("actorText", () => {
  it.each([
    [{ actor_label: "Merge assistant", actor: "chat", op: "x" }, "Merge assistant"],
    [{ actor: "user", op: "refresh_from_file" }, "File refresh"],
    [{ actor: "user", op: "sheet_reimport" }, "Import settings"],
    [{ actor: "chat", op: "x" }, "AI Chat"],
    [{ actor: "quick_clean", op: "x" }, "Quick Clean"],
    [{ actor: "ingest", op: "x" }, "File import"],
    [{ actor: "robot", op: "x" }, "Unknown"],
  ])("%j", (entry, expected) => {
    expect(actorText({ op_id: "o", ...entry } as HistoryEntry)).toBe(expected);
  });
});
