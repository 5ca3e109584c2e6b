/** The rules of the model's use views: which inputs come first, what is sent, the sensitivity tint, the scenario grid and its CSV. */
import type { BodyOf, ReplyOf } from "../../../shared/api";
import { csvCell } from "../../../shared/format/csvExport";
import { supportNumber, type ValueDomain } from "../../../shared/valueSupport";

export interface MetaFeature extends ValueDomain {
  column: string;
  default: number | string | null;
  importance_share: number | null;
  domain?: ValueDomain;
}

/** A saved model, as the use views ask the backend about it. */
export interface ModelRef {
  dataset: string;
  target: string;
  modelPath: string;
}

/** The cache key of a request about a model: the model, then what is asked of it. */
export const modelKey = (m: ModelRef, ...more: unknown[]) => ["model-use", m.dataset, m.target, m.modelPath, ...more];

/** The model as every request about it names it. */
export const modelFields = (m: ModelRef) => ({ dataset_name: m.dataset, target_column: m.target, model_path: m.modelPath });

/** Typed values as the backend takes them: a text, a number, a yes/no or nothing. */
export type SentValues = NonNullable<BodyOf<"post", "/sandbox/predict">["input_values"]>;

export type WhatifMeta = ReplyOf<"get", "/sandbox/whatif-meta">;

export const plural = (n: number, one: string, many = `${one}s`) => (n === 1 ? one : many);

/** Ranked inputs first (by share), then those without one. */
export function rankedFeatures(features: MetaFeature[]): MetaFeature[] {
  const ranked = features.filter((f) => typeof f.importance_share === "number").sort((a, b) => (b.importance_share ?? 0) - (a.importance_share ?? 0));
  return [...ranked, ...features.filter((f) => typeof f.importance_share !== "number")];
}

/** How many ranked inputs to show first: until their shares reach 0.9, kept between 3 and 10 and at most the ranked count. */
export function importantCount(shares: number[]): number {
  const sorted = [...shares].sort((a, b) => b - a);
  let sum = 0;
  let n = 0;
  for (const s of sorted) {
    n += 1;
    sum += s;
    if (sum >= 0.9 - 1e-12) break;
  }
  return Math.min(sorted.length, Math.max(3, Math.min(10, n)));
}

export function driveText(shares: number[], n: number): string {
  const sorted = [...shares].sort((a, b) => b - a).slice(0, n);
  const p = Math.min(100, Math.round(sorted.reduce((a, b) => a + b, 0) * 100));
  return `These ${n} inputs drive ${p}% of the prediction.`;
}

export function restText(n: number): string {
  return `${n} more ${plural(n, "input")}: barely affect the result, using typical values`;
}

/** The value sent for an input: numbers as numbers, true/false as 1/0, categories as text; null when not sendable. */
export function sentValue(f: MetaFeature, text: string | undefined): number | string | null {
  if (text === undefined) return f.default;
  const t = text.trim();
  if (t === "") return f.default;
  if (f.type === "categorical" || f.type === "date") return t;
  if (t.toLowerCase() === "true") return 1;
  if (t.toLowerCase() === "false") return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** The values to predict with: edited ones as typed (when sendable), every other at its typical value. */
export function inputValues(features: MetaFeature[], edits: Record<string, string>): Record<string, number | string> {
  const out: Record<string, number | string> = {};
  for (const f of features) {
    const v = sentValue(f, edits[f.column]);
    if (v !== null && v !== undefined) out[f.column] = v;
  }
  return out;
}

/** Unedited inputs that had a typical value or that the backend filled. */
export function assumedCount(features: MetaFeature[], edits: Record<string, string>, filled: Record<string, unknown>): number {
  return features.filter((f) => !(f.column in edits) && (f.default !== null || f.column in filled)).length;
}

/** Clamps a typed number into the input's range, whole for integers. */
export function clampValue(f: ValueDomain, n: number): number {
  let v = n;
  if (typeof f.min === "number" && v < f.min) v = f.min;
  if (typeof f.max === "number" && v > f.max) v = f.max;
  return f.type === "integer" ? Math.round(v) : v;
}

export const PROBE_POINTS = 8;

export function probeValues(min: number, max: number): number[] {
  return Array.from({ length: PROBE_POINTS }, (_, i) => min + ((max - min) * i) / (PROBE_POINTS - 1));
}

/** Tint strengths (0.12 to 0.70) of the stretches between probe points, by how much the prediction changes across each. */
export function probeTints(predictions: number[]): number[] {
  const diffs = predictions.slice(1).map((p, i) => Math.abs(p - predictions[i]));
  const top = Math.max(1e-9, ...diffs);
  return diffs.map((d) => 0.12 + (0.7 - 0.12) * (d / top));
}

/** A small cache of probe results; the oldest entry goes first once it holds `limit`. */
export class ProbeCache {
  private entries = new Map<string, number[]>();
  constructor(private limit = 256) {}
  static key(dataset: string, outcome: string, column: string, min: number, max: number): string {
    return JSON.stringify([dataset, outcome, column, min, max]);
  }
  get(key: string): number[] | undefined {
    return this.entries.get(key);
  }
  set(key: string, value: number[]): void {
    this.entries.delete(key);
    this.entries.set(key, value);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
  }
  get size(): number {
    return this.entries.size;
  }
}

/** Inputs varied by default in a simulation: those whose shares reach 0.9, or every input when none is ranked. */
export function defaultVaried(features: MetaFeature[]): string[] {
  const ranked = rankedFeatures(features).filter((f) => typeof f.importance_share === "number");
  if (!ranked.length) return features.map((f) => f.column);
  return ranked.slice(0, importantCount(ranked.map((f) => f.importance_share as number))).map((f) => f.column);
}

// -- scenario grid ----------------------------------------------------------------

export const MAX_FACTORS = 3;

export interface GridFactor {
  column: string;
  levels: (number | string)[];
}

/** A new factor's levels: min, the rounded and snapped midpoint and max when the range is known, else its typical value (or 0). */
export function startingLevels(f: MetaFeature): (number | string)[] {
  if (f.type === "categorical" || f.type === "boolean") {
    const levels = (f.levels ?? []).map((l) => l.value as number | string);
    return levels.length ? levels.slice(0, 3) : [f.default ?? 0];
  }
  if (typeof f.min === "number" && typeof f.max === "number") {
    let mid = Math.round(((f.min + f.max) / 2) * 100) / 100;
    if (f.type === "integer") mid = Math.round(mid);
    return f.min === f.max ? [f.min] : [...new Set([f.min, mid, f.max])];
  }
  return [f.default ?? 0];
}

export function gridCountText(factors: GridFactor[]): string {
  const n = factors.reduce((a, f) => a * f.levels.length, 1);
  return `${factors.map((f) => f.levels.length).join(" x ")} = ${n} ${plural(n, "combination")}`;
}

export interface GridRow {
  // A level the model was given as a yes/no or left empty comes back as such.
  params: Record<string, number | string | boolean | null>;
  prediction: number | string;
}

/** The indexes of the best and worst rows for the goal, or nulls when they coincide or nothing is numeric. */
export function bestWorst(rows: GridRow[], lowerIsBetter: boolean): { best: number | null; worst: number | null } {
  const nums = rows.map((r) => (typeof r.prediction === "number" ? r.prediction : NaN));
  if (!nums.some(Number.isFinite)) return { best: null, worst: null };
  let hi = -1;
  let lo = -1;
  nums.forEach((v, i) => {
    if (!Number.isFinite(v)) return;
    if (hi < 0 || v > nums[hi]) hi = i;
    if (lo < 0 || v < nums[lo]) lo = i;
  });
  const [best, worst] = lowerIsBetter ? [lo, hi] : [hi, lo];
  return nums[best] === nums[worst] ? { best, worst: null } : { best, worst };
}

const gridCell = (v: unknown) => (typeof v === "number" ? String(v) : csvCell(v));

/** "scenario_grid.csv": the method line, the header, then one line per combination. */
export function gridCsv(methodLine: string, columns: string[], outcome: string, rows: GridRow[]): string {
  const lines = [gridCell(`Method: ${methodLine}`), [...columns, `Predicted ${outcome}`].map(gridCell).join(",")];
  for (const r of rows) lines.push([...columns.map((c) => r.params[c]), r.prediction].map(gridCell).join(","));
  return lines.join("\n") + "\n";
}

// -- numbers ----------------------------------------------------------------------

export const pct1 = (p: number) => `${(p * 100).toFixed(1)}%`;
export const num2 = (n: number) => n.toFixed(2);
export const shown = (v: unknown) => (typeof v === "number" ? supportNumber(v) : String(v ?? ""));

/** Why simulation and the scenario grid are offered for number outcomes only. */
export const SIMULATE_REGRESSION_ONLY = "Simulate supports regression models only right now: a distribution over predicted class probabilities is a different question.";
