import { describe, expect, it } from "vitest";
import { groupText, labelledGroups, labelledNotice } from "./labelledItems";
import { storedAsTextSentences } from "./storedAsText";

const cols = ["q1", "q2", "q3", "q4", "age"].map((n) => ({ name: n, display: n.toUpperCase(), kind: n === "age" ? "numeric" : "categorical" }));
const order = (codes: number[]) => codes.map((c) => ({ label: `l${c}`, numeric_code: c }));

describe("the labelled-items notice", () => {
  it.each([
    ["a 5-point scale", order([1, 2, 3, 4, 5]), 3],
    ["two labelled ends of a 0-10 scale", order([0, 10]), 3],
    ["a yes/no pair", order([0, 1]), 0],
    ["two ends too far apart", order([0, 11]), 0],
  ])("%s", (_name, valueOrder, count) => {
    const groups = labelledGroups(
      [{ columns: ["q1", "q2", "q3"], evidence: "declared_value_labels", value_order: valueOrder }],
      cols, {}, new Set(["q1", "q2", "q3"]),
    );
    expect(groups.reduce((s, g) => s + g.columns.length, 0)).toBe(count);
  });

  it("leaves out items the user set, unlabelled ones and other evidence", () => {
    const groups = labelledGroups(
      [
        { columns: ["q1", "q2", "q3"], evidence: "declared_value_labels", value_order: order([1, 2, 3]) },
        { columns: ["q1", "q2", "q4"], evidence: "shared_prefix", value_order: order([1, 2, 3]) },
      ],
      cols, { q1: { level: "nominal", source: "user" }, q2: { level: "nominal", source: "inferred" } }, new Set(["q1", "q2"]),
    );
    expect(groups.map((g) => g.columns.map((c) => c.name))).toEqual([["q2"]]);
    expect(labelledNotice(groups)).toMatch(/^1 labelled item is hidden because it is treated as categories\./);
    expect(groupText(groups[0])).toBe("Q2");
  });
});


describe("the stored-as-text notice", () => {
  const columns = [
    { name: "dose", display: "Dose", kind: "categorical" },
    { name: "weight", display: "Weight", kind: "categorical" },
    { name: "flag", display: "Flag", kind: "categorical" },
    { name: "fixed", display: "Fixed", kind: "numeric" },
  ];
  const alert = (column: string, extra: Record<string, string> = {}) => ({ check: "VALUE_NOT_READ_AS_NUMBER", severity: "info", column, ...extra });

  it("names the columns still kept as text, by kind, and drops those since converted or removed", () => {
    const got = storedAsTextSentences(
      [alert("dose"), alert("weight", { kept_kind: "numbers" }), alert("fixed"), alert("gone"), alert("flag", { message: "Flag: 3 entries are yes/no values" }), { ...alert("dose"), severity: "warning" }],
      columns,
    );
    expect(got).toEqual([
      "Dose and Weight are stored as text, because some entries are not numbers, so they are not offered where a test needs numbers. To use them, open Clean and convert them to numbers there.",
      "Flag is stored as text, because some entries are not yes or no, so it is not treated as a yes/no variable. To use it that way, open Clean and convert it to True/False there.",
    ]);
  });
});
