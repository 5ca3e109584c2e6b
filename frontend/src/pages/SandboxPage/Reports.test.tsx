import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installFakeBackend, json } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { holdoutFileName, type Champion, type DeepRun, type QuickResult, type SavedModel } from "./predictRules";
import { DeepReport, modelCard, QuickReport, quickResultsTable, SavedModelNotes, splitSentence } from "./Reports";

// The report reads a handful of the result's fields; the fixtures name only those.
const quick = (over: Record<string, unknown> = {}): QuickResult =>
  ({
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
  }) as unknown as QuickResult;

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
      { family: "xgboost", model: "xgboost", task_type: "regression", feature_columns: ["bmi", "bp"], cv_metric: "r2", cv_score: 0.4753, cv_fold_std: 0.0712, n_folds: 5, seeds: [42], n_rows: 400, rows_before_drop: 442, rows_excluded_non_finite: 2, rows_excluded_by_column: [{ column: "bp", rows: 12, only_rows: 12 }, { column: "bmi", rows: 30, only_rows: 28 }], scope: { checked: true, active: true, description: "age ≥ 40" }, engineered_features: ["bmi^2"] } as unknown as Champion,
      run,
    );
    expect(card.split("\n")).toEqual([
      "# Model card: target",
      "",
      "- **Predicts:** target",
      "- **Rows used:** 400 (42 dropped for missing or non-finite values, most in bmi (30))",
      "- **Row filter:** active but not applied (age ≥ 40)",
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

describe("report notes on the page", () => {
  const champion = {
    family: "xgboost",
    model: "xgboost",
    task_type: "classification",
    feature_columns: ["bmi", "bp"],
    cv_metric: "accuracy",
    cv_score: 0.81,
    cv_fold_std: 0.02,
    n_folds: 5,
    seeds: [42],
    n_rows: 100,
    rows_before_drop: 100,
    importance_source: "final:xgboost",
    feature_importance: [{ feature: "bmi", importance: 1 }],
  };
  const run = (over: Record<string, unknown> = {}, ch: Record<string, unknown> = {}) =>
    ({ run_id: "r1", target_column: "sick", leaderboard: [{ family: "xgboost", metric: "accuracy", score: 0.81 }], decision: null, scoreable: true, champion: { ...champion, ...ch }, ...over }) as unknown as DeepRun;
  const deep = (r: DeepRun) => renderWithProviders(<DeepReport run={r} dataset="clinic" onRefit={() => {}} onResearch={() => {}} onNew={() => {}} />);

  it("withholds the score, leaderboard and charts when the agreement bars it, leaving re-fit and a new search", () => {
    deep(run({}, { score_withheld: true }));
    expect(
      screen.getByText(
        "This model was trained on too few individuals to show how well it performs. Its score, leaderboard and charts are not shown, because this dataset is recorded as requiring aggregated results.",
      ),
    ).toBeInTheDocument();
    expect(screen.getAllByRole("button").map((b) => b.textContent?.trim())).toEqual(["Re-fit on current data", "New search"]);
    expect(screen.queryByText("Leaderboard: model families tried")).toBeNull();
  });

  it("says why a champion cannot be used for what-if or scoring, and which members missed the class weighting", () => {
    deep(run({ scoreable: false, scoreable_reason: "the champion was not saved as a model file", codes_stale: { kind: "counted_as_numbers", columns: ["bmi"] } }, { class_weight: { unsupported_families: ["neural_net"] } }));
    expect(screen.getByText(/counted as real numbers in bmi, which are now flagged as missing/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Retrain" })).toBeInTheDocument();
    expect(screen.getByText("What-if and row scoring are not available for this model: the champion was not saved as a model file")).toBeInTheDocument();
    expect(screen.getByText(/^Neural Net does not support the class weighting/)).toBeInTheDocument();
  });

  it("a re-search decision compares the row filters both searches started under", () => {
    const decision = {
      replaced: false,
      new_score: 0.8,
      old_score: 0.81,
      reason: "gain -0.010 against twice its standard error 0.020",
      previous_scope: { checked: true, active: true, description: "age > 30" },
      scope: { checked: true, active: false, description: null },
    };
    deep(run({ decision }));
    expect(screen.getByText(/This re-search scored 0\.800 against the previous 0\.810\. That did not clear the bar/)).toBeInTheDocument();
    expect(
      screen.getByText(/a scope was active \(age > 30\) when the first started, and no scope was active when the second started/),
    ).toBeInTheDocument();
  });

  it("marks a confusion matrix of a class-weighted quick model as unweighted scores", () => {
    const result = quick({ metrics: { accuracy: 0.9, confusion_matrix: [[5, 1], [2, 8]] }, provenance: { n_test: 16, class_weight: { applied: true } } });
    const { unmount } = renderWithProviders(<QuickReport result={result} dataset="clinic" outcome="sick" />);
    expect(screen.getByText("Classes were balanced during training; these scores are unweighted.")).toBeInTheDocument();
    unmount();
    renderWithProviders(<QuickReport result={quick({ metrics: { accuracy: 0.9, confusion_matrix: [[5, 1], [2, 8]] } })} dataset="clinic" outcome="sick" />);
    expect(screen.getByText("Confusion matrix")).toBeInTheDocument();
    expect(screen.queryByText("Classes were balanced during training; these scores are unweighted.")).toBeNull();
  });

  it("lists what changed in the data since a saved model trained", () => {
    const model = { model_path: "m", target_column: "grade", feature_columns: ["x"], task_type: "regression", trained_at: "2026-05-01", kind: "quick", metrics: {} };
    const saved = { ...model, columns_added: ["new"], codes_stale: { kind: "counted_as_numbers", columns: ["x"] }, nominal_regression: true } as unknown as SavedModel;
    renderWithProviders(<SavedModelNotes model={saved} onRetrain={() => {}} withheld="score" />);
    expect(screen.getByText(/^This model was trained before 1 column was added\./)).toBeInTheDocument();
    expect(screen.getByText(/counted as real numbers in x, which are now flagged as missing/)).toBeInTheDocument();
    expect(screen.getByText(/^grade is a set of categories with no order, but this model was built on its codes as if they were a scale\. Its score is withheld\./)).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Retrain" })).toHaveLength(3);
  });
});

describe("the hold-out download", () => {
  const PLAIN = "Couldn't download the hold-out predictions. Try again in a moment.";
  const download = async (reply: () => Response | Promise<Response>) => {
    const backend = installFakeBackend();
    backend.on("GET", "/automl/holdout-predictions?dataset_name=clinic&target_column=cost", reply);
    renderWithProviders(<QuickReport result={quick({ task_type: "regression", metrics: { r2: 0.5 }, class_labels: [] })} dataset="clinic" outcome="cost" />);
    await userEvent.click(screen.getByRole("button", { name: "Download hold-out predictions" }));
  };

  it("saves the file under the dataset's and outcome's name", async () => {
    const saved: string[] = [];
    // The page's document has no object URLs of its own.
    Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => {} });
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      saved.push(this.download);
    });
    await download(() => new Response("row,actual,predicted\n1,2,3\n", { status: 200 }));
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0]).toBe(holdoutFileName("clinic", "cost"));
    expect(screen.queryByText(PLAIN)).toBeNull();
    click.mockRestore();
  });

  it.each([
    ["a refusal, in the backend's words", () => json({ success: false, error: "No rows were held out for this model.", detail: "No rows were held out for this model." }, { status: 409 }), "No rows were held out for this model."],
    ["a failure without words, as the plain sentence", () => new Response("oops", { status: 500 }), PLAIN],
    ["no answer at all, as the plain sentence", () => Promise.reject(new TypeError("Failed to fetch")), PLAIN],
  ])("shows %s", async (_what, reply, text) => {
    await download(reply as () => Response);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
