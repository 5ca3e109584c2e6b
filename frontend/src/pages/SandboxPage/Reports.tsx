import { useState } from "react";
import { api, ApiError } from "../../shared/api";
import { SecondaryButton } from "../../shared/components/Buttons";
import { Banner } from "../../shared/components/Banner";
import { ResultsAddButtons } from "../../shared/results";
import type { ResultTable } from "../../shared/results/resultsTypes";
import {
  baselineLine,
  bandTone,
  holdoutCaveats,
  suspicion,
  SUSPICION_TEXT,
  validationLine,
  weakExplanation,
  type Quality,
} from "../../shared/predict/outcomeQuality";
import { REFIT_TIP, RESEARCH_TIP } from "./deepAgain";
import {
  BAND_QUALIFIERS,
  FAMILY_LABELS,
  deepHeadline,
  familyList,
  holdoutFileName,
  leaderboardDisagreement,
  metricTiles,
  scopeComparison,
  trainingScopeNote,
  type Champion,
  type DeepRun,
  type QuickResult,
  type SavedModel,
  type Tile,
} from "./predictRules";
import {
  BALANCED_NOTE,
  DEEP_RESULTS_NOTE,
  SCORE_WITHHELD,
  classWeightNote,
  classWeightsApplied,
  codesStaleNote,
  columnsAddedNote,
  importanceNote,
  nominalNote,
  notScoreable,
  rowBreakdownNote,
  rowFilterLine,
  rowsUsedLine,
} from "./reportNotes";

export function QualityLine({ quality, how }: { quality: Quality | null | undefined; how: "held_out" | { folds?: number } }) {
  if (!quality || quality.metric == null || quality.score == null) return null;
  const s = suspicion(quality.metric, quality.score);
  const tone = bandTone(quality.band, quality.metric, quality.score);
  const weak = weakExplanation(quality);
  return (
    <div className={`predict-quality tone-${tone}`} data-testid="quality-line">
      <p>
        <strong>{quality.band}</strong> · {validationLine(quality.metric, quality.score, how)}
      </p>
      {s && <p>{SUSPICION_TEXT[s]}</p>}
      {weak && <p>{weak}</p>}
      {quality.metric !== "r2" && baselineLine(quality) && <p>{baselineLine(quality)}</p>}
      {holdoutCaveats(quality).map((t) => (
        <p key={t}>{t}</p>
      ))}
    </div>
  );
}

function Tiles({ tiles }: { tiles: Tile[] }) {
  return (
    <div className="predict-tiles">
      {tiles.map((t) => (
        <div key={t.key} className={`predict-tile band-${t.band ?? "none"}`}>
          <div className="predict-tile-label">{t.label}</div>
          <div className="predict-tile-value">{t.value}</div>
          {t.band && <div className="predict-tile-band">{BAND_QUALIFIERS[t.band]}</div>}
        </div>
      ))}
    </div>
  );
}

function Importance({ items }: { items: { feature: string; importance: number }[] }) {
  if (!items.length) return null;
  const top = Math.max(...items.map((i) => i.importance), 1e-9);
  return (
    <section>
      <h3>Feature Importance</h3>
      <ul className="predict-bars">
        {items.slice(0, 15).map((i) => (
          <li key={i.feature}>
            <span className="predict-bar-label">{i.feature}</span>
            <span className="predict-bar" style={{ width: `${(i.importance / top) * 100}%` }} />
            <span className="predict-bar-value">{(i.importance * 100).toFixed(1)}%</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

const HOLDOUT_FAILED = "Couldn't download the hold-out predictions. Try again in a moment.";

function saveFile(blob: Blob, name: string) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.click();
  URL.revokeObjectURL(url);
}

function HoldoutDownload({ dataset, outcome, deep }: { dataset: string; outcome: string; deep?: boolean }) {
  const [error, setError] = useState<string | null>(null);
  const go = () => {
    setError(null);
    const params = { query: { dataset_name: dataset, target_column: outcome } };
    // The predictions come as a file, not an envelope.
    (deep ? api.response.get("/automl/deep-holdout-predictions", { params }) : api.response.get("/automl/holdout-predictions", { params }))
      .then((res) => res.blob())
      .then((blob) => saveFile(blob, holdoutFileName(dataset, outcome, deep)))
      .catch((e: unknown) => {
        if (!(e instanceof ApiError) || e.status === 0) return setError(HOLDOUT_FAILED);
        // A refusal without a readable body still gets the plain message; either clears after a while.
        setError(e.detail !== undefined ? e.message : HOLDOUT_FAILED);
        setTimeout(() => setError(null), 12_000);
      });
  };
  return (
    <div className="predict-download">
      <SecondaryButton onClick={go}>Download hold-out predictions</SecondaryButton>
      <span>
        {deep
          ? "Every row, predicted by a model that was not trained on it: row number, the fold that held it out, actual, predicted and the difference (actual minus predicted)."
          : "The rows the model never saw while learning: row number, actual, predicted and the difference (actual minus predicted)."}
      </span>
      {error && <Banner variant="danger">{error}</Banner>}
    </div>
  );
}

function ConfusionMatrix({
  matrix,
  labels,
  recall,
  precision,
  balanced,
}: {
  matrix: number[][];
  labels: string[];
  recall?: Record<string, number>;
  precision?: Record<string, number>;
  balanced?: boolean;
}) {
  return (
    <section>
      <h3>Confusion matrix</h3>
      {balanced && <p className="predict-muted">{BALANCED_NOTE}</p>}
      <table className="predict-table">
        <thead>
          <tr>
            <th>Actual, predicted as</th>
            {labels.map((l) => (
              <th key={l}>{l}</th>
            ))}
            <th>Recall</th>
            <th>Precision</th>
          </tr>
        </thead>
        <tbody>
          {matrix.map((row, i) => (
            <tr key={labels[i]}>
              <th>{labels[i]}</th>
              {row.map((v, j) => (
                <td key={labels[j]}>{v}</td>
              ))}
              <td>{recall ? `${Math.round((recall[labels[i]] ?? 0) * 100)}%` : ""}</td>
              <td>{precision ? `${Math.round((precision[labels[i]] ?? 0) * 100)}%` : ""}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

/** What the quick report reads: a training result, or a saved model's record of one (its scores and importances). */
export type ReportResult = Partial<Omit<QuickResult, "metrics" | "quality">> & Pick<SavedModel, "task_type" | "metrics" | "quality" | "feature_importance" | "class_labels">;

type ClassScores = Extract<QuickResult["metrics"], { confusion_matrix: unknown }>;
/** A class outcome's scores carry its confusion matrix; a number outcome's and a search's do not. */
const hasConfusion = (m: ReportResult["metrics"]): m is ClassScores => "confusion_matrix" in m && Array.isArray(m.confusion_matrix);

export function splitSentence(r: ReportResult): string {
  const p = r.provenance;
  const n = p?.n_test ?? 0;
  if (p?.order_split_used) return `Split in time order: trained on the earliest rows by ${p.order_split_column ?? "date"} and scored on the latest ${n} rows.`;
  if (p?.group_split_used) return `Rows of the same unit were kept on one side of the split; scored on ${n} held-out rows.`;
  if (p?.holdout_column_used) return `Scored on ${n} rows you marked as held out.`;
  return `Scored on ${n} randomly chosen held-out rows.`;
}

/** The quick report's table for the Results document. */
export function quickResultsTable(result: ReportResult, outcome: string): ResultTable {
  const labels = result.class_labels ?? [];
  const tiles = metricTiles(result.metrics ?? {}, { task: result.task_type, outcome, positiveClass: labels.length === 2 ? labels[1] : null });
  const baseline = result.task_type === "classification" && result.quality ? baselineLine(result.quality) : null;
  return {
    title: `Quick look ${result.task_type} model predicting ${outcome}`,
    citation: tiles.map((t) => `${t.label} = ${t.value}`).join("; "),
    columns: ["Input", "Importance"],
    rows: (result.feature_importance ?? []).map((f) => [f.feature, Number(f.importance.toFixed(3))]),
    note: `Importance is each input's share of the fitted model's predictive weight. Metrics are from held-out data. ${splitSentence(result)}${baseline ? ` ${baseline}` : ""}`,
  };
}

export function QuickReport({ result, dataset, outcome, onWhatIf }: { result: ReportResult; dataset: string; outcome: string; onWhatIf?: () => void }) {
  const m = result.metrics ?? {};
  const labels = result.class_labels ?? [];
  const tiles = metricTiles(m, {
    task: result.task_type,
    outcome,
    positiveClass: labels.length === 2 ? labels[1] : null,
    leakageInflated: result.provenance?.leakage_inflated,
  });
  const notes = result.provenance?.leakage_notes ?? [];
  const note = rowBreakdownNote(result);
  const scopeNote = trainingScopeNote(result.provenance?.scope);
  return (
    <div className="predict-report" data-testid="quick-report">
      <p>
        {result.task_type === "regression" ? "Regression" : "Classification"} · Completed in {Math.round(result.training_time_seconds ?? 0)}s
      </p>
      {result.model_saved === false ? (
        <Banner variant="warning">
          Training finished, but the model file could not be saved, so it can’t be used for what-if predictions or scoring rows. {result.artifacts_error}
        </Banner>
      ) : (
        onWhatIf && <SecondaryButton onClick={onWhatIf}>Run Predictions →</SecondaryButton>
      )}
      <QualityLine quality={result.quality} how="held_out" />
      {notes.length > 0 && (
        <Banner variant="warning">
          {result.provenance?.leakage_inflated ? "Score may be inflated: read it with these in mind." : "Check these before relying on the score."}
          <ul>
            {notes.map((n) => (
              <li key={n}>{n}</li>
            ))}
          </ul>
        </Banner>
      )}
      {note && <p>{note}</p>}
      <Tiles tiles={tiles} />
      <p className="predict-muted">{splitSentence(result)}</p>
      {scopeNote && <p className="predict-muted">{scopeNote}</p>}
      {result.task_type === "regression" && <HoldoutDownload dataset={dataset} outcome={outcome} />}
      {hasConfusion(m) && (
        <ConfusionMatrix
          matrix={m.confusion_matrix}
          labels={labels}
          recall={m.recall_per_class}
          precision={m.precision_per_class}
          balanced={classWeightsApplied(result.provenance?.class_weight)}
        />
      )}
      <Importance items={result.feature_importance ?? []} />
      {(result.feature_importance ?? []).length > 0 && <ResultsAddButtons table={quickResultsTable(result, outcome)} datasetName={dataset} />}
    </div>
  );
}


export function modelCard(outcome: string, c: Champion, run: DeepRun): string {
  const spread = c.cv_fold_std != null ? ` ± ${c.cv_fold_std.toFixed(3)}` : "";
  const lines = [
    `# Model card: ${outcome}`,
    "",
    `- **Predicts:** ${outcome}`,
    rowsUsedLine(c),
    ...(rowFilterLine(c.scope) ? [rowFilterLine(c.scope)!] : []),
    `- **Cross-validated ${c.cv_metric}:** ${c.cv_score.toFixed(3)}${spread}`,
    `- **Validation:** ${c.n_folds}-fold CV × ${c.seeds.length} seed(s)`,
    `- **Inputs:** ${c.feature_columns.length} columns${c.engineered_features?.length ? ` + ${c.engineered_features.length} engineered` : ""}`,
    `- **Trained:** ${c.trained_at ? new Date(c.trained_at).toLocaleDateString() : "-"}`,
  ];
  if (c.refit_of) lines.push("- **Re-fit of:** a prior champion on updated data");
  lines.push("", `**Features:** ${c.feature_columns.join(", ")}`, "", "**Leaderboard:**");
  run.leaderboard.forEach((e, i) => lines.push(`${i + 1}. ${FAMILY_LABELS[e.family] ?? e.family}: ${e.score.toFixed(4)}`));
  return lines.join("\n") + "\n";
}

export function DeepReport({
  run,
  dataset,
  onRefit,
  onResearch,
  onNew,
}: {
  run: DeepRun;
  dataset: string;
  onRefit: () => void;
  onResearch: () => void;
  onNew: () => void;
}) {
  const [copied, setCopied] = useState<string | null>(null);
  const c = run.champion;
  if (!c) return null;
  const outcome = run.target_column;
  if (c.score_withheld)
    return (
      <div className="predict-report" data-testid="deep-report">
        <h2>Best model for predicting {outcome}</h2>
        <Banner variant="info">{SCORE_WITHHELD}</Banner>
        <div className="predict-actions">
          <SecondaryButton onClick={onRefit} title={REFIT_TIP}> Re-fit on current data</SecondaryButton>
          <SecondaryButton onClick={onNew}> New search</SecondaryButton>
        </div>
      </div>
    );
  const metricName = c.cv_metric === "r2" ? "R²" : c.cv_metric === "roc_auc" ? "AUC" : "Accuracy";
  const spread = c.seeds.length > 1 ? c.cv_fold_std : c.cv_score_std;
  const familyName = c.family === "stack" ? `Stacked ensemble (${familyList((run.leaderboard.find((e) => e.family === "stack")?.members ?? []).map((m) => m.family)).replace(/, | and /g, " + ")})` : (FAMILY_LABELS[c.family] ?? c.family);
  const saveCard = () => {
    const text = modelCard(outcome, c, run);
    saveFile(new Blob([text], { type: "text/markdown" }), "model-card.md");
    setCopied("Saved");
    setTimeout(() => setCopied(null), 1_800);
  };
  const dis = leaderboardDisagreement(run.leaderboard);
  const note = rowBreakdownNote(c);
  const weighting = classWeightNote(c.class_weight?.unsupported_families);
  const decisionScopes = run.decision ? scopeComparison(run.decision.previous_scope, run.decision.scope ?? c.scope) : null;
  const impNote = importanceNote(c.importance_source, c.family);
  const validation = `${c.n_folds}-fold ${c.group_split_used ? "grouped " : c.order_split_used ? "walk-forward " : ""}CV × ${c.seeds.length} seed${c.seeds.length === 1 ? "" : "s"}`;
  const from = c.feature_selection?.from ?? c.feature_columns.length;
  const inputs =
    c.feature_columns.length === from ? `all ${from} columns you chose` : `${c.feature_columns.length} of the ${from} columns you chose (the rest added little)`;
  return (
    <div className="predict-report" data-testid="deep-report">
      <h2>
        Best model for predicting {outcome}
        {c.trained_at ? ` Trained ${new Date(c.trained_at).toLocaleDateString()}.` : ""}
      </h2>
      <div className="predict-actions">
        <SecondaryButton onClick={saveCard} title="Copy a Markdown model card (metrics, inputs, leaderboard)">
          {copied ?? "Model card"}
        </SecondaryButton>
        <SecondaryButton onClick={onRefit} title={REFIT_TIP}> Re-fit on current data</SecondaryButton>
        <SecondaryButton onClick={onResearch} title={RESEARCH_TIP}> Re-search now</SecondaryButton>
        <SecondaryButton onClick={onNew}> New search</SecondaryButton>
      </div>
      {run.scoreable === false && <Banner variant="warning">{notScoreable(run.scoreable_reason)}</Banner>}
      <p>{deepHeadline(c.cv_metric, c.cv_score, outcome)}</p>
      <div className="predict-tiles">
        <div className="predict-tile">
          <div className="predict-tile-label">Rows used</div>
          <div className="predict-tile-value">{c.rows_before_drop && c.rows_before_drop !== c.n_rows ? `${c.n_rows} of ${c.rows_before_drop}` : c.n_rows}</div>
        </div>
        <div className="predict-tile">
          <div className="predict-tile-label">Cross-validated {metricName}</div>
          <div className="predict-tile-value">
            {c.cv_score.toFixed(3)}
            {spread != null ? ` ± ${spread.toFixed(3)}` : ""}
          </div>
        </div>
        {c.secondary_metric && c.secondary_score != null && (
          <div className="predict-tile">
            <div className="predict-tile-label">Cross-validated {c.secondary_metric === "roc_auc" ? "AUC" : c.secondary_metric}</div>
            <div className="predict-tile-value">{c.secondary_score.toFixed(3)}</div>
          </div>
        )}
        {c.seeds.length > 1 && c.cv_score_std != null && (
          <div className="predict-tile">
            <div className="predict-tile-label">Stability across random seeds</div>
            <div className="predict-tile-value">± {c.cv_score_std.toFixed(3)}</div>
          </div>
        )}
        <div className="predict-tile">
          <div className="predict-tile-label">Validation</div>
          <div className="predict-tile-value">{validation}</div>
        </div>
        <div className="predict-tile">
          <div className="predict-tile-label">Inputs</div>
          <div className="predict-tile-value">
            {inputs}
            {c.engineered_features?.length ? ` + ${c.engineered_features.length} engineered` : ""}
          </div>
        </div>
      </div>
      {note && <p>{note}</p>}
      {weighting && <p className="predict-muted">{weighting}</p>}
      {codesStaleNote(run.codes_stale) && (
        <Banner variant="warning">
          {codesStaleNote(run.codes_stale)} <SecondaryButton onClick={onRefit}> Retrain</SecondaryButton>
        </Banner>
      )}
      {run.decision && (
        <Banner variant={run.decision.replaced ? "success" : "info"}>
          {run.decision.replaced
            ? `This re-search scored ${run.decision.new_score.toFixed(3)} against the previous ${(run.decision.old_score ?? 0).toFixed(3)}: enough of a gain to replace it. This is now your champion.`
            : `This re-search scored ${run.decision.new_score.toFixed(3)} against the previous ${(run.decision.old_score ?? 0).toFixed(3)}. That did not clear the bar for a real improvement (${run.decision.reason}), so ORVEN kept the previous champion.`}
          {decisionScopes && <p className="predict-muted">{decisionScopes}</p>}
        </Banner>
      )}
      <section>
        <h3>Leaderboard: model families tried</h3>
        <p className="predict-muted">Model: {familyName}</p>
        <table className="predict-table">
          <thead>
            <tr>
              <th>#</th>
              <th>Model family</th>
              <th>{metricName}</th>
              <th>Out-of-fold score</th>
              <th>AUC</th>
            </tr>
          </thead>
          <tbody>
            {run.leaderboard.map((e, i) => (
              <tr key={e.family}>
                <td>{i + 1}</td>
                <td>{e.family === "stack" ? `Stacked ensemble (${(e.members ?? []).map((m) => FAMILY_LABELS[m.family] ?? m.family).join(" + ")})` : (FAMILY_LABELS[e.family] ?? e.family)}</td>
                <td>{e.score.toFixed(4)}</td>
                <td>{e.oof_score != null ? e.oof_score.toFixed(4) : ""}</td>
                <td>{e.auc != null ? e.auc.toFixed(4) : ""}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {dis && <p>{dis}</p>}
      </section>
      <p className="predict-muted">{impNote}</p>
      <Importance items={c.feature_importance ?? []} />
      {(c.feature_importance ?? []).length > 0 && (
        <ResultsAddButtons
          table={{
            title: `Deep Analysis champion predicting ${outcome}`,
            citation: `${familyName}: cross-validated ${c.cv_metric} = ${c.cv_score.toFixed(3)}${spread != null ? ` ± ${spread.toFixed(3)}` : ""}`,
            columns: ["Input", "Importance"],
            rows: (c.feature_importance ?? []).map((f) => [f.feature, Number(f.importance.toFixed(3))]),
            note: DEEP_RESULTS_NOTE,
          }}
          datasetName={dataset}
        />
      )}
      {trainingScopeNote(c.scope) && <p className="predict-muted">{trainingScopeNote(c.scope)}</p>}
      {c.task_type === "regression" && <HoldoutDownload dataset={dataset} outcome={outcome} deep />}
    </div>
  );
}

/**
 * A saved model's notes on what changed in the data since it trained, each with a way back to Train.
 * `withheld` names what the host leaves out for a number model of an unordered outcome.
 */
export function SavedModelNotes({ model, onRetrain, withheld = null }: { model: SavedModel; onRetrain?: () => void; withheld?: "importances" | "score" | null }) {
  const notes = [
    columnsAddedNote(model.columns_added),
    codesStaleNote(model.codes_stale),
    model.nominal_regression ? nominalNote(model.target_column, withheld) : null,
  ].filter((n): n is string => n !== null);
  if (!notes.length) return null;
  return (
    <div data-testid="saved-model-notes">
      {notes.map((n) => (
        <Banner key={n} variant="warning">
          {n}
          {onRetrain && <SecondaryButton onClick={onRetrain}> Retrain</SecondaryButton>}
        </Banner>
      ))}
    </div>
  );
}
