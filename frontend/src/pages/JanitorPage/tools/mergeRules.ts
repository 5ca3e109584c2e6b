/** The merge tool's pure rules: its request body, the hand-over from another page and the lines it shows. */
import type { RelationCandidates } from "../../../shared/links";
import type { SummaryColumn, Table } from "./shapeParts";
import { listOf, recordOf } from "../../../shared/api/checked";

export interface MatchReport {
  matched_a: number;
  total_a: number;
  matched_b: number;
  total_b: number;
  type_mismatch: number;
  leading_zero_loss: number;
  case_or_whitespace_mismatch: number;
  fan_out_a: { repeated_keys: number; added_rows: number };
  fan_out_b: { repeated_keys: number; added_rows: number };
}
export interface MergePreview extends Table {
  col_count: number;
  notes: string[];
  match_report?: MatchReport;
  suggested_name: string;
  suggestions: Array<{ a: string; b: string }>;
  orientation_a?: string;
  orientation_b?: string;
}

/** "<A> (Row data) + <B> (Column data)". */
export const orientationLine = (a: string, oa: string, b: string, ob: string) =>
  `${a} (${oa === "columns" ? "Column data" : "Row data"}) + ${b} (${ob === "columns" ? "Column data" : "Row data"})`;

const pct = (m: number, t: number) => (t === 0 ? 0 : Math.round((100 * m) / t));

/** The match report's lines, in the page's words. */
export function matchLines(r: MatchReport, a: string, b: string): string[] {
  const lines = [`${r.matched_a} of ${r.total_a} rows in ${a || "the first file"} matched (${pct(r.matched_a, r.total_a)}%).`, `${r.matched_b} of ${r.total_b} rows in ${b || "the second file"} matched (${pct(r.matched_b, r.total_b)}%).`];
  if (r.type_mismatch) lines.push(`${r.type_mismatch} of the unmatched IDs would match if one file's ID column were read as text instead of a number (or the other way around).`);
  if (r.leading_zero_loss) lines.push(`${r.leading_zero_loss} of the unmatched IDs would match if a leading zero were restored.`);
  if (r.case_or_whitespace_mismatch)
    lines.push(`${r.case_or_whitespace_mismatch} of the unmatched IDs would match if upper/lower case and extra spaces were ignored. ORVEN matched them exactly, so check whether those IDs are really the same.`);
  if (r.fan_out_a.repeated_keys) lines.push(`${r.fan_out_a.repeated_keys} key value(s) in ${a} repeat, which added ${r.fan_out_a.added_rows} extra row(s) to the result.`);
  if (r.fan_out_b.repeated_keys) lines.push(`${r.fan_out_b.repeated_keys} key value(s) in ${b} repeat, which added ${r.fan_out_b.added_rows} extra row(s) to the result.`);
  return lines;
}

export type JoinType = "inner" | "left" | "outer" | "append";

/** "a", "a and b", "a, b and c". */
export const listed = (names: string[]) => (names.length < 2 ? names.join("") : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`);

/** The composite-key hint of two datasets' relation: several columns that together
 * identify a row, their sentence, button and key pairs; null without one. */
export function compositeHint(reply: RelationCandidates | null): { text: string; button: string; pairs: Array<[string, string]>; how: JoinType } | null {
  const a = reply?.composite?.cols_a ?? [];
  const b = reply?.composite?.cols_b ?? [];
  if (a.length < 2 || a.length !== b.length) return null;
  const names = listed(a);
  return {
    text: `Both datasets have ${names}. Neither column alone identifies a row, but together they do in at least one of the datasets.`,
    button: `Use ${names} together`,
    pairs: a.map((x, i) => [x, b[i]]),
    how: reply?.composite?.kind === "join_1to1" ? "inner" : "left",
  };
}

/** The second dataset's summary per column for a join, key columns left out. */
export function summariesOfB(columns: SummaryColumn[], chosen: Record<string, string>, pairs: Array<[string, string]>): Record<string, string> {
  const keys = new Set(pairs.map((p) => p[1]));
  const out: Record<string, string> = {};
  for (const c of columns) if (!keys.has(c.name)) out[c.name] = chosen[c.name] ?? c.default;
  return out;
}

/** The key part of a merge body: an append never sends keys; joins send lists. */
export function mergeKeys(how: JoinType, pairs: Array<[string, string]>): Record<string, unknown> {
  if (how === "append") return {};
  return { keys_a: pairs.map((p) => p[0]), keys_b: pairs.map((p) => p[1]) };
}

/** What another page hands over to the merge panel (a link's "make a dataset"). */
export interface MergeHandOver {
  mode?: string;
  datasetB?: string;
  datasetBId?: string | null;
  keyColsA?: string[];
  keyColsB?: string[];
  joinType?: string;
}

/** The hand-over's key pairs once the second dataset's columns are known (null: they
 * could not be read), or why ORVEN chose the key itself instead. */
const textOf = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const textsOf = (v: unknown): string[] | undefined => (Array.isArray(v) ? listOf(v, (x): x is string => typeof x === "string") : undefined);

/** A merge handed over by another page, read field by field: one of another type reads as absent. */
export function mergeHandOverOf(value: unknown): MergeHandOver {
  const v = recordOf(value);
  return {
    mode: textOf(v.mode),
    datasetB: textOf(v.datasetB),
    datasetBId: v.datasetBId === null ? null : typeof v.datasetBId === "number" ? String(v.datasetBId) : textOf(v.datasetBId),
    keyColsA: textsOf(v.keyColsA),
    keyColsB: textsOf(v.keyColsB),
    joinType: textOf(v.joinType),
  };
}

export function handOverKeys(h: MergeHandOver, columnsA: string[], columnsB: string[] | null): { pairs: Array<[string, string]> | null; note: string | null } {
  const a = h.keyColsA ?? [];
  const b = h.keyColsB ?? [];
  if (columnsB === null) return { pairs: null, note: "ORVEN could not read the second dataset's columns to check the link's key, so it chose the key itself. Check it before merging." };
  if (a.length === 0 || a.length !== b.length) return { pairs: null, note: null };
  const gone = [...new Set([...a.filter((c) => !columnsA.includes(c)), ...b.filter((c) => !columnsB.includes(c))])];
  if (gone.length > 0)
    return {
      pairs: null,
      note: `The link's key ${gone.length === 1 ? "column" : "columns"} (${gone.join(", ")}) ${gone.length === 1 ? "is" : "are"} no longer in these datasets, so ORVEN chose the key itself. Check it before merging.`,
    };
  return { pairs: a.map((x, i) => [x, b[i]]), note: null };
}
