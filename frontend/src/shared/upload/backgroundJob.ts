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

export function asUploadResult(v: unknown): UploadResult {
  return typeof v === "object" && v !== null ? (v as UploadResult) : {};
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
