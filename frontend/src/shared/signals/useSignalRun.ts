import { useCallback, useEffect, useState } from "react";
import { api, ApiError, ENGINE_UNREACHABLE_TEXT, invalidateApiCache, JOB_POLLING, readJobEnvelope, useApiQuery } from "../api";
import type { SignalFinding, SignalMeta } from "./signalText";

export interface DiscoveryResult {
  findings: SignalFinding[];
  meta: SignalMeta;
  scope?: { note?: string | null; active?: boolean } | null;
  generated_at?: string | null;
  freshness?: { state: string; reason?: string | null } | null;
  refreshing?: boolean;
  _cache?: { quality?: string; exhaustive_pending?: boolean } | null;
}

export interface DiscoveryRequest {
  dataset_name: string;
  target_column: string | null;
  max_depth: number;
  min_group_size: null;
  include_missing_indicators: boolean;
  positive_level?: string;
  ignore_scope?: boolean;
}

export interface SignalRun {
  running: boolean;
  result: DiscoveryResult | null;
  error: string | null;
  start: (request: DiscoveryRequest) => void;
  stop: () => void;
}

const isNetwork = (e: unknown) => e instanceof TypeError || (e instanceof ApiError && e.status === 0);
const failureText = (e: unknown) =>
  isNetwork(e) ? ENGINE_UNREACHABLE_TEXT : e instanceof Error && e.message ? e.message : "Something went wrong running discovery.";

interface RunState {
  dataset: string;
  jobId: string | null;
  result: DiscoveryResult | null;
  error: string | null;
}

/** A discovery run: starts it, reads its job every 1.5 s while the page is visible (one read at a time), and picks up a run still going for the dataset. */
export function useSignalRun(dataset: string | null): SignalRun {
  // What this page did for the dataset; another dataset starts from nothing.
  const [run, setRun] = useState<RunState | null>(null);
  const mine = dataset !== null && run?.dataset === dataset ? run : null;
  // Without an answer there is simply no run to pick up again; the user can start one.
  const active = useApiQuery("/signal/discover/active-run", {
    params: { query: { dataset_name: dataset ?? "" } },
    enabled: dataset !== null && mine === null,
  });
  const jobId = mine ? mine.jobId : dataset !== null ? (active.data?.job_id ?? null) : null;
  const job = useApiQuery("/jobs/{job_id}", {
    params: { path: { job_id: jobId ?? "" } },
    enabled: jobId !== null,
    refetchInterval: JOB_POLLING.intervalMs,
  });

  const readError = job.error;
  const jobData = job.data;
  useEffect(() => {
    if (jobId === null || dataset === null) return;
    const end = (patch: Partial<RunState>) =>
      setRun((r) => ({ dataset, jobId: null, result: r?.dataset === dataset ? r.result : null, error: r?.dataset === dataset ? r.error : null, ...patch }));
    if (readError) return end({ error: failureText(readError) });
    if (jobData === undefined) return;
    // The one reading of a job's status every follower of a job shares.
    const reading = readJobEnvelope({ success: true, data: jobData }, { kind: "signal_discovery" });
    if (reading.phase === "done") {
      const found = reading.result;
      // A scan the background queue ran after a change keeps only a count here: its
      // findings are read again from the kept result.
      if (found && "meta" in found) end({ result: found });
      else {
        invalidateApiCache("/signal/discover/cached");
        end({});
      }
    }
    else if (reading.phase === "failed") end({ error: reading.error || "Discovery failed. Please try again" });
    else if (reading.phase === "cancelled") end({});
  }, [jobId, dataset, readError, jobData]);

  const start = useCallback(
    (request: DiscoveryRequest) => {
      if (dataset === null) return;
      const keep = (r: RunState | null) => (r?.dataset === dataset ? r.result : null);
      setRun((r) => ({ dataset, jobId: null, result: keep(r), error: null }));
      api.post("/signal/discover", { body: request }).then(
        (reply) => setRun((r) => ({ dataset, jobId: reply?.job_id || null, result: keep(r), error: reply?.job_id ? null : "Discovery failed." })),
        (e: unknown) => setRun((r) => ({ dataset, jobId: null, result: keep(r), error: failureText(e) })),
      );
    },
    [dataset],
  );

  // Stops following the run; the search itself goes on and is picked up again later.
  const stop = useCallback(() => {
    if (dataset === null) return;
    setRun((r) => ({ dataset, jobId: null, result: r?.dataset === dataset ? r.result : null, error: r?.dataset === dataset ? r.error : null }));
  }, [dataset]);

  return { running: jobId !== null, result: mine?.result ?? null, error: mine?.error ?? null, start, stop };
}
