import { saveExport } from "../shell/saveExport";
import { readStored } from "../storage";

export const CSV_DELIMITER_KEY = "orven-csv-delimiter";

/** The delimiter the user chose for CSV files: ";" , a tab, or a comma. */
export function csvDelimiter(): string {
  const v = readStored(CSV_DELIMITER_KEY);
  return v === ";" ? ";" : v === "tab" ? "\t" : ",";
}

/**
 * One CSV cell. A carriage return is quoted as well as a line feed: a bare CR splits
 * the row in common spreadsheet readers just as a line feed does.
 */
export function csvField(value: unknown, delimiter: string): string {
  if (value === null || value === undefined) return "";
  const text = typeof value === "object" ? JSON.stringify(value) : String(value);
  return text.includes('"') || text.includes("\n") || text.includes("\r") || text.includes(delimiter)
    ? `"${text.replace(/"/g, '""')}"`
    : text;
}

/** Rows as CSV text with the header taken from the first row's keys; null for no rows. */
export function rowsToCsv(rows: Record<string, unknown>[], delimiter: string = csvDelimiter()): string | null {
  if (!rows.length) return null;
  const keys = Object.keys(rows[0]);
  const lines = [keys.map((k) => csvField(k, delimiter)).join(delimiter)];
  for (const row of rows) lines.push(keys.map((k) => csvField(row[k], delimiter)).join(delimiter));
  return lines.join("\n");
}

export async function downloadRowsCsv(rows: Record<string, unknown>[], name: string): Promise<void> {
  const text = rowsToCsv(rows);
  if (text === null) return;
  await saveExport(new Blob([text], { type: "text/csv" }), `${name}.csv`);
}

/** The chart definition without the backend's meta, as the JSON file users save. */
export function specJsonText(spec: Record<string, unknown>): string {
  const { orven_meta: _meta, ...rest } = spec;
  return JSON.stringify(rest, null, 2);
}

export async function downloadSpecJson(spec: Record<string, unknown>, name: string): Promise<void> {
  await saveExport(new Blob([specJsonText(spec)], { type: "application/json" }), `${name}.vl.json`);
}

const HEALTH_COLUMNS = ["column", "type", "missing_pct", "unique", "constant", "outliers", "min", "max", "mean"] as const;

export function healthCsvName(dataset: string | null | undefined): string {
  return `${(dataset ?? "").replace(/[^A-Za-z0-9_-]+/g, "_") || "dataset"}_health.csv`;
}

/** A dataset's health table as CSV; each row's `name` fills the "column" column. */
export function healthTableCsv(rows: Record<string, unknown>[], delimiter: string = csvDelimiter()): string {
  const lines = [HEALTH_COLUMNS.join(delimiter)];
  for (const r of rows) {
    lines.push(HEALTH_COLUMNS.map((k) => csvField(k === "column" ? r.name : r[k], delimiter)).join(delimiter));
  }
  return lines.join("\n");
}

export async function downloadHealthCsv(rows: Record<string, unknown>[], dataset: string | null | undefined): Promise<void> {
  await saveExport(new Blob([healthTableCsv(rows)], { type: "text/csv" }), healthCsvName(dataset));
}
