/**
 * Whether a typed value lies inside what the data supports: the "In your data" line of
 * an input, the note under a value that is outside the data or where the data is thin,
 * and how an input steps and snaps. Used by the Predict page's what-if and by the
 * Experiments page.
 */

export interface SupportLevel {
  value: string | number | boolean;
  label?: string | null;
  count?: number | null;
}

export interface SupportHistogram {
  min_count: number;
  edges: number[];
  counts: number[];
}

/** An input's domain as the backend describes it. */
export interface ValueDomain {
  type?: string | null;
  min?: number | null;
  max?: number | null;
  p1?: number | null;
  p99?: number | null;
  outlier_capped?: boolean | null;
  step?: number | null;
  levels?: SupportLevel[] | null;
  support?: SupportHistogram | null;
}

export type Support = "inside" | "outside" | "sparse";

const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

/** A number as an integer, or with 4 significant digits. */
export function supportNumber(n: number): string {
  if (Number.isInteger(n)) return String(n);
  return String(Number(n.toPrecision(4)));
}

/** Yes/no and option inputs that list their levels. */
export function isCategorical(d: ValueDomain | null | undefined): boolean {
  return !!d && (d.type === "boolean" || d.type === "categorical") && (d.levels?.length ?? 0) > 0;
}

/** Categorical inputs with two or more levels are shown as a row of radio buttons. */
export function showsAsRadios(d: ValueDomain | null | undefined): boolean {
  return isCategorical(d) && (d?.levels?.length ?? 0) >= 2;
}

const levelText = (l: SupportLevel) => (l.label != null && l.label !== "" ? String(l.label) : String(l.value));

/** The range part of "In your data: ..." (without the prefix), or null when unknown. */
export function supportRange(d: ValueDomain | null | undefined): string | null {
  if (!d) return null;
  if (isCategorical(d)) return (d.levels ?? []).map(levelText).join(", ");
  const { min, max } = d;
  if (!finite(min) || !finite(max)) return null;
  if (min === max) return `always ${supportNumber(min)}`;
  const capped = !!d.outlier_capped && finite(d.p1) && finite(d.p99);
  const low = capped ? (d.p1 as number) : min;
  const high = capped ? (d.p99 as number) : max;
  let text = `${supportNumber(low)} to ${supportNumber(high)}`;
  if (capped) {
    const below = min < low;
    const above = max > high;
    if (below && above) text += ` (a few values reach as low as ${supportNumber(min)} and as high as ${supportNumber(max)})`;
    else if (below) text += ` (a few values reach as low as ${supportNumber(min)})`;
    else if (above) text += ` (a few values reach as high as ${supportNumber(max)})`;
  }
  return text;
}

/** "In your data: ..." for the input, or null when the data says nothing about it. */
export function inYourData(d: ValueDomain | null | undefined): string | null {
  const range = supportRange(d);
  return range === null ? null : `In your data: ${range}`;
}

function asNumber(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** Whether the data holds the value, holds it rarely, or never comes near it. */
export function supportOf(d: ValueDomain | null | undefined, value: unknown): Support {
  if (!d || value === null || value === undefined || value === "") return "inside";
  const minCount = d.support?.min_count ?? 0;
  if (isCategorical(d)) {
    const text = String(value);
    const level = (d.levels ?? []).find((l) => String(l.value) === text || levelText(l) === text);
    if (!level) return "outside";
    return finite(level.count) && level.count < minCount ? "sparse" : "inside";
  }
  const n = asNumber(value);
  if (n === null) return "inside";
  if ((finite(d.min) && n < d.min) || (finite(d.max) && n > d.max)) return "outside";
  const edges = d.support?.edges ?? [];
  const counts = d.support?.counts ?? [];
  if (edges.length < 2 || counts.length === 0) return "inside";
  let bin = 0;
  while (bin + 1 < counts.length && n >= edges[bin + 1]) bin += 1;
  return counts[bin] < minCount ? "sparse" : "inside";
}

export const SPARSE_MESSAGE =
  "Your data has almost no runs near this value: the result here is far less reliable than the rest of the range.";

/** The note shown under a typed value, or null when the data supports it. */
export function supportMessage(d: ValueDomain | null | undefined, value: unknown): string | null {
  const found = supportOf(d, value);
  if (found === "sparse") return SPARSE_MESSAGE;
  if (found !== "outside") return null;
  const range = supportRange(d);
  const where = range === null ? "" : ` (${range})`;
  return `This is outside anything in your data${where}: the result here is a guess, not something your data supports.`;
}

/** The input's step: its own, else 1 for integers, else a hundredth of the range, else any. */
export function inputStep(d: ValueDomain | null | undefined): number | "any" {
  if (d && finite(d.step) && d.step > 0) return d.step;
  if (d?.type === "integer") return 1;
  if (d && finite(d.min) && finite(d.max) && d.max > d.min) return (d.max - d.min) / 100;
  return "any";
}

/** Integer inputs snap to whole numbers; others keep the value. */
export function snapValue(d: ValueDomain | null | undefined, value: number): number {
  return d?.type === "integer" || d?.type === "boolean" ? Math.round(value) : value;
}
