import { useEffect, useMemo, useRef, useState } from "react";
import { apiJson, readJobEnvelope } from "../../shared/api";
import { Banner } from "../../shared/components/Banner";
import { PrimaryButton, ProgressBar, SecondaryButton } from "../../shared/components/Buttons";
import { useClassifiedColumns } from "../../shared/columns/useClassifiedColumns";
import { useHardwareProfile } from "../../shared/hardware/useGpuStatus";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { sendWizardStepComplete } from "../../shared/usage/events";
import { DeepConfigEditor } from "../../shared/predict/DeepConfigEditor";
import { configFromForm, formFromConfig, type DeepConfigForm } from "../../shared/predict/deepConfig";
import { listDeep, postJson, readDeep, startDeep, startMulti, startQuick, stopDeep, stopQuick, type DeepRun, type QuickResult } from "./api";
import {
  automaticSummary,
  cutRanked,
  firstRanking,
  LINEAGE_INCOMPLETE_NOTE,
  leftOutLine,
  lineageFallback,
  PARTIAL_MISSING_NOTE,
  partialReorder,
  type LeftOut,
  type RankedColumn,
} from "./inputChoice";
import {
  BUDGET_KEY,
  DISMISSED_RUNS_KEY,
  familyList,
  jobKey,
  oldJobKey,
  outcomeKey,
  PRESETS,
  priorRunAction,
  quickBudget,
  STAGE_LABELS,
  TIERS,
  withDismissed,
  type SplitChoice,
  type TierKey,
} from "./predictRules";
import { DeepReport, QuickReport } from "./Reports";
import { UseModel } from "./use/UseModel";

type Step = 1 | 2 | 3 | "running" | "results" | "deep";
const MAX_OUTCOMES = 5;

interface StoredJob {
  jobId: string;
  target: string;
  projectId: string | null;
  budget: number;
  startedAt: number;
}

interface Baseline {
  target_column: string;
  status: string;
  metric?: string | null;
  score?: number | null;
  result?: QuickResult | null;
  trained_at?: string | null;
}

interface RankReply {
  columns?: RankedColumn[];
  withheld_columns?: { name: string }[];
}

function readDismissed(): string[] {
  try {
    const v: unknown = JSON.parse(readStored(DISMISSED_RUNS_KEY) ?? "[]");
    return Array.isArray(v) ? v.map(String) : [];
  } catch {
    return [];
  }
}

function splitExplanation(mode: string): string {
  switch (mode) {
    case "random":
      return "Rows are held back at random. Scores can look better than they are when rows from the same unit or the same period sit on both sides.";
    case "identical_rows":
      return "Rows with the same outcome and the same inputs stay on one side, so no scored row is an exact copy of a row the model trained on.";
    case "date":
      return "The model trains on the earliest rows and is scored on the latest ones, like a forecast.";
    case "holdout_column":
      return "You say which rows are scored: the ones where your column has the value you pick. Every other row trains the model.";
    default:
      return 'ORVEN picks: it keeps a flagged group of rows together, or orders by the one date column, or splits at random. "How was this reached?" says which.';
  }
}

function MultiCompare({ dataset, outcomes }: { dataset: string; outcomes: NonNullable<QuickResult["outcomes"]> }) {
  const [busy, setBusy] = useState(false);
  const [shared, setShared] = useState<{ feature: string; target_columns: string[] }[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const usable = outcomes.filter((o) => o.status === "complete" && o.result?.quality && o.result.model_path);
  if (usable.length < 2) return null;
  const compare = async () => {
    setBusy(true);
    setError(null);
    try {
      const reply = await postJson<{ shared_features: { feature: string; target_columns: string[] }[] }>("/predict/multi/attribution/compare", {
        dataset_name: dataset,
        feature_columns: [],
        targets: usable.map((o) => ({ target_column: o.target_column, model_path: o.result?.model_path, quality: o.result?.quality })),
      });
      setShared(reply.shared_features ?? []);
    } catch (e) {
      setError(e instanceof Error ? "Could not compare these outcomes. Try again in a moment." : "Something went wrong comparing these outcomes.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div>
      <SecondaryButton disabled={busy} onClick={() => void compare()}>
        {busy ? "Comparing these models..." : "Compare what these models lean on"}
      </SecondaryButton>
      {error && <Banner variant="danger">{error}</Banner>}
      {shared && shared.length > 0 && <p>Ranks high for more than one outcome: {shared.map((s) => `${s.feature} (${s.target_columns.join(", ")})`).join(", ")}</p>}
    </div>
  );
}

function calculatedNote(cols: string[], manual: boolean): string | null {
  if (!cols.length) return null;
  const head =
    cols.length === 1
      ? `"${cols[0]}" isn't included automatically: it looks calculated (a rate, total, or similar), which is often computed from an outcome.`
      : `${cols.length} columns aren't included automatically: they look calculated (rates, totals, or similar), which is often computed from an outcome.`;
  return manual ? head : `${head} Add ${cols.length === 1 ? "it" : "them"} manually below if you want ${cols.length === 1 ? "it" : "them"}.`;
}

export function TrainTab({ dataset, project, onSaved }: { dataset: string; project: string | null; onSaved: () => void }) {
  const [columnsVersion, setColumnsVersion] = useState(0);
  const classified = useClassifiedColumns(dataset, columnsVersion);
  const [marking, setMarking] = useState<string | null>(null);
  const [markError, setMarkError] = useState<string | null>(null);
  const [showUnmarked, setShowUnmarked] = useState(false);
  const hardware = useHardwareProfile();
  const { toast } = useToast();
  const [step, setStep] = useState<Step>(1);
  const [outcome, setOutcome] = useState<string>("");
  const [extras, setExtras] = useState<string[]>([]);
  const [tier, setTier] = useState<TierKey>("quick");
  const [manual, setManual] = useState(false);
  const [inputs, setInputs] = useState<string[]>([]);
  const [autoNotes, setAutoNotes] = useState<string[]>([]);
  const [leftOut, setLeftOut] = useState<LeftOut[]>([]);
  const [included, setIncluded] = useState<string[]>([]);
  const [summary, setSummary] = useState("");
  const [ranking, setRanking] = useState(false);
  const [split, setSplit] = useState<string>("auto");
  const [error, setError] = useState<string | null>(null);
  const [job, setJob] = useState<StoredJob | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [result, setResult] = useState<QuickResult | null>(null);
  const [using, setUsing] = useState(false);
  const [checking, setChecking] = useState(true);
  const [run, setRun] = useState<DeepRun | null>(null);
  const [prior, setPrior] = useState<DeepRun | null>(null);
  const stepStarted = useRef(Date.now());
  const [baselines, setBaselines] = useState<Baseline[]>([]);
  const [custom, setCustom] = useState<DeepConfigForm | null>(null);
  const [deepSettings, setDeepSettings] = useState<{ valid_families: string[]; unavailable_families: string[]; config?: { throttle_seconds?: number } } | null>(null);
  useEffect(() => {
    let live = true;
    apiJson<{ valid_families: string[]; unavailable_families: string[]; config?: { throttle_seconds?: number } }>("/settings/deep-analysis")
      .then((b) => live && setDeepSettings(b.data ?? null))
      .catch(() => live && setDeepSettings(null));
    return () => {
      live = false;
    };
  }, []);
  const [viewBaseline, setViewBaseline] = useState<Baseline | null>(null);

  useEffect(() => {
    let live = true;
    apiJson<{ baselines?: Baseline[] }>(`/automl/pretrain/status?dataset_name=${encodeURIComponent(dataset)}`)
      .then((b) => live && setBaselines(b.data?.baselines ?? []))
      .catch(() => live && setBaselines([]));
    return () => {
      live = false;
    };
  }, [dataset, columnsVersion]);

  const outcomes = useMemo(() => classified?.outcomeCols ?? [], [classified]);
  const candidates = useMemo(() => {
    if (!classified) return [];
    // with no column classified yet, every usable column may be an input
    const classifiedInputs = [...classified.collectedCols, ...classified.calculatedCols];
    const all = classifiedInputs.length ? classifiedInputs : classified.outcomeCols;
    const taken = new Set([outcome, ...extras]);
    return all.filter((c) => !taken.has(c));
  }, [classified, outcome, extras]);
  const budget = quickBudget(readStored(BUDGET_KEY), (hardware as { tier?: string } | null)?.tier);
  const currentTier = TIERS.find((t) => t.key === tier) ?? TIERS[0];
  const key = jobKey(project, dataset);

  // the outcome: the remembered one while it is still an outcome, else the first
  useEffect(() => {
    if (!classified) return;
    const remembered = readStored(outcomeKey(dataset));
    setOutcome((cur) => (cur && outcomes.includes(cur) ? cur : remembered && outcomes.includes(remembered) ? remembered : (outcomes[0] ?? "")));
  }, [classified, dataset, outcomes]);

  // reconnect to a quick job or a deep run left running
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
          apiJson(`/jobs/${encodeURIComponent(j.jobId)}`).then((body) => {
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
    checks.push(
      listDeep(dataset).then(({ runs }) => {
        if (!live) return;
        const newest = runs[0];
        const action = priorRunAction(newest, readDismissed());
        if (action === "watch") {
          setRun(newest);
          setStep("deep");
        } else if (action === "offer") setPrior(newest);
      }),
    );
    Promise.allSettled(checks).then(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, [dataset, key]);

  // the automatic choice of inputs, newest answer wins
  useEffect(() => {
    if (!outcome || manual || step !== 2) return;
    let live = true;
    setRanking(true);
    const notes: string[] = [];
    const lineage = [outcome, ...extras].map((o) =>
      postJson<{ left_out_derived?: { name: string; reason: string }[] }>("/factors/lineage", { dataset_name: dataset, target_column: o }, AbortSignal.timeout(30_000))
        .then((r) => ({ items: (r.left_out_derived ?? []).map((x) => ({ ...x, outcome: o })), ok: true }))
        .catch(() => ({ items: [lineageFallback(o)], ok: false })),
    );
    const rank = (control?: string) =>
      postJson<RankReply>("/factors/rank", { dataset_name: dataset, target_column: outcome, ...(control ? { control_column: control } : {}) }, AbortSignal.timeout(30_000));
    (async () => {
      const lines = await Promise.all(lineage);
      const left = lines.flatMap((l) => l.items);
      if (lines.some((l) => !l.ok)) notes.push(LINEAGE_INCOMPLETE_NOTE);
      const leftNames = new Set(left.map((l) => l.name));
      // calculated columns are often computed from an outcome: only added by hand
      const calculated = new Set(classified?.calculatedCols ?? []);
      const usable = candidates.filter((c) => !leftNames.has(c) && !calculated.has(c));
      let chosen = usable;
      let total = usable.length;
      if (usable.length > 1) {
        try {
          const first = await rank();
          const { ranked, blank } = firstRanking(first.columns ?? [], usable);
          blank.forEach((b) => notes.push(`Left out of the inputs because most rows are blank in them: ${b}: filled in under half the rows.`));
          if (ranked.length >= 2) {
            let ordered = ranked;
            try {
              const second = await rank(ranked[0].name);
              if (second.columns) ordered = partialReorder(ranked, second.columns, (second.withheld_columns ?? []).map((w) => w.name));
              else notes.push(PARTIAL_MISSING_NOTE);
            } catch {
              notes.push(PARTIAL_MISSING_NOTE);
            }
            total = ordered.length;
            chosen = cutRanked(ordered).map((r) => r.name);
          } else if (ranked.length === 1) {
            chosen = ranked.map((r) => r.name);
            total = 1;
          }
        } catch {
          chosen = usable;
        }
      }
      if (!live) return;
      setLeftOut(left);
      setInputs(chosen);
      setAutoNotes(notes);
      setSummary(automaticSummary(chosen.length, total) + (chosen.length < total ? ` Kept: ${chosen.join(", ")}` : ""));
      setRanking(false);
    })();
    return () => {
      live = false;
    };
  }, [outcome, extras, manual, step, dataset, candidates, classified]);

  // quick job polling, one request at a time
  const misses = useRef(0);
  useEffect(() => {
    if (step !== "running" || !job) return;
    let live = true;
    const tick = setInterval(() => setElapsed(Math.round((Date.now() - job.startedAt) / 1000)), 1000);
    let timer: ReturnType<typeof setTimeout>;
    const poll = async () => {
      try {
        const body = await apiJson(`/jobs/${encodeURIComponent(job.jobId)}`, { signal: AbortSignal.timeout(10_000) });
        const r = readJobEnvelope(body);
        if (!live) return;
        if (r.phase === "unreadable") misses.current += 1;
        else misses.current = 0;
        if (r.phase === "done") {
          writeStored(key, null);
          setResult(r.result as QuickResult);
          setStep("results");
          onSaved();
          return;
        }
        if (r.phase === "cancelled" || r.phase === "failed") {
          writeStored(key, null);
          setError(r.phase === "cancelled" ? (r.error ?? "Run cancelled.") : (r.error ?? "The model failed to build"));
          setStep(3);
          return;
        }
      } catch {
        misses.current += 1;
      }
      if (misses.current >= 3) {
        setError("Lost connection to backend during processing. Check that the server is running.");
        setStep(3);
        return;
      }
      if (live) timer = setTimeout(() => void poll(), 2_000);
    };
    void poll();
    return () => {
      live = false;
      clearInterval(tick);
      clearTimeout(timer);
    };
  }, [step, job, key, onSaved]);

  // deep run watching
  useEffect(() => {
    if (step !== "deep" || !run || run.status !== "running") return;
    let live = true;
    let fails = 0;
    let timer: ReturnType<typeof setTimeout>;
    const poll = async () => {
      try {
        const next = await readDeep(run.run_id);
        fails = 0;
        if (!live) return;
        setRun(next);
        if (next.status === "complete") {
          onSaved();
          return;
        }
        if (next.status === "paused" || !next.worker_alive) return;
        if (next.status === "error") {
          setError(next.error_hint ?? next.last_error ?? "The search stopped early. You can resume to retry.");
          return;
        }
      } catch {
        fails += 1;
        if (fails >= 10) {
          setError("Lost contact with ORVEN's backend while checking on this run. It may still be running: check My Models to resume watching it.");
          return;
        }
      }
      if (live) timer = setTimeout(() => void poll(), 2_500);
    };
    timer = setTimeout(() => void poll(), 2_500);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [step, run?.run_id, run?.status, onSaved]); // eslint-disable-line react-hooks/exhaustive-deps

  const goStep = (next: Step, name: string, index: number) => {
    sendWizardStepComplete("predict", index, name, Date.now() - stepStarted.current, 0);
    stepStarted.current = Date.now();
    setStep(next);
  };

  const splitChoice = (): SplitChoice | undefined => {
    if (split === "random" || split === "identical_rows") return { mode: split };
    if (split.startsWith("date:")) return { mode: "date", column: split.slice(5) };
    return undefined;
  };

  const start = async () => {
    setError(null);
    writeStored(outcomeKey(dataset), outcome);
    const targets = [outcome, ...extras];
    try {
      if (currentTier.engine === "automl") {
        const body = { dataset_name: dataset, feature_columns: inputs, time_budget_seconds: budget, cv_folds: 3, ...(splitChoice() ? { split_choice: splitChoice() } : {}) };
        if (targets.length === 1 && !splitChoice()) {
          // The shortcut is only a saving: when it cannot be read, the model is trained.
          const status = await apiJson<{ satisfied?: boolean; result?: QuickResult }>(
            `/automl/quick-status?dataset_name=${encodeURIComponent(dataset)}&target_column=${encodeURIComponent(outcome)}&feature_columns=${encodeURIComponent([...inputs].sort().join(","))}`,
          ).catch(() => null);
          if (status?.data?.satisfied && status.data.result) {
            setResult(status.data.result);
            setStep("results");
            toast({ message: "This was already computed. Taking you to the results." });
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
        const chosen = custom ? configFromForm(custom, throttle) : { ...preset, throttle_seconds: throttle };
        const config = {
          ...chosen,
          split_choice: splitChoice() ?? null,
          left_out_derived: leftOut.filter((l) => !included.includes(l.name)).map(({ name, reason }) => ({ name, reason })),
          lineage_unchecked: autoNotes.includes(LINEAGE_INCOMPLETE_NOTE),
        };
        const reply = await startDeep({ dataset_name: dataset, target_column: outcome, feature_columns: inputs, inputs_manual: manual, config });
        if (reply.already_running) toast({ message: "A Deep Analysis for this target is already running. Showing its progress." });
        setRun(await readDeep(reply.run_id));
        setStep("deep");
      }
    } catch (e) {
      setError(e instanceof Error ? e.message : currentTier.engine === "automl" ? "Could not start the model" : "Could not start the search");
    }
  };

  const resume = async (r: DeepRun) => {
    setError(null);
    try {
      await startDeep({ resume_run_id: r.run_id });
      setPrior(null);
      setRun(await readDeep(r.run_id));
      setStep("deep");
    } catch (e) {
      setError(e instanceof Error ? e.message : "Could not start the search");
    }
  };

  const stopRun = async () => {
    if (!run) return;
    try {
      const res = await stopDeep(run.run_id);
      if (!res.ok) toast({ message: "Could not stop the run. Try again in a moment." });
      else setRun({ ...run, status: "paused", worker_alive: false });
    } catch (e) {
      toast({ message: `Could not stop the run: ${e instanceof Error ? e.message : ""}` });
    }
  };

  const searchAgain = async (kind: "refit" | "challenger") => {
    setError(null);
    const body = { dataset_name: dataset, target_column: run?.target_column ?? outcome };
    type Reply = { run_id: string | null; needs_full_run?: boolean; reason?: string };
    try {
      const reply = kind === "refit" ? await postJson<Reply>("/automl/deep/refit", body) : await postJson<Reply>("/automl/deep/challenger", body);
      if (reply.needs_full_run) {
        setError(`Your data's structure changed since this model was built: run a new search instead. (${reply.reason})`);
        return;
      }
      if (reply.run_id) setRun(await readDeep(reply.run_id));
    } catch {
      setError(kind === "refit" ? "Re-fit failed to start" : "Could not start a re-search");
    }
  };

  const markOutcome = async (column: string) => {
    setMarking(column);
    setMarkError(null);
    try {
      const reply = await postJson<{ updated?: number; skipped?: unknown[] }>("/janitor/columns/batch", {
        dataset_name: dataset,
        classifications: { [column]: "outcome" },
        reviewed: true,
      });
      if (!(Number(reply.updated) > 0) || (reply.skipped ?? []).length > 0) throw new Error("not marked");
      setOutcome(column);
      setColumnsVersion((v) => v + 1);
    } catch {
      setMarkError("Could not mark this column as an outcome. Try again in a moment.");
    } finally {
      setMarking(null);
    }
  };

  const reset = () => {
    setResult(null);
    setUsing(false);
    setRun(null);
    setError(null);
    setStep(1);
  };

  if (!classified || checking) return <p className="predict-muted">Checking for a run in progress…</p>;

  const priorBanner = prior && (
    <Banner
      variant="warning"
      action={
        <>
          <SecondaryButton
            onClick={() => {
              writeStored(DISMISSED_RUNS_KEY, JSON.stringify(withDismissed(readDismissed(), prior.run_id)));
              setPrior(null);
            }}
          >
            Start something new instead
          </SecondaryButton>
          {prior.resumable && <PrimaryButton onClick={() => void resume(prior)}> Resume</PrimaryButton>}
        </>
      }
    >
      {prior.status === "error" && !prior.resumable
        ? `The search for ${prior.target_column} could not finish. ${prior.error_hint ?? ""}`
        : `A previous search for ${prior.target_column} is ${prior.status === "paused" ? "paused" : "recoverable"} at ${Math.round(prior.progress)}%. Resuming needs the device plugged in and awake to keep going.`}
    </Banner>
  );

  if (step === "deep" && run) {
    if (run.status === "complete" && run.champion)
      return (
        <div>
          <SecondaryButton onClick={reset}>← Predict something else</SecondaryButton>
          <DeepReport
            run={run}
            dataset={dataset}
            onRefit={() => void searchAgain("refit")}
            onResearch={() => void searchAgain("challenger")}
            onNew={reset}
          />
          {run.champion_model_path && <UseModel dataset={dataset} target={run.target_column} modelPath={run.champion_model_path} project={project} />}
        </div>
      );
    const paused = run.status !== "running" || !run.worker_alive;
    const stageIndex = run.stages.findIndex((s) => s.name === run.current_stage);
    return (
      <div className="predict-progress" data-testid="deep-progress">
        {error && <Banner variant="danger">{error}</Banner>}
        <h3>{paused ? "Deep Analysis paused" : "Deep Analysis running"}</h3>
        <p>{paused ? "All completed work is saved: resume whenever you like." : "You can keep using ORVEN, or stop and resume later. Nothing is lost."}</p>
        {paused ? <PrimaryButton onClick={() => void resume(run)}> Resume</PrimaryButton> : <SecondaryButton onClick={() => void stopRun()}> Stop</SecondaryButton>}
        {run.current_stage && (
          <p>
            {STAGE_LABELS[run.current_stage] ?? run.current_stage}: {Math.round(run.progress)}%
          </p>
        )}
        <ProgressBar value={Math.max(2, run.progress)} />
        <p>
          {run.n_trials_evaluated} model configuration{run.n_trials_evaluated === 1 ? "" : "s"} evaluated
        </p>
        <ol className="predict-stages">
          {run.stages.map((s, i) => (
            <li key={s.name} className={s.done ? "done" : i === stageIndex ? "current" : "pending"}>
              {STAGE_LABELS[s.name] ?? s.name}
            </li>
          ))}
        </ol>
        {(run.config.left_out_derived ?? []).length > 0 && (
          <div>
            <p>Left out of the inputs because they would give the model the answer:</p>
            <ul>
              {(run.config.left_out_derived ?? []).map((l) => (
                <li key={l.name}>{leftOutLine(l, false)}</li>
              ))}
            </ul>
            {run.config.lineage_unchecked && <p>{LINEAGE_INCOMPLETE_NOTE}</p>}
          </div>
        )}
        {(run.config.families_failed ?? []).length > 0 && (
          <p>
            {familyList(run.config.families_failed ?? [])} stopped with an error during {run.config.families_failed?.length === 1 ? "its" : "their"} search, so{" "}
            {run.config.families_failed?.length === 1 ? "it was" : "they were"} left out. Every other model type still ran.
          </p>
        )}
        {(run.config.families_dropped ?? []).length > 0 && (
          <p>
            {familyList(run.config.families_dropped ?? [])} {run.config.families_dropped?.length === 1 ? "is" : "are"} not available in this version of ORVEN, so{" "}
            {run.config.families_dropped?.length === 1 ? "it was" : "they were"} left out of this search. Every other model type still ran.
          </p>
        )}
      </div>
    );
  }

  if (step === "running" && job) {
    return (
      <div className="predict-progress" data-testid="quick-progress">
        <SecondaryButton
          onClick={() => {
            void stopQuick(job.jobId);
            writeStored(key, null);
            setStep(3);
          }}
        >
           Stop
        </SecondaryButton>
        <ProgressBar value={Math.min(96, (elapsed / Math.max(1, job.budget)) * 100)} />
        <p>{elapsed > 2 * job.budget ? "Still working. This is taking longer than expected." : "Building your model…"}</p>
        <p>
          {elapsed}s elapsed of ~{job.budget}s
        </p>
      </div>
    );
  }

  if (step === "results" && result) {
    return (
      <div>
        <SecondaryButton onClick={reset}>← Predict something else</SecondaryButton>
        {result.multi_target ? (
          <div className="predict-multi">
            <p>Open an outcome to see its inputs, run what-if scenarios, or score rows with it. Each one is a separate model, so what you change in one tells you nothing about the others.</p>
            {(result.outcomes ?? []).map((o) => (
              <details key={o.target_column}>
                <summary>{o.target_column}</summary>
                {o.result ? (
                  <>
                    {o.result.model_saved === false && <p>The model file could not be saved, so it can’t be used for predictions.</p>}
                    {!o.result.quality && <p>ORVEN cannot read back a held-out score for this outcome, so it is not saying how good the model is.</p>}
                    <QuickReport result={o.result} dataset={dataset} outcome={o.target_column} />
                  </>
                ) : (
                  <p>{o.error ?? "This outcome was not modelled."}</p>
                )}
              </details>
            ))}
            <MultiCompare dataset={dataset} outcomes={result.outcomes ?? []} />
          </div>
        ) : (
          <>
            <QuickReport result={result} dataset={dataset} outcome={outcome} onWhatIf={result.model_path ? () => setUsing(true) : undefined} />
            {using && result.model_path && <UseModel dataset={dataset} target={outcome} modelPath={result.model_path} project={project} />}
          </>
        )}
      </div>
    );
  }

  if (viewBaseline?.result) {
    return (
      <div>
        <SecondaryButton onClick={() => setViewBaseline(null)}>← Back</SecondaryButton>
        <p>ORVEN's automatic background baseline: not a run you started.</p>
        <QuickReport result={viewBaseline.result} dataset={dataset} outcome={viewBaseline.target_column} />
      </div>
    );
  }
  const baseline = baselines.find((b) => b.target_column === outcome && b.status === "complete" && b.score != null);
  const others = outcomes.filter((o) => o !== outcome);
  const unmarked: [string, string][] = [
    ...classified.collectedCols.map((c): [string, string] => [c, classified.colMeta[c]?.classification ? "Collected" : "Unclassified"]),
    ...classified.calculatedCols.map((c): [string, string] => [c, "Calculated"]),
  ];
  return (
    <div className="predict-setup">
      {priorBanner}
      {error && <Banner variant="danger">{error}</Banner>}
      <p className="predict-muted">Step {step} of 3</p>
      {step === 1 && (
        <section>
          <h3>What do you want to predict?</h3>
          <select aria-label="What do you want to predict?" value={outcome} onChange={(e) => setOutcome(e.target.value)}>
            <option value="">Choose a column…</option>
            {outcomes.map((o) => (
              <option key={o} value={o}>
                {o}
              </option>
            ))}
            {classified.pendingOutcomeCols.map((o) => (
              <option key={o} value={o} disabled>
                {o} (preparing…)
              </option>
            ))}
          </select>
          {baseline && (
            <p>
              ORVEN already built a quick model for this: {baseline.metric === "r2" ? "Variation explained" : "Accuracy"} {Math.round((baseline.score ?? 0) * 100)}%.{" "}
              <button onClick={() => setViewBaseline(baseline)}>View it →</button>
            </p>
          )}
          {unmarked.length > 0 && (
            <div className="predict-unmarked">
              <p>Not seeing the column you want? {unmarked.length} other columns are not marked as an outcome.</p>
              {(unmarked.length <= 3 || showUnmarked) && (
                <ul>
                  {unmarked.map(([c, kind]) => (
                    <li key={c}>
                      {c} is not marked as an outcome (it is {kind}).{" "}
                      <SecondaryButton disabled={marking !== null} onClick={() => void markOutcome(c)}>
                        {marking === c ? "Marking…" : "Mark as outcome"}
                      </SecondaryButton>
                    </li>
                  ))}
                </ul>
              )}
              {unmarked.length > 3 && (
                <button onClick={() => setShowUnmarked((v) => !v)}>{showUnmarked ? "Hide the columns that are not outcomes" : `Show ${unmarked.length} columns`}</button>
              )}
              {markError && <Banner variant="danger">{markError}</Banner>}
            </div>
          )}
          {others.length > 0 && (
            <fieldset>
              <legend>Predict anything else at the same time?</legend>
              <p className="predict-muted">
                Each extra outcome is trained as its own separate model, and costs its own full training run. ORVEN will not use one of your outcomes as an input to another.
              </p>
              {others.map((o) => {
                const on = extras.includes(o);
                const full = extras.length + 1 >= MAX_OUTCOMES && !on;
                return (
                  <label key={o}>
                    <input type="checkbox" checked={on} disabled={full} onChange={() => setExtras((x) => (on ? x.filter((y) => y !== o) : [...x, o]))} /> {o}
                  </label>
                );
              })}
              {extras.length + 1 >= MAX_OUTCOMES && <p>5 outcomes is the most ORVEN builds in one run: each one is a full training run.</p>}
            </fieldset>
          )}
          <PrimaryButton disabled={!outcome} onClick={() => goStep(2, "predict.target", 0)}>
            Next
          </PrimaryButton>
        </section>
      )}
      {step === 2 && (
        <section>
          <h3>How long should ORVEN work on it?</h3>
          <div className="predict-tiers" role="radiogroup" aria-label="How long should ORVEN work on it?">
            {TIERS.map((t) => (
              <label key={t.key} className={`predict-tier${tier === t.key ? " selected" : ""}`}>
                <input type="radio" name="tier" checked={tier === t.key} onChange={() => setTier(t.key)} />
                <strong>{t.label}</strong> <span>{t.time}</span> <em>{t.caption}</em>
                <span className="predict-muted">{t.description}</span>
              </label>
            ))}
          </div>
          <div role="radiogroup" aria-label="Settings">
            <label>
              <input type="radio" checked={!manual} onChange={() => setManual(false)} /> Automatic
            </label>
            <label>
              <input type="radio" checked={manual} onChange={() => setManual(true)} /> Manual
            </label>
          </div>
          {!manual && (ranking ? <p className="predict-muted">Ranking…</p> : <p>{summary}</p>)}
          {calculatedNote(classified.calculatedCols.filter((c) => candidates.includes(c)), manual) && (
            <p className="predict-muted">{calculatedNote(classified.calculatedCols.filter((c) => candidates.includes(c)), manual)}</p>
          )}
          {autoNotes.map((n) => (
            <p key={n} className="predict-muted">
              {n}
            </p>
          ))}
          {leftOut.length > 0 && (
            <div>
              <p>Left out of the inputs because they would give the model the answer:</p>
              <ul>
                {leftOut.map((l) => (
                  <li key={`${l.outcome}-${l.name}`}>
                    {leftOutLine(l, extras.length > 0)}{" "}
                    {candidates.includes(l.name) &&
                      (included.includes(l.name) ? (
                        <button
                          onClick={() => {
                            setIncluded((x) => x.filter((y) => y !== l.name));
                            setInputs((x) => x.filter((y) => y !== l.name));
                          }}
                        >
                          Leave out again
                        </button>
                      ) : (
                        <button
                          onClick={() => {
                            setIncluded((x) => [...x, l.name]);
                            setInputs((x) => [...x, l.name]);
                          }}
                        >
                          Include anyway
                        </button>
                      ))}
                  </li>
                ))}
              </ul>
              {included.length > 0 && <p>An input you included would give the model the answer, so it may score very high and mean nothing. You can still run it.</p>}
            </div>
          )}
          <fieldset>
            <legend>Input columns</legend>
            {candidates.map((c) => (
              <label key={c} className="predict-input">
                <input type="checkbox" disabled={!manual} checked={inputs.includes(c)} onChange={() => setInputs((x) => (x.includes(c) ? x.filter((y) => y !== c) : [...x, c]))} /> {c}
              </label>
            ))}
          </fieldset>
          {currentTier.engine === "deep" && (
            <details>
              <summary>Advanced search settings</summary>
              <DeepConfigEditor
                form={custom ?? formFromConfig(PRESETS[currentTier.deepTier ?? "quick"])}
                onChange={setCustom}
                validFamilies={deepSettings?.valid_families ?? ["xgboost", "lightgbm", "random_forest", "neural_net", "linear"]}
                unavailableFamilies={deepSettings?.unavailable_families ?? []}
              />
              {custom && <p className="predict-muted">Customised for this run: your saved default is unchanged.</p>}
            </details>
          )}
          <label>
            Rows held back for scoring{" "}
            <select value={split} onChange={(e) => setSplit(e.target.value)}>
              <option value="auto">Automatic</option>
              <option value="random">Random rows</option>
              <option value="identical_rows">Keep identical rows together</option>
              {classified.excludedDateCols.map((d) => (
                <option key={d} value={`date:${d}`}>
                  Latest rows by {d}
                </option>
              ))}
            </select>
          </label>
          <p className="predict-muted">{splitExplanation(split.startsWith("date:") ? "date" : split)}</p>
          <SecondaryButton onClick={() => setStep(1)}>Back</SecondaryButton>
          <PrimaryButton disabled={ranking} onClick={() => goStep(3, "predict.configure", 1)}>
            Next
          </PrimaryButton>
        </section>
      )}
      {step === 3 && (
        <section>
          <h3>Review</h3>
          <p>
            {extras.length ? `Predicting ${extras.length + 1} outcomes` : "Predicting"}: {[outcome, ...extras].join(", ")}
          </p>
          <p>Time budget: {currentTier.label}</p>
          <p>Input columns that will be used: {inputs.join(", ")}</p>
          {currentTier.engine === "deep" && extras.length > 0 && (
            <Banner variant="warning">
              Predicting several outcomes at once is available on the Quick look tier only. The longer searches can finish on a blend of several models, which ORVEN cannot break down per input column, so some
              outcomes would come back explainable and some would not, with nothing on screen telling you which. Choose Quick look, or predict one outcome at a time.
            </Banner>
          )}
          {currentTier.engine === "deep" && (
            <p>
              This search can take {currentTier.time.toLowerCase()}. Keep this device plugged in and awake, and don't let it sleep or close the lid, while it works, so it can keep making progress. You can stop
              and resume anytime; nothing already found is lost.
            </p>
          )}
          {inputs.length === 0 && <p>Select at least one input column to start: none are currently chosen.</p>}
          <SecondaryButton onClick={() => setStep(2)}>Back</SecondaryButton>
          <PrimaryButton
            disabled={inputs.length === 0 || (currentTier.engine === "deep" && extras.length > 0)}
            onClick={() => {
              sendWizardStepComplete("predict", 2, "predict.review", Date.now() - stepStarted.current, 0);
              void start();
            }}
          >
            Start
          </PrimaryButton>
        </section>
      )}
    </div>
  );
}
