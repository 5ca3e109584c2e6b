/**
 * The predict page's fixed choices and rules: training tiers and search
 * presets, the time budget, stored keys, metric tiles and bands, row notes and
 * file names.
 */
import type { ApiComponents, ReplyOf } from "../../shared/api";
import { metricLabel, suspicion, SUSPICION_TEXT } from "../../shared/predict/outcomeQuality";

// -- the backend's replies as the page reads them ------------------------------------

// Each is read as the route answers it; a run over several outcomes comes back as a job's
// result, which the job route does not type, so it is named by its own declaration.
/** A search and where it stands, as reading the run answers it; the run list's entries lack only `codes_stale`. */
export type DeepRun = ReplyOf<"get", "/automl/deep/{run_id}">;
/** The best model a search found. */
export type Champion = NonNullable<DeepRun["champion"]>;
/** A quick model's result, as a status check or a finished run over one outcome answers it. */
export type QuickResult = NonNullable<ReplyOf<"get", "/automl/quick-status">["result"]>;
/** What a finished quick run answers: one outcome's model, or one model per outcome. */
export type TrainResult = QuickResult | ApiComponents["schemas"]["MultiResult"];
/** A saved model as My models lists it. */
export type SavedModel = ReplyOf<"get", "/sandbox/model-meta">["models"][number];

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

/** The hold-out choice to send for the picker's value ("auto", "random", "identical_rows",
 * "date:<column>" or "holdout_column"); a hold-out column counts only with its value. */
export function splitChoiceFor(split: string, holdout: { column: string; value: string }, quick: boolean): SplitChoice | undefined {
  if (split === "random" || split === "identical_rows") return { mode: split };
  if (split.startsWith("date:")) return { mode: "date", column: split.slice(5) };
  if (split === "holdout_column" && quick && holdout.column && holdout.value) return { mode: "holdout_column", column: holdout.column, value: holdout.value };
  return undefined;
}

/** The inputs less a chosen hold-out column and its "<column>_encoded" twin. */
export function inputsWithoutHoldout(inputs: string[], choice: SplitChoice | undefined): string[] {
  if (choice?.mode !== "holdout_column") return inputs;
  return inputs.filter((c) => c !== choice.column && c !== `${choice.column}_encoded`);
}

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

/** Whether a row filter was active when a run started, as the run recorded it. */
export interface ScopeAtStart {
  checked: boolean;
  active: boolean | null;
  description: string | null;
}

/** The model's training-scope note: none when no row filter was active (or the model
 * predates the record). */
export function trainingScopeNote(scope: ScopeAtStart | null | undefined): string | null {
  if (!scope) return null;
  const asTrained = " This note is as it was when the model was trained; later changes to the scope do not alter it.";
  if (!scope.checked)
    return `ORVEN could not check whether a row filter was active when this run started. If a scope was active, it would not have been applied to training either way.${asTrained}`;
  if (!scope.active) return null;
  return `A row filter was active (${scope.description ?? "a row filter"}) when this run started. Predict and Deep Analysis always train on every row in the dataset; the active scope was not applied.${asTrained}`;
}

/** Whether two runs started under the same row filter: none when they did, or when either has no record of it. */
export function scopeComparison(first: ScopeAtStart | null | undefined, second: ScopeAtStart | null | undefined): string | null {
  if (!first || !second) return null;
  if (!first.checked || !second.checked)
    return "ORVEN could not check whether a row filter was active for one of these runs when it started. Whether the two were started under the same conditions cannot be confirmed.";
  const state = (s: ScopeAtStart) => (s.active ? `a scope was active (${s.description ?? "a row filter"})` : "no scope was active");
  if (Boolean(first.active) === Boolean(second.active) && (!first.active || first.description === second.description)) return null;
  return `These two runs were started under different conditions: ${state(first)} when the first started, and ${state(second)} when the second started. Neither run applied its scope to training, but the two runs did not start under the same conditions.`;
}

/** What a hold-out choice does: for a quick model's held-back rows, or a deep search's folds. */
export function splitExplanation(mode: string, deep = false): string {
  const how = '"How was this reached?" says which.';
  if (deep) {
    switch (mode) {
      case "random":
        return "Folds are cut at random. Scores can look better than they are when rows from the same unit or the same period sit in different folds.";
      case "identical_rows":
        return "Rows with the same outcome and the same inputs stay in one fold, so no scored row is an exact copy of a row the model trained on.";
      case "date":
        return "Folds run forward in time: each is scored only on rows later than the rows it trained on, like a forecast.";
      default:
        return `ORVEN picks: it keeps a flagged group of rows together, or orders the folds by the one date column, or cuts them at random. ${how}`;
    }
  }
  switch (mode) {
    case "random":
      return "Rows are held back at random. Scores can look better than they are when rows from the same unit or the same period sit on both sides.";
    case "identical_rows":
      return "Rows with the same outcome and the same inputs stay on one side, so no scored row is an exact copy of a row the model trained on.";
    case "date":
      return "The model trains on the earliest rows and is scored on the latest ones, like a forecast.";
    case "holdout_column":
      return "You say which rows are scored: the ones where your column has the value you pick. Every other row trains the model.";
    default:
      return `ORVEN picks: it keeps a flagged group of rows together, or orders by the one date column, or splits at random. ${how}`;
  }
}

// -- comparing searches and outcomes ----------------------------------------------------

export interface ComparedRun {
  run_id: string;
  target_column: string;
  metric: string | null;
  score: number | null;
  status: string;
}

const CV_METRIC_LABELS: Record<string, string> = { r2: "R²", roc_auc: "AUC", accuracy: "Accuracy" };
export const cvMetricLabel = (metric: string | null | undefined) => CV_METRIC_LABELS[metric ?? ""] ?? (metric ?? "");

/** How one compared search stands against the best of the comparison. */
export function versusBest(run: ComparedRun, best: ComparedRun | undefined): string {
  if (best && run.run_id === best.run_id) return "Best here";
  if (!best || run.score == null || best.score == null) return "Not directly comparable: no comparable score";
  if (run.target_column !== best.target_column) return `Not directly comparable: predicts ${run.target_column}, not ${best.target_column}`;
  if (run.metric !== best.metric) return `Not directly comparable: scored in ${cvMetricLabel(run.metric)}, not ${cvMetricLabel(best.metric)}`;
  const d = run.score - best.score;
  return `${d >= 0 ? "+" : ""}${d.toFixed(3)}`;
}

/** What the comparison says about the searches it leaves out: unfinished, failed, or all of them. */
export function compareLeftOut(runs: ComparedRun[], notFinalized: string[]): { unfinished: string | null; failed: string | null; none: string | null } {
  const failed = runs.filter((r) => r.status === "error").length;
  const unfinished = runs.filter((r) => notFinalized.includes(r.run_id) && r.status !== "error").length;
  const finished = runs.length - runs.filter((r) => notFinalized.includes(r.run_id)).length;
  return {
    unfinished: unfinished
      ? `${unfinished} of your selected searches ${unfinished === 1 ? "hasn't finished yet, so it isn't" : "haven't finished yet, so they aren't"} included below.`
      : null,
    failed: failed ? `${failed} of your selected ${failed === 1 ? "search" : "searches"} failed and can’t be compared:` : null,
    none: finished > 0 ? null : failed ? "None of the selected searches finished: see above." : "None of the selected searches have finished yet.",
  };
}

/** For each outcome, its top inputs that are also among the top five of other outcomes. */
export function alsoRanksHigh(outcomes: { target_column: string; importance: { feature: string; importance: number }[] }[], top = 5): Record<string, Record<string, string[]>> {
  const tops = outcomes.map((o) => ({
    target: o.target_column,
    names: [...o.importance].sort((a, b) => b.importance - a.importance).slice(0, top).map((f) => f.feature),
  }));
  const out: Record<string, Record<string, string[]>> = {};
  for (const o of tops) {
    out[o.target] = {};
    for (const f of o.names) {
      const others = tops.filter((x) => x.target !== o.target && x.names.includes(f)).map((x) => x.target);
      if (others.length) out[o.target][f] = others;
    }
  }
  return out;
}

/** The newest finished search that already answers this set-up: same outcome, inputs and settings, on unchanged rows. */
export function currentDeepRun<R extends { status: string; target_column: string; feature_columns?: unknown; config: Partial<Pick<DeepConfig, "n_folds" | "max_trials" | "autofe" | "families" | "seeds">>; data_current?: boolean }>(
  runs: R[],
  outcome: string,
  inputs: string[],
  config: DeepConfig,
): R | null {
  const same = (a: unknown[] | undefined, b: unknown[]) => JSON.stringify([...(a ?? [])].map(String).sort()) === JSON.stringify([...b].map(String).sort());
  return (
    runs.find(
      (r) =>
        r.status === "complete" &&
        r.data_current === true &&
        r.target_column === outcome &&
        same(featureList(r.feature_columns), inputs) &&
        r.config.n_folds === config.n_folds &&
        r.config.max_trials === config.max_trials &&
        Boolean(r.config.autofe) === Boolean(config.autofe) &&
        same(r.config.families, config.families) &&
        same(r.config.seeds, config.seeds),
    ) ?? null
  );
}

/** Models trained before the correctness fix of 16 July 2026 (UTC) may predict inaccurately. */
export function beforeFix(trainedAt: string | null | undefined): boolean {
  if (!trainedAt) return false;
  const t = Date.parse(trainedAt);
  return Number.isFinite(t) && t < Date.UTC(2026, 6, 16);
}

/** Where a saved model lives, seen from the active project: "In this project", or
 * "From <project>" when it belongs to another one (none when its project is unknown). */
export function modelOrigin(modelProject: string | null | undefined, projectName: string | null | undefined, activeProject: string | null): string | null {
  if (!modelProject) return null;
  if (activeProject && modelProject === activeProject) return "In this project";
  return projectName ? `From ${projectName}` : null;
}
