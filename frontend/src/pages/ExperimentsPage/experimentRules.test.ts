import { describe, expect, it } from "vitest";
import {
  constraintText,
  dataDomain,
  suggestedValueText,
  designLevels,
  designProblem,
  fileBase,
  identifierNote,
  moveItem,
  orderedOutcomeProblem,
  rankingProgress,
  recordParams,
  recordProblem,
  resolutionText,
  splitLevels,
  type Factor,
} from "./experimentRules";

const factors: Factor[] = [
  { column: "temp", kind: "numeric", low: 150, high: 250 },
  { column: "catalyst", kind: "categorical", levels: ["A", "B"] },
];

describe("the record form's checks", () => {
  it.each([
    [{ temp: "", catalyst: "A" }, "5", false, "Enter a number for temp."],
    [{ temp: "abc", catalyst: "A" }, "5", false, "Enter a number for temp."],
    [{ temp: "149.9", catalyst: "A" }, "5", false, "temp is below the range you set (150)."],
    [{ temp: "251", catalyst: "A" }, "5", false, "temp is above the range you set (250)."],
    [{ temp: "200", catalyst: " " }, "5", false, "Enter a value for catalyst."],
    [{ temp: "200", catalyst: "A" }, "", false, "Enter the yield you observed."],
    [{ temp: "200", catalyst: "A" }, "x", false, "Enter the yield you observed."],
    [{ temp: "200", catalyst: "A" }, "", true, "Pick the yield you observed."],
    [{ temp: "250", catalyst: "A" }, "5", false, null],
  ])("%j with outcome %j (ordered %s) → %s", (values, outcome, ordered, expected) => {
    expect(recordProblem(factors, values, outcome, "yield", ordered)).toBe(expected);
  });

  it("sends numbers for numeric factors and a listed level as it is listed", () => {
    const withNumericLevels: Factor[] = [...factors, { column: "dose", kind: "numeric", levels: [1, 2] }];
    expect(recordParams(withNumericLevels, { temp: " 200 ", catalyst: "B", dose: "2" })).toEqual({ temp: 200, catalyst: "B", dose: 2 });
  });
});

describe("texts and small rules", () => {
  it.each([
    ["Yield optimization: batch 3", "Yield_optimization__batch_3"],
    ["", "experiment"],
    ["ok-name_1", "ok-name_1"],
    ["über", "_ber"],
  ])("file base of %j is %j", (name, base) => {
    expect(fileBase(name, "experiment")).toBe(base);
  });

  it("writes constraints with the operator words of each kind", () => {
    expect(
      constraintText(
        [
          { column: "temp", op: "gte", value: 200 },
          { column: "catalyst", op: "neq", value: "C" },
        ],
        { temp: "numeric", catalyst: "categorical" },
      ),
    ).toBe("Don't try: temp at or above 200 and catalyst is not C");
  });

  it("refuses ordered outcomes with too many or too few levels", () => {
    expect(orderedOutcomeProblem("grade", Array.from({ length: 201 }, (_, i) => `l${i}`))).toMatch(/has 201 different values/);
    expect(orderedOutcomeProblem("grade", Array.from({ length: 200 }, (_, i) => `l${i}`))).toBeNull();
    expect(orderedOutcomeProblem("grade", ["only"])).toBe("grade needs at least two different values to be ordered.");
  });

  it("rises from 8% towards 93% while ranking", () => {
    expect(rankingProgress(0)).toBeCloseTo(8);
    expect(rankingProgress(6000)).toBeCloseTo(93 - 85 / Math.E);
    expect(rankingProgress(1e9)).toBeCloseTo(93);
  });

  it("splits typed values, moves levels and words the design summary", () => {
    expect(splitLevels(" a, ,b ,c,")).toEqual(["a", "b", "c"]);
    expect(moveItem(["a", "b", "c"], 0, -1)).toEqual(["a", "b", "c"]);
    expect(moveItem(["a", "b", "c"], 2, -1)).toEqual(["a", "c", "b"]);
    expect(resolutionText(3, [["A", "B", "D"], ["A", "C", "E"]])).toBe("Resolution 3 (I = A*B*D, A*C*E)");
    expect(identifierNote(["run_id"])).toMatch(/^run_id looks like/);
    expect(identifierNote(["a", "b"])).toMatch(/^a, b look like/);
  });
});

describe("when a design can be generated", () => {
  const base = { datasetName: "runs", name: "Screen", designType: "full_factorial", derived: [] as string[], nSamples: 10 };
  const two: Factor[] = [
    { column: "A", kind: "numeric", low: 0, high: 1 },
    { column: "B", kind: "numeric", low: 0, high: 1 },
    { column: "C", kind: "numeric", low: 0, high: 1 },
  ];
  it.each([
    [{ ...base, factors: two }, null],
    [{ ...base, name: " ", factors: two }, "Name this design."],
    [{ ...base, factors: [] }, "Pick at least one factor to vary."],
    [{ ...base, factors: [...two, { column: "site", kind: "categorical" as const, hold_constant: true, value: "" }] }, "Fix site at a value."],
    [{ ...base, designType: "fractional_factorial", factors: two }, "Mark at least one factor to derive from the rest."],
    [{ ...base, designType: "fractional_factorial", factors: two, derived: ["B", "C"] }, "At least 2 factors must stay base factors."],
    [{ ...base, designType: "fractional_factorial", factors: two, derived: ["C"] }, null],
    [{ ...base, designType: "lhs", factors: two, nSamples: 1 }, "A Latin hypercube needs at least 2 runs."],
  ])("%#", (draft, expected) => {
    expect(designProblem(draft)).toBe(expected);
  });
});

describe("values the data never holds", () => {
  it.each([
    [{ kind: "numeric" as const, low: 10, high: 20, levels: null }, 25, "25: not a value in your data"],
    [{ kind: "numeric" as const, low: 10, high: 20, levels: null }, 15, "15"],
    [{ kind: "categorical" as const, low: null, high: null, levels: ["A", "B"] }, "C", "C: not a value in your data"],
    [{ kind: "categorical" as const, low: null, high: null, levels: ["A", "B"] }, "B", "B"],
  ])("%j holding %j reads %j", (def, value, text) => {
    expect(suggestedValueText(value, dataDomain(def))).toBe(text);
  });
});

describe("the values a design runs a factor at", () => {
  const temp: Factor = { column: "temp", kind: "numeric", low: 150, high: 200, domain: { kind: "levels", levels: [200, 150, 160, 170], step: 1 } };
  // The same picks the backend makes: spread by position from the lowest to the highest.
  it.each([
    ["full_factorial", { n_levels: 3 }, 10, [150, 170, 200], false],
    ["full_factorial", { n_levels: 4 }, 10, [150, 160, 170, 200], true],
    ["full_factorial", { n_levels: 6 }, 10, [150, 160, 170, 200], true],
    ["full_factorial", { n_levels: 4, high: 170 }, 10, [150, 160, 170], false],
    ["plackett_burman", { n_levels: 5 }, 10, [150, 200], false],
    ["lhs", {}, 8, [150, 160, 170, 200], true],
    ["lhs", {}, 10, [150, 160, 170, 200], false],
  ])("%s %o (%i runs)", (designType, over, runs, levels, all) => {
    expect(designLevels({ ...temp, ...over }, designType, runs)).toEqual({ levels, all });
  });

  it("keeps a range a range, and a categorical factor's first two levels in two-level designs", () => {
    expect(designLevels({ column: "p", kind: "numeric", low: 0, high: 1, domain: { kind: "range", levels: null } }, "full_factorial", 10)).toBeNull();
    const shift: Factor = { column: "shift", kind: "categorical", levels: ["day", "night", "late"], domain: { levels: ["day", "night", "late"] } };
    expect(designLevels(shift, "fractional_factorial", 10)).toEqual({ levels: ["day", "night"], all: false });
    expect(designLevels(shift, "full_factorial", 10, 3)).toEqual({ levels: ["day", "night", "late"], all: true });
    // More values in the data than the list holds: the design cannot be using them all.
    expect(designLevels(shift, "full_factorial", 10, 250)?.all).toBe(false);
  });
});
