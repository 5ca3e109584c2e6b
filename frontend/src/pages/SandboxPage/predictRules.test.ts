import { describe, expect, it } from "vitest";
import {
  featureList,
  holdoutFileName,
  inputsSummary,
  leaderboardDisagreement,
  metricTiles,
  priorRunAction,
  quickBudget,
  rowNote,
  tileBand,
  withDismissed,
} from "./predictRules";

describe("the quick budget", () => {
  it.each([
    ["90", "cpu", 90],
    ["0", "nvidia", 120],
    [null, "apple_silicon", 120],
    [null, "intel_arc", 60],
    ["junk", undefined, 60],
  ])("stored %s on %s", (stored, tier, budget) => {
    expect(quickBudget(stored, tier)).toBe(budget);
  });
});

describe("bands", () => {
  it.each([
    ["r2", 0.5, false, "good"],
    ["r2", 0.2, false, "watch"],
    ["r2", 0.19, false, "low"],
    ["r2", 0.995, false, "very_high"],
    ["accuracy", 0.7, false, "good"],
    ["accuracy", 0.4, true, "inflated"],
    ["accuracy", 0.3, true, "low"],
    ["roc_auc", 0.996, false, "suspect"],
    ["rmse", 3, false, null],
  ] as const)("%s %s (inflated %s)", (metric, value, inflated, band) => {
    expect(tileBand(metric, value, inflated)).toBe(band);
  });
});

describe("metric tiles", () => {
  it("regression: R² as a share with its interval, errors in points when within-one scoring applies, no spread of seeds or within-one tile", () => {
    const tiles = metricTiles(
      { r2: 0.456, r2_ci: [0.3, 0.5], rmse: 54.321, bias: 1.5, cv_score_std: 0.1, accuracy_within_1: 0.5 },
      { task: "regression", outcome: "score" },
    );
    expect(tiles.map((t) => [t.label, t.value])).toEqual([
      ["Variation explained", "46% ± 0.100"],
      ["Typical error", "54.32 points of score"],
      ["Average bias", "+1.50 points of score"],
    ]);
  });

  it("classification: errors only with within-one scoring, recall of the named class", () => {
    const tiles = metricTiles({ accuracy: 0.91, rmse: 1.2, recall_positive_class: 0.8, roc_auc: 0.954 }, { task: "classification", outcome: "grade", positiveClass: "yes" });
    expect(tiles.map((t) => [t.label, t.value])).toEqual([
      ["Accuracy", "91%"],
      ["Recall (yes)", "80%"],
      ["Ranking quality (AUC)", "0.95"],
    ]);
  });
});

describe("notes and names", () => {
  it.each([
    [{ n_rows: 70, rows_before_drop: 100 }, true],
    [{ n_rows: 80, rows_before_drop: 100 }, false],
  ])("row note for %o", (facts, shown) => {
    expect(rowNote(facts) !== null).toBe(shown);
  });

  it("hold-out file names are lower-case and tidy", () => {
    expect(holdoutFileName("My Survey (2024)", "Score %", false)).toBe("my_survey_2024_score_holdout_predictions.csv");
    expect(holdoutFileName("a", "b", true)).toBe("deep_a_b_holdout_predictions.csv");
  });

  it("saved model inputs as a list or JSON text", () => {
    expect(featureList('["a","b"]')).toEqual(["a", "b"]);
    expect(featureList(["x"])).toEqual(["x"]);
    expect(featureList(null)).toEqual([]);
    expect(inputsSummary(["a", "b", "c", "d", "e"])).toBe("5 inputs: a, b, c +2 more");
  });

  it("the last 50 dismissed runs are kept", () => {
    const many = Array.from({ length: 50 }, (_, i) => `r${i}`);
    const next = withDismissed(many, "new");
    expect(next).toHaveLength(50);
    expect(next[0]).toBe("r1");
    expect(next[49]).toBe("new");
  });
});

describe("runs found on entry", () => {
  it.each([
    [{ run_id: "a", status: "running", worker_alive: true }, [], "watch"],
    [{ run_id: "a", status: "running", worker_alive: false }, [], "offer"],
    [{ run_id: "a", status: "paused" }, [], "offer"],
    [{ run_id: "a", status: "error", resumable: false }, ["a"], "none"],
    [{ run_id: "a", status: "error", resumable: false }, [], "offer"],
    [{ run_id: "a", status: "complete" }, [], "none"],
  ])("%o", (run, dismissed, action) => {
    expect(priorRunAction(run, dismissed)).toBe(action);
  });

  it("a leaderboard whose best by accuracy and by AUC agree has no note", () => {
    expect(leaderboardDisagreement([{ family: "linear", oof_score: 0.9, auc: 0.95 }, { family: "xgboost", oof_score: 0.8, auc: 0.9 }])).toBeNull();
    expect(leaderboardDisagreement([{ family: "linear", oof_score: 0.9, auc: 0.9 }, { family: "xgboost", oof_score: 0.8, auc: 0.95 }])).toMatch(
      /^By accuracy, Linear\/Logistic Regression ranks highest \(0.9000\)\. By AUC, XGBoost/,
    );
  });
});
