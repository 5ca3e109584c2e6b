import { useCallback, useEffect, useRef, useState } from "react";
import { JOB_POLLING, readJobEnvelope, useApiQuery } from "../../../shared/api";
import type { JobKind, JobPhase, JobResultOf } from "../../../shared/api/jobEnvelope";

/** What a section shows of its long-running work. */
export interface JobState<R = unknown> {
  status: string;
  progress?: number;
  message?: string;
  error?: string;
  result?: R | null;
}

export const IDLE_JOB: JobState<never> = { status: "idle" };

export const FIRST_READ_MS = 800;
export const NEXT_READ_MS = 1_000;
export const GIVE_UP_MS = 600_000;
export const LOST_CONTACT_TEXT = "Lost contact with ORVEN while checking this job's progress.";
export const TOO_LONG_TEXT = "This is taking longer than expected. Please check back later.";

function ended(phase: JobPhase): boolean {
  return phase !== "pending" && phase !== "unreadable";
}

type Followed<K extends JobKind> = { jobId: string; onUpdate: (data: JobState<JobResultOf<K>>) => void; reading: boolean };

/**
 * `poll(jobId, onUpdate)` for a component: follows one backend job of `kind` through the
 * page's shared polling (which waits while the page is hidden or its window minimized),
 * handing every reply to `onUpdate` until the job ends, contact is lost or ten minutes
 * pass. A read that timed out is read again; the polling stops when the component goes.
 * A second `poll` follows the new job instead.
 */
export function useJobPoller<K extends JobKind>(kind: K): (jobId: string, onUpdate: (data: JobState<JobResultOf<K>>) => void) => void {
  const [followed, setFollowed] = useState<Followed<K> | null>(null);
  const current = useRef(followed);
  current.current = followed;
  const stop = useCallback((which: Followed<K>, last?: JobState<JobResultOf<K>>) => {
    if (current.current?.jobId !== which.jobId) return;
    current.current = null;
    setFollowed(null);
    if (last) which.onUpdate(last);
  }, []);

  // The first read waits a moment (a job seldom ends that fast); after ten minutes the
  // section says to check back later and reads no more.
  useEffect(() => {
    if (!followed || followed.reading) return;
    const first = setTimeout(() => setFollowed((f) => (f === followed ? { ...f, reading: true } : f)), FIRST_READ_MS);
    return () => clearTimeout(first);
  }, [followed]);
  const jobId = followed?.jobId ?? null;
  useEffect(() => {
    const which = current.current;
    if (!which) return;
    const giveUp = setTimeout(() => stop(which, { status: "error", error: TOO_LONG_TEXT }), GIVE_UP_MS);
    return () => clearTimeout(giveUp);
  }, [jobId, stop]);

  const job = useApiQuery("/jobs/{job_id}", {
    params: { path: { job_id: jobId ?? "" } },
    enabled: !!followed?.reading,
    readTimeoutMs: JOB_POLLING.tickTimeoutMs,
    // A reply that could not be read is read again on the next tick.
    refetchInterval: (data) => (data && ended(readJobEnvelope({ data }, { kind }).phase) ? false : NEXT_READ_MS),
  });

  const { data, reads, error } = job;
  useEffect(() => {
    const which = current.current;
    if (!which?.reading) return;
    if (error) {
      stop(which, { status: "error", error: LOST_CONTACT_TEXT });
      return;
    }
    if (reads === 0 || data === undefined) return;
    const reading = readJobEnvelope({ data }, { kind });
    if (reading.phase === "unreadable") return;
    which.onUpdate({ status: data.status, progress: data.progress, message: data.message, error: data.error ?? undefined, result: reading.result });
    if (ended(reading.phase)) stop(which);
  }, [data, reads, error, kind, stop]);

  return useCallback((id: string, onUpdate: (data: JobState<JobResultOf<K>>) => void) => setFollowed({ jobId: id, onUpdate, reading: false }), []);
}
