import { describe, expect, it } from "vitest";
import { groupText, labelledGroups, labelledNotice } from "./labelledItems";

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
