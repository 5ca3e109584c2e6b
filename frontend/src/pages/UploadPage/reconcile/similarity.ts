import { api, type ReplyOf } from "../../../shared/api/api";
import { filePathOf } from "../../../shared/upload/handOver";

export type SimilarityReply = ReplyOf<"post", "/janitor/check-similar">;
type CandidateReply = SimilarityReply["similar"][number];
type SameNameReply = NonNullable<SimilarityReply["same_name"]>;
/** An append candidate as the dialog's texts read it: who it is, and whichever checks came. */
export type Candidate = Pick<CandidateReply, "dataset_id" | "display_name" | "similarity" | "row_count" | "incoming_rows"> & Partial<CandidateReply>;
/** A same-name dataset as the replace dialog reads it. */
export type SameName = Pick<SameNameReply, "display_name" | "file_id" | "row_count"> &
  Partial<Omit<SameNameReply, "rows_after_cleaning">> & { rows_after_cleaning?: number | null };

export async function checkSimilar(file: File, projectId: string, signal?: AbortSignal): Promise<SimilarityReply | null> {
  const form = new FormData();
  form.append("file", file);
  form.append("project_id", projectId);
  const path = filePathOf(file);
  if (path) form.append("source_path", path);
  try {
    return await api.post("/janitor/check-similar", { body: form, signal });
  } catch {
    return null;
  }
}

/** Lets the backend drop its parked copy of the upload. */
export function discardParked(jobId: string | undefined): void {
  if (!jobId) return;
  void api.post("/janitor/check-similar/discard", { body: { job_id: jobId } }).catch(() => {});
}

/** Whether the check offers anything: an append candidate or a replaceable same-name dataset. */
export function offersReconcile(r: SimilarityReply | null): boolean {
  return !!r && ((r.similar?.length ?? 0) > 0 || r.same_name?.replaceable === true);
}

export const percentOf = (similarity: number) => Math.round(similarity * 100);

/** "Record that this is new data for …" starts ticked unless the file is no new data for it. */
export function recordSiblingByDefault(c: Candidate): boolean {
  const allDuplicate = (c.duplicate_rows ?? 0) > 0 && c.duplicate_rows === c.incoming_rows;
  return !allDuplicate && !c.looks_like_reupload && !c.different_group;
}

/** The duplicate-rows line of the append panel, or null when there is nothing to say. */
export function duplicateText(c: Candidate): string | null {
  let text: string | null = null;
  const d = c.duplicate_rows ?? 0;
  const n = c.incoming_rows;
  if (c.duplicate_check === "skipped_too_large") {
    text = "ORVEN did not check whether these rows are already in the dataset, because the file or the dataset is too large to compare. Appending could add rows twice.";
  } else if (c.duplicate_check === "mapping_conflict") {
    text = "ORVEN could not check whether these rows are already in the dataset, because two columns in the file are matched to the same dataset column. Appending could add rows twice.";
  } else if (d > 0 && c.full_row_compare === false) {
    const k = Array.isArray(c.shared_columns) ? c.shared_columns.length : (c.shared_columns ?? 0);
    text = `${d} of ${n} rows in this file have the same values as a row in this dataset on the ${k} column(s) compared. The file does not hold all of the dataset's columns, so these may not be the same rows.`;
  } else if (d > 0 && d === n) {
    text = `All ${d} rows in this file are already in this dataset. Appending would duplicate them.`;
  } else if (d > 0) {
    text = `${d} of ${n} rows in this file are already in this dataset. Appending would duplicate them.`;
  }
  if (c.looks_like_reupload) text = (text ?? "") + " This looks like a re-upload of data the dataset already holds, so appending is not recommended.";
  return text ? text.trim() : null;
}

/** A count of the file's rows in words; a file too large to count before it is read has none. */
export function rowsText(n: number | null, unknown: string): string {
  return n === null ? unknown : `${n.toLocaleString()} rows`;
}

/** The append panel's rows line: the dataset's rows now, and after the file's are added. */
export function appendTotalText(c: Candidate): string {
  const now = c.row_count.toLocaleString();
  if (c.incoming_rows === null) return `${now} rows now, plus every row of this file`;
  return `${now} → ${(c.row_count + c.incoming_rows).toLocaleString()} total rows`;
}

/** The column mapping of an append: incoming column → existing column, from the fuzzy matches. */
export function columnMapping(c: Candidate): Record<string, string> {
  return Object.fromEntries((c.fuzzy_matches ?? []).map(([existing, incoming]) => [incoming, existing]));
}

export function listWithRest(items: string[], shown = 5): string {
  const head = items.slice(0, shown).join(", ");
  return items.length > shown ? `${head} +${items.length - shown}` : head;
}

/** The replace dialog's rows line. */
export function replaceRowsText(s: SameName, preview: SimilarityReply["preview"]): string {
  const now = `${s.row_count.toLocaleString()}`;
  if (typeof s.rows_after_cleaning === "number") return `Rows: ${now} rows to ${s.rows_after_cleaning.toLocaleString()} rows.`;
  const after = preview?.row_count;
  if (after == null) return `Rows: ${now} rows now; the file's rows are counted as it is loaded.`;
  const prefix = s.rows_after_cleaning === null ? "up to " : preview?.row_count_exact === false ? "at least " : "";
  return `Rows: ${now} rows now, ${prefix}${after.toLocaleString()} rows after the replace.`;
}

/** Rows the load drops (blank or totals rows), when both counts are exact. */
export function droppedRowsText(fileName: string, s: SameName, preview: SimilarityReply["preview"]): string | null {
  const fileRows = preview?.row_count;
  if (typeof s.rows_after_cleaning !== "number" || preview?.row_count_exact === false || typeof fileRows !== "number") return null;
  const k = fileRows - s.rows_after_cleaning;
  if (k <= 0) return null;
  return `${fileName} has ${fileRows} rows; ${k} blank or totals row(s) ${k === 1 ? "is" : "are"} removed when the data is loaded.`;
}
