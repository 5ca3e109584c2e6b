import { useCallback, useEffect, useRef } from "react";
import { api, JOB_POLLING, readJobEnvelope, withTimeout } from "../../../shared/api";
import { isAbortError } from "../../../shared/api/errorMessages";

/** What a section shows of its long-running work. */
export interface JobState {
  status: string;
  progress?: number;
  message?: string;
  error?: string;
  result?: unknown;
}

export const IDLE_JOB: JobState = { status: "idle" };

export const FIRST_READ_MS = 800;
export const NEXT_READ_MS = 1_000;
export const GIVE_UP_MS = 600_000;
export const LOST_CONTACT_TEXT = "Lost contact with ORVEN while checking this job's progress.";
export const TOO_LONG_TEXT = "This is taking longer than expected. Please check back later.";

/**
 * Follows one backend job, handing every reply's `data` to `onUpdate` until the job
 * ends, contact is lost or ten minutes pass. `signal` stops it without a report.
 */
export function pollJob(jobId: string, onUpdate: (data: JobState) => void, signal?: AbortSignal): Promise<void> {
  const started = Date.now();
  return new Promise<void>((resolve) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = () => {
      if (timer !== null) clearTimeout(timer);
      resolve();
    };
    signal?.addEventListener("abort", stop, { once: true });
    const report = (data: JobState) => {
      if (!signal?.aborted) onUpdate(data);
    };
    const later = (ms: number) => {
      if (signal?.aborted) return;
      timer = setTimeout(() => void read(), ms);
    };
    const read = async () => {
      if (signal?.aborted) return;
      if (Date.now() - started >= GIVE_UP_MS) {
        report({ status: "error", error: TOO_LONG_TEXT });
        stop();
        return;
      }
      const tick = withTimeout(JOB_POLLING.tickTimeoutMs, signal);
      try {
        const reply = await api.envelope.get("/jobs/{job_id}", { params: { path: { job_id: jobId } }, signal: tick.signal });
        const reading = readJobEnvelope(reply);
        if (reply.data) report({ ...reply.data, error: reply.data.error ?? undefined });
        if (reading.phase === "pending" || reading.phase === "unreadable") later(NEXT_READ_MS);
        else stop();
      } catch (e) {
        if (signal?.aborted) return;
        if (isAbortError(e)) later(NEXT_READ_MS);
        else {
          report({ status: "error", error: LOST_CONTACT_TEXT });
          stop();
        }
      } finally {
        tick.cleanup();
      }
    };
    later(FIRST_READ_MS);
  });
}

/** `poll(jobId, onUpdate)` for a component; every poll stops when the component goes. */
export function useJobPoller(): (jobId: string, onUpdate: (data: JobState) => void) => void {
  const controllers = useRef(new Set<AbortController>());
  useEffect(() => {
    const all = controllers.current;
    return () => {
      for (const c of all) c.abort();
      all.clear();
    };
  }, []);
  return useCallback((jobId: string, onUpdate: (data: JobState) => void) => {
    const c = new AbortController();
    controllers.current.add(c);
    void pollJob(jobId, onUpdate, c.signal).then(() => controllers.current.delete(c));
  }, []);
}
