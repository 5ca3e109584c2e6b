/**
 * Row filter conditions as the backend's one condition compiler reads them, and the
 * rules the filter builder applies to them: the default condition for how a filter
 * takes a column, when a condition is complete enough to send, and the sentence it reads as.
 */

import type { ColumnKind } from "../columns/dtypes";

export type ConditionOp =
  | "between"
  | "date_between"
  | "in"
  | "not_in"
  | "contains"
  | "eq"
  | "neq"
  | "is_null"
  | "not_null";

export interface FilterCondition {
  column: string;
  op: ConditionOp;
  value?: unknown;
  /** The sentence shown for the condition. */
  label?: string;
  vocab?: "keep_drop";
  /** Number of empty cells in the column; used only by the keep/drop vocabulary. */
  blanks?: number;
  text_date?: boolean;
}

/** How a filter takes a column: a range of numbers, a range of dates (dates written as
 * text too), yes/no, a list of its few values, or text to match. */
export type FilteredAs = "numeric" | "date" | "boolean" | "categorical" | "text";

export interface ColumnDomain {
  /** The column's kind; how a filter takes it is `filtered_as`. */
  kind?: ColumnKind;
  filtered_as: FilteredAs;
  min?: number | null;
  max?: number | null;
  min_date?: string | null;
  max_date?: string | null;
  text_date?: boolean;
  unparseable?: number;
  values?: { value: unknown; count: number }[];
  labels?: Record<string, string>;
  n_missing?: number;
  unique?: number | null;
  dtype?: string;
  whole_numbers?: boolean;
}

/** The condition a column starts with when it is added to the filter. */
export function defaultCondition(column: string, domain: ColumnDomain): FilterCondition {
  switch (domain.filtered_as) {
    case "numeric":
      return { column, op: "between", value: [domain.min ?? null, domain.max ?? null] };
    case "date": {
      const c: FilterCondition = { column, op: "date_between", value: [domain.min_date ?? null, domain.max_date ?? null] };
      if (domain.text_date) c.text_date = true;
      return c;
    }
    case "boolean":
      return { column, op: "not_in", value: [] };
    case "categorical":
      return { column, op: "in", value: (domain.values ?? []).map((v) => v.value) };
    default:
      return { column, op: "contains", value: "" };
  }
}

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

function isIsoDate(v: unknown): v is string {
  return typeof v === "string" && ISO_DATE.test(v) && !Number.isNaN(Date.parse(v));
}

function finiteNumber(v: unknown): boolean {
  if (typeof v === "number") return Number.isFinite(v);
  return typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v));
}

/** Only complete conditions are previewed or applied; others stay in the editor. */
export function isComplete(c: FilterCondition): boolean {
  const v = c.value;
  switch (c.op) {
    case "is_null":
    case "not_null":
      return true;
    case "between":
      return Array.isArray(v) && v.length === 2 && finiteNumber(v[0]) && finiteNumber(v[1]);
    case "date_between":
      return Array.isArray(v) && v.length === 2 && isIsoDate(v[0]) && isIsoDate(v[1]) && v[0] <= v[1];
    case "in":
    case "not_in":
      return Array.isArray(v) && v.length > 0;
    case "contains":
      return typeof v === "string" && v.trim() !== "";
    default:
      return v !== undefined && v !== null && v !== "" && !(Array.isArray(v) && v.length === 0);
  }
}

/**
 * Whole numbers as they are; others with up to 4 decimals and no trailing zeros. A
 * number that would round to 0 keeps one significant digit so it never reads as 0.
 */
export function numberText(n: number): string {
  if (!Number.isFinite(n)) return String(n);
  if (Number.isInteger(n)) return String(n);
  let text = n.toFixed(4).replace(/0+$/, "").replace(/\.$/, "");
  if (text === "0" || text === "-0") text = String(Number(n.toPrecision(1)));
  return text;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "2024-03-05" reads "5 Mar 2024"; anything else is shown as given. */
export function dateText(iso: unknown): string {
  if (!isIsoDate(iso)) return String(iso);
  const [y, m, d] = iso.split("-").map(Number);
  return `${d} ${MONTHS[m - 1]} ${y}`;
}

function valueText(v: unknown, labels?: Record<string, string>): string {
  if (labels && v !== null && v !== undefined && labels[String(v)] !== undefined) return labels[String(v)];
  if (typeof v === "number") return numberText(v);
  return String(v);
}

/** The condition in words, with value labels in place of codes when the column has them. */
export function conditionSentence(c: FilterCondition, labels?: Record<string, string>): string {
  const col = c.column;
  const v = c.value;
  const one = (x: unknown) => valueText(x, labels);
  const list = (xs: unknown[]) => xs.map(one).join(", ");
  switch (c.op) {
    case "is_null":
      return `${col} is missing`;
    case "not_null":
      return `${col} is present`;
    case "between": {
      const [a, b] = Array.isArray(v) ? v : [];
      return Number(a) === Number(b) ? `${col} is ${one(Number(a))}` : `${col} between ${one(Number(a))} and ${one(Number(b))}`;
    }
    case "date_between": {
      const [a, b] = Array.isArray(v) ? v : [];
      return a === b ? `${col} on ${dateText(a)}` : `${col} from ${dateText(a)} to ${dateText(b)}`;
    }
    case "in":
    case "not_in": {
      const xs = Array.isArray(v) ? v : [v];
      let text: string;
      if (c.op === "in") text = xs.length === 1 ? `${col} is ${one(xs[0])}` : `${col} is one of ${list(xs)}`;
      else if (xs.length === 1) text = `${col} is not ${one(xs[0])}`;
      else text = c.vocab === "keep_drop" ? `${col} is none of ${list(xs)}` : `${col} excludes ${list(xs)}`;
      if (c.vocab === "keep_drop" && (c.blanks ?? 0) > 0) text += ", blanks excluded";
      return text;
    }
    case "contains":
      return `${col} contains "${String(v ?? "")}"`;
    case "eq":
      return `${col} is ${one(v)}`;
    case "neq":
      return `${col} is not ${one(v)}`;
  }
}

/** Only what the backend needs to match rows: the conditions that are complete. */
export function completeConditions(conditions: FilterCondition[]): FilterCondition[] {
  return conditions.filter(isComplete);
}

export function matchCountText(matched: number, total: number, usesDateRange: boolean): string {
  return `${matched} of ${total} rows match${usesDateRange ? " (rows with no date are left out)" : ""}`;
}

/** Kinds of a caller's column list that take number conditions. */
export function isNumericLike(kind: string | null | undefined): boolean {
  return kind === "numeric" || kind === "binary";
}

/** Kinds that take value lists; a binary column counts when its type is a boolean one. */
export function isCategoricalLike(kind: string | null | undefined, dtype?: string | null): boolean {
  return kind === "categorical" || (kind === "binary" && (dtype ?? "").toLowerCase().startsWith("bool"));
}

/** How many distinct values a column has: the domain's count, else the span of a whole-number range. */
export function distinctCount(domain: Pick<ColumnDomain, "unique" | "whole_numbers" | "min" | "max" | "filtered_as">): number | null {
  if (typeof domain.unique === "number") return domain.unique;
  if (domain.filtered_as === "numeric" && domain.whole_numbers && typeof domain.min === "number" && typeof domain.max === "number") {
    return domain.max - domain.min + 1;
  }
  return null;
}
