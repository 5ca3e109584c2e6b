import { followJob } from "../../../shared/upload/followJob";
import { startJobRequest } from "../../../shared/upload/uploadRequest";
import { columnMapping, type Candidate } from "./similarity";

export interface AppendResult {
  display_name?: string;
  rows_appended?: number;
  new_total_rows?: number;
  missing_codes_notice?: string | null;
  left_blank_columns?: string[];
  skipped_columns?: string[];
  alerts?: Array<{ check: string; column?: string; message: string }>;
  champion_refits?: Array<{ refit?: boolean; needs_full_run?: boolean }>;
}

export type AppendOutcome = { kind: "done"; result: AppendResult } | { kind: "error"; message: string } | { kind: "cancelled" };

export const APPEND_TIMED_OUT = "Append timed out. Please retry.";

/** Appends the parked upload's rows to a dataset and follows the job. */
export async function runAppend(candidate: Candidate, parkedJobId: string, confirmScale: boolean, signal?: AbortSignal): Promise<AppendOutcome> {
  const body = ({
    dataset_id: candidate.dataset_id,
    job_id_of_upload: parkedJobId,
    column_mapping: columnMapping(candidate),
    confirm_scale: confirmScale,
  });
  const reply = await startJobRequest("/janitor/append", body, signal, "Append failed.");
  if (reply.kind === "aborted") return { kind: "cancelled" };
  if (reply.kind === "refused" || reply.kind === "unreachable") return { kind: "error", message: reply.message };
  if (reply.kind === "data") return { kind: "done", result: reply.data as AppendResult };
  if (reply.kind !== "job") return { kind: "error", message: "Append failed." };
  const end = await followJob(reply.jobId, { intervalMs: 1_500, budgetMs: 300_000, signal });
  switch (end.kind) {
    case "done":
      return { kind: "done", result: (end.reading.result ?? {}) as AppendResult };
    case "failed":
      return { kind: "error", message: end.reading.error || "Append job failed." };
    case "paused":
      return { kind: "error", message: "This append found a schema mismatch. Re-import it from the upload wizard to review the change." };
    case "cancelled":
    case "aborted":
      return { kind: "cancelled" };
    default:
      return { kind: "error", message: APPEND_TIMED_OUT };
  }
}

/** The lines of the "Rows appended" view. */
export function appendResultLines(r: AppendResult, name: string): string[] {
  const lines: string[] = [];
  const added = r.rows_appended ?? 0;
  lines.push(`Added ${added.toLocaleString()} rows`);
  lines.push(`${r.display_name || name} now has ${(r.new_total_rows ?? 0).toLocaleString()} rows total`);
  if (r.missing_codes_notice) lines.push(r.missing_codes_notice);
  const blank = r.left_blank_columns ?? [];
  if (blank.length) {
    const one = blank.length === 1;
    lines.push(
      `${blank.length} column(s) of the dataset ${one ? "has" : "have"} no value for the ${added} new rows: ${blank.join(", ")}. ${one ? "It was" : "They were"} not in your file, so those cells are empty.`,
    );
  }
  const skipped = r.skipped_columns ?? [];
  if (skipped.length) {
    lines.push(
      `${skipped.length} column(s) in your file ${skipped.length === 1 ? "was" : "were"} not added, because the dataset has no matching column: ${skipped.join(", ")}. Their values are not in the dataset.`,
    );
  }
  for (const a of r.alerts ?? []) lines.push(a.message);
  const refits = (r.champion_refits ?? []).filter((c) => c.refit).length;
  if (refits) lines.push(`Refreshing ${refits} prediction model(s) on the new data: see Predict then Train shortly.`);
  const full = (r.champion_refits ?? []).filter((c) => c.needs_full_run).length;
  if (full) lines.push(`${full} model(s) ${full === 1 ? "needs" : "need"} a fresh deep run because the data's structure changed.`);
  return lines;
}
