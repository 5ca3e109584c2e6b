import { useState } from "react";
import { describeError } from "../../../shared/api";
import { IDLE_JOB, useJobPoller, type JobState } from "./jobPoller";

/** The `path` of a finished job's result, where the job kind writes its file. */
export function resultPath(result: unknown): string | undefined {
  if (typeof result !== "object" || result === null || !("path" in result)) return undefined;
  return typeof result.path === "string" ? result.path : undefined;
}

/** A section's job: start it with a POST, follow it, and keep its state for the job block. */
export function useSectionJob() {
  const poll = useJobPoller();
  const [job, setJob] = useState<JobState>(IDLE_JOB);
  const running = job.status === "running" || job.status === "pending" || job.status === "queued";

  // `start` sends the section's own request; its reply names the job to follow.
  async function startSectionJob<S extends { job_id: string }>(
    start: () => Promise<S | undefined>,
    fallback: string,
    onComplete?: (result: unknown, started: S) => void,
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
      if (data.status === "complete") onComplete?.(data.result, started);
    });
    return started;
  }
  return { job, setJob, running, startSectionJob };
}
