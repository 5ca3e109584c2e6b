import type { ReplyOf } from "../../shared/api";
import { operationLabel } from "../../shared/flags";
import { isNumericType, isTemporalType, isVarcharType } from "../../shared/columns/dtypes";

/** "1 row" / "3 rows"; `many` for irregular plurals. */
export function counted(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
const isAre = (n: number) => (n === 1 ? "is" : "are");

export type Tab = "clean" | "findings" | "deepscan" | "anomaly";

type HistoryReplyEntry = ReplyOf<"get", "/janitor/history">[number];
/** One step of the history as the backend lists it: the fields the lines are made from. */
export type HistoryEntry = Pick<HistoryReplyEntry, "id" | "operation" | "params" | "applied_at"> & Partial<Pick<HistoryReplyEntry, "batch_id">>;

/** One finding of the dataset's scan. */
export type ScanIssue = ReplyOf<"get", "/janitor/scan">["issues"][number];

export interface StepReply {
  success?: boolean;
  op_id?: string | null;
  no_change?: boolean;
  nulls_introduced?: number;
  dtype_changed?: Record<string, unknown> | null;
  skipped_columns?: string[] | null;
  ignored_columns?: string[] | null;
  converted?: string[] | null;
  value_labels_keep_categorical?: boolean;
  encoding_notice?: string | null;
  affected_cells?: number;
  nothing_to_do?: boolean;
  [key: string]: unknown;
}

/** The label of a step: the first op of an `/ops` body, else the path's last segment. */
export function stepLabel(path: string, body: Record<string, unknown>): string {
  const ops = body.ops;
  if (Array.isArray(ops) && ops.length > 0 && typeof ops[0]?.op === "string") return operationLabel(ops[0].op as string);
  const last = path.split("?")[0].split("/").filter(Boolean).pop() ?? "";
  return operationLabel(last.replace(/-/g, "_"));
}

export const KEEP_CATEGORICAL_TEXT =
  "Its value labels still mark it as categories, so numeric tests treat it as a category. To use it as a number, set its Level to Interval/Ratio on the Data details page.";

export type StepOutcome =
  | { applied: false; message: string; variant: "info" }
  | { applied: true; message: string; variant: "info" | "success" };

/** What a step's reply means for the user: applied or not, and the toast that says so. */
export function stepOutcome(path: string, body: Record<string, unknown>, reply: StepReply): StepOutcome {
  const names = Array.isArray(body.column_names) ? body.column_names : null;
  const oneColumn =
    (typeof body.column_name === "string" && body.column_name) ||
    (typeof body.column === "string" && body.column) ||
    (names && names.length === 1 ? String(names[0]) : "") ||
    (Array.isArray(body.ops) && body.ops.length === 1 && typeof body.ops[0]?.col === "string" ? (body.ops[0].col as string) : "");
  const isStd = path.endsWith("/janitor/standardize-nulls");
  if ((isStd && reply.affected_cells === 0) || (/\/ops$/.test(path) && reply.nothing_to_do)) {
    return { applied: false, variant: "info", message: oneColumn ? `No matching values found in ${oneColumn}` : "No matching values found" };
  }
  const label = stepLabel(path, body);
  if (reply.no_change) return { applied: false, variant: "info", message: `Nothing to change: ${label} found nothing to do` };
  const notes: string[] = [];
  const n = reply.nulls_introduced ?? 0;
  if (n > 0) notes.push(`${counted(n, "value")} could not be converted and ${isAre(n)} now empty.`);
  if (reply.value_labels_keep_categorical) notes.push(KEEP_CATEGORICAL_TEXT);
  // Only a change to text earns the "now text" note; a whole-number column widened to
  // decimals by a fractional fill keeps its numbers.
  const changed = Object.entries(reply.dtype_changed ?? {})
    .filter(([, to]) => typeof to !== "string" || isVarcharType(to))
    .map(([c]) => c);
  if (changed.length === 1) {
    notes.push(`The whole ${changed[0]} column is now text, because the fill value is not a number. Undo restores its original type.`);
  } else if (changed.length > 1) {
    notes.push(`${changed.length} columns are now text, because the fill value does not fit them. Undo restores their original types.`);
  }
  const skipped = reply.skipped_columns ?? [];
  if (skipped.length > 0) notes.push(`Left unchanged because the fill value does not fit their type: ${skipped.join(", ")}.`);
  const ignored = reply.ignored_columns ?? [];
  if (ignored.length === 1) {
    notes.push(`"${ignored[0]}" no longer exists in this dataset (renamed or removed), so duplicates were found without it.`);
  } else if (ignored.length > 1) {
    notes.push(`These selected columns no longer exist in this dataset (renamed or removed), so duplicates were found without them: ${ignored.join(", ")}.`);
  }
  if (reply.encoding_notice) notes.push(reply.encoding_notice);
  if (notes.length === 0) {
    const converted = reply.converted ?? [];
    if (converted.length > 0) return { applied: true, variant: "success", message: `Converted ${counted(converted.length, "column")} to numbers` };
    return { applied: true, variant: "success", message: `Applied: ${label}` };
  }
  return { applied: true, variant: "info", message: `Applied: ${label}. ${notes.join(" ")}` };
}

/** Distinct values joined with commas and a final "and". */
export function joinAnd(items: string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

export interface HistoryLine {
  entries: HistoryEntry[];
  label: string;
  column: string | null;
  at: string;
  batch: boolean;
}

function hhmm(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

function batchLabel(entries: HistoryEntry[]): string {
  if (entries.every((e) => e.operation === "cast_column")) return `Converted ${entries.length} columns to numbers`;
  const values: string[] = [];
  for (const e of entries) {
    const raw = e.params?.value;
    if (raw === undefined || raw === null) continue;
    const num = Number(raw);
    const text = typeof raw === "string" && raw.trim() !== "" && Number.isFinite(num) ? String(num) : String(raw);
    if (!values.includes(text)) values.push(text);
  }
  return `Declared ${joinAnd(values)} as missing in ${counted(entries.length, "column")}`;
}

/** History entries as lines: consecutive entries sharing a batch id (two or more) read as one. */
export function historyLines(entries: HistoryEntry[]): HistoryLine[] {
  const lines: HistoryLine[] = [];
  let i = 0;
  while (i < entries.length) {
    const e = entries[i];
    let j = i + 1;
    if (e.batch_id) while (j < entries.length && entries[j].batch_id === e.batch_id) j++;
    const group = entries.slice(i, j);
    if (group.length >= 2) {
      lines.push({ entries: group, label: batchLabel(group), column: null, at: hhmm(group[group.length - 1].applied_at), batch: true });
    } else {
      const col = e.params?.column_name;
      lines.push({ entries: group, label: operationLabel(e.operation, e.params), column: typeof col === "string" ? col : null, at: hhmm(e.applied_at), batch: false });
    }
    i = j;
  }
  return lines;
}

/** "1,3,5-10" as 0-based row indices; anything that is not a number, or below 1, is dropped. */
export function parseRowNumbers(text: string): number[] {
  const out = new Set<number>();
  for (const part of text.split(",")) {
    const t = part.trim();
    const range = /^(\d+)\s*-\s*(\d+)$/.exec(t);
    if (range) {
      const a = Number(range[1]);
      const b = Number(range[2]);
      for (let n = Math.max(1, Math.min(a, b)); n <= Math.max(a, b); n++) out.add(n - 1);
    } else if (/^\d+$/.test(t) && Number(t) >= 1) {
      out.add(Number(t) - 1);
    }
  }
  return [...out].sort((x, y) => x - y);
}

export const isNumberType = (dtype: string | undefined) => isNumericType(dtype);
/** Numbers, dates and times: values a "keep the highest" rule can order. */
export const isOrderedType = (dtype: string | undefined) => isNumericType(dtype) || isTemporalType(dtype);

const NULL_WORDS = new Set(["", "n/a", "na", "-", "none", "null", "nan", "n.a.", "#n/a"]);
/** A cell that reads as a placeholder for a missing value. */
export function isPlaceholderCell(v: unknown): boolean {
  if (v === null || v === undefined) return true;
  return NULL_WORDS.has(String(v).trim().toLowerCase());
}

export type FormKey = "fill" | "std" | "dup" | "ren" | "drop" | "dropR" | "dropWhere" | "split" | "merge" | "fr" | "cast";

export interface Forms {
  fill: { cols: string[]; strat: string; val: string };
  std: { target: string; custom: string };
  dup: { cols: string[]; keep: "first" | "lowest" | "highest"; keepCol: string };
  ren: { col: string; name: string };
  drop: { cols: string[] };
  dropR: { rows: string; byNull: boolean; nullCol: string };
  dropWhere: { col: string; op: string; value: string; items: string[]; threshold: string; alpha: string; preview: null | { matched: number; total: number; remaining: number; [k: string]: unknown } };
  split: { col: string; delim: string; newCols: string };
  merge: { cols: string[]; sep: string; name: string };
  fr: { col: string; find: string; replace: string; mode: "whole_cell" | "contains"; matchCase: boolean };
  cast: { col: string; dtype: string; decimalComma: boolean };
}

export function startForms(): Forms {
  return {
    fill: { cols: [], strat: "mean", val: "" },
    std: { target: "null", custom: "" },
    dup: { cols: [], keep: "first", keepCol: "" },
    ren: { col: "", name: "" },
    drop: { cols: [] },
    dropR: { rows: "", byNull: false, nullCol: "" },
    dropWhere: { col: "", op: "equals", value: "", items: [], threshold: "", alpha: "0.001", preview: null },
    split: { col: "", delim: " ", newCols: "col_1, col_2" },
    merge: { cols: [], sep: " ", name: "" },
    fr: { col: "", find: "", replace: "", mode: "whole_cell", matchCase: true },
    cast: { col: "", dtype: "Text", decimalComma: false },
  };
}

/** Forms with every selection of a column that no longer exists taken out. */
export function pruneForms(forms: Forms, columns: string[]): Forms {
  const has = new Set(columns);
  const list = (xs: string[]) => (xs.every((x) => has.has(x)) ? xs : xs.filter((x) => has.has(x)));
  const one = (x: string) => (x === "" || has.has(x) ? x : "");
  return {
    ...forms,
    fill: { ...forms.fill, cols: list(forms.fill.cols) },
    dup: { ...forms.dup, cols: list(forms.dup.cols), keepCol: one(forms.dup.keepCol) },
    ren: { ...forms.ren, col: one(forms.ren.col) },
    drop: { cols: list(forms.drop.cols) },
    dropR: { ...forms.dropR, nullCol: one(forms.dropR.nullCol) },
    dropWhere: { ...forms.dropWhere, col: one(forms.dropWhere.col), items: list(forms.dropWhere.items) },
    split: { ...forms.split, col: one(forms.split.col) },
    merge: { ...forms.merge, cols: list(forms.merge.cols) },
    fr: { ...forms.fr, col: one(forms.fr.col) },
    cast: { ...forms.cast, col: one(forms.cast.col) },
  };
}

/** Quick Clean's default name for a copy of `name`. */
export function cleanCopyName(name: string): string {
  const m = /^(.*) \(clean(?: (\d+))?\)$/.exec(name);
  if (!m) return `${name} (clean)`;
  const n = m[2] ? Number(m[2]) + 1 : 2;
  return `${m[1]} (clean ${n})`;
}

/** The file name a `Content-Disposition` header carries: `filename*` first, then `filename`. */
export function dispositionName(header: string | null): string | null {
  if (!header) return null;
  const star = /filename\*\s*=\s*([^']*)'[^']*'([^;]+)/i.exec(header);
  if (star) {
    try {
      return decodeURIComponent(star[2].trim());
    } catch {
      /* fall through to the plain name */
    }
  }
  const plain = /filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(header);
  if (plain) return (plain[2] ?? plain[1]).trim();
  return null;
}
