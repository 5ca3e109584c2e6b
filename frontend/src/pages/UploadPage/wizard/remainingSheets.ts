import { cancelUploadJob, followJob } from "../../../shared/upload/followJob";
import { sendUpload, UPLOAD_FAILED_TEXT, type UploadFields } from "../../../shared/upload/uploadRequest";
import { asUploadResult, type UploadResult } from "../../../shared/upload/backgroundJob";

export interface SheetFailure {
  sheet: string;
  error: string;
}

export interface RemainingOutcome {
  imported: Array<{ sheet: string; result: UploadResult }>;
  failures: SheetFailure[];
}

const PAUSED_TEXT = "This sheet’s columns differ from an existing dataset of the same name: import it on its own to review.";

/**
 * Imports further sheets of one file with the same settings (roles are not
 * sent), one after another, each followed for at most five minutes.
 */
export async function importRemainingSheets(
  sheets: string[],
  base: Omit<UploadFields, "sheet">,
  onSheet: (sheet: string, index: number) => void,
  signal?: AbortSignal,
): Promise<RemainingOutcome> {
  const out: RemainingOutcome = { imported: [], failures: [] };
  for (let i = 0; i < sheets.length; i++) {
    const sheet = sheets[i];
    if (signal?.aborted) break;
    onSheet(sheet, i);
    const config = typeof base.wizardConfig === "object" && base.wizardConfig !== null ? base.wizardConfig : {};
    const reply = await sendUpload({ ...base, sheet, wizardConfig: { ...config, sheet, classifications: undefined } }, signal);
    if (reply.kind === "data") {
      out.imported.push({ sheet, result: asUploadResult(reply.data) });
      continue;
    }
    if (reply.kind === "aborted") break;
    if (reply.kind !== "job") {
      out.failures.push({ sheet, error: "message" in reply ? reply.message : UPLOAD_FAILED_TEXT });
      continue;
    }
    const end = await followJob(reply.jobId, { kind: "upload", intervalMs: 1_500, budgetMs: 300_000, signal });
    switch (end.kind) {
      case "done":
        out.imported.push({ sheet, result: asUploadResult(end.reading.result) });
        break;
      case "paused":
        out.failures.push({ sheet, error: PAUSED_TEXT });
        break;
      case "failed":
        out.failures.push({ sheet, error: end.reading.error || "Processing failed." });
        break;
      case "cancelled":
        out.failures.push({ sheet, error: "Cancelled." });
        break;
      case "timeout":
        out.failures.push({ sheet, error: "Timed out." });
        break;
      case "lost":
        out.failures.push({ sheet, error: "Lost job status." });
        break;
      case "aborted":
        // The wizard was closed: the sheet under way must not land after all.
        cancelUploadJob(reply.jobId);
        return out;
    }
  }
  return out;
}
