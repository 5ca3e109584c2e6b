import { entryExportFields } from "./resultsDocumentStore";
import type { ResultsEntry } from "./resultsTypes";

export type ReportFormat = "pdf" | "pptx" | "docx";
export const REPORT_FORMAT_LABELS: Record<ReportFormat, string> = { pdf: "PDF", pptx: "PowerPoint", docx: "Word (.docx)" };
export const MAX_REPORT_TABLES = 50;

export function reportFileName(dataset: string, fmt: ReportFormat): string {
  return `${dataset}_full_report.${fmt}`.replace(/[^A-Za-z0-9_\-.]/g, "_").replace(/\.(?=.*\.)/g, "_");
}

function cut(text: string, limit: number, mark: { cut: boolean }): string {
  if (text.length <= limit) return text;
  mark.cut = true;
  return text.slice(0, limit);
}

function cell(v: unknown, mark: { cut: boolean }): string | number | boolean | null {
  if (v === null || typeof v === "number" || typeof v === "boolean") return v as number | boolean | null;
  return cut(typeof v === "string" ? v : String(v), 500, mark);
}

/** A kept table as the report request carries it, within the report's limits. */
export function reportTable(e: ResultsEntry) {
  const mark = { cut: false };
  const t = e.table;
  const rows = Array.isArray(t.rows) ? t.rows : [];
  const widest = Math.max(t.columns.length, ...rows.map((r) => (Array.isArray(r) ? r.length : 0)));
  return {
    title: cut(t.title ?? "", 300, mark),
    citation: cut(t.citation ?? "", 600, mark),
    columns: t.columns.slice(0, 20).map((c) => cut(String(c), 500, mark)),
    rows: rows.slice(0, 100).map((r) => (Array.isArray(r) ? r : []).slice(0, 20).map((v) => cell(v, mark))),
    note: cut(t.note ?? "", 1500, mark),
    dataset_name: cut(e.datasetName ?? "", 300, mark),
    ...entryExportFields(e),
    rows_total: rows.length,
    columns_total: widest,
    text_shortened: mark.cut,
  };
}

export function reportTables(entries: ResultsEntry[]) {
  if (entries.length === 0) return {};
  return { results_tables: entries.slice(0, MAX_REPORT_TABLES).map(reportTable), results_tables_total: entries.length };
}

const DRIVERS = /^What Drives the Outcomes \(outcome failed: (.*)\)$/;

/** The sentence that tells which report sections are missing. */
export function degradedText(failedSections: string[]): string {
  const outcomes: string[] = [];
  const others: string[] = [];
  for (const s of failedSections) {
    const m = DRIVERS.exec(s.trim());
    if (m) outcomes.push(...m[1].split(";").map((x) => x.trim()).filter(Boolean));
    else if (s.trim()) others.push(s.trim());
  }
  const parts: string[] = [];
  if (others.length > 0 || outcomes.length === 0) {
    const head =
      others.length === 0
        ? "Some sections could not be generated"
        : others.length === 1
          ? "1 section could not be generated"
          : `${others.length} sections could not be generated`;
    parts.push(others.length ? `${head}: ${others.join(", ")}` : head);
  }
  if (outcomes.length > 0) parts.push(`The drivers of ${outcomes.join(", ")} could not be generated`);
  return `${parts.join(". ")}. See "Report Notes" inside the report for what is missing.`;
}

/** The failed sections named by the reply headers, when the report came back degraded. */
export function failedSectionsFromHeaders(headers: Headers): string[] | null {
  if (headers.get("X-ORVEN-Report-Degraded") !== "1") return null;
  const raw = headers.get("X-ORVEN-Report-Failed-Sections") ?? "";
  return raw
    .split(",")
    .filter((s) => s !== "")
    .map((s) => {
      try {
        return decodeURIComponent(s);
      } catch {
        return s;
      }
    });
}
