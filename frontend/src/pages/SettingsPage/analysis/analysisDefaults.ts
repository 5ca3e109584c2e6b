/** Analysis defaults kept in local storage, with the bounds each is held to. The pages
 *  that start an analysis read them through these functions. */
import { readStored, writeStored } from "../../../shared/storage";

export const FACTORS_METHOD_KEY = "orven-factors-method";
export const SEGMENTS_K_KEY = "orven-segments-k";
export const FACTORS_ALPHA_KEY = "orven-factors-alpha";
export const AUTOML_BUDGET_KEY = "orven-automl-budget";
export const FORECAST_HORIZON_KEY = "orven-forecast-horizon";
export const SHAP_ADVANCED_KEY = "orven-shap-advanced-mode";

export const ALPHAS = ["0.05", "0.01", "0.001"] as const;

interface Bounded {
  key: string;
  min: number;
  max: number;
  fallback: number;
}

export const SEGMENTS_K: Bounded = { key: SEGMENTS_K_KEY, min: 2, max: 12, fallback: 4 };
export const AUTOML_BUDGET: Bounded = { key: AUTOML_BUDGET_KEY, min: 15, max: 3600, fallback: 60 };
export const FORECAST_HORIZON: Bounded = { key: FORECAST_HORIZON_KEY, min: 1, max: 365, fallback: 12 };

/** A whole number within the bounds; anything that is not a number becomes the fallback. */
export function clampWhole(value: unknown, b: Bounded): number {
  const text = typeof value === "string" ? value.trim() : value;
  const n = typeof text === "number" ? text : text === "" || text === null || text === undefined ? Number.NaN : Number(text);
  if (!Number.isFinite(n)) return b.fallback;
  return Math.min(b.max, Math.max(b.min, Math.round(n)));
}

export function readWhole(b: Bounded): number {
  return clampWhole(readStored(b.key) ?? b.fallback, b);
}

export function writeWhole(b: Bounded, typed: string): number {
  const n = clampWhole(typed, b);
  writeStored(b.key, String(n));
  return n;
}

export function readMethod(): "pearson" | "spearman" {
  return readStored(FACTORS_METHOD_KEY) === "spearman" ? "spearman" : "pearson";
}

export function readAlpha(): (typeof ALPHAS)[number] {
  const v = readStored(FACTORS_ALPHA_KEY);
  return (ALPHAS as readonly string[]).includes(v ?? "") ? (v as (typeof ALPHAS)[number]) : "0.05";
}
