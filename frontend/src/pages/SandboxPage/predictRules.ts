/**
 * The predict page's fixed choices and rules: training tiers and search
 * presets, the time budget, stored keys, metric tiles and bands, row notes and
 * file names.
 */
import { metricLabel, suspicion, SUSPICION_TEXT } from "../../shared/predict/outcomeQuality";

export type TierKey = "quick" | "standard" | "thorough" | "overnight";
export interface Tier {
  key: TierKey;
  label: string;
  time: string;
  caption: string;
  description: string;
  engine: "automl" | "deep";
  deepTier: PresetKey | null;
}

export const TIERS: Tier[] = [
  { key: "quick", label: "Quick look", time: "~1 min", caption: "Auto-ML", description: "A fast first model: good enough to see what predicts your outcome.", engine: "automl", deepTier: null },
  { key: "standard", label: "Coffee break", time: "~2 to 5 min", caption: "Deep Analysis", description: "A longer, tuned search on the same model type, cross checked over five folds.", engine: "deep", deepTier: "quick" },
  { key: "thorough", label: "Thorough", time: "~30 to 60 min", caption: "Deep Analysis", description: "A wide, cross-checked search that tunes each model type carefully.", engine: "deep", deepTier: "standard" },
  { key: "overnight", label: "Overnight", time: "Hours: runs in the background", caption: "Deep Analysis", description: "The most exhaustive search. Start it and come back later: you can stop and resume any time.", engine: "deep", deepTier: "exhaustive" },
];

export type PresetKey = "quick" | "standard" | "exhaustive";
export interface DeepConfig {
  n_folds: number;
  max_trials: number;
  families: string[];
  seeds: number[];
  autofe: boolean;
  stack?: boolean;
  throttle_seconds?: number;
  split_choice?: SplitChoice | null;
}
export const PRESETS: Record<PresetKey, DeepConfig & { label: string; time: string; description: string }> = {
  quick: { label: "Quick", time: "~2 to 5 min", description: "XGBoost only: a solid first model, fast.", n_folds: 5, max_trials: 30, families: ["xgboost"], seeds: [42], autofe: false },
  standard: { label: "Standard", time: "~20 to 40 min", description: "Four model families, 100 trials each, 10-fold CV, 3 seeds.", n_folds: 10, max_trials: 100, families: ["xgboost", "lightgbm", "random_forest", "linear"], seeds: [42, 1, 2], autofe: false },
  exhaustive: { label: "Exhaustive", time: "hours: can run overnight", description: "Every available family, 300 trials each, auto feature engineering, stacking, 5 seeds. Pause and resume any time.", n_folds: 10, max_trials: 300, families: ["xgboost", "lightgbm", "random_forest", "neural_net", "linear", "catboost"], seeds: [42, 1, 2, 3, 7], autofe: true, stack: true },
};

export const FAMILY_LABELS: Record<string, string> = {
  xgboost: "XGBoost",
  lightgbm: "LightGBM",
  random_forest: "Random Forest",
  neural_net: "Neural Net",
  linear: "Linear/Logistic Regression",
  catboost: "CatBoost",
  stack: "Stacked Ensemble",
};
export const STAGE_LABELS: Record<string, string> = {
  prep: "Preparing data",
  select: "Selecting key factors",
  autofe: "Generating features",
  prune: "Pruning features",
  hpo_xgboost: "Tuning XGBoost",
  hpo_lightgbm: "Tuning LightGBM",
  hpo_random_forest: "Tuning Random Forest",
  hpo_neural_net: "Tuning Neural Net",
  hpo_linear: "Tuning Linear Model",
  oof: "Cross-validating",
  stack: "Building ensemble",
  multiseed: "Stability check",
  finalize: "Saving champion",
  refit: "Re-fitting champion",
};

/** Commas and a final "and". */
export function joinAnd(items: string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

export function familyList(families: string[]): string {
  return joinAnd(families.map((f) => FAMILY_LABELS[f] ?? f));
}

export type SplitChoice =
  | { mode: "random" }
  | { mode: "identical_rows" }
  | { mode: "date"; column: string }
  | { mode: "holdout_column"; column: string; value: string };

/** The quick time budget: a positive stored number, else by hardware tier. */
export function quickBudget(stored: string | null, tier: string | null | undefined): number {
  const n = Number(stored);
  if (stored !== null && Number.isFinite(n) && n > 0) return n;
  return tier === "nvidia" || tier === "apple_silicon" || tier === "amd" ? 120 : 60;
}

export const BUDGET_KEY = "orven-automl-budget";
export const DISMISSED_RUNS_KEY = "orven-dismissed-runs";
export const outcomeKey = (dataset: string) => `orven-outcome-${dataset}`;
export const jobKey = (project: string | null, dataset: string) => `orven-automl-job:${project ?? "__unscoped__"}:${dataset}`;
export const oldJobKey = (dataset: string) => `orven-automl-job:${dataset}`;
export const anomalyBannerKey = (dataset: string) => `orven-anomaly-banner-${dataset}`;

/** The dismissed run ids with one more, the last 50 kept. */
export function withDismissed(current: string[], runId: string): string[] {
  return [...current.filter((id) => id !== runId), runId].slice(-50);
}

export interface DeepRunSummary {
  run_id: string;
  status: string;
  worker_alive?: boolean;
  resumable?: boolean;
  progress?: number;
  target_column?: string;
  error_hint?: string | null;
}

/** What the page does with the newest run on entry. */
export function priorRunAction(run: DeepRunSummary | undefined, dismissed: string[]): "watch" | "offer" | "none" {
  if (!run) return "none";
  if (run.status === "running" && run.worker_alive) return "watch";
  if (run.status === "error" && run.resumable === false && dismissed.includes(run.run_id)) return "none";
  if (run.status === "paused" || run.status === "error" || run.status === "running") return "offer";
  return "none";
}

// -- metric tiles --------------------------------------------------------------------

export type TileBand = "good" | "watch" | "low" | "suspect" | "very_high" | "inflated";
export const BAND_QUALIFIERS: Record<TileBand, string> = {
  good: "Above the usual bar",
  watch: "Near the usual bar",
  suspect: SUSPICION_TEXT.suspect.replace(/\.$/, ""),
  very_high: SUSPICION_TEXT.very_high.replace(/\.$/, ""),
  low: "Below the usual bar",
  inflated: "Score may be inflated by an input that restates the outcome",
};
const CLASS_BANDED = new Set(["accuracy", "roc_auc", "f1_weighted", "f1_macro", "recall_positive_class", "recall_worst_class"]);

export function tileBand(metric: string, value: number, leakageInflated = false): TileBand | null {
  const s = suspicion(metric, value);
  if (s) return s;
  let band: TileBand | null = null;
  if (metric === "r2") band = value >= 0.5 ? "good" : value >= 0.2 ? "watch" : "low";
  else if (CLASS_BANDED.has(metric)) band = value >= 0.7 ? "good" : value >= 0.4 ? "watch" : "low";
  if (leakageInflated && (band === "good" || band === "watch")) return "inflated";
  return band;
}

const PERCENT = new Set(["accuracy", "recall_positive_class", "recall_worst_class", "accuracy_within_1"]);
const SKIP = new Set(["cv_score_std", "confusion_matrix", "recall_per_class", "precision_per_class", "cv_score"]);

export interface Tile {
  key: string;
  label: string;
  value: string;
  band: TileBand | null;
}

function errorValue(v: number, outcome: string, currency: string | null | undefined, withinOne: boolean): string {
  const n = Math.abs(v) > 100 ? Math.round(v).toLocaleString("en-US") : v.toFixed(2);
  if (currency) return `${currency}${n}`;
  return withinOne ? `${n} points of ${outcome}` : `${n} in ${outcome} units`;
}

export function metricTiles(
  metrics: Record<string, unknown>,
  opts: { task: string; outcome: string; positiveClass?: string | null; currency?: string | null; leakageInflated?: boolean },
): Tile[] {
  const withinOne = typeof metrics.accuracy_within_1 === "number";
  const out: Tile[] = [];
  for (const [key, raw] of Object.entries(metrics)) {
    if (SKIP.has(key) || key.endsWith("_ci") || typeof raw !== "number" || !Number.isFinite(raw)) continue;
    if (opts.task === "classification" && (key === "rmse" || key === "mae") && !withinOne) continue;
    if (opts.task === "regression" && key === "accuracy_within_1") continue;
    let value: string;
    if (PERCENT.has(key)) value = `${Math.round(raw * 100)}%`;
    else if (key === "r2") value = raw >= 0 ? `${Math.round(raw * 100)}%` : raw.toFixed(2);
    else if (key.startsWith("f1") || key === "roc_auc") value = raw.toFixed(2);
    else if (key === "cv_fold_std" || key === "cv_seed_std") value = `± ${raw.toFixed(3)}`;
    else if (key === "rmse" || key === "mae") value = errorValue(raw, opts.outcome, opts.currency, withinOne);
    else if (key === "bias") value = `${raw > 0 ? "+" : ""}${errorValue(raw, opts.outcome, opts.currency, withinOne)}`;
    else value = raw.toFixed(4);
    const ci = metrics[`${key}_ci`];
    if (Array.isArray(ci) && ci.length === 2 && typeof ci[0] === "number" && typeof ci[1] === "number") {
      value += ` ± ${((ci[1] - ci[0]) / 2).toFixed(3)}`;
    }
    out.push({ key, label: metricLabel(key, opts.positiveClass), value, band: tileBand(key, raw, opts.leakageInflated) });
  }
  return out;
}

// -- notes and names --------------------------------------------------------------------

export interface RowFacts {
  n_rows?: number;
  rows_before_drop?: number;
}

/** The plain row note, only when more than a quarter of the rows were dropped. */
export function rowNote(r: RowFacts): string | null {
  const n = r.n_rows ?? 0;
  const before = r.rows_before_drop ?? 0;
  if (!before || (before - n) / before <= 0.25) return null;
  return `This model was trained on ${n.toLocaleString("en-US")} of your ${before.toLocaleString("en-US")} rows. The other ${(before - n).toLocaleString("en-US")} had a blank (…, or a non-finite value like infinity,) in at least one column the model uses.`;
}

const slug = (s: string) =>
  s
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 60);

export function holdoutFileName(dataset: string, outcome: string, deep = false): string {
  return `${deep ? "deep_" : ""}${slug(dataset)}_${slug(outcome)}_holdout_predictions.csv`;
}

/** A saved model's inputs, which may arrive as a list or as JSON text. */
export function featureList(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(String);
  if (typeof value === "string") {
    try {
      const parsed: unknown = JSON.parse(value);
      if (Array.isArray(parsed)) return parsed.map(String);
    } catch {
      return value ? value.split(",").map((s) => s.trim()).filter(Boolean) : [];
    }
  }
  return [];
}

export function inputsSummary(features: string[]): string {
  const n = features.length;
  const head = features.slice(0, 3).map((f) => (f.length > 30 ? `${f.slice(0, 30)}…` : f));
  const more = n > 3 ? ` +${n - 3} more` : "";
  return `${n} input${n === 1 ? "" : "s"}: ${head.join(", ")}${more}`;
}

/** The leaderboard note when accuracy and AUC disagree about the best family. */
export function leaderboardDisagreement(board: { family: string; oof_score?: number | null; auc?: number | null }[]): string | null {
  const both = board.filter((e) => typeof e.oof_score === "number" && typeof e.auc === "number");
  if (both.length < 2) return null;
  const byAcc = both.reduce((a, b) => ((b.oof_score as number) > (a.oof_score as number) ? b : a));
  const byAuc = both.reduce((a, b) => ((b.auc as number) > (a.auc as number) ? b : a));
  if (byAcc.family === byAuc.family) return null;
  const name = (f: string) => FAMILY_LABELS[f] ?? f;
  return `By accuracy, ${name(byAcc.family)} ranks highest (${(byAcc.oof_score as number).toFixed(4)}). By AUC, ${name(byAuc.family)} ranks highest instead (${(byAuc.auc as number).toFixed(4)}). The champion above was chosen by accuracy.`;
}

export function deepHeadline(metric: string, score: number, outcome: string): string {
  const p = Math.round(Math.max(0, Math.min(1, score)) * 100);
  if (metric === "r2") return `An R² of ${score.toFixed(3)} means this model explains about ${p}% of the variation in ${outcome}: measured honestly on data the model never saw during training.`;
  return `An accuracy of ${score.toFixed(3)} means the model predicted ${outcome} correctly ${p}% of the time on data it never saw during training.`;
}
