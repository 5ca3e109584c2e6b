import { describe, expect, it } from "vitest";
import { zeroOneAids } from "./zeroOneAids";

// Altman and Bland, "Diagnostic tests 1: sensitivity and specificity" and "2: predictive
// values" (BMJ 1994): liver scan against pathology, 344 patients. Printed: sensitivity
// 0.895, specificity 0.628, positive predictive value 0.878, negative 0.667.
const SCAN = [
  [231, 32], // scan abnormal (1): pathology abnormal (1), normal (0)
  [27, 54], // scan normal (0)
];

describe("the 2x2 reading aids of two 0/1 columns", () => {
  it("match the printed liver-scan figures, whatever order the levels come in", () => {
    const asPrinted = zeroOneAids("scan", "pathology", ["1", "0"], ["1", "0"], SCAN);
    const sorted = zeroOneAids("scan", "pathology", ["0", "1"], ["0", "1"], [
      [54, 27],
      [32, 231],
    ]);
    expect(sorted).toEqual(asPrinted);
    expect(asPrinted?.[0]).toBe(
      "Reading scan as a test and pathology as what it tests for (1 = yes): sensitivity is 89.5% (231 of the 258 rows with pathology = 1 have scan = 1) and specificity is 62.8% (54 of the 86 rows with pathology = 0 have scan = 0).",
    );
    expect(asPrinted?.[1]).toBe(
      "Read the other way, the predictive values: 87.8% of the 263 rows with scan = 1 have pathology = 1 (positive predictive value), and 66.7% of the 81 rows with scan = 0 have pathology = 0 (negative predictive value). Unlike sensitivity and specificity, these depend on how common pathology = 1 is in these rows (75.0%).",
    );
  });

  it.each([
    ["levels that are not 0 and 1", ["yes", "no"], ["1", "0"], SCAN],
    ["a withheld cell", ["1", "0"], ["1", "0"], [[231, null], [27, 54]]],
    ["a bigger table", ["1", "0", "2"], ["1", "0"], [...SCAN, [1, 1]]],
  ])("are not given for %s", (_, rows, cols, observed) => {
    expect(zeroOneAids("a", "b", rows as string[], cols as string[], observed as unknown[][])).toBeNull();
  });

  it("say which figure has no rows to stand on, and read true/false as 1/0", () => {
    const aids = zeroOneAids("flag", "case", ["true", "false"], ["true", "false"], [
      [0, 4],
      [0, 6],
    ]);
    expect(aids?.[0]).toContain("sensitivity is not available (no row has case = 1) and specificity is 60.0%");
    expect(aids?.[1]).toContain("0.0% of the 4 rows with flag = 1 have case = 1");
  });
});
