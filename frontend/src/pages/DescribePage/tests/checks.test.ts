import { describe, expect, it } from "vitest";
import { chosenTest } from "./catalogue";
import { checkLines } from "./checks";
import { smallGroupReason } from "./panelRules";

describe("the assumption checks list", () => {
  it.each([
    [{ name: "Levene (equal spread)", ran: true, met: false, p_value: 0.032 }, null, "Equal spread: not met (Levene, p = .032).", true],
    [{ name: "Levene (equal spread)", ran: true, met: false, p_value: 0.032 }, "anova", "Equal spread: not met (Levene, p = .032). Welch's ANOVA does not assume equal variances.", true],
    [{ name: "Shapiro-Wilk", target: "wait", ran: true, met: true, p_value: 0.4 }, null, "Normality, wait: met (Shapiro-Wilk, p = .400).", false],
    [{ name: "Shapiro-Wilk", ran: true, met: true, basis: "deviation size", skewness: 0.123, excess_kurtosis: -0.5, n: 6000 }, null,
      "Normality: met (6000 values, so it is judged by how far the shape is from a bell curve: skewness 0.12, excess kurtosis -0.50).", false],
    [{ name: "Shapiro-Wilk", ran: false, skipped_reason: "all values are the same" }, null, "Normality: could not be run (all values are the same).", false],
    [{ name: "Equal slopes", test: "Group x covariate F", ran: true, met: true, p_value: null }, null, "Equal slopes: met (Group x covariate F).", false],
  ])("%j reads as a line", (check, welch, text, failed) => {
    expect(checkLines([check], welch)).toEqual([{ text, failed }]);
  });

  it("opens the navigation's test, else the remembered one, else the first", () => {
    expect(chosenTest("anova", "chi2")).toBe("anova");
    expect(chosenTest("not_a_test", "chi2")).toBe("chi2");
    expect(chosenTest(null, null)).toBe("ttest");
  });
});

describe("adding a two-group result to Results", () => {
  it.each([
    [10, 2, "Add to Results is off: the smaller group has 2 rows, and a result needs at least 3 in each group. The warning above explains why."],
    [1, 10, "Add to Results is off: the smaller group has 1 row, and a result needs at least 3 in each group. The warning above explains why."],
    [3, 3, null],
    [null, 3, null],
  ])("groups of %s and %s", (a, b, reason) => expect(smallGroupReason(a, b)).toBe(reason));
});
