import { api } from "../api";
import { isAbortError } from "../api/errorMessages";
import { readJobEnvelope, type JobKind, type JobQuestionOf, type JobReading, type JobResultOf } from "../api/jobEnvelope";
import { sleep, withTimeout } from "../api/timeout";

/** How a followed job ended; a job of a named kind has its result and question typed by it. */
export type JobEnd<K extends JobKind | undefined = undefined> =
  | { kind: "done" | "failed" | "cancelled" | "paused"; reading: JobReading<JobResultOf<K>, JobQuestionOf<K>> }
  /** The job's status could not be read `maxFailures` times in a row. */
  | { kind: "lost"; error: unknown }
  | { kind: "timeout" }
  | { kind: "aborted" };

export interface FollowOptions<K extends JobKind | undefined = undefined> {
  /** The job's kind, which types its result; a reply of a job of another kind is unreadable. */
  kind?: K;
  /** Wait between one answer and the next read. */
  intervalMs: number;
  /** Give up after this long; none by default. */
  budgetMs?: number;
  tickTimeoutMs?: number;
  maxFailures?: number;
  signal?: AbortSignal;
  /** A result that is not this job's own keeps the job counted as running. */
  isMine?: (result: JobResultOf<K>) => boolean;
  onProgress?: (reading: JobReading<JobResultOf<K>, JobQuestionOf<K>>) => void;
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
export async function followJob<K extends JobKind | undefined = undefined>(jobId: string, options: FollowOptions<K>): Promise<JobEnd<K>> {
  const { kind, intervalMs, budgetMs, tickTimeoutMs = 10_000, maxFailures = 1, signal, isMine, onProgress } = options;
  const now = options.now ?? Date.now;
  const start = now();
  let failures = 0;
  for (;;) {
    if (signal?.aborted) return { kind: "aborted" };
    if (budgetMs !== undefined && now() - start > budgetMs) return { kind: "timeout" };
    try {
      const reply = await readJob(jobId, tickTimeoutMs, signal);
      if (signal?.aborted) return { kind: "aborted" };
      const reading = readJobEnvelope(reply, { kind, isMine });
      const phase = reading.phase;
      if (phase === "unreadable") {
        failures += 1;
        if (failures >= maxFailures) return { kind: "lost", error: null };
      } else {
        failures = 0;
        if (phase === "pending") onProgress?.(reading);
        else return { kind: phase, reading };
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
