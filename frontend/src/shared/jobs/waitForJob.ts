import { apiJson } from "../api";
import { readJobEnvelope, JOB_POLLING } from "../api/jobEnvelope";
import { sleep } from "../api/timeout";

export interface JobOutcome {
  /** "complete", "error", "failed", "cancelled", or "lost" when the job could no longer be read. */
  status: string;
  result: unknown;
  error: string | null;
}

export interface WaitOptions {
  onProgress?: (progress: number, message: string) => void;
  signal?: AbortSignal;
  intervalMs?: number;
  /** Reads that may fail in a row before the job counts as lost. */
  maxFailures?: number;
}

/** Polls a background job until it ends; never rejects. */
export async function waitForJob(jobId: string, options: WaitOptions = {}): Promise<JobOutcome> {
  const { onProgress, signal, intervalMs = JOB_POLLING.intervalMs, maxFailures = JOB_POLLING.maxConsecutiveReadFailures } = options;
  let failures = 0;
  for (;;) {
    if (signal?.aborted) return { status: "cancelled", result: null, error: null };
    try {
      const reply = await apiJson(`/jobs/${encodeURIComponent(jobId)}`, { signal });
      const reading = readJobEnvelope(reply);
      if (reading.phase === "unreadable") throw new Error("unreadable job reply");
      failures = 0;
      if (reading.phase === "pending") onProgress?.(reading.progress, reading.message);
      else return { status: reading.status ?? "error", result: reading.result, error: reading.error };
    } catch (e) {
      if (signal?.aborted) return { status: "cancelled", result: null, error: null };
      failures += 1;
      if (failures >= maxFailures) return { status: "lost", result: null, error: null };
    }
    await sleep(intervalMs);
  }
}
