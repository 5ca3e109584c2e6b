import { describe, expect, it } from "vitest";
import {
  conditionSentence,
  defaultCondition,
  distinctCount,
  isCategoricalLike,
  isComplete,
  isNumericLike,
  matchCountText,
  numberText,
  type FilterCondition,
} from "./conditions";

describe("the default condition of a newly added column", () => {
  it.each([
    ["numeric", { filtered_as: "numeric", min: 1, max: 9 }, { op: "between", value: [1, 9] }],
    ["date held as text", { filtered_as: "date", min_date: "2020-01-01", max_date: "2021-01-01", text_date: true }, { op: "date_between", value: ["2020-01-01", "2021-01-01"], text_date: true }],
    ["boolean", { filtered_as: "boolean", values: [{ value: true, count: 3 }] }, { op: "not_in", value: [] }],
    ["categorical", { filtered_as: "categorical", values: [{ value: "a", count: 2 }, { value: "b", count: 1 }] }, { op: "in", value: ["a", "b"] }],
    ["text", { filtered_as: "text" }, { op: "contains", value: "" }],
  ] as const)("%s", (_, domain, expected) => {
    expect(defaultCondition("x", domain as never)).toEqual({ column: "x", ...expected });
  });
});

describe("a condition is sent only when complete", () => {
  const c = (op: FilterCondition["op"], value?: unknown): FilterCondition => ({ column: "x", op, value });
  it.each([
    [c("is_null"), true],
    [c("between", [1, 2]), true],
    [c("between", [1, null]), false],
    [c("between", [1, Infinity]), false],
    [c("date_between", ["2020-01-01", "2020-01-01"]), true],
    [c("date_between", ["2020-02-01", "2020-01-01"]), false],
    [c("date_between", ["2020-01-01", "01/02/2020"]), false],
    [c("in", []), false],
    [c("not_in", ["a"]), true],
    [c("contains", "  "), false],
    [c("contains", "ab"), true],
    [c("eq", ""), false],
    [c("eq", 0), true],
  ])("%j is complete: %s", (cond, expected) => {
    expect(isComplete(cond)).toBe(expected);
  });
});

describe("condition sentences", () => {
  it.each<[FilterCondition, string, Record<string, string>?]>([
    [{ column: "age", op: "between", value: [30, 30] }, "age is 30"],
    [{ column: "age", op: "between", value: [0.5, 1.123456] }, "age between 0.5 and 1.1235"],
    [{ column: "p", op: "between", value: [0.00003, 1] }, "p between 0.00003 and 1"],
    [{ column: "d", op: "date_between", value: ["2024-03-05", "2024-03-05"] }, "d on 5 Mar 2024"],
    [{ column: "d", op: "date_between", value: ["2023-12-31", "2024-01-02"] }, "d from 31 Dec 2023 to 2 Jan 2024"],
    [{ column: "g", op: "in", value: [1] }, "g is Yes", { "1": "Yes", "2": "No" }],
    [{ column: "g", op: "in", value: [1, 2] }, "g is one of Yes, No", { "1": "Yes", "2": "No" }],
    [{ column: "g", op: "not_in", value: ["a"] }, "g is not a"],
    [{ column: "g", op: "not_in", value: ["a", "b"] }, "g excludes a, b"],
    [{ column: "g", op: "not_in", value: ["a", "b"], vocab: "keep_drop", blanks: 0 }, "g is none of a, b"],
    [{ column: "g", op: "in", value: ["a"], vocab: "keep_drop", blanks: 4 }, "g is a, blanks excluded"],
    [{ column: "t", op: "contains", value: "ab" }, 't contains "ab"'],
    [{ column: "t", op: "is_null" }, "t is missing"],
    [{ column: "t", op: "not_null" }, "t is present"],
    [{ column: "t", op: "neq", value: 2.5 }, "t is not 2.5"],
  ])("%j reads %j", (cond, expected, labels) => {
    expect(conditionSentence(cond, labels)).toBe(expected);
  });

  it.each([
    [3, "3"],
    [2.50000, "2.5"],
    [1 / 3, "0.3333"],
    [0.00004, "0.00004"],
    [-0.00003, "-0.00003"],
    [0.00007, "0.0001"],
  ])("number %d is written %s", (n, text) => {
    expect(numberText(n)).toBe(text);
  });

  it("the match count says when rows without a date are left out", () => {
    expect(matchCountText(5, 10, false)).toBe("5 of 10 rows match");
    expect(matchCountText(5, 10, true)).toBe("5 of 10 rows match (rows with no date are left out)");
  });
});

describe("column kinds of a caller's list", () => {
  it.each([
    ["numeric", "DOUBLE", true, false],
    ["binary", "BOOLEAN", true, true],
    ["binary", "INTEGER", true, false],
    ["categorical", "VARCHAR", false, true],
    ["text", "VARCHAR", false, false],
  ])("%s of type %s: numeric-like %s, categorical-like %s", (kind, dtype, numeric, categorical) => {
    expect([isNumericLike(kind), isCategoricalLike(kind, dtype)]).toEqual([numeric, categorical]);
  });

  it.each([
    [{ filtered_as: "numeric", unique: 4, whole_numbers: true, min: 1, max: 9 }, 4],
    [{ filtered_as: "numeric", unique: null, whole_numbers: true, min: 1, max: 9 }, 9],
    [{ filtered_as: "numeric", unique: null, whole_numbers: false, min: 1, max: 9 }, null],
    [{ filtered_as: "text" }, null],
  ] as const)("%j has %s distinct values", (domain, n) => {
    expect(distinctCount(domain)).toBe(n);
  });
});
