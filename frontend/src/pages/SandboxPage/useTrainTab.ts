import { useQuery } from "@tanstack/react-query";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, queryClient, readJobEnvelope, useApiQuery } from "../../shared/api";
import { useDeepRuns } from "../../shared/deepRuns/deepRunFeed";
import { useHardwareProfile } from "../../shared/hardware/useGpuStatus";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { sendWizardStepComplete } from "../../shared/usage/events";
import { configFromForm } from "../../shared/predict/deepConfig";
import { useDatasetId } from "./useDatasetId";
import {
  BUDGET_KEY,
  jobKey,
  oldJobKey,
  outcomeKey,
  PRESETS,
  inputsWithoutHoldout,
  priorRunAction,
  quickBudget,
  splitChoiceFor,
  TIERS,
  type DeepRun,
  type SplitChoice,
  type TrainResult,
} from "./predictRules";
import { type UseView } from "./use/UseModel";
import { useDeepRun, type DeepState } from "./train/useDeepRun";
import { useInputChoice } from "./train/useInputChoice";
import { useMultiPlan, useQuickRun } from "./train/useQuickRun";
import { useTrainOutcome } from "./train/useTrainOutcome";
import {
  LOST_RUN_CONTACT,
  type QuickJobReading,
  readDismissed,
  RESULT_FORMATS,
  type ResultsFormat,
  type Step,
  type StoredJob,
  type TrainTabProps,
  type WatchRequest,
} from "./train/trainTypes";

/** What the tab found on entry: a quick job left running, the run handed over to watch, and the dataset's searches. */
interface Entry {
  /** The stored quick job and its reading; "forget" when the stored job cannot be read back. */
  quick: { job: StoredJob; reading: QuickJobReading } | "forget" | null;
  /** The run handed over and where it stands; null when it could not be read. */
  handed: { request: WatchRequest; run: DeepRun | null } | null;
  /** Newest first; null when the list could not be read. */
  runs: DeepRun[] | null;
}

function storedJob(key: string): StoredJob | "forget" | null {
  const stored = readStored(key);
  if (!stored) return null;
  try {
    return JSON.parse(stored) as StoredJob;
  } catch {
    return "forget";
  }
}

async function readEntry(dataset: string, key: string, handed: WatchRequest | null, readRun: (runId: string, signal?: AbortSignal) => Promise<DeepRun>, signal: AbortSignal): Promise<Entry> {
  const job = storedJob(key);
  const [quick, run, list] = await Promise.allSettled([
    job && job !== "forget" ? api.envelope.get("/jobs/{job_id}", { params: { path: { job_id: job.jobId } }, signal }).then((body) => ({ job, reading: readJobEnvelope(body, { kind: job.kind }) })) : Promise.resolve(job),
    handed ? readRun(handed.runId, signal) : Promise.resolve(null),
    api.get("/automl/deep", { params: { query: { dataset_name: dataset } }, signal }),
  ]);
  return {
    // An unanswered read leaves the stored job for the next visit.
    quick: quick.status === "fulfilled" ? quick.value : null,
    handed: handed ? { request: handed, run: run.status === "fulfilled" ? run.value : null } : null,
    runs: list.status === "fulfilled" ? list.value.runs : null,
  };
}

interface ReconnectArgs {
  dataset: string;
  key: string;
  watch: WatchRequest | null;
  onWatched?: () => void;
  setResult: (result: TrainResult) => void;
  setOutcome: (outcome: string) => void;
  setStep: (step: Step) => void;
  setJob: (job: StoredJob) => void;
  setError: (error: string) => void;
  deep: Pick<DeepState, "setRun" | "setNotice" | "setPastRuns" | "setPrior" | "readRun">;
}

/** On entry, reconnect to a quick job or a deep run left running, or one handed over to watch; true while checking. */
function useRunReconnect({ dataset, key, watch, onWatched, setResult, setOutcome, setStep, setJob, setError, deep }: ReconnectArgs): boolean {
  // The tab opens afresh for each dataset, and a handed-over run is taken once, as it opens.
  const [handed] = useState(watch);
  const [checking, setChecking] = useState(true);
  const onEntry = useEffectEvent(() => {
    writeStored(oldJobKey(dataset), null);
    if (handed) onWatched?.();
  });
  useEffect(() => onEntry(), []);
  const entry = useQuery(
    {
      queryKey: ["sandbox", "entry", key, handed?.runId ?? ""],
      queryFn: ({ signal }) => readEntry(dataset, key, handed, deep.readRun, signal),
      staleTime: Infinity,
    },
    queryClient,
  );
  const apply = useEffectEvent(({ quick, handed: watched, runs }: Entry) => {
    if (quick === "forget") writeStored(key, null);
    else if (quick) {
      const { job, reading } = quick;
      if (reading.phase === "done") {
        if (reading.result) setResult(reading.result);
        setOutcome(job.target);
        setStep("results");
        writeStored(key, null);
      } else if (reading.phase === "pending") {
        setJob(job);
        setOutcome(job.target);
        setStep("running");
      } else writeStored(key, null);
    }
    if (watched) {
      if (watched.run) {
        deep.setRun(watched.run);
        if (watched.request.notice) deep.setNotice({ runId: watched.request.runId, text: watched.request.notice });
        setStep("deep");
      } else setError(LOST_RUN_CONTACT);
    }
    if (runs) {
      deep.setPastRuns(runs);
      const newest = runs[0];
      const action = watched ? "none" : priorRunAction(newest, readDismissed());
      if (action === "watch") {
        deep.setRun(newest);
        setStep("deep");
      } else if (action === "offer") deep.setPrior(newest);
    }
    setChecking(false);
  });
  useEffect(() => {
    if (entry.data) apply(entry.data);
  }, [entry.data]);
  return checking;
}

/** The Train tab's state: the chosen outcome and inputs, the quick run or deep search, and their results. */
export function useTrainTab({ dataset, project, onSaved, watch = null, onWatched }: TrainTabProps) {
  const chosen = useTrainOutcome(dataset);
  const { classified, outcome, setOutcome, extras } = chosen;
  const hardware = useHardwareProfile();
  const { toast } = useToast();
  const navigate = useNavigate();
  const { runs: feedRuns } = useDeepRuns();
  const [step, setStep] = useState<Step>(1);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<TrainResult | null>(null);
  const [format, setFormat] = useState<ResultsFormat>("report");
  const [openOutcome, setOpenOutcome] = useState<string | null>(null);
  // the view the model opens at: the chosen format, or What-if from the report's shortcut
  const [openAt, setOpenAt] = useState<{ view: UseView; n: number }>({ view: "report", n: 0 });
  const stepStarted = useRef(Date.now());
  const [already, setAlready] = useState<string | null>(null);
  const datasetId = useDatasetId(dataset, project);

  const choice = useInputChoice({ dataset, datasetId, step, classified, outcome, extras, outcomes: chosen.outcomes });
  const { tier, manual, inputs, split, holdout, custom, leftOut, included, lineageIncomplete } = choice;
  const budget = quickBudget(readStored(BUDGET_KEY), hardware?.tier);
  const currentTier = TIERS.find((t) => t.key === tier) ?? TIERS[0];
  const key = jobKey(project, dataset);

  const quick = useQuickRun({ dataset, outcome, extras, inputs, ranking: choice.ranking, step, setStep, setResult, setError, key, onSaved });
  const { setJob, setElapsed, quickStatus, statusKey, askQuickStatus } = quick;
  const deep = useDeepRun({ dataset, datasetId, outcome, step, setStep, setError, onSaved });
  const { setRun, deepSettings, readRun, startSearch } = deep;
  const checking = useRunReconnect({ dataset, key, watch, onWatched, setResult, setOutcome, setStep, setJob, setError, deep });

  // a check that takes long reads as reconnecting
  const [slowCheck, setSlowCheck] = useState(false);
  useEffect(() => {
    if (!checking) return;
    setSlowCheck(false);
    const t = setTimeout(() => setSlowCheck(true), 4_000);
    return () => clearTimeout(t);
  }, [checking]);


  const goStep = (next: Step, name: string, index: number) => {
    sendWizardStepComplete("predict", index, name, Date.now() - stepStarted.current, 0);
    stepStarted.current = Date.now();
    setStep(next);
  };

  // The note only informs: without a readable scope the review shows none.
  const scope = useApiQuery("/scope/{dataset}", { params: { path: { dataset } }, enabled: step === 3 });
  const activeFilter = step === 3 && !scope.error && scope.data?.active ? (scope.data.description ?? "") : null;

  const quickTier = currentTier.engine === "automl";
  const splitChoice = (): SplitChoice | undefined => splitChoiceFor(split, holdout, quickTier);
  const usedInputs = inputsWithoutHoldout(inputs, splitChoice());
  const holdoutIncomplete = quickTier && split === "holdout_column" && !splitChoice();
  const plan = useMultiPlan({ dataset, datasetId, outcome, extras, usedInputs, budget, step, quickTier });

  const start = async (skipCheck = false) => {
    setError(null);
    setAlready(null);
    writeStored(outcomeKey(dataset), outcome);
    const chosenView = RESULT_FORMATS.find((f) => f.key === format)?.view ?? "report";
    setOpenAt((o) => ({ view: quickTier ? chosenView : "report", n: o.n + 1 }));
    const targets = [outcome, ...extras];
    try {
      if (currentTier.engine === "automl") {
        const body = {
          dataset_name: dataset,
          dataset_id: datasetId,
          feature_columns: usedInputs,
          time_budget_seconds: budget,
          cv_folds: 3,
          ...(splitChoice() ? { split_choice: splitChoice() } : {}),
        };
        if (targets.length === 1 && !splitChoice() && !skipCheck) {
          const status = quickStatus?.key === statusKey ? quickStatus : await askQuickStatus(statusKey, usedInputs);
          if (status.satisfied && status.result) {
            setResult(status.result);
            setAlready(status.trained_at ?? "");
            setStep("results");
            return;
          }
        }
        const reply =
          targets.length > 1
            ? await api.post("/automl/multi", { body: { ...body, target_columns: targets } })
            : await api.post("/automl/run", { body: { ...body, target_column: outcome } });
        const kind = targets.length > 1 ? "automl_multi" : "automl";
        const stored: StoredJob = { jobId: reply.job_id, kind, target: outcome, projectId: project, budget, startedAt: Date.now() };
        writeStored(key, JSON.stringify(stored));
        setJob(stored);
        setElapsed(0);
        setStep("running");
      } else {
        const preset = PRESETS[currentTier.deepTier ?? "quick"];
        const throttle = deepSettings?.config?.throttle_seconds ?? 0;
        const config = {
          ...(custom ? configFromForm(custom, throttle) : { ...preset, throttle_seconds: throttle }),
          split_choice: splitChoice() ?? null,
          left_out_derived: leftOut.filter((l) => !included.includes(l.name)).map(({ name, reason }) => ({ name, reason })),
          lineage_unchecked: lineageIncomplete,
        };
        const reply = await startSearch({ dataset_name: dataset, dataset_id: datasetId, target_column: outcome, feature_columns: inputs, inputs_manual: manual, config });
        if (reply.already_running) toast({ message: "A Deep Analysis for this target is already running. Showing its progress." });
        setRun(await readRun(reply.run_id));
        setStep("deep");
      }
    } catch (e) {
      setError(e instanceof Error ? e.message : currentTier.engine === "automl" ? "Could not start the model" : "Could not start the search");
    }
  };

  // a model trained before columns were added: back to the set-up with the same outcome
  const retrain = () => {
    setResult(null);
    setAlready(null);
    setError(null);
    setStep(2);
  };

  const reset = () => {
    setOpenOutcome(null);
    setResult(null);
    setAlready(null);
    setOpenAt((o) => ({ view: "report", n: o.n + 1 }));
    setRun(null);
    setError(null);
    setStep(1);
  };

  return {
    ...chosen,
    ...choice,
    ...quick,
    ...deep,
    ...plan,
    dataset,
    project,
    navigate,
    feedRuns,
    step,
    setStep,
    error,
    result,
    setResult,
    format,
    setFormat,
    openOutcome,
    setOpenOutcome,
    openAt,
    setOpenAt,
    checking,
    slowCheck,
    already,
    datasetId,
    activeFilter,
    stepStarted,
    goStep,
    budget,
    currentTier,
    key,
    quickTier,
    usedInputs,
    holdoutIncomplete,
    start,
    retrain,
    reset,
  };
}

export type TrainState = ReturnType<typeof useTrainTab>;
