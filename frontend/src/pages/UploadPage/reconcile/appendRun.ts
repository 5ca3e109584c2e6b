import type { JobResultOf } from "../../../shared/api/jobEnvelope";
import { followJob } from "../../../shared/upload/followJob";
import { startJobRequest } from "../../../shared/upload/uploadRequest";
import { columnMapping, type Candidate } from "./similarity";

export type AppendResult = JobResultOf<"append">;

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
  if (reply.kind !== "job") return { kind: "error", message: "Append failed." };
  const end = await followJob(reply.jobId, { kind: "append", intervalMs: 1_500, budgetMs: 300_000, signal });
  switch (end.kind) {
    case "done":
      return end.reading.result ? { kind: "done", result: end.reading.result } : { kind: "error", message: "Append job failed." };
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
  const added = r.rows_appended;
  lines.push(`Added ${added.toLocaleString()} rows`);
  lines.push(`${r.display_name || name} now has ${r.new_total_rows.toLocaleString()} rows total`);
  if (r.missing_codes_notice) lines.push(r.missing_codes_notice);
  const blank = r.left_blank_columns;
  if (blank.length) {
    const one = blank.length === 1;
    lines.push(
      `${blank.length} column(s) of the dataset ${one ? "has" : "have"} no value for the ${added} new rows: ${blank.join(", ")}. ${one ? "It was" : "They were"} not in your file, so those cells are empty.`,
    );
  }
  const skipped = r.skipped_columns;
  if (skipped.length) {
    lines.push(
      `${skipped.length} column(s) in your file ${skipped.length === 1 ? "was" : "were"} not added, because the dataset has no matching column: ${skipped.join(", ")}. Their values are not in the dataset.`,
    );
  }
  for (const a of r.alerts) lines.push(a.message);
  return lines;
}
