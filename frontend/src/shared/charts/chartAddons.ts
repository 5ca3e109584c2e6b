import { api, ApiError, type BodyOf, type ReplyOf } from "../api";
import type { FilterCondition } from "../filters/conditions";
import { failureText } from "./failureText";
import type { ChartOpts } from "./chartConfig";

export interface TrendAddon {
  enabled: boolean;
  method: "linear";
  color: string;
  dashed: boolean;
  showEquation: boolean;
  showR2: boolean;
  resolvedR2?: number;
  resolvedN?: number;
  resolvedSlope?: number;
  resolvedIntercept?: number;
  resolvedCaveats?: string[];
}
export interface ReferenceAddon {
  enabled: boolean;
  axis: "x" | "y";
  mode: "mean" | "median" | "value";
  manualValue?: number | null;
  color: string;
  dashed: boolean;
  label: string;
  resolvedValue?: number | null;
}
export interface ErrorBarsAddon {
  enabled: boolean;
  extent: "ci" | "stdev" | "iqr";
  opacity: number;
}
export interface AnnotationAddon {
  enabled: boolean;
  text: string;
  x: number | null;
  y: number | null;
  color: string;
}
export interface HighlightAddon {
  enabled: boolean;
  conditions: FilterCondition[];
  color: string;
}
export interface Addons {
  trendLine: TrendAddon | null;
  referenceLine: ReferenceAddon | null;
  smoothedLine: { enabled: boolean } | null;
  errorBars: ErrorBarsAddon | null;
  annotation: AnnotationAddon | null;
  highlightGroup: HighlightAddon | null;
}

export const NO_ADDONS: Addons = { trendLine: null, referenceLine: null, smoothedLine: null, errorBars: null, annotation: null, highlightGroup: null };

const TREND_KEYS = [
  "trend_line",
  "trend_color",
  "trend_dashed",
  "trend_r2",
  "trend_slope",
  "trend_intercept",
  "trend_n",
  "trend_caveats",
  "trend_show_equation",
  "trend_show_r2",
  "error_bars",
  "error_extent",
] as const;

/** Marks the reference lines and annotations an add-on wrote, so a rewrite keeps the user's own. */
const FROM_ADDON = "addon";

/**
 * The options rewritten from the add-on state: the trend, reference, annotation and
 * error-bar keys are removed and written again, the smoothed line and highlight group
 * go under `_unwired`, and the state is kept in `_addons`. Reference lines and
 * annotations the user placed by other means (a click on a point) are kept.
 */
export function writeAddons(opts: ChartOpts, addons: Addons): ChartOpts {
  const next = { ...opts } as ChartOpts;
  for (const k of TREND_KEYS) delete next[k];
  next.error_bars = false;
  next.error_extent = "ci";
  next.trend_line = false;
  next.ref_lines = (opts.ref_lines ?? []).filter((l) => l.source !== FROM_ADDON);
  next.annotations = (opts.annotations ?? []).filter((a) => a.source !== FROM_ADDON);
  const t = addons.trendLine;
  if (t?.enabled) {
    Object.assign(next, {
      trend_line: true,
      trend_color: t.color,
      trend_dashed: t.dashed,
      trend_r2: t.resolvedR2,
      trend_slope: t.resolvedSlope,
      trend_intercept: t.resolvedIntercept,
      trend_n: t.resolvedN,
      trend_caveats: t.resolvedCaveats ?? [],
      trend_show_equation: t.showEquation,
      trend_show_r2: t.showR2,
    });
  }
  const r = addons.referenceLine;
  if (r?.enabled && typeof r.resolvedValue === "number" && Number.isFinite(r.resolvedValue)) {
    next.ref_lines = [...next.ref_lines, { axis: r.axis, value: r.resolvedValue, color: r.color, label: r.label, dashed: r.dashed !== false, source: FROM_ADDON }];
  }
  const a = addons.annotation;
  if (a?.enabled && a.text && typeof a.x === "number" && typeof a.y === "number") {
    next.annotations = [...next.annotations, { x: a.x, y: a.y, text: a.text, color: a.color, source: FROM_ADDON }];
  }
  const e = addons.errorBars;
  if (e?.enabled) {
    next.error_bars = true;
    next.error_extent = e.extent;
  }
  next._unwired = { smoothedLine: addons.smoothedLine, highlightGroup: addons.highlightGroup };
  next._addons = addons;
  return next;
}

/** How many add-ons are switched on. */
export const activeAddons = (a: Addons) => Object.values(a).filter((v) => v?.enabled).length;

/** Alpha written as a percentage: one decimal below 0.01, else whole. */
export function alphaPercent(alpha: number): string {
  const pct = alpha * 100;
  return alpha < 0.01 ? `${pct.toFixed(1)}%` : `${Number(pct.toFixed(2))}%`;
}

export interface TrendFit {
  slope: number;
  intercept: number;
  r_squared: number | null;
  n: number;
  p_value: number | null;
  /** The fitting route's own verdict at the alpha it was given, when it answered one. */
  significant?: boolean;
}

/** Whether a fitted line is refused (too few points) and the caveats it carries. */
export function trendVerdict(fit: TrendFit, alpha: number): { refusal: string | null; caveats: string[] } {
  if (fit.n < 5) return { refusal: `Too few points (n = ${fit.n}) for a reliable trend line.`, caveats: [] };
  const caveats: string[] = [];
  if (fit.r_squared !== null && fit.r_squared < 0.1) caveats.push(`This line explains very little of the variation (R² = ${fit.r_squared.toFixed(2)}).`);
  const significant = typeof fit.significant === "boolean" ? fit.significant : fit.p_value !== null && fit.p_value < alpha;
  if (!significant) caveats.push(`Not statistically significant at the ${alphaPercent(alpha)} level.`);
  return { refusal: null, caveats };
}

export interface TrendRequest {
  dataset: { name: string; id?: string | null };
  x: string;
  y: string;
  alpha: number;
  conditions: FilterCondition[];
}

/**
 * Fits the trend line the way Statistics does (its least-squares route, unweighted, on
 * the chart's own rows): the fit, or the refusal the user reads.
 */
export async function fitTrend(r: TrendRequest): Promise<{ fit: TrendFit | null; refusal: string | null }> {
  const body: BodyOf<"post", "/stats/ols"> = {
    dataset_name: r.dataset.name,
    target_col: r.y,
    feature_cols: [r.x],
    alpha: r.alpha,
    apply_weight: false,
  };
  if (r.dataset.id) body.dataset_id = r.dataset.id;
  if (r.conditions.length) body.conditions = r.conditions;
  let reply: ReplyOf<"post", "/stats/ols"> | undefined;
  try {
    reply = await api.post("/stats/ols", { body });
  } catch (e) {
    if (e instanceof ApiError && e.status === 0) return { fit: null, refusal: "Could not reach ORVEN to fit this trend line." };
    return { fit: null, refusal: failureText(e, "This trend line could not be fitted.") };
  }
  const coef = (term: string) => reply?.coefficients?.find((c) => c.term === term)?.coef;
  const slope = coef(r.x);
  const intercept = coef("const");
  const n = reply?.n_obs;
  if (typeof n === "number" && n < 5) return { fit: null, refusal: `Too few points (n = ${n}) for a reliable trend line.` };
  if (typeof slope !== "number" || typeof intercept !== "number" || typeof n !== "number") {
    return { fit: null, refusal: "This trend line could not be fitted." };
  }
  return {
    fit: { slope, intercept, n, r_squared: reply?.r2 ?? null, p_value: reply?.p_value ?? null, significant: reply?.significant },
    refusal: null,
  };
}
