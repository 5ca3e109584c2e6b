import { describe, expect, it } from "vitest";
import { designEvidence, designLabel, retentionLines, type Detection } from "./designText";
import { weightingNote, type DriftColumn } from "./DriftCards";

const detection = (over: Partial<Detection>): Detection => ({
  id: "x",
  design: "clustering",
  confidence: "high",
  summary: "",
  evidence: { kind: "column", column: "clinic", repeats: 30, groups: 4, companion: "pain" },
  retention: null,
  ...over,
});

describe("study design texts", () => {
  it.each([
    [detection({ design: "paired", evidence: { kind: "paired", pre: "weight_pre", post: "weight_post", stem_match: 100 } }), "'weight_pre' + 'weight_post': stem match 100%"],
    [detection({ evidence: { kind: "columns", columns: ["bp_1", "bp_2", "bp_3"], occasions: 3, prefix: "bp_" } }), "bp_1, bp_2, bp_3 (3 occasions, 'bp_' index)"],
    [detection({}), "'clinic' · 30x repeats/unit avg · 4 groups · varies with 'pain'"],
  ])("evidence %#", (d, text) => {
    expect(designEvidence(d)).toBe(text);
  });

  it("labels each design and words retention", () => {
    expect(["repeated_measures", "clustering", "grouped_ambiguous", "paired"].map(designLabel)).toEqual(["Repeated measures", "Clustering", "Grouped structure (ambiguous)", "Paired (pre/post)"]);
    const waves = [
      { wave: "1", n: 40, percent: 100 },
      { wave: "2", n: 36, percent: 90 },
    ];
    expect(retentionLines(detection({ retention: waves, everyone_retained: false }))).toEqual(["Wave 1: 40 people (100% still present)", "Wave 2: 36 people (90% still present)"]);
    expect(retentionLines(detection({ retention: waves, everyone_retained: true }))).toEqual(["Everyone measured at the first wave is present at every later wave. No one dropped out."]);
  });
});

describe("the drift weighting note", () => {
  const col = (weighted: boolean): DriftColumn => ({ column: "x", severity: "stable", psi: 0, weighted, reason: "" });
  it.each([
    [null, [col(true)], null],
    ["w", [col(false), col(true)], 'Weighted by w. PSI and mean figures below use the weight where possible, marked "(weighted)"; the significance test behind each column\'s severity does not.'],
    ["w", [col(false)], "Declared weight variable w did not change any distribution shown below. Figures below are unweighted."],
  ])("weight %s", (weight, columns, text) => {
    expect(weightingNote({ weight_column: weight, columns })).toBe(text);
  });
});
