import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, readJobEnvelope, useApiQuery } from "../../shared/api";
import { useDeepRuns } from "../../shared/deepRuns/deepRunFeed";
import { useHardwareProfile } from "../../shared/hardware/useGpuStatus";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { sendWizardStepComplete } from "../../shared/usage/events";
import { configFromForm } from "../../shared/predict/deepConfig";
import { useDatasetId, listDeep, readDeep, startDeep, startMulti, startQuick, type DeepRun, type QuickResult } from "./api";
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
  type SplitChoice,
} from "./predictRules";
import { type UseView } from "./use/UseModel";
import { useDeepRun } from "./train/useDeepRun";
import { useInputChoice } from "./train/useInputChoice";
import { useMultiPlan, useQuickRun } from "./train/useQuickRun";
import { useTrainOutcome } from "./train/useTrainOutcome";
import {
  LOST_RUN_CONTACT,
  readDismissed,
  RESULT_FORMATS,
  type ResultsFormat,
  type Step,
  type StoredJob,
  type TrainTabProps,
  type WatchRequest,
} from "./train/trainTypes";

interface ReconnectArgs {
  dataset: string;
  key: string;
  watch: WatchRequest | null;
  onWatched?: () => void;
  setChecking: (checking: boolean) => void;
  setResult: (result: QuickResult) => void;
  setOutcome: (outcome: string) => void;
  setStep: (step: Step) => void;
  setJob: (job: StoredJob) => void;
  setError: (error: string) => void;
  deep: { setRun: (run: DeepRun) => void; setNotice: (notice: { runId: string; text: string }) => void; setPastRuns: (runs: DeepRun[]) => void; setPrior: (run: DeepRun) => void };
}

/** On entry, reconnect to a quick job or a deep run left running, or one handed over to watch. */
function useRunReconnect({ dataset, key, watch, onWatched, setChecking, setResult, setOutcome, setStep, setJob, setError, deep }: ReconnectArgs) {
  useEffect(() => {
    let live = true;
    writeStored(oldJobKey(dataset), null);
    setChecking(true);
    const stored = readStored(key);
    const checks: Promise<void>[] = [];
    if (stored) {
      try {
        const j = JSON.parse(stored) as StoredJob;
        checks.push(
          api.envelope.get("/jobs/{job_id}", { params: { path: { job_id: j.jobId } } }).then((body) => {
            if (!live) return;
            const r = readJobEnvelope(body);
            if (r.phase === "done") {
              setResult(r.result as QuickResult);
              setOutcome(j.target);
              setStep("results");
              writeStored(key, null);
            } else if (r.phase === "pending") {
              setJob(j);
              setOutcome(j.target);
              setStep("running");
            } else writeStored(key, null);
          }),
        );
      } catch {
        writeStored(key, null);
      }
    }
    const handed = watch;
    if (handed) {
      onWatched?.();
      checks.push(
        readDeep(handed.runId)
          .then((r) => {
            if (!live) return;
            deep.setRun(r);
            if (handed.notice) deep.setNotice({ runId: handed.runId, text: handed.notice });
            setStep("deep");
          })
          .catch(() => {
            if (live) setError(LOST_RUN_CONTACT);
          }),
      );
    }
    checks.push(
      listDeep(dataset).then(({ runs }) => {
        if (!live) return;
        deep.setPastRuns(runs);
        if (handed) return;
        const newest = runs[0];
        const action = priorRunAction(newest, readDismissed());
        if (action === "watch") {
          deep.setRun(newest);
          setStep("deep");
        } else if (action === "offer") deep.setPrior(newest);
      }),
    );
    Promise.allSettled(checks).then(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, [dataset, key]); // eslint-disable-line react-hooks/exhaustive-deps -- a handed-over run is read once, on entry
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
  const [result, setResult] = useState<QuickResult | null>(null);
  const [format, setFormat] = useState<ResultsFormat>("report");
  const [openOutcome, setOpenOutcome] = useState<string | null>(null);
  // the view the model opens at: the chosen format, or What-if from the report's shortcut
  const [openAt, setOpenAt] = useState<{ view: UseView; n: number }>({ view: "report", n: 0 });
  const [checking, setChecking] = useState(true);
  const stepStarted = useRef(Date.now());
  const [already, setAlready] = useState<string | null>(null);
  const datasetId = useDatasetId(dataset, project);

  const choice = useInputChoice({ dataset, datasetId, step, classified, outcome, extras, outcomes: chosen.outcomes });
  const { tier, manual, inputs, split, holdout, custom, leftOut, included, lineageIncomplete } = choice;
  const budget = quickBudget(readStored(BUDGET_KEY), (hardware as { tier?: string } | null)?.tier);
  const currentTier = TIERS.find((t) => t.key === tier) ?? TIERS[0];
  const key = jobKey(project, dataset);

  // a check that takes long reads as reconnecting
  const [slowCheck, setSlowCheck] = useState(false);
  useEffect(() => {
    if (!checking) return;
    setSlowCheck(false);
    const t = setTimeout(() => setSlowCheck(true), 4_000);
    return () => clearTimeout(t);
  }, [checking]);

  const quick = useQuickRun({ dataset, outcome, extras, inputs, ranking: choice.ranking, step, setStep, setResult, setError, key, onSaved });
  const { setJob, setElapsed, quickStatus, statusKey, askQuickStatus } = quick;
  const deep = useDeepRun({ dataset, datasetId, outcome, step, setStep, setError, onSaved });
  const { setRun, deepSettings } = deep;
  useRunReconnect({ dataset, key, watch, onWatched, setChecking, setResult, setOutcome, setStep, setJob, setError, deep });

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
        const reply = targets.length > 1 ? await startMulti({ ...body, target_columns: targets }) : await startQuick({ ...body, target_column: outcome });
        const stored: StoredJob = { jobId: reply.job_id, target: outcome, projectId: project, budget, startedAt: Date.now() };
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
        const reply = await startDeep({ dataset_name: dataset, dataset_id: datasetId, target_column: outcome, feature_columns: inputs, inputs_manual: manual, config });
        if (reply.already_running) toast({ message: "A Deep Analysis for this target is already running. Showing its progress." });
        setRun(await readDeep(reply.run_id));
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
