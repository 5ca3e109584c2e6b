import { useState } from "react";
import { apiJson, describeError } from "../../../shared/api";
import { IDLE_JOB, useJobPoller, type JobState } from "./jobPoller";

export interface StartReply {
  job_id: string;
  [key: string]: unknown;
}

/** A section's job: start it with a POST, follow it, and keep its state for the job block. */
export function useSectionJob() {
  const poll = useJobPoller();
  const [job, setJob] = useState<JobState>(IDLE_JOB);
  const running = job.status === "running" || job.status === "pending" || job.status === "queued";

  // A plain named function: the request it makes is read from each caller's path.
  async function startSectionJob(
    path: string,
    body: unknown,
    fallback: string,
    onComplete?: (result: unknown, started: StartReply) => void,
  ): Promise<StartReply | null> {
    let started: StartReply;
    try {
      const r = await apiJson<StartReply>(path, { method: "POST", body: JSON.stringify(body) });
      if (!r.data?.job_id) throw new Error(fallback);
      started = r.data;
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
