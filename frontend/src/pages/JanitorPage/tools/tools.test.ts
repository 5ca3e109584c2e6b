import { describe, expect, it } from "vitest";
import { startForms } from "../janitorRules";
import { coveragePercent, needsLossDialog } from "./ConvertTool";
import { affectedIndices } from "./OutlierTool";
import { oneOfValues, removeWhereReason } from "./RowTools";
import { summaryText } from "../QuickCleanDialog";
import { scriptToast } from "../Downloads";
import { replaySentence } from "../ReplayDialog";

describe("convert a column", () => {
  it.each([
    ["one currency and nothing else converts at once", { currencies: ["$"] }, false],
    ["two currencies ask", { currencies: ["$", "€"] }, true],
    ["values that would be lost ask", { nulls_introduced: 2 }, true],
    ["a yes/no mapping asks", { boolean_mapping: { true_count: 1, false_count: 1, null_count: 0 } }, true],
    ["spaces inside numbers ask", { odd_spacing_count: 1 }, true],
    ["a clean preview converts at once", {}, false],
  ])("%s", (_n, preview, want) => expect(needsLossDialog(preview)).toBe(want));

  it.each([
    [1, 0, 100],
    [0.996, 1, 99],
    [0.999, 3, 99],
    [0.5, 0, 50],
    [0.876, 2, 87],
  ])("coverage %f with %i unread reads %i%%", (c, u, want) => expect(coveragePercent(c, u)).toBe(want));
});

describe("remove rows by condition", () => {
  it("is one of sends the trimmed, non-empty parts", () => {
    expect(oneOfValues("Total, , Subtotal")).toEqual(["Total", "Subtotal"]);
  });

  it.each([
    [{ col: "" }, "Select a column."],
    [{ col: "a", value: " " }, "Enter a value to compare against."],
    [{ col: "a", op: "is_one_of", value: " , " }, "Enter a value to compare against."],
    [{ op: "long_string", items: ["a"] }, "Tick at least 2 item columns."],
    [{ op: "long_string", items: ["a", "b"], threshold: "1" }, "Enter the run length N (a whole number, 2 or more)."],
    [{ op: "long_string", items: ["a", "b"], threshold: "2.5" }, "Enter the run length N (a whole number, 2 or more)."],
    [{ op: "mahalanobis", items: ["a", "b"], alpha: "1" }, "Enter a significance level between 0 and 1."],
    [{ op: "mahalanobis", items: ["a", "b"], alpha: "0" }, "Enter a significance level between 0 and 1."],
    [{ op: "mahalanobis", items: ["a", "b"] }, null],
    [{ col: "a", value: "Total" }, null],
  ])("%j", (patch, want) => expect(removeWhereReason({ ...startForms().dropWhere, ...patch })).toBe(want));
});

describe("fix outliers", () => {
  const det = {
    indices: [2, 5, 9],
    values: [120, -4, 300],
    bounds: { lower: 0, upper: 100 },
    outlier_count: 3,
    pct_outliers: 1,
    total_count: 300,
    summary: { max: 300, max_index: 9, min: -4, min_index: 5, above_count: 2, below_count: 1 },
  };
  it.each([
    ["all", 0, [2, 5, 9]],
    ["above", 150, [9]],
    ["above", 120, [9]],
    ["below", 0, [5]],
  ] as const)("%s %i", (treat, limit, want) => expect(affectedIndices(det, treat, limit)).toEqual(want));
});

describe("texts", () => {
  it("Quick Clean's preview lists what changes, or says nothing would", () => {
    expect(summaryText({ changed: true, removed_rows: 3, trimmed_cells: 0, capped_cells: 2 })).toBe("Preview: 3 duplicate row(s) removed · 2 outlier(s) capped");
    expect(summaryText({ changed: false })).toBe("No changes because these options won’t modify this dataset.");
  });

  it("the script's count toast, and none for zero steps", () => {
    expect(scriptToast(0, 0)).toBeNull();
    expect(scriptToast(3, 0)).toEqual({ variant: "success", message: "All 3 recorded steps included in the reproduction script." });
    expect(scriptToast(2, 1)).toEqual({ variant: "warning", message: "2 of 3 recorded steps included in the reproduction script." });
  });

  it("the replay result", () => {
    expect(replaySentence({ applied: 2, failed: 1, skipped: 0 }, "B")).toBe("Applied 2 step(s) to B, 1 couldn’t apply (column mismatch). These steps are undoable from the history.");
  });
});
