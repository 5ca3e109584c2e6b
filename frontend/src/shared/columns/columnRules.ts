import type { ColumnKind } from "./dtypes";

export type ColumnRef = string | { name?: string; column_name?: string; col?: string; classification?: string; role?: string; near_unique_integral?: boolean };

export interface ColumnMeta {
  classification?: string;
  role?: string;
  distinctRatio?: number;
  nearUniqueIntegral?: boolean;
}

export function columnName(c: ColumnRef): string {
  if (typeof c === "string") return c;
  return c.name ?? c.column_name ?? c.col ?? "";
}

/** patientID gives ["patient", "id"]. */
export function nameTokens(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1_$2")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter(Boolean);
}

const ID_TOKENS = new Set([
  "id", "ids", "uid", "uuid", "guid", "key", "keys", "code", "codes", "pk", "fk", "identifier", "rowid",
  "rownum", "sku", "ssn", "isbn", "ean", "serial", "barcode",
]);
const NUMBER_TOKENS = new Set(["number", "num", "nbr"]);
const SUBJECT_TOKENS = new Set([
  "student", "participant", "respondent", "subject", "patient", "employee", "staff", "member", "customer",
  "client", "user", "person", "record", "row", "case", "account", "order", "invoice", "ticket", "claim",
]);
const TIME_TOKENS = new Set([
  "year", "years", "yr", "yrs", "month", "months", "quarter", "quarters", "week", "weeks", "date", "dates",
  "decade", "decades",
]);
const DEMOGRAPHIC = new Set([
  "gender", "sex", "age", "ethnicity", "ethnic", "race", "racial", "nationality", "religion", "marital",
  "citizenship", "orientation", "pronouns",
]);
const DEMOGRAPHIC_FILLERS = new Set(["group", "groups", "band", "bracket", "category", "cat", "status", "identity", "code", "binary"]);

export function isIdentifierLike(c: ColumnRef, meta: ColumnMeta = {}): boolean {
  const obj = typeof c === "string" ? {} : c;
  const role = (meta.classification ?? meta.role ?? obj.classification ?? obj.role ?? "").toLowerCase();
  if (role === "identifier") return true;
  if ((meta.distinctRatio ?? 0) >= 0.98) return true;
  if (meta.nearUniqueIntegral || obj.near_unique_integral) return true;
  const tokens = nameTokens(columnName(c));
  if (tokens.some((t) => ID_TOKENS.has(t))) return true;
  const n = tokens.length;
  return n >= 2 && NUMBER_TOKENS.has(tokens[n - 1]) && SUBJECT_TOKENS.has(tokens[n - 2]);
}

export function isTimeLike(c: ColumnRef): boolean {
  return nameTokens(columnName(c)).some((t) => TIME_TOKENS.has(t));
}

export function isDemographicLike(c: ColumnRef): boolean {
  const tokens = nameTokens(columnName(c));
  return tokens.some((t) => DEMOGRAPHIC.has(t)) && tokens.every((t) => DEMOGRAPHIC.has(t) || DEMOGRAPHIC_FILLERS.has(t));
}

/** Keeps the order, but moves identifiers (and optionally time columns) behind the rest. */
export function rankColumns(
  columns: ColumnRef[],
  k: number,
  { meta = {}, avoidTime = false }: { meta?: Record<string, ColumnMeta>; avoidTime?: boolean } = {},
): string[] {
  const front: string[] = [];
  const back: string[] = [];
  for (const c of columns) {
    const name = columnName(c);
    const demote = isIdentifierLike(c, meta[name]) || (avoidTime && isTimeLike(c));
    (demote ? back : front).push(name);
  }
  return [...front, ...back].slice(0, k);
}

export function firstColumn(columns: ColumnRef[], options?: Parameters<typeof rankColumns>[2]): string {
  return rankColumns(columns, 1, options)[0] ?? "";
}

export interface ColumnSummary {
  kind?: ColumnKind;
  unique?: number;
  min?: number;
  max?: number;
  unique_sampled?: boolean;
  missing_codes_excluded?: { unique?: number } | null;
}

export function distinctCount(s: ColumnSummary): number | undefined {
  const excluded = s.missing_codes_excluded?.unique;
  return typeof excluded === "number" ? excluded : s.unique;
}

export const isNumericKind = (s: ColumnSummary) => s.kind === "number";

/** Yes/no values, or numbers with exactly two values (counted over every row). */
export function isBinaryLike(s: ColumnSummary): boolean {
  if (s.kind === "boolean") return true;
  return s.kind === "number" && distinctCount(s) === 2 && !s.unique_sampled;
}

export const isContinuous = (s: ColumnSummary) => s.kind === "number" && !isBinaryLike(s);

export function isCategoryLike(s: ColumnSummary): boolean {
  if (s.kind !== "number") return true;
  return typeof s.unique === "number" && s.unique >= 1 && s.unique <= 20;
}

export function isYearLike(s: ColumnSummary): boolean {
  const { min, max, unique } = s;
  if (s.kind !== "number") return false;
  if (![min, max, unique].every((v) => typeof v === "number" && Number.isFinite(v))) return false;
  const lo = min as number;
  const hi = max as number;
  const u = unique as number;
  return Number.isInteger(lo) && Number.isInteger(hi) && lo >= 1800 && hi <= 2100 && u >= 2 && u <= hi - lo + 1;
}
