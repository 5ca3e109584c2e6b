/**
 * How good a model's score is, in words: the suspicion rule, band tones, the
 * score text, the validation line, why a weak band is weak, the baseline line
 * and the hold-out caveats. Used by the predict page, the factor finder and the
 * shell.
 */

import { isRecord, recordOf } from "../api/checked";

export type Band = "weak" | "moderate" | "strong";
export type Tone = "warning" | "normal" | "success";

export interface Quality {
  band?: Band | null;
  metric?: string | null;
  score?: number | null;
  beats_baseline?: boolean | null;
  baseline_score?: number | null;
  baseline_basis?: string | null;
  model_auc?: number | null;
  simple_baseline_auc?: number | null;
  rmse?: number | null;
  baseline_rmse?: number | null;
  holdout_shift?: { class?: string | null; test_share: number; train_share: number } | null;
  exact_copy_share?: number | null;
  accuracy_without_copies?: number | null;
}

const BANDS: readonly Band[] = ["weak", "moderate", "strong"];
const NUMBER_FIELDS = ["score", "baseline_score", "model_auc", "simple_baseline_auc", "rmse", "baseline_rmse", "exact_copy_share", "accuracy_without_copies", "folds"] as const;

/**
 * A model's quality record as its kind of model keeps it (an open value in the reply),
 * read field by field: a field of another type reads as absent.
 */
export function qualityOf(value: unknown): Quality & { folds?: number | null } {
  const r = recordOf(value);
  const q: Quality & { folds?: number | null } = {};
  const band = BANDS.find((b) => b === r.band);
  if (band) q.band = band;
  for (const key of ["metric", "baseline_basis"] as const) {
    const v = r[key];
    if (typeof v === "string") q[key] = v;
  }
  for (const key of NUMBER_FIELDS) {
    const v = r[key];
    if (typeof v === "number") q[key] = v;
  }
  if (typeof r.beats_baseline === "boolean") q.beats_baseline = r.beats_baseline;
  const shift = r.holdout_shift;
  if (isRecord(shift) && typeof shift.test_share === "number" && typeof shift.train_share === "number")
    q.holdout_shift = { class: typeof shift.class === "string" ? shift.class : null, test_share: shift.test_share, train_share: shift.train_share };
  return q;
}

const SUSPECT_AT_99 = new Set(["accuracy", "f1", "f1_weighted", "f1_macro", "recall_positive_class", "recall_worst_class"]);

/** `suspect` for near-perfect class scores, `very_high` for an R² of 0.99 or more. */
export function suspicion(metric: string | null | undefined, score: number | null | undefined): "suspect" | "very_high" | null {
  if (metric == null || score == null || !Number.isFinite(score)) return null;
  if (SUSPECT_AT_99.has(metric) && score >= 0.99) return "suspect";
  if (metric === "roc_auc" && score >= 0.995) return "suspect";
  if (metric === "r2" && score >= 0.99) return "very_high";
  return null;
}

export const SUSPICION_TEXT = {
  suspect: "Suspiciously perfect: check that no input contains the answer.",
  very_high: "Very high: check that no input is calculated from the outcome.",
} as const;

export function bandTone(band: Band | null | undefined, metric?: string | null, score?: number | null): Tone {
  if (suspicion(metric, score) === "suspect") return "warning";
  if (band === "weak") return "warning";
  if (band === "strong") return "success";
  return "normal";
}

/** `r2` with 2 decimals, any other metric as a whole percentage. */
export function scoreText(metric: string | null | undefined, score: number): string {
  return metric === "r2" ? score.toFixed(2) : `${Math.round(score * 100)}%`;
}

/** Numbers in the quality texts: whole with grouping from 100, 1 decimal from 10, else 2. */
export function qualityNumber(v: number): string {
  const a = Math.abs(v);
  if (a >= 100) return Math.round(v).toLocaleString("en-US");
  if (a >= 10) return v.toFixed(1);
  return v.toFixed(2);
}

export const METRIC_LABELS: Record<string, string> = {
  accuracy: "Accuracy",
  f1_weighted: "F1 score (weighted)",
  f1_macro: "F1 score (macro)",
  roc_auc: "Ranking quality (AUC)",
  r2: "Variation explained",
  rmse: "Typical error",
  mae: "Average error",
  bias: "Average bias",
  recall_worst_class: "Worst-class recall",
  accuracy_within_1: "Within 1 point",
  cv_fold_std: "Spread between folds",
  cv_seed_std: "Stability across random seeds",
};

export function metricLabel(metric: string, positiveClass?: string | null): string {
  if (metric === "recall_positive_class") return positiveClass ? `Recall (${positiveClass})` : "Recall (positive class)";
  return METRIC_LABELS[metric] ?? metric.toUpperCase();
}

export function validationLine(metric: string, score: number, how: { folds?: number | null } | "held_out"): string {
  const label = metricLabel(metric);
  const s = scoreText(metric, score);
  if (how === "held_out") return `Held-out ${label} ${s}: measured on rows this model never saw while training.`;
  const folds = how.folds ? `${how.folds} folds` : "folds";
  return `Cross-validated ${label} ${s}: averaged over ${folds} the model never trained on.`;
}

export function shortBandLabel(q: Quality): string | null {
  if (q.band !== "weak") return null;
  if (q.metric === "r2") return "weak: barely better than the average";
  return q.beats_baseline ? "weak: barely beats guessing" : "weak: no better than guessing";
}

/** Why a weak score is weak, or null for other bands. */
export function weakExplanation(q: Quality): string | null {
  if (q.band !== "weak") return null;
  if (q.holdout_shift && q.metric !== "r2") {
    return "Because the scored rows differ from the training rows, this score may reflect that difference rather than whether these inputs predict the outcome. Do not read it as a verdict on whether this outcome can be modelled.";
  }
  const lead = q.beats_baseline
    ? "Accuracy only just beats always guessing the most common answer"
    : "Accuracy does not beat always guessing the most common answer";
  if (q.metric !== "r2") {
    if (q.model_auc != null && q.model_auc >= 0.6) {
      return `${lead}, but this model's ranking quality (AUC) of ${qualityNumber(q.model_auc)} shows the inputs carry some signal. Judge it by AUC, not accuracy.`;
    }
    if (q.simple_baseline_auc != null && q.simple_baseline_auc >= 0.6) {
      const against = q.model_auc != null ? `, against ${qualityNumber(q.model_auc)} for this model` : "";
      return `${lead}, but a plain logistic regression on the same inputs and rows reaches a ranking quality (AUC) of ${qualityNumber(q.simple_baseline_auc)}${against}. The inputs carry some signal, so this does not show the outcome cannot be modelled.`;
    }
  }
  if (q.metric === "r2") {
    if ((q.score ?? 0) < 0) {
      const typical = q.rmse != null && q.baseline_rmse != null
        ? ` (typical error ${qualityNumber(q.rmse)}, against ${qualityNumber(q.baseline_rmse)} for the average)`
        : "";
      return `That is worse than always predicting the average value${typical}, so treat this outcome as unmodelled rather than as a result.`;
    }
    return "That is close to no better than predicting the average value, so treat this outcome as unmodelled rather than as a result.";
  }
  if (q.beats_baseline === false) {
    return "That is no better than always guessing the most common answer, so treat this outcome as unmodelled rather than as a result.";
  }
  return "That is barely better than always guessing the most common answer, so treat this outcome as unmodelled rather than as a result.";
}

export function baselineLine(q: Quality): string | null {
  if (q.baseline_score == null) return null;
  const where = q.baseline_basis === "held_out" ? "on the rows held back for scoring" : "across all rows";
  return `Always guessing the most common answer would score ${Math.round(q.baseline_score * 100)}% ${where}.`;
}

const pct = (v: number) => `${Math.round(v * 100)}%`;

export function holdoutCaveats(q: Quality): string[] {
  const out: string[] = [];
  const shift = q.holdout_shift;
  if (shift) {
    const what = shift.class ? `are "${shift.class}"` : "share one answer";
    out.push(`The rows held back for scoring differ from the training rows: ${pct(shift.test_share)} of them ${what}, against ${pct(shift.train_share)} in training.`);
  }
  if (q.exact_copy_share && q.exact_copy_share > 0) {
    const rest = q.accuracy_without_copies != null ? ` Accuracy on the other rows is ${pct(q.accuracy_without_copies)}.` : "";
    out.push(`${pct(q.exact_copy_share)} of the scored rows are exact copies of rows the model trained on, which flatters the score.${rest}`);
  }
  return out;
}
