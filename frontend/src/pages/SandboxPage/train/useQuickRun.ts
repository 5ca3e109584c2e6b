import { useQuery } from "@tanstack/react-query";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { api, ApiError, queryClient, readJobEnvelope, useApiQuery, withTimeout, type BodyOf, type ReplyOf } from "../../../shared/api";
import { writeStored } from "../../../shared/storage";
import type { TrainResult } from "../predictRules";
import type { PlanState, QuickJobReading, QuickStatus, Step, StoredJob } from "./trainTypes";

interface QuickRunArgs {
  dataset: string;
  outcome: string;
  extras: string[];
  inputs: string[];
  ranking: boolean;
  step: Step;
  setStep: (step: Step) => void;
  setResult: (result: TrainResult) => void;
  setError: (error: string) => void;
  /** Where the running job is remembered for a return to the page. */
  key: string;
  onSaved: () => void;
}

/** A quick model: whether one is already current for these inputs, and the job that trains it. */
export function useQuickRun({ dataset, outcome, extras, inputs, ranking, step, setStep, setResult, setError, key, onSaved }: QuickRunArgs) {
  const [job, setJob] = useState<StoredJob | null>(null);
  const [elapsed, setElapsed] = useState(0);

  // whether a quick model for this outcome and these inputs is already current
  const statusKey = [dataset, outcome, ...[...inputs].sort()].join("\u0000");
  const statusQuery = (features: string[]) => ({ dataset_name: dataset, target_column: outcome, feature_columns: [...features].sort().join(",") });
  const asStatus = (forKey: string, reply: ReplyOf<"get", "/automl/quick-status"> | undefined): QuickStatus => ({
    key: forKey,
    satisfied: Boolean(reply?.satisfied && reply.result),
    trained_at: reply?.trained_at,
    result: reply?.result,
  });
  const askQuickStatus = async (forKey: string, features: string[]): Promise<QuickStatus> => {
    try {
      return asStatus(forKey, await api.get("/automl/quick-status", { params: { query: statusQuery(features) } }));
    } catch {
      // The shortcut is only a saving: when it cannot be read, the model is trained.
      return { key: forKey, satisfied: false };
    }
  };
  // Asked when the outcome or the inputs change, once the inputs are settled.
  const asked = useApiQuery("/automl/quick-status", {
    params: { query: statusQuery(inputs) },
    enabled: !!outcome && extras.length === 0 && inputs.length > 0 && (step === 2 || step === 3) && !ranking,
  });
  const quickStatus: QuickStatus | null = asked.error ? { key: statusKey, satisfied: false } : asked.data ? asStatus(statusKey, asked.data) : null;
  const quickDone = quickStatus?.satisfied ? quickStatus : null;

  // quick job polling, one request at a time: a read that fails or cannot be read counts
  // as a miss, and three in a row lose the job
  const misses = useRef(0);
  const polling = step === "running" && !!job;
  const jobId = job?.jobId ?? "";
  const poll = useQuery(
    {
      queryKey: ["sandbox", "quick-job", jobId],
      queryFn: async ({ signal }) => {
        const { signal: waited, cleanup } = withTimeout(10_000, signal);
        try {
          return readJobEnvelope(await api.envelope.get("/jobs/{job_id}", { params: { path: { job_id: jobId } }, signal: waited }), { kind: job?.kind ?? "automl" });
        } catch (e) {
          if (signal.aborted) throw e;
          return null;
        } finally {
          cleanup();
        }
      },
      enabled: polling,
      refetchInterval: (q) => (q.state.data?.phase === "pending" || q.state.data?.phase === "unreadable" || q.state.data === null ? 2_000 : false),
      gcTime: 0,
    },
    queryClient,
  );
  const reading = poll.data;
  const readAt = poll.dataUpdatedAt;
  const onReading = useEffectEvent((r: QuickJobReading | null) => {
    if (!r || r.phase === "unreadable") misses.current += 1;
    else misses.current = 0;
    if (r?.phase === "done") {
      writeStored(key, null);
      if (r.result) setResult(r.result);
      setStep("results");
      onSaved();
      return;
    }
    if (r?.phase === "cancelled" || r?.phase === "failed") {
      writeStored(key, null);
      setError(r.phase === "cancelled" ? (r.error ?? "Run cancelled.") : (r.error ?? "The model failed to build"));
      setStep(3);
      return;
    }
    if (misses.current >= 3) {
      setError("Lost connection to backend during processing. Check that the server is running.");
      setStep(3);
    }
  });
  useEffect(() => {
    if (polling && readAt) onReading(reading ?? null);
  }, [polling, reading, readAt]);
  useEffect(() => {
    if (!polling || !job) return;
    const tick = setInterval(() => setElapsed(Math.round((Date.now() - job.startedAt) / 1000)), 1000);
    return () => clearInterval(tick);
  }, [polling, job]);

  /** Stops the job and goes back to the review; the job is forgotten either way. */
  const stopQuick = () => {
    if (job) {
      // A stop that does not arrive leaves the job to finish on its own; its model is saved as any other.
      api.post("/automl/run/{job_id}/stop", { params: { path: { job_id: job.jobId } } }).catch(() => undefined);
    }
    writeStored(key, null);
    setStep(3);
  };

  return { job, setJob, elapsed, setElapsed, quickStatus, statusKey, askQuickStatus, quickDone, stopQuick };
}

/** The plan for several outcomes at once, or the backend's refusal (a 422 with its message); other failures reject. */
async function planMulti(body: BodyOf<"post", "/automl/multi/plan">, signal?: AbortSignal): Promise<{ plan: ReplyOf<"post", "/automl/multi/plan"> } | { refused: string }> {
  try {
    return { plan: await api.post("/automl/multi/plan", { body, signal }) };
  } catch (e) {
    if (e instanceof ApiError && e.status === 422) return { refused: e.detail === undefined ? "ORVEN will not run these outcomes together." : e.message };
    throw e;
  }
}

interface MultiPlanArgs {
  dataset: string;
  datasetId: string | null;
  outcome: string;
  extras: string[];
  usedInputs: string[];
  budget: number;
  step: Step;
  quickTier: boolean;
}

/** The plan for several quick outcomes at once: a refusal keeps Start disabled. */
export function useMultiPlan({ dataset, datasetId, outcome, extras, usedInputs, budget, step, quickTier }: MultiPlanArgs) {
  const planKey = [dataset, outcome, ...extras, "|", ...usedInputs].join("\u0000");
  const wantsPlan = step === 3 && quickTier && extras.length > 0 && usedInputs.length > 0;
  // Asked again when the outcomes or inputs change; the budget and the dataset's id go with
  // the question but do not make it another one.
  const body = { dataset_name: dataset, dataset_id: datasetId, target_columns: [outcome, ...extras], feature_columns: usedInputs, time_budget_seconds: budget };
  const asked = useQuery({ queryKey: ["sandbox", "multi-plan", planKey], queryFn: ({ signal }) => planMulti(body, signal), enabled: wantsPlan }, queryClient);
  const planNow: PlanState = !wantsPlan ? null : asked.error ? { key: planKey, failed: true } : { key: planKey, ...asked.data };
  const planRefused = Boolean(planNow?.refused);
  return { wantsPlan, planNow, planRefused };
}
