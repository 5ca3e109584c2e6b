/** The Experiments page's rules that need no screen: texts, checks and the small sums. */
import type { ApiComponents } from "../../shared/api";
import { sendUiAction } from "../../shared/usage";
import { supportOf, type ValueDomain } from "../../shared/valueSupport";

/** One usage action of this page (only sent when the user allowed usage data). */
export function track(target: string, result: "ok" | "error" = "ok", action = "click"): void {
  sendUiAction({ action, target, screen: "experiments", result });
}

export type Direction = "maximize" | "minimize";
export type FactorKind = "numeric" | "categorical";

/** A factor as the page builds it and the backend stores it. */
export type Factor = ApiComponents["schemas"]["FactorSetting"];

export interface Constant {
  column: string;
  kind: FactorKind;
  value: string | number;
  label?: string | null;
}

export interface Condition {
  column: string;
  op: string;
  value: string | number | "";
}

export const MAX_ORDERED_LEVELS = 200;

/** "run" / "runs" by count. */
export function plural(n: number, one: string, many = `${one}s`): string {
  return n === 1 ? one : many;
}

/** The file base name of an export: letters, digits, "_" and "-" kept, the rest "_". */
export function fileBase(name: string | null | undefined, fallback: string): string {
  const cleaned = (name ?? "").replace(/[^A-Za-z0-9_-]/g, "_");
  return cleaned === "" ? fallback : cleaned;
}

export const NUMERIC_OPS: { op: string; label: string }[] = [
  { op: "gt", label: "above" },
  { op: "gte", label: "at or above" },
  { op: "lt", label: "below" },
  { op: "lte", label: "at or below" },
  { op: "eq", label: "equal to" },
  { op: "neq", label: "not equal to" },
];
export const CATEGORICAL_OPS: { op: string; label: string }[] = [
  { op: "eq", label: "is" },
  { op: "neq", label: "is not" },
];

export function opLabel(kind: FactorKind, op: string): string {
  return (kind === "numeric" ? NUMERIC_OPS : CATEGORICAL_OPS).find((o) => o.op === op)?.label ?? op;
}

/** "Don't try: temp above 200 and catalyst is C". */
export function constraintText(conditions: readonly { column: string; op: string; value: unknown }[], kinds: Record<string, FactorKind>): string {
  return `Don't try: ${conditions.map((c) => `${c.column} ${opLabel(kinds[c.column] ?? "numeric", c.op)} ${c.value}`).join(" and ")}`;
}

/** Whether every condition has a column, an operator and a value. */
export function conditionsComplete(conditions: Condition[]): boolean {
  return conditions.length > 0 && conditions.every((c) => c.column !== "" && c.op !== "" && String(c.value).trim() !== "");
}

/**
 * Checks the record form: the first problem as the page says it, or null. Values
 * arrive as typed text; numeric factors must be numbers inside the factor's range.
 */
export function recordProblem(
  factors: Factor[],
  values: Record<string, string>,
  outcome: string,
  outcomeColumn: string,
  ordered: boolean,
): string | null {
  for (const f of factors) {
    const raw = (values[f.column] ?? "").trim();
    if (f.kind === "numeric") {
      const n = Number(raw);
      if (raw === "" || !Number.isFinite(n)) return `Enter a number for ${f.column}.`;
      if (f.low != null && n < f.low) return `${f.column} is below the range you set (${f.low}).`;
      if (f.high != null && n > f.high) return `${f.column} is above the range you set (${f.high}).`;
    } else if (raw === "") {
      return `Enter a value for ${f.column}.`;
    }
  }
  if (ordered) return outcome === "" ? `Pick the ${outcomeColumn} you observed.` : null;
  if (outcome.trim() === "" || !Number.isFinite(Number(outcome))) return `Enter the ${outcomeColumn} you observed.`;
  return null;
}

/** The params a record form sends: numbers for numeric factors, text otherwise. */
export function recordParams(factors: Factor[], values: Record<string, string>): Record<string, string | number> {
  const out: Record<string, string | number> = {};
  for (const f of factors) {
    const raw = (values[f.column] ?? "").trim();
    const fixed = f.levels ?? f.domain?.levels ?? null;
    const level = fixed?.find((l) => String(l) === raw);
    out[f.column] = level !== undefined ? level : f.kind === "numeric" ? Number(raw) : raw;
  }
  return out;
}

/** The importance bar's width while ranking: rises from 8% towards 93%. */
export function rankingProgress(elapsedMs: number): number {
  return 93 - 85 * Math.exp(-elapsedMs / 6000);
}
export const STILL_RANKING_MS = 8248;
/** How long the page waits for a ranking: the backend answers 504 at 60 s, so a little longer. */
export const IMPORTANCE_TIMEOUT_MS = 65_000;

/** Categorical values typed as "a, b, ,c": split on commas, trimmed, empties dropped. */
export function splitLevels(text: string): string[] {
  return text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/** What an ordered outcome's level list allows, as the page says it, or null when fine. */
export function orderedOutcomeProblem(outcome: string, levels: string[]): string | null {
  if (levels.length > MAX_ORDERED_LEVELS)
    return `${outcome} has ${levels.length} different values, and an ordered outcome can have at most ${MAX_ORDERED_LEVELS}. Choose a column with fewer levels, or group the values first.`;
  if (levels.length < 2) return `${outcome} needs at least two different values to be ordered.`;
  return null;
}

/** Moves one item of a list up (-1) or down (+1). */
export function moveItem<T>(list: T[], index: number, by: -1 | 1): T[] {
  const to = index + by;
  if (to < 0 || to >= list.length) return list;
  const out = [...list];
  [out[index], out[to]] = [out[to], out[index]];
  return out;
}

export interface DesignDraftCheck {
  datasetName: string;
  name: string;
  designType: string;
  factors: Factor[];
  derived: string[];
  nSamples: number;
}

/** Why "Generate run sheet" cannot go yet, or null when it can. */
export function designProblem(d: DesignDraftCheck): string | null {
  if (!d.datasetName) return "Pick a dataset.";
  if (!d.name.trim()) return "Name this design.";
  const varied = d.factors.filter((f) => !f.hold_constant);
  if (varied.length === 0) return "Pick at least one factor to vary.";
  const unset = d.factors.find((f) => f.hold_constant && (f.value == null || String(f.value).trim() === ""));
  if (unset) return `Fix ${unset.column} at a value.`;
  if (d.designType === "fractional_factorial") {
    if (d.derived.length === 0) return "Mark at least one factor to derive from the rest.";
    if (varied.length - d.derived.length < 2) return "At least 2 factors must stay base factors.";
  }
  if (d.designType === "lhs" && !(d.nSamples >= 2)) return "A Latin hypercube needs at least 2 runs.";
  return null;
}

export const DESIGN_TYPES: { id: string; label: string; listName: string; pick: string; about: string }[] = [
  {
    id: "full_factorial",
    label: "Full factorial",
    listName: "Full factorial",
    pick: "Try every combination of every factor, once each. The default choice: a clear picture, at the cost of more runs as factors/levels grow.",
    about: "Every combination of every level of every factor is run. The most thorough option, and the most runs.",
  },
  {
    id: "fractional_factorial",
    label: "Fractional factorial",
    listName: "Fractional factorial",
    pick: "Half (or a quarter) of a full factorial, for 2-level factors, chosen to still separate main effects from each other. Fewer runs, more factors, some confounding with interactions.",
    about: "A carefully chosen SUBSET of the full combination list, run instead of all of them. Trades some ability to see rare interactions for far fewer runs.",
  },
  {
    id: "plackett_burman",
    label: "Plackett-Burman screening",
    listName: "Plackett-Burman",
    pick: "The standard first step with ~10 candidate factors and no idea which matter: a small, orthogonal run set that ranks main effects, at the cost of confounding interactions.",
    about: "A design built to screen many factors in very few runs, to find which ones matter before studying them in depth. Not meant to measure interactions between factors.",
  },
  {
    id: "lhs",
    label: "Latin hypercube (space-filling)",
    listName: "Latin hypercube",
    pick: "Evenly spread continuous points across the whole factor space: for simulations or fine-grained numeric factors, not a small set of discrete levels.",
    about: "Runs are spread evenly across the whole range of every factor instead of only at fixed high/low levels, for exploring continuous factors broadly.",
  },
];

/** "Resolution 4 (I = A*B*C*D)". */
export function resolutionText(resolution: number, relation: string[][]): string {
  return `Resolution ${resolution} (I = ${relation.map((w) => w.join("*")).join(", ")})`;
}

/** "x looks like" / "x, y look like" an identifier column. */
export function identifierNote(columns: string[]): string {
  const verb = columns.length === 1 ? "looks" : "look";
  return `${columns.join(", ")} ${verb} like an identifier column, not a real treatment level. If this is a genuine blocking factor (batch, operator, plate), it is fine to keep; if it is just a row counter, consider removing it as a factor.`;
}

/** "Updated 5 minutes ago". */
export function updatedText(iso: string | null | undefined, now = Date.now()): string {
  if (!iso) return "";
  const minutes = Math.max(0, Math.round((now - Date.parse(iso)) / 60000));
  if (minutes < 60) return `Updated ${minutes} ${plural(minutes, "minute")} ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `Updated ${hours} ${plural(hours, "hour")} ago`;
  const days = Math.round(hours / 24);
  return `Updated ${days} ${plural(days, "day")} ago`;
}

/** What the data holds for a factor, in the shared value-support form. */
export function dataDomain(d: { kind: FactorKind; low: number | null; high: number | null; levels: (string | number)[] | null } | undefined): ValueDomain | null {
  if (!d) return null;
  if (d.kind === "categorical") return { type: "categorical", levels: (d.levels ?? []).map((v) => ({ value: v })) };
  return { type: "number", min: d.low, max: d.high };
}

/** A suggested value as listed (`shown` is how it is written, by default as it is): marked when the data never holds it. */
export function suggestedValueText(value: unknown, domain: ValueDomain | null, shown: string = String(value)): string {
  return supportOf(domain, value) === "outside" ? `${shown}: not a value in your data` : shown;
}

/** The numbers a numeric factor's data lists inside its range, lowest first; null for a plain range. */
export function listedNumbers(f: Factor): number[] | null {
  const listed = f.domain?.levels;
  if (!Array.isArray(listed) || listed.length === 0) return null;
  const numbers = [...new Set(listed.filter((v): v is number => typeof v === "number" && Number.isFinite(v)))].sort((a, b) => a - b);
  return numbers.filter((v) => (f.low == null || v >= f.low) && (f.high == null || v <= f.high));
}

/**
 * The values a design runs a factor at when they come from the data: for a numeric
 * factor whose data lists its values, `n` of them spread from the lowest to the
 * highest (all when there are no more); for a categorical factor its levels, the
 * first two in a two-level design. `all` says the design uses every value the data
 * holds. Null for a numeric range.
 */
export function designLevels(f: Factor, designType: string, nSamples: number, nUnique?: number): { levels: (string | number)[]; all: boolean } | null {
  const twoLevel = designType === "fractional_factorial" || designType === "plackett_burman";
  if (f.kind === "categorical") {
    const levels = f.levels ?? [];
    const used = twoLevel ? levels.slice(0, 2) : levels;
    const inData = (f.domain?.levels ?? []).map(String);
    const all = inData.length > 0 && (nUnique ?? inData.length) === inData.length && inData.every((l) => used.map(String).includes(l));
    return { levels: used, all };
  }
  const listed = listedNumbers(f);
  if (listed === null) return null;
  const total = (f.domain?.levels ?? []).length;
  // A Latin hypercube spreads its runs over the listed values; each is sure of a run
  // when the runs split evenly over them.
  if (designType === "lhs") return { levels: listed, all: listed.length === total && listed.length > 0 && nSamples % listed.length === 0 };
  const n = twoLevel ? 2 : (f.n_levels ?? 2);
  const levels = listed.length <= n ? listed : Array.from({ length: n }, (_, i) => listed[Math.floor((i * (listed.length - 1)) / (n - 1) + 0.5)]);
  return { levels, all: listed.length <= n && listed.length === total && listed.length >= 2 };
}
