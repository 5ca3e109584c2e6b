import { describe, expect, it } from "vitest";
import { dropWithheldColumns, isHelperColumn } from "./helperColumns";
import { looksLikeTreatmentName, looksLikeWeightName, questionBlockName, showsQuestionBlock } from "./columnWords";

describe("helper columns", () => {
  const all = ["age", "age_encoded", "age_encoded_encoded", "sex_encoded", "income"];
  it.each<[string, Parameters<typeof isHelperColumn>[2], boolean]>([
    ["age_encoded", {}, true],
    ["age_encoded_encoded", {}, true],
    ["sex_encoded", {}, false],
    ["age", {}, false],
    ["income", { helpers: ["income"] }, true],
    ["age_encoded", { helpers: ["income"] }, false],
    ["income", { derived: true }, true],
    ["age_encoded", { derived: false }, false],
    ["age_encoded_encoded", { derived: false }, true],
  ])("%s with %j is a helper: %s", (name, options, expected) => {
    expect(isHelperColumn(name, all, options)).toBe(expected);
  });

  it("a feature list loses the withheld columns", () => {
    expect(dropWithheldColumns(["a", "b", "c"], { withheld_columns: ["b"] })).toEqual(["a", "c"]);
    expect(dropWithheldColumns(["a"], null)).toEqual(["a"]);
  });
});

describe("name rules", () => {
  it.each([
    ["weight", true],
    ["final_weights", true],
    ["pweight", true],
    ["surveyWgt", true],
    ["hhwt", true],
    ["sampwts", true],
    ["wtfinal", true],
    ["wt", true],
    ["xwt", false],
    ["wtab", false],
    ["bodyweight_kg", false],
    ["height", false],
  ])("%s looks like a weight: %s", (name, expected) => {
    expect(looksLikeWeightName(name)).toBe(expected);
  });

  it.each([
    ["treatment_group", true],
    ["StudyArm", true],
    ["tx", true],
    ["is_randomised", true],
    ["txt_answer", false],
    ["armchair", false],
  ])("%s looks like a treatment: %s", (name, expected) => {
    expect(looksLikeTreatmentName(name)).toBe(expected);
  });

  it.each<[{ columns: string[]; ungrouped?: boolean }, string]>([
    [{ columns: ["sat_1", "sat_2", "sat-3"] }, "sat"],
    [{ columns: ["q 1", "q 2"] }, "Q 1 shown"],
    [{ columns: ["mood1", "stress2"] }, "Mood1 shown"],
    [{ columns: ["a", "b"], ungrouped: true }, "Ungrouped items"],
  ])("block %j is named %s", (block, name) => {
    expect(questionBlockName(block, (c) => `${c[0].toUpperCase()}${c.slice(1)} shown`)).toBe(name);
  });

  it("an ungrouped block of one column is not shown", () => {
    expect(showsQuestionBlock({ columns: ["a"], ungrouped: true })).toBe(false);
    expect(showsQuestionBlock({ columns: ["a"] })).toBe(true);
  });
});
