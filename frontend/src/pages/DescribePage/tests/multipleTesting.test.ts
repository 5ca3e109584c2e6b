import { beforeEach, describe, expect, it } from "vitest";
import { adjustedPs, benjaminiHochberg, stripEntries } from "./multipleTesting";
import { datasetVersion, logRun, resetStatsSession, restorableResult, sessionLog, storeResult } from "./statsSession";

// statsmodels.stats.multitest.multipletests(p, method="fdr_bh")[1], kept as printed
const STATSMODELS_BH = [
  { p: [0.01, 0.04, 0.03, 0.005], bh: [0.02, 0.04, 0.04, 0.02] },
  { p: [0.2, 0.2, 0.9], bh: [0.3, 0.3, 0.9] },
  { p: [0.001, 0.8, 0.049, 0.051, 0.3, 0.02], bh: [0.006, 0.8, 0.0765, 0.0765, 0.36, 0.06] },
  { p: [0.5], bh: [0.5] },
];

describe("the multiple-testing strip", () => {
  beforeEach(() => resetStatsSession());

  it.each(STATSMODELS_BH)("adjusts $p as statsmodels does", ({ p, bh }) => {
    benjaminiHochberg(p).forEach((got, i) => expect(got).toBeCloseTo(bh[i], 12));
  });

  it("counts two session runs and one earlier run once each, and drops stale and other runs", () => {
    const v = datasetVersion("2026-01-01T00:00:00", null);
    logRun("wards", "anova", { p_value: 0.01, _orven_stats_run_ref: { id: "r1" } }, { numericCol: "wait", groupCol: "ward" }, v);
    logRun("wards", "chi2", { p_value: 0.2, _orven_stats_run_ref: { id: "r2" } }, { colA: "a", colB: "b" }, v);
    logRun("wards", "ttest", { error: "failed" }, { colA: "a", colB: "b" }, v);
    const runs = [
      { id: "r1", test_type: "anova", p_value: 0.01 },
      { id: "r2", test_type: "chi2", p_value: 0.2 },
      { id: "old", test_type: "ttest", p_value: 0.04 },
      { id: "gone", test_type: "ttest", p_value: 0.03, stale: true },
      { id: "other", test_type: "kruskal", p_value: 0.03 },
    ];
    const entries = stripEntries(sessionLog("wards"), runs, v);
    expect(entries.map((e) => e.testType)).toEqual(["anova", "chi2", "ttest"]);
    expect(entries[0].columns).toEqual(["wait", "ward"]);
    expect(entries[2].columns).toBeNull();
    expect(adjustedPs(entries)).toEqual(benjaminiHochberg([0.01, 0.2, 0.04]));
    // a run at an earlier version of the data does not count
    expect(stripEntries(sessionLog("wards"), [], datasetVersion("2026-02-01T00:00:00", null))).toEqual([]);
  });

  it("logs the corrected p of a repeated-measures ANOVA", () => {
    logRun("wards", "rmanova", { p_value: 0.001, recommended_p: 0.03 }, { selected: ["a", "b", "c"] }, "");
    expect(sessionLog("wards")[0]).toMatchObject({ pValue: 0.03, columns: ["a", "b", "c"] });
  });
});

describe("the result memory", () => {
  beforeEach(() => resetStatsSession());

  it("restores a result only at the dataset version it was made at", () => {
    const before = datasetVersion("2026-01-01T00:00:00", "w");
    expect(before).toBe("2026-01-01T00:00:00|weight:w");
    storeResult("anova", "wards", { params: { numericCol: "wait" }, payload: { result: { p_value: 0.01 } }, error: null, version: before });
    expect(restorableResult("anova", "wards", before)?.params).toEqual({ numericCol: "wait" });
    expect(restorableResult("anova", "wards", datasetVersion("2026-01-02T00:00:00", "w"))).toBeNull();
    expect(restorableResult("anova", "wards", datasetVersion("2026-01-01T00:00:00", null))).toBeNull();
  });
});
