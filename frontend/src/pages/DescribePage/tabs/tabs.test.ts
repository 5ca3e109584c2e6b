import { describe, expect, it } from "vitest";
import { adjustHint, suppressionLine, toggleGrouping } from "./tabTexts";

describe("analysis log adjustment hint", () => {
  it.each([
    [0, null, "Tick two or more runs below to correct their p-values as one family."],
    [1, "ignored", "Tick two or more runs below to correct their p-values as one family."],
    [2, null, "2 runs selected."],
    [3, "Holm adjustment across 3 test(s).", "3 runs selected. Holm adjustment across 3 test(s)."],
  ])("%s ticked", (n, note, text) => {
    expect(adjustHint(n, note)).toBe(text);
  });
});

describe("disaggregation groupings", () => {
  it("ignores a seventh tick and unticks a ticked one", () => {
    const six = ["a", "b", "c", "d", "e", "f"];
    expect(toggleGrouping(six, "g")).toEqual(six);
    expect(toggleGrouping(six, "c")).toEqual(["a", "b", "d", "e", "f"]);
    expect(toggleGrouping([], "a")).toEqual(["a"]);
  });

  it("states whether suppression is on", () => {
    expect(suppressionLine({ suppression_active: false, threshold: null, suppressed_count: 0 })).toMatch(/^Small-cell suppression is off/);
    expect(suppressionLine({ suppression_active: true, threshold: 11, suppressed_count: 2 })).toMatch(/threshold 11\)\. 2 cell\(s\) suppressed\./);
  });
});

describe("results file name", async () => {
  const { resultsFileName } = await import("./ResultsTab");
  it.each([
    ["survey 2024", "html", "survey_2024_results.html"],
    ["a/b.c", "docx", "a_b_c_results.docx"],
    ["ok-name_1", "html", "ok-name_1_results.html"],
  ] as const)("%s as %s", (name, fmt, file) => {
    expect(resultsFileName(name, fmt)).toBe(file);
  });
});

describe("question block names", async () => {
  const { blockName } = await import("./QuestionBlocksTab");
  it.each([
    [["satisfaction_1", "satisfaction_2", "satisfaction_10"], "satisfaction"],
    [["q1", "q2"], "q1"],
    [["trust.a", "work"], "trust.a"],
  ])("%j is %s", (cols, name) => {
    expect(blockName(cols)).toBe(name);
  });
});
