import { JOB_POLLING, type JobKind, type JobResultOf } from "../api/jobEnvelope";
import { followJob } from "../upload/followJob";

export interface JobOutcome<R = unknown> {
  /** The job's final status ("complete", "error", "cancelled"…), or "lost" when it could no longer be read. */
  status: string;
  /** A complete job's result, typed by the kind waited for. */
  result: R | null;
  error: string | null;
}

export interface WaitOptions<K extends JobKind | undefined = undefined> {
  /** The job's kind, which types its result. */
  kind?: K;
  onProgress?: (progress: number, message: string) => void;
  signal?: AbortSignal;
  intervalMs?: number;
  /** Give up (status "lost") once this long has passed; none by default. */
  budgetMs?: number;
}

/** Follows a background job to its end for a progress toast; never rejects. */
export async function waitForJob<K extends JobKind | undefined = undefined>(
  jobId: string,
  { kind, onProgress, signal, intervalMs = JOB_POLLING.intervalMs, budgetMs }: WaitOptions<K> = {},
): Promise<JobOutcome<JobResultOf<K>>> {
  const end = await followJob(jobId, {
    kind,
    intervalMs,
    budgetMs,
    tickTimeoutMs: JOB_POLLING.tickTimeoutMs,
    maxFailures: JOB_POLLING.maxConsecutiveReadFailures,
    signal,
    onProgress: (r) => onProgress?.(r.progress, r.message),
  });
  switch (end.kind) {
    case "done":
    case "failed":
    case "cancelled":
    case "paused":
      return { status: end.reading.status ?? end.kind, result: end.reading.result, error: end.reading.error };
    case "aborted":
      return { status: "cancelled", result: null, error: null };
    default:
      return { status: "lost", result: null, error: null };
  }
}
