import { api } from "../api";
import { isAbortError } from "../api/errorMessages";
import { readJobEnvelope, type JobReading } from "../api/jobEnvelope";
import { sleep, withTimeout } from "../api/timeout";

export type JobEnd =
  | { kind: "done"; reading: JobReading }
  | { kind: "failed"; reading: JobReading }
  | { kind: "cancelled"; reading: JobReading }
  | { kind: "paused"; reading: JobReading }
  /** The job's status could not be read `maxFailures` times in a row. */
  | { kind: "lost"; error: unknown }
  | { kind: "timeout" }
  | { kind: "aborted" };

export interface FollowOptions {
  /** Wait between one answer and the next read. */
  intervalMs: number;
  /** Give up after this long; none by default. */
  budgetMs?: number;
  tickTimeoutMs?: number;
  maxFailures?: number;
  signal?: AbortSignal;
  /** A result that is not this job's own keeps the job counted as running. */
  isMine?: (result: unknown) => boolean;
  onProgress?: (reading: JobReading) => void;
  now?: () => number;
}

/** Reads a job once, with a time-out. */
export async function readJob(jobId: string, timeoutMs: number, signal?: AbortSignal): Promise<unknown> {
  const { signal: s, cleanup } = withTimeout(timeoutMs, signal);
  try {
    return await api.envelope.get("/jobs/{job_id}", { params: { path: { job_id: jobId } }, signal: s });
  } finally {
    cleanup();
  }
}

/** Polls a backend job until it ends, the budget is spent or the caller aborts. */
export async function followJob(jobId: string, options: FollowOptions): Promise<JobEnd> {
  const { intervalMs, budgetMs, tickTimeoutMs = 10_000, maxFailures = 1, signal, isMine, onProgress } = options;
  const now = options.now ?? Date.now;
  const start = now();
  let failures = 0;
  for (;;) {
    if (signal?.aborted) return { kind: "aborted" };
    if (budgetMs !== undefined && now() - start > budgetMs) return { kind: "timeout" };
    try {
      const reply = await readJob(jobId, tickTimeoutMs, signal);
      if (signal?.aborted) return { kind: "aborted" };
      const reading = readJobEnvelope(reply, { isMine });
      if (reading.phase === "unreadable") {
        failures += 1;
        if (failures >= maxFailures) return { kind: "lost", error: null };
      } else {
        failures = 0;
        if (reading.phase === "pending") onProgress?.(reading);
        else return { kind: reading.phase, reading } as JobEnd;
      }
    } catch (e) {
      if (signal?.aborted || (isAbortError(e) && signal?.aborted)) return { kind: "aborted" };
      failures += 1;
      if (failures >= maxFailures) return { kind: "lost", error: e };
    }
    if (budgetMs !== undefined && now() - start >= budgetMs) return { kind: "timeout" };
    await sleep(intervalMs);
  }
}

/** Asks the backend to stop an import; the answer does not matter. */
export function cancelUploadJob(jobId: string): void {
  void api.post("/janitor/upload/cancel/{job_id}", { params: { path: { job_id: jobId } } }).catch(() => {});
}
