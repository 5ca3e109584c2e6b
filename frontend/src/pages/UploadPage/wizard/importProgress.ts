import { jobLabel } from "../../../shared/format/jobLabels";

export const SLOW_TEXT = "This is taking longer than expected. It is still working.";
export const SLOW_AFTER_MS = 300_000;

/** The wizard's bar while the backend job runs: 20 % at the start, never past 90 %. */
export function importPercent(jobProgress: number): number {
  return Math.min(90, Math.round(20 + jobProgress * 0.7));
}

/** The wizard's words for a job message; null leaves the shown text as it is. */
export function importStageText(message: string): string | null {
  const m = message.toLowerCase();
  if (m.includes("ingesting")) return "Reading your data...";
  if (m.includes("embedding")) return `${jobLabel("re_embed")}...`;
  if (m.includes("scanning")) return "Scanning for quality issues...";
  if (m.includes("complete")) return "Finalising...";
  return null;
}

/** How long preparing the rows for search takes, in words. */
export function searchEstimate(rowCount: number | null | undefined, embedLimit: number | null | undefined): string {
  if (rowCount === null || rowCount === undefined || !Number.isFinite(rowCount)) {
    return "Indexing your data for search: this can take a minute for large files";
  }
  const limit = embedLimit && embedLimit > 0 ? embedLimit : 500;
  const n = Math.min(rowCount, limit);
  const seconds = Math.round(n / 8) + 12;
  const what = rowCount > limit ? `a ${limit.toLocaleString()}-row sample` : `${rowCount.toLocaleString()} rows`;
  if (seconds < 75) return `Preparing ${what} for search: about ${seconds} seconds`;
  const minutes = Math.ceil(seconds / 60);
  // The word follows the number shown: rounding up makes 75 to 89 seconds "2".
  return `Preparing ${what} for search: about ${minutes} ${minutes === 1 ? "minute" : "minutes"}`;
}
