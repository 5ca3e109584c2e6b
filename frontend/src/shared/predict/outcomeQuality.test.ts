import { describe, expect, it } from "vitest";
import { bandTone, baselineLine, holdoutCaveats, qualityNumber, scoreText, suspicion, validationLine, weakExplanation, type Quality } from "./outcomeQuality";

describe("the suspicion rule", () => {
  it.each([
    ["accuracy", 0.99, "suspect"],
    ["accuracy", 0.989, null],
    ["recall_worst_class", 1, "suspect"],
    ["roc_auc", 0.995, "suspect"],
    ["roc_auc", 0.99, null],
    ["r2", 0.99, "very_high"],
    ["r2", 0.98, null],
  ] as const)("%s %s", (metric, score, expected) => {
    expect(suspicion(metric, score)).toBe(expected);
  });

  it("a suspect strong score is a warning, not a success", () => {
    expect(bandTone("strong", "accuracy", 0.995)).toBe("warning");
    expect(bandTone("strong", "accuracy", 0.9)).toBe("success");
    expect(bandTone("moderate", "r2", 0.4)).toBe("normal");
  });
});

describe("numbers", () => {
  it.each([
    [1234.5, "1,235"],
    [12.345, "12.3"],
    [0.456, "0.46"],
  ])("%s reads %s", (v, text) => expect(qualityNumber(v)).toBe(text));

  it("R² with two decimals, other metrics as percentages", () => {
    expect(scoreText("r2", 0.456)).toBe("0.46");
    expect(scoreText("accuracy", 0.876)).toBe("88%");
    expect(validationLine("r2", 0.5, "held_out")).toBe("Held-out Variation explained 0.50: measured on rows this model never saw while training.");
    expect(validationLine("accuracy", 0.8, { folds: 5 })).toBe("Cross-validated Accuracy 80%: averaged over 5 folds the model never trained on.");
  });
});

describe("why a weak score is weak", () => {
  const weak = (q: Partial<Quality>): Quality => ({ band: "weak", metric: "accuracy", score: 0.6, ...q });
  it.each([
    ["not weak", { band: "strong" as const }, null],
    ["shifted hold-out", { holdout_shift: { test_share: 0.9, train_share: 0.6 } }, /^Because the scored rows differ/],
    ["AUC shows signal", { beats_baseline: true, model_auc: 0.7 }, /^Accuracy only just beats .*\(AUC\) of 0.70 shows/],
    ["plain logistic shows signal", { beats_baseline: false, model_auc: 0.55, simple_baseline_auc: 0.65 }, /^Accuracy does not beat .* of 0.65, against 0.55 for this model\./],
    ["no signal, no gain", { beats_baseline: false }, /^That is no better than always guessing/],
    ["no signal, tiny gain", { beats_baseline: true }, /^That is barely better than always guessing/],
    ["negative R²", { metric: "r2", score: -0.1, rmse: 12.5, baseline_rmse: 11 }, /worse than always predicting the average value \(typical error 12.5, against 11.0 for the average\)/],
    ["small R²", { metric: "r2", score: 0.05 }, /^That is close to no better than predicting the average/],
    ["R² ignores the shift", { metric: "r2", score: 0.05, holdout_shift: { test_share: 1, train_share: 0 } }, /^That is close to/],
  ])("%s", (_what, q, expected) => {
    const text = weakExplanation(weak(q));
    if (expected === null) expect(text).toBeNull();
    else expect(text).toMatch(expected);
  });
});

describe("baseline and hold-out caveats", () => {
  it("names where the baseline was measured", () => {
    expect(baselineLine({ baseline_score: 0.627, baseline_basis: "held_out" })).toBe(
      "Always guessing the most common answer would score 63% on the rows held back for scoring.",
    );
    expect(baselineLine({ baseline_score: 0.5 })).toMatch(/across all rows\.$/);
  });

  it("lists a class shift and exact copies", () => {
    expect(
      holdoutCaveats({ holdout_shift: { class: "yes", test_share: 0.9, train_share: 0.5 }, exact_copy_share: 0.25, accuracy_without_copies: 0.7 }),
    ).toEqual([
      'The rows held back for scoring differ from the training rows: 90% of them are "yes", against 50% in training.',
      "25% of the scored rows are exact copies of rows the model trained on, which flatters the score. Accuracy on the other rows is 70%.",
    ]);
    expect(holdoutCaveats({ exact_copy_share: 0 })).toEqual([]);
  });
});
