import { parsePastedTable } from "../upload/pasteTable";

export type EntryKind = "numeric" | "integer" | "date" | "datetime" | "text" | "boolean" | "categorical";

export interface EntryFieldSpec {
  column: string;
  label?: string;
  kind: EntryKind;
  classification?: string | null;
  nullable: boolean;
  known_categories: string[];
  categories_truncated: boolean;
}

export type EntryValue = string | number | boolean | null;
export type EntryRow = Record<string, EntryValue>;
export type RowErrors = Record<string, string>;

export const MAX_PASTE_ROWS = 500;

export const ROLE_HINTS: Record<string, string> = {
  outcome: "This is the column ORVEN treats as an outcome to explain or predict.",
  collected: "A value you collect directly (not calculated from other columns).",
  calculated: "ORVEN treats this as calculated from other columns.",
};

/** A row is empty when every value is "" or null. */
export function isEmptyRow(row: EntryRow): boolean {
  return Object.values(row).every((v) => v === null || v === "");
}

/** A column name as paste headers are matched: trimmed, lower case, runs of spaces and underscores as one "_". */
export function normaliseHeader(name: string): string {
  return name.trim().toLowerCase().replace(/[\s_]+/g, "_");
}

export type PasteResult = { ok: true; rows: EntryRow[] } | { ok: false; error: string };

/** Pasted spreadsheet text as rows keyed by the form's columns. */
export function parsePastedRows(text: string, fields: EntryFieldSpec[]): PasteResult {
  const table = parsePastedTable(text);
  if (!table) return { ok: false, error: "Paste a header row (matching this dataset's columns) and at least one row of data." };
  const [header, ...lines] = table;
  if (lines.length > MAX_PASTE_ROWS) return { ok: false, error: "That is more than a paste. Save it as a file and upload it instead." };
  const byName = new Map(fields.map((f) => [normaliseHeader(f.column), f.column]));
  const columns = header.map((h) => byName.get(normaliseHeader(h)));
  if (columns.some((c) => c === undefined)) return { ok: false, error: "The first pasted line didn't match this dataset's column names." };
  const rows = lines.map((cells) => {
    const row: EntryRow = {};
    columns.forEach((c, i) => {
      row[c as string] = cells[i] ?? "";
    });
    return row;
  });
  return { ok: true, rows };
}

/** "<label>: <value or '-'>" of the row's first three fields, joined by " · ". */
export function queuedRowSummary(row: EntryRow, fields: EntryFieldSpec[]): string {
  return fields
    .slice(0, 3)
    .map((f) => {
      const v = row[f.column];
      return `${f.label || f.column}: ${v === null || v === undefined || v === "" ? "-" : String(v)}`;
    })
    .join(" · ");
}

export function hasErrors(errors: RowErrors | undefined | null): boolean {
  return !!errors && Object.keys(errors).length > 0;
}

/** "Add row" or "Add <n> rows". */
export function commitLabel(n: number): string {
  return n === 1 ? "Add row" : `Add ${n} rows`;
}

/** The fields whose text differs from the original row: what a correction sends. */
export function changedFields(original: EntryRow, edited: EntryRow): EntryRow {
  const text = (v: EntryValue | undefined) => (v === null || v === undefined ? "" : String(v));
  const out: EntryRow = {};
  for (const [k, v] of Object.entries(edited)) if (text(v) !== text(original[k])) out[k] = v;
  return out;
}

export function addedToast(n: number, total: number): string {
  return `Added ${n} row${n === 1 ? "" : "s"}: ${total} rows total. This change can be undone.`;
}

export const UNDO_TEXTS = {
  done: "Undone: that row was removed.",
  tooLate:
    "This entry can no longer be undone automatically, because other changes have been made since. You can restore an earlier version from the dataset\u2019s history.",
  unavailable: "This entry can't be undone automatically right now. You can restore an earlier version from the dataset\u2019s history.",
};

/** The text shown when an undo fails, by the reply's status. */
export function undoFailureText(status: number, message: string): string {
  if (status === 422) return UNDO_TEXTS.tooLate;
  if (status === 403 || status === 404) return UNDO_TEXTS.unavailable;
  return `${message} You can restore an earlier version from the dataset\u2019s history.`;
}

/** A stored row as the form edits it: values the form cannot hold are shown as their text. */
export function entryRowOf(stored: Record<string, unknown>): EntryRow {
  const row: EntryRow = {};
  for (const [k, v] of Object.entries(stored)) {
    row[k] = v === null || typeof v === "string" || typeof v === "number" || typeof v === "boolean" ? v : JSON.stringify(v);
  }
  return row;
}

/** The per-row errors a refused addition names, by the row's place in the request. */
export function refusedRowErrors(detail: unknown): Record<string, RowErrors> | null {
  if (typeof detail !== "object" || detail === null || !("errors" in detail)) return null;
  const errors = detail.errors;
  return typeof errors === "object" && errors !== null ? (errors as Record<string, RowErrors>) : null;
}
