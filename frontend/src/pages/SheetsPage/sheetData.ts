/**
 * The rows the grid shows and the workbook built from them: helper columns left out,
 * capped at 50,000 rows and 300 columns, labels made distinct, values as cells.
 */
import type { ReplyOf } from "../../shared/api";
import { isHelperColumn } from "../../shared/columns/helperColumns";
import { columnDisplayName } from "../../shared/format/columnNames";
import { isBooleanType, isNumericType } from "../../shared/columns/dtypes";

export const MAX_ROWS = 50_000;
export const MAX_COLS = 300;
export const NEW_COLUMN_TEXT = "New column";
export const WORKBOOK_ID = "orven-workbook";
export const SHEET_ID = "orven-sheet-1";
export const HEADER_ROWS = 1;
/** Flagged cells: the danger colour at 12 % opacity. */
export const FLAG_FILL = "rgba(198, 40, 40, 0.12)";

export type BooleanLabels = Record<string, { true: string; false: string }>;
/** column -> code (as text) -> label */
export type ValueLabels = Record<string, Record<string, string>>;

type Rows = ReplyOf<"get", "/janitor/rows">;
/** The rows reply as the grid reads it: the columns, rows and count, the rest when the reply has it. */
export type RowsPayload = Pick<Rows, "columns" | "rows" | "total_rows"> &
  Partial<Pick<Rows, "dtypes" | "boolean_labels" | "helper_columns" | "helper_columns_unknown" | "row_keys">>;

export interface SheetRows {
  columns: string[];
  rows: unknown[][];
  rowKeys: number[];
  dtypes: Record<string, string>;
  booleanLabels: BooleanLabels;
  totalRows: number;
  totalColumns: number;
}

/** Helper columns removed from the columns and every row, then the caps applied. */
export function prepareRows(payload: RowsPayload): SheetRows {
  const all = payload.columns ?? [];
  let helpers: Set<string>;
  if (payload.helper_columns) {
    const unknown = new Set(payload.helper_columns_unknown ?? []);
    helpers = new Set(payload.helper_columns.filter((c) => !unknown.has(c)));
  } else {
    helpers = new Set(all.filter((c) => isHelperColumn(c, all)));
  }
  const keep = all.map((c, i) => [c, i] as const).filter(([c]) => !helpers.has(c));
  const shownCols = keep.slice(0, MAX_COLS);
  const rows = (payload.rows ?? []).slice(0, MAX_ROWS).map((r) => shownCols.map(([, i]) => r[i]));
  const rowKeys = (payload.row_keys ?? rows.map((_, i) => i)).slice(0, rows.length);
  return {
    columns: shownCols.map(([c]) => c),
    rows,
    rowKeys,
    dtypes: payload.dtypes ?? {},
    booleanLabels: payload.boolean_labels ?? {},
    totalRows: Math.max(payload.total_rows ?? rows.length, rows.length),
    totalColumns: keep.length,
  };
}

/** "Showing the first <n> of <N> rows and the first <c> of <C> columns." or null. */
export function truncationNote(data: SheetRows): string | null {
  const parts: string[] = [];
  if (data.totalRows > data.rows.length) parts.push(`the first ${data.rows.length.toLocaleString("en-US")} of ${data.totalRows.toLocaleString("en-US")} rows`);
  if (data.totalColumns > data.columns.length) parts.push(`the first ${data.columns.length} of ${data.totalColumns} columns`);
  return parts.length ? `Showing ${parts.join(" and ")}.` : null;
}

/** Column labels; identical labels are told apart by the stored name in brackets. */
export function headerLabels(columns: string[], headers: Record<string, string>): string[] {
  const shown = columns.map((c) => headers[c] ?? columnDisplayName(c));
  const counts = new Map<string, number>();
  for (const s of shown) counts.set(s, (counts.get(s) ?? 0) + 1);
  return shown.map((s, i) => ((counts.get(s) ?? 0) > 1 ? `${s} (${columns[i]})` : s));
}

/** The label shown for a code: with the code in brackets where several codes share the label. */
export function labelDisplay(labels: Record<string, string>): Record<string, string> {
  const counts = new Map<string, number>();
  for (const l of Object.values(labels)) counts.set(l, (counts.get(l) ?? 0) + 1);
  const out: Record<string, string> = {};
  for (const [code, label] of Object.entries(labels)) out[code] = (counts.get(label) ?? 0) > 1 ? `${label} (${code})` : label;
  return out;
}

export { isBooleanType, isNumericType };

export interface CellData {
  v: string | number;
  s?: string;
}

/** A stored value as a grid cell: empty is no cell, a finite number a number, a boolean its label. */
export function cellOf(value: unknown, column: string, booleanLabels: BooleanLabels): CellData | null {
  if (value === null || value === undefined || value === "") return null;
  if (typeof value === "number") return Number.isFinite(value) ? { v: value } : { v: String(value) };
  if (typeof value === "boolean") {
    const labels = booleanLabels[column];
    return { v: labels ? (value ? labels.true : labels.false) : value ? "TRUE" : "FALSE" };
  }
  return { v: String(value) };
}

export function moreThanThreeDecimals(values: unknown[]): boolean {
  return values.some((v) => {
    if (typeof v !== "number" || !Number.isFinite(v)) return false;
    const scaled = v * 1000;
    return Math.abs(scaled - Math.round(scaled)) > 1e-9 * Math.max(1, Math.abs(scaled));
  });
}

export interface WorkbookData {
  id: string;
  appVersion: string;
  locale: string;
  name: string;
  sheetOrder: string[];
  styles: Record<string, unknown>;
  sheets: Record<string, unknown>;
}

/**
 * The workbook for the grid. Row 0 holds the labels and the new-column slot; data row
 * r holds loaded row r - 1. Coded cells show their label (`showLabel`).
 */
export function buildWorkbook(
  name: string,
  data: SheetRows,
  labels: string[],
  valueLabels: ValueLabels = {},
  locale = "enUS",
): WorkbookData {
  const cellData: Record<number, Record<number, unknown>> = {};
  const header: Record<number, unknown> = {};
  labels.forEach((label, c) => {
    header[c] = { v: label, s: "hdr" };
  });
  const C = data.columns.length;
  if (C > 0) header[C] = { v: NEW_COLUMN_TEXT, s: "slot" };
  cellData[0] = header;
  const fixed = data.columns.map((_, c) => moreThanThreeDecimals(data.rows.map((r) => r[c])));
  const shown = data.columns.map((c) => (valueLabels[c] && !isBooleanType(data.dtypes[c]) ? labelDisplay(valueLabels[c]) : null));
  data.rows.forEach((row, r) => {
    const line: Record<number, unknown> = {};
    row.forEach((value, c) => {
      const cell = cellOf(value, data.columns[c], data.booleanLabels);
      if (!cell) return;
      const label = shown[c]?.[String(value)];
      if (label !== undefined) cell.v = label;
      if (fixed[c] && typeof cell.v === "number") cell.s = "fixed3";
      line[c] = cell;
    });
    cellData[r + 1] = line;
  });
  const empty = C === 0;
  return {
    id: WORKBOOK_ID,
    appVersion: "0.25.1",
    locale,
    name,
    sheetOrder: [SHEET_ID],
    styles: {
      fixed3: { n: { pattern: "0.000" } },
      hdr: { bl: 1 },
      slot: { it: 1 },
      flag: { bg: { rgb: FLAG_FILL } },
      flag3: { bg: { rgb: FLAG_FILL }, n: { pattern: "0.000" } },
    },
    sheets: {
      [SHEET_ID]: {
        id: SHEET_ID,
        name,
        rowCount: empty ? 20 : data.rows.length + 1,
        columnCount: empty ? 8 : C + 1,
        defaultColumnWidth: 120,
        defaultRowHeight: 24,
        rowHeader: { width: 46 },
        columnHeader: { height: 24 },
        showGridlines: 1,
        freeze: { xSplit: 0, ySplit: 1, startRow: 1, startColumn: 0 },
        cellData,
      },
    },
  };
}

/** The style a data cell takes: flagged or not, with three decimals or not. */
export function cellStyle(flagged: boolean, fixed: boolean): string | null {
  if (flagged) return fixed ? "flag3" : "flag";
  return fixed ? "fixed3" : null;
}

/** Grid cells ("row,col") of open flags, from their row keys and columns. */
export function flaggedCells(flags: Array<{ row_key: number | string; column: string }>, data: SheetRows): Set<string> {
  const rowOf = new Map(data.rowKeys.map((k, i) => [String(k), i + HEADER_ROWS]));
  const out = new Set<string>();
  for (const f of flags) {
    const r = rowOf.get(String(f.row_key));
    const c = data.columns.indexOf(f.column);
    if (r !== undefined && c >= 0) out.add(`${r},${c}`);
  }
  return out;
}
