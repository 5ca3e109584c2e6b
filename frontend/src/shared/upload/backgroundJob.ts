import { isRecord, listOf, recordOf } from "../api/checked";
import type { JobReading } from "../api/jobEnvelope";

export interface UploadResult {
  dataset_name?: string;
  display_name?: string;
  dataset_id?: string | number;
  row_count?: number;
  col_count?: number;
  indexing?: boolean;
  encoding_notice?: string | null;
  missing_codes_notice?: string | null;
  summary?: { cap_outliers_skipped?: string | null } | null;
  validation?: { alerts?: ImportAlert[] } | null;
}

export interface ImportAlert {
  check: string;
  column?: string | null;
  severity?: "error" | "warning" | "info";
  message?: string;
  nan_text_cells?: number;
}

const isAlert = (a: unknown): a is ImportAlert => isRecord(a) && typeof a.check === "string";

/**
 * A finished import as the page reads it, from an upload's reply or an import job's
 * result: each field is taken only when it has its type, so a missing or odd field
 * reads as absent.
 */
export function asUploadResult(v: unknown): UploadResult {
  const r = recordOf(v);
  const out: UploadResult = {};
  for (const key of ["dataset_name", "display_name"] as const) if (typeof r[key] === "string") out[key] = r[key];
  if (typeof r.dataset_id === "string" || typeof r.dataset_id === "number") out.dataset_id = r.dataset_id;
  for (const key of ["row_count", "col_count"] as const) if (typeof r[key] === "number") out[key] = r[key];
  if (typeof r.indexing === "boolean") out.indexing = r.indexing;
  for (const key of ["encoding_notice", "missing_codes_notice"] as const) {
    const value = r[key];
    if (typeof value === "string" || value === null) out[key] = value;
  }
  if (isRecord(r.summary)) {
    const skipped = r.summary.cap_outliers_skipped;
    out.summary = typeof skipped === "string" || skipped === null ? { cap_outliers_skipped: skipped } : {};
  } else if (r.summary === null) out.summary = null;
  if (isRecord(r.validation)) out.validation = { alerts: listOf(r.validation.alerts, isAlert) };
  else if (r.validation === null) out.validation = null;
  return out;
}

/** The name a finished import is known by: its table name, else its display name. */
export function resultDatasetName(r: UploadResult): string | null {
  return r.dataset_name || r.display_name || null;
}

/** The toast text of a background import that finished while another page was shown. */
export function readyToastText(result: UploadResult, sameProject: boolean): string {
  const name = result.display_name || result.dataset_name || "";
  let text = sameProject ? `Dataset ready: ${name}` : `Dataset ready in another project: ${name}`;
  if (result.encoding_notice) text += `. ${result.encoding_notice}`;
  const skipped = result.summary?.cap_outliers_skipped;
  if (typeof skipped === "string" && skipped.trim()) text += `. Outlier capping was skipped: ${skipped.trim().replace(/\.+$/, "")}.`;
  return text;
}

export const BACKGROUND_FAILED_TEXT = "A background task failed. Please try again.";

export function backgroundFailureText(reading: JobReading): string {
  return reading.error || BACKGROUND_FAILED_TEXT;
}
