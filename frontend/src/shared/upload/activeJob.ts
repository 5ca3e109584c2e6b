/** The upload job that outlives the page: the frame's watcher finishes its story elsewhere. */
export const ACTIVE_JOB_KEY = "orven-active-job";

export interface ActiveJobRecord {
  job_id: string;
  project_id: string | null;
  from_dataset?: string;
}

export function readActiveJob(): ActiveJobRecord | null {
  try {
    const raw = localStorage.getItem(ACTIVE_JOB_KEY);
    if (!raw) return null;
    const v = JSON.parse(raw) as Partial<ActiveJobRecord> | null;
    if (!v || typeof v.job_id !== "string" || !v.job_id) return null;
    return { job_id: v.job_id, project_id: typeof v.project_id === "string" ? v.project_id : null, ...(typeof v.from_dataset === "string" ? { from_dataset: v.from_dataset } : {}) };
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
