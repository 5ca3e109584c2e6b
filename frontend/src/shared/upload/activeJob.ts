/** The upload job that outlives the page: the frame's watcher finishes its story elsewhere. */
export const ACTIVE_JOB_KEY = "orven-active-job";

/** The jobs the record follows: an import, a refresh confirmed on the upload page, a Quick Clean. */
export type ActiveJobKind = "upload" | "refresh" | "quick_clean";
const KINDS: readonly ActiveJobKind[] = ["upload", "refresh", "quick_clean"];

export interface ActiveJobRecord {
  job_id: string;
  kind: ActiveJobKind;
  project_id: string | null;
  from_dataset?: string;
}

export function readActiveJob(): ActiveJobRecord | null {
  try {
    const raw = localStorage.getItem(ACTIVE_JOB_KEY);
    if (!raw) return null;
    const v = JSON.parse(raw) as Partial<ActiveJobRecord> | null;
    if (!v || typeof v.job_id !== "string" || !v.job_id) return null;
    const from = typeof v.from_dataset === "string" ? v.from_dataset : undefined;
    // A record kept before records named their kind: a Quick Clean names the dataset it cleans.
    const kind = KINDS.find((k) => k === v.kind) ?? (from === undefined ? "upload" : "quick_clean");
    return { job_id: v.job_id, kind, project_id: typeof v.project_id === "string" ? v.project_id : null, ...(from === undefined ? {} : { from_dataset: from }) };
  } catch {
    return null;
  }
}

export function writeActiveJob(record: ActiveJobRecord): void {
  try {
    localStorage.setItem(ACTIVE_JOB_KEY, JSON.stringify(record));
  } catch {
    /* without storage the job is only followed while the page is open */
  }
}

export function clearActiveJob(jobId?: string): void {
  try {
    if (jobId && readActiveJob()?.job_id !== jobId) return;
    localStorage.removeItem(ACTIVE_JOB_KEY);
  } catch {
    /* nothing stored */
  }
}
