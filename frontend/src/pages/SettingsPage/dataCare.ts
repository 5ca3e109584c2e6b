import { apiJson, JOB_POLLING, readJobEnvelope, saveSetting } from "../../shared/api";

export const CONFIRM_DELETES_KEY = "orven-confirm-deletes";

/** A size in bytes as the page shows it. */
export function sizeText(bytes: number | null | undefined): string {
  if (bytes == null || !Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

/** What clearing temporary files left, in words. */
export function leftoverText(r: { removed: number; freed_bytes: number; skipped_in_use: number }): string {
  const head = r.removed === 0 ? "Nothing to clear." : `Cleared ${r.removed} item${r.removed === 1 ? "" : "s"} (${sizeText(r.freed_bytes)}).`;
  return r.skipped_in_use > 0 ? `${head} ${r.skipped_in_use} in use were left in place.` : head;
}

/** Whether the erase may go ahead: the typed word, unless one-click deletes are on. */
export function eraseAllowed(typed: string, confirmMode: string | null): boolean {
  return confirmMode === "oneclick" || typed === "ERASE";
}

export interface JobOutcome<T> {
  ok: boolean;
  result: T | null;
  error: string | null;
}

/** Starts a job through `path` and follows it to its end. */
export async function runJob<T>(path: string, body: unknown, onProgress?: (percent: number, message: string) => void): Promise<JobOutcome<T>> {
  const started = await saveSetting<{ job_id: string }>(path, body);
  if (!started.ok || !started.data) return { ok: false, result: null, error: started.error ?? "The work could not be started." };
  const id = started.data.job_id;
  let failures = 0;
  for (;;) {
    await new Promise((r) => setTimeout(r, JOB_POLLING.intervalMs));
    let reading;
    try {
      reading = readJobEnvelope(await apiJson(`/jobs/${id}`));
      failures = 0;
    } catch {
      failures += 1;
      if (failures >= JOB_POLLING.maxConsecutiveReadFailures) return { ok: false, result: null, error: "The work's progress could not be read." };
      continue;
    }
    onProgress?.(reading.progress, reading.message);
    if (reading.phase === "done") return { ok: true, result: reading.result as T, error: null };
    if (reading.phase === "failed" || reading.phase === "cancelled") return { ok: false, result: null, error: reading.error ?? "The work stopped." };
  }
}

/** A chosen file's path on the backend's side: uploaded into its temporary folder. */
export async function fileToBackendPath(file: File): Promise<string> {
  const r = await apiJson<{ path: string }>(`/system/upload-temp?name=${encodeURIComponent(file.name)}`, { method: "POST", body: file });
  if (!r.data?.path) throw new Error("The file could not be handed to ORVEN.");
  return r.data.path;
}
