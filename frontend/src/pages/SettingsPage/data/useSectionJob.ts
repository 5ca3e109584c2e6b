import { useState } from "react";
import { describeError } from "../../../shared/api";
import type { JobKind, JobResultOf } from "../../../shared/api/jobEnvelope";
import { IDLE_JOB, useJobPoller, type JobState } from "./jobPoller";

/**
 * A section's job of `kind`: start it with a POST, follow it, and keep its state for the
 * job block; a finished job's result is typed by its kind.
 */
export function useSectionJob<K extends JobKind>(kind: K) {
  const poll = useJobPoller(kind);
  const [job, setJob] = useState<JobState<JobResultOf<K>>>(IDLE_JOB);
  const running = job.status === "running" || job.status === "pending" || job.status === "queued";

  // `start` sends the section's own request; its reply names the job to follow.
  async function startSectionJob<S extends { job_id: string }>(
    start: () => Promise<S | undefined>,
    fallback: string,
    onComplete?: (result: JobResultOf<K>, started: S) => void,
  ): Promise<S | null> {
    let started: S;
    try {
      const r = await start();
      if (!r?.job_id) throw new Error(fallback);
      started = r;
    } catch (e) {
      setJob({ status: "error", error: describeError(e, fallback) });
      return null;
    }
    poll(started.job_id, (data) => {
      setJob((prev) => ({ ...prev, ...data, error: data.error ?? (data.status === "error" ? fallback : undefined) }));
      if (data.status === "complete" && data.result) onComplete?.(data.result, started);
    });
    return started;
  }
  return { job, setJob, running, startSectionJob };
}
