import { useQuery } from "@tanstack/react-query";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { api, ApiError, queryClient, useApiQuery, withTimeout, type BodyOf } from "../../../shared/api";
import { refreshDeepRuns } from "../../../shared/deepRuns/deepRunFeed";
import { useToast } from "../../../shared/toast/ToastContext";
import type { DeepRun } from "../predictRules";
import { searchAgain as startAgain, type AgainKind } from "../deepAgain";
import { LOST_RUN_CONTACT, type Step } from "./trainTypes";

interface DeepRunArgs {
  dataset: string;
  datasetId: string | null;
  outcome: string;
  step: Step;
  setStep: (step: Step) => void;
  setError: (error: string | null) => void;
  onSaved: () => void;
}

/** Reads where a search stands; a read that hangs gives up after ten seconds. */
async function readRun(runId: string, signal?: AbortSignal): Promise<DeepRun> {
  const { signal: waited, cleanup } = withTimeout(10_000, signal);
  try {
    return await api.get("/automl/deep/{run_id}", { params: { path: { run_id: runId } }, signal: waited });
  } finally {
    cleanup();
  }
}

/** Starts or resumes a search; the shared run list is read again so the shell sees it. */
async function startSearch(body: BodyOf<"post", "/automl/deep">) {
  const reply = await api.post("/automl/deep", { body });
  refreshDeepRuns();
  return reply;
}

/** A Deep Analysis search: the one watched, one left paused to offer, the past ones, and their controls. */
export function useDeepRun({ dataset, datasetId, outcome, step, setStep, setError, onSaved }: DeepRunArgs) {
  const { toast } = useToast();
  const [run, setRun] = useState<DeepRun | null>(null);
  const [prior, setPrior] = useState<DeepRun | null>(null);
  const [pastRuns, setPastRuns] = useState<DeepRun[]>([]);
  const [notice, setNotice] = useState<{ runId: string; text: string } | null>(null);
  // Without the settings every family is offered and the search runs unthrottled.
  const deepSettings = useApiQuery("/settings/deep-analysis").data ?? null;

  // deep run watching: a read every few seconds while the search runs and its worker
  // lives; ten failed reads in a row lose contact
  const fails = useRef({ runId: "", n: 0 });
  const watching = step === "deep" && !!run && run.status === "running";
  const runId = run?.run_id ?? "";
  const watch = useQuery(
    {
      queryKey: ["sandbox", "deep-run", runId],
      queryFn: async ({ signal }) => {
        if (fails.current.runId !== runId) fails.current = { runId, n: 0 };
        try {
          const next = await readRun(runId, signal);
          fails.current.n = 0;
          return next;
        } catch (e) {
          if (signal.aborted) throw e;
          fails.current.n += 1;
          return null;
        }
      },
      enabled: watching,
      refetchInterval: (q) => {
        const next = q.state.data;
        if (fails.current.n >= 10 || (next && (next.status !== "running" || !next.worker_alive))) return false;
        return 2_500;
      },
      gcTime: 0,
    },
    queryClient,
  );
  const onReading = useEffectEvent((next: DeepRun | null) => {
    if (!next) {
      if (fails.current.n >= 10) setError(LOST_RUN_CONTACT);
      return;
    }
    setRun(next);
    if (next.status === "complete") onSaved();
    else if (next.status === "error") setError(next.error_hint ?? next.last_error ?? "The search stopped early. You can resume to retry.");
  });
  const reading = watch.data;
  const readAt = watch.dataUpdatedAt;
  useEffect(() => {
    if (watching && readAt && reading !== undefined) onReading(reading);
  }, [watching, reading, readAt]);

  const resume = async (r: DeepRun) => {
    setError(null);
    try {
      await startSearch({ resume_run_id: r.run_id });
      setPrior(null);
      setRun(await readRun(r.run_id));
      setStep("deep");
    } catch (e) {
      setError(e instanceof Error ? e.message : "Could not start the search");
    }
  };

  const stopRun = async () => {
    if (!run) return;
    try {
      await api.post("/automl/deep/{run_id}/stop", { params: { path: { run_id: run.run_id } } });
      setRun({ ...run, status: "paused", worker_alive: false });
    } catch (e) {
      // A refusal asks for another try; a stop that never reached the backend says why.
      toast({ message: e instanceof ApiError && e.status !== 0 ? "Could not stop the run. Try again in a moment." : `Could not stop the run: ${e instanceof Error ? e.message : ""}` });
    }
  };

  const searchAgain = async (kind: AgainKind) => {
    setError(null);
    const outcomeOf = startAgain(kind, { dataset_name: dataset, dataset_id: datasetId, target_column: run?.target_column ?? outcome });
    const reply = await outcomeOf;
    if ("error" in reply) {
      setError(reply.error);
      return;
    }
    if (reply.notice) setNotice({ runId: reply.runId, text: reply.notice });
    try {
      setRun(await readRun(reply.runId));
      setStep("deep");
    } catch {
      setError(LOST_RUN_CONTACT);
    }
  };

  return { run, setRun, prior, setPrior, pastRuns, setPastRuns, notice, setNotice, deepSettings, resume, stopRun, searchAgain, readRun, startSearch };
}

export type DeepState = ReturnType<typeof useDeepRun>;
