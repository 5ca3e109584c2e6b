import { describe, expect, it } from "vitest";
import { describeCsvRows } from "./describeCsv";
import type { DescribeReply, DescribeReplyColumn } from "./describeModel";
import { comparisonSummaryText, looksLikeTrialArm, missingCodesNotice } from "./describeTexts";
import { initialChoice } from "./navState";
import { groupedCell } from "./groupedCells";

const col = (name: string, kind?: string | null): DescribeReplyColumn => ({ name, missing_codes_notice: "x", missing_codes_notice_kind: kind });

describe("the missing-value-code notice", () => {
  it.each([
    [[col("a", "left_out")], "1 column here has values that look like missing-value codes (like -99). They are left out of these statistics until you review them.", "Review on the Clean page"],
    [
      [col("a"), col("b", "counted"), col("c", "stale")],
      "2 columns here have values that look like missing-value codes (like -99) and are counting them as real values until you review them. The missing-value-code check is missing or out of date for 1 column here, so codes like -99 may be counted as real values in these statistics.",
      "Re-check on the Clean page",
    ],
  ])("%#", (columns, text, action) => {
    expect(missingCodesNotice(columns)).toEqual({ text, action, column: columns[0].name });
  });
});

describe("the comparison summary", () => {
  it.each([
    [{ tested: 0, significant_after_adjustment: 0 }, "No row in this table could be tested."],
    [{ tested: 3, significant_after_adjustment: 0, unweighted_tested: 3 }, "3 rows were compared on unweighted data because this dataset has a survey weight, so none is counted as a difference. Read the weighted figures."],
    [{ tested: 4, significant_after_adjustment: 2, unweighted_tested: 1 }, "4 rows were tested; 2 of them differed after adjusting for multiple comparisons. 1 unweighted comparison is not counted."],
    [{ tested: 1, significant_after_adjustment: 1 }, "1 row was tested; 1 of them differed after adjusting for multiple comparisons."],
  ])("%j", (s, want) => {
    expect(comparisonSummaryText(s)).toBe(want);
  });
});

describe("page choices", () => {
  it.each([
    [{ tab: "regression", target: "y", features: ["a"] }, "tests", { testType: "regression", prefill: { target: "y", features: ["a"] } }],
    [{ tab: "regression", model: "logistic", target: "y" }, "tests", { testType: "logistic", prefill: { target: "y", features: [] } }],
    [{ tab: "analysis-log" }, "log", null],
    [{ tab: "nonsense" }, "summary", null],
    [null, "summary", null],
  ])("%j", (state, tab, test) => {
    const c = initialChoice(state);
    expect([c.tab, c.test]).toEqual([tab, test]);
  });

  it.each([
    ["TreatmentGroup", true],
    ["rct_arm", true],
    ["tx", true],
    ["texture", false],
    ["armchair", false],
  ])("%s looks like a trial arm: %s", (name, want) => {
    expect(looksLikeTrialArm(name)).toBe(want);
  });
});

describe("grouped cells and the CSV", () => {
  const wait: DescribeReplyColumn = {
    name: "wait",
    summarised_as: "numeric",
    dtype: "DOUBLE",
    count: 10,
    mean: 12.5,
    std: 2,
    by_group: { a: { count: 6, mean: 11, std: 1.5 }, b: { suppressed: true } },
    comparison_test: "Welch t-test",
    p: 0.03,
    p_adjusted: 0.06,
    effect_size: 0.8,
    effect_size_type: "hedges_g",
  };
  it.each([
    [wait, wait.by_group!.a, false, "11 (1.5)"],
    [wait, { count: 6, mean: 11, std: 1.5, weighted_mean: 11.2, weighted_std: 1.4 }, true, "11.2 (SD 1.4) weighted"],
    [wait, { count: 6, mean: 11, std: 1.5, weighted_mean: 11.2, weighted_std: null }, true, "11.2 weighted (SD 1.5, unweighted)"],
    [wait, { count: 6, mean: 11, std: 1.5 }, true, "11 (1.5) unweighted"],
    [wait, { suppressed: true }, false, "Not enough data"],
    [{ ...wait, classification: "identifier" }, { count: 6, mean: 11, median: 10 }, false, "Masked"],
  ])("%#: %s", (c, cell, declared, want) => {
    expect(groupedCell(c, cell, declared).text).toBe(want);
  });

  it("writes one row per group, empty for a withheld group, with the test on open groups", () => {
    const reply: DescribeReply = {
      row_count: 10,
      split_by: "clinic",
      groups: [
        { value: "a", n: 6, suppressed: false },
        { value: "b", n: null, suppressed: true },
      ],
      columns: [wait],
    };
    const [a, b] = describeCsvRows(reply, reply.columns);
    expect(a).toMatchObject({ Variable: "wait", Group: "a", "Group N": 6, Mean: 11, SD: 1.5, Test: "Welch t-test", P: 0.03, "P (adjusted)": 0.06, Suppressed: "No" });
    expect(b).toMatchObject({ Group: "b", "Group N": "", Mean: "", Test: "", Suppressed: "Yes" });
    const keys = Object.keys(a);
    expect(keys.slice(0, 3)).toEqual(["Variable", "Group", "Group N"]);
    expect(keys.indexOf("Test")).toBe(keys.indexOf("Percent CI High") + 1);
    expect(keys.at(-1)).toBe("Most common Basis");
  });
});

describe("value labels", () => {
  it("shows coded values by their labels and keeps the codes", async () => {
    const { withValueLabels, asDescribeColumn } = await import("./describeModel");
    const { cellText, mostCommonHover, statHover } = await import("../../shared/stats/format");
    const labels = { "1": "Never", "2": "Sometimes", "3": "Often" };
    const rating = withValueLabels(
      { name: "rating", summarised_as: "numeric", dtype: "BIGINT", count: 9, min: 1, q1: 1, median: 2, q3: 3, max: 3, mean: 2, std: 0.8, top: 2, top_freq: 4, by_group: { a: { top: 3 } } },
      labels,
    );
    const dc = asDescribeColumn(rating);
    expect([cellText(dc, 3 + 2), cellText(dc, 3 + 4), statHover(dc, "median")]).toEqual(["Never", "Sometimes", "Sometimes (code 2)"]);
    expect(rating.top).toBe("Sometimes");
    expect(mostCommonHover(dc)).toBe("Sometimes (code 2)");
    expect(rating.by_group?.a.top).toBe("Often");
    const smoker = withValueLabels({ name: "smoker", summarised_as: "binary", positive_pct: 30 }, { "0": "No", "1": "Yes" });
    expect(smoker.positive_label).toBe("Yes");
  });
});
