import { describe, expect, it } from "vitest";
import type { DeepRun, QuickResult } from "./api";
import { modelCard, quickResultsTable, splitSentence } from "./Reports";

const quick = (over: Partial<QuickResult> = {}): QuickResult => ({
  task_type: "classification",
  metrics: { accuracy: 0.9, roc_auc: 0.95 },
  feature_importance: [
    { feature: "size", importance: 0.6543 },
    { feature: "age", importance: 0.3457 },
  ],
  class_labels: ["no", "yes"],
  quality: { band: "strong", metric: "accuracy", score: 0.9, baseline_score: 0.6, baseline_basis: "held_out" },
  provenance: { n_test: 40 },
  ...over,
});

describe("the quick report's Results table", () => {
  it("cites the metrics, lists importances with 3 decimals and names the split and baseline", () => {
    const t = quickResultsTable(quick(), "outcome");
    expect(t.title).toBe("Quick look classification model predicting outcome");
    expect(t.citation).toBe("Accuracy = 90%; Ranking quality (AUC) = 0.95");
    expect(t.rows).toEqual([
      ["size", 0.654],
      ["age", 0.346],
    ]);
    expect(t.note).toBe(
      "Importance is each input's share of the fitted model's predictive weight. Metrics are from held-out data. Scored on 40 randomly chosen held-out rows. Always guessing the most common answer would score 60% on the rows held back for scoring.",
    );
  });

  it.each([
    [{ n_test: 9, order_split_used: true, order_split_column: "visit" }, "Split in time order: trained on the earliest rows by visit and scored on the latest 9 rows."],
    [{ n_test: 9, group_split_used: true }, "Rows of the same unit were kept on one side of the split; scored on 9 held-out rows."],
    [{ n_test: 9, holdout_column_used: true }, "Scored on 9 rows you marked as held out."],
  ])("split sentence %#", (provenance, text) => {
    expect(splitSentence(quick({ provenance }))).toBe(text);
  });
});

describe("the model card", () => {
  it("is Markdown with the champion's figures and the leaderboard", () => {
    const run = {
      leaderboard: [
        { family: "xgboost", metric: "r2", score: 0.47531 },
        { family: "linear", metric: "r2", score: 0.41 },
      ],
    } as unknown as DeepRun;
    const card = modelCard(
      "target",
      { family: "xgboost", model: "xgboost", task_type: "regression", feature_columns: ["bmi", "bp"], cv_metric: "r2", cv_score: 0.4753, cv_fold_std: 0.0712, n_folds: 5, seeds: [42], n_rows: 400, rows_before_drop: 442, engineered_features: ["bmi^2"] },
      run,
    );
    expect(card.split("\n")).toEqual([
      "# Model card: target",
      "",
      "- **Predicts:** target",
      "- **Rows used:** 400 (42 dropped for missing or non-finite values)",
      "- **Cross-validated r2:** 0.475 ± 0.071",
      "- **Validation:** 5-fold CV × 1 seed(s)",
      "- **Inputs:** 2 columns + 1 engineered",
      "- **Trained:** -",
      "",
      "**Features:** bmi, bp",
      "",
      "**Leaderboard:**",
      "1. XGBoost: 0.4753",
      "2. Linear/Logistic Regression: 0.4100",
      "",
    ]);
  });
});
