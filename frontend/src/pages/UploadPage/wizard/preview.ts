import type { ReplyOf } from "../../../shared/api/api";
import { columnKind, groupOfKind } from "../../../shared/columns/dtypes";

export interface PreviewColumn {
  name: string;
  dtype: string;
  kind?: string | null;
}

export interface TypeWarning {
  column: string;
  level?: string;
  chosen?: boolean;
  ambiguous?: boolean;
  message: string;
}

/** A preview as the wizard reads it: whichever parts of the reply came. */
export type PreviewReply = Partial<ReplyOf<"post", "/janitor/preview">>;

export function previewColumns(p: PreviewReply | null | undefined): PreviewColumn[] {
  const c = p?.columns;
  if (!c) return [];
  if (Array.isArray(c)) return c.map((x) => ({ name: String(x.name), dtype: String(x.dtype ?? ""), kind: x.kind ?? null }));
  return Object.entries(c).map(([name, dtype]) => ({ name, dtype: String(dtype) }));
}

export function previewRows(p: PreviewReply | null | undefined): Array<Record<string, unknown> | unknown[]> {
  return p?.sample_rows ?? [];
}

export function cellOf(row: Record<string, unknown> | unknown[], column: string, index: number): string {
  const v = Array.isArray(row) ? row[index] : row[column];
  return v === null || v === undefined ? "" : String(v);
}

/** Kind of a storage type for the type summary line. */
export function typeKind(column: Pick<PreviewColumn, "dtype" | "kind">): "numeric" | "boolean" | "date" | "text" {
  const group = groupOfKind(columnKind(column));
  return group === "bool" ? "boolean" : group;
}

export function typeSummary(columns: PreviewColumn[]): string {
  const n = { numeric: 0, text: 0, date: 0, boolean: 0 };
  for (const c of columns) n[typeKind(c)] += 1;
  return `${n.numeric} numeric · ${n.text} text · ${n.date} date · ${n.boolean} boolean`;
}

export const LARGE_FILE_BYTES = 26_214_400;
export const LARGE_FILE_ROWS = 100_000;

export function isLargeFile(bytes: number, rows: number | undefined): boolean {
  return bytes > LARGE_FILE_BYTES || (rows ?? 0) > LARGE_FILE_ROWS;
}

/** Type warnings grouped under their headings, in the order they are shown. */
export function groupTypeWarnings(warnings: TypeWarning[]): Array<{ heading: string; messages: string[] }> {
  const groups: Array<{ heading: string; test: (w: TypeWarning) => boolean }> = [
    { heading: "Some columns will stay as text.", test: (w) => !w.level || w.level === "refused" },
    { heading: "Dates read in the order you chose.", test: (w) => w.level === "read_as" && w.chosen === true },
    { heading: "How some dates were read.", test: (w) => w.level === "read_as" && !w.chosen && w.ambiguous === false },
    { heading: "Some dates were read in an assumed order.", test: (w) => w.level === "read_as" && !w.chosen && w.ambiguous !== false },
    { heading: "Some Date choices could not be checked here.", test: (w) => w.level === "unchecked" },
  ];
  return groups
    .map((g) => ({ heading: g.heading, messages: warnings.filter(g.test).map((w) => w.message) }))
    .filter((g) => g.messages.length > 0);
}
