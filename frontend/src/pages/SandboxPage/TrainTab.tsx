import { useState } from "react";
import { Banner } from "../../shared/components/Banner";
import { PrimaryButton, ProgressBar, SecondaryButton } from "../../shared/components/Buttons";
import { isIdentifierLike } from "../../shared/columns/columnRules";
import { ColumnPicker } from "../../shared/columns/ColumnPicker";
import { isInterrupted } from "../../shared/deepRuns/deepRunFeed";
import { writeStored } from "../../shared/storage";
import { sendWizardStepComplete } from "../../shared/usage/events";
import { DeepConfigEditor } from "../../shared/predict/DeepConfigEditor";
import { formFromConfig } from "../../shared/predict/deepConfig";
import { api, type ApiComponents } from "../../shared/api";
import { relativeTime } from "../../shared/format/dates";
import {
  calculatedNote,
  outcomesNotShownNote,
  preparingNote,
  preparationOf,
  dateNote,
  textNote,
  LINEAGE_INCOMPLETE_NOTE,
  leftOutLine,
  strongestLabel,
} from "./inputChoice";
import {
  alsoRanksHigh,
  beforeFix,
  currentDeepRun,
  DISMISSED_RUNS_KEY,
  familyList,
  PRESETS,
  splitExplanation,
  trainingScopeNote,
  STAGE_LABELS,
  TIERS,
  withDismissed,
  type DeepRun,
  type TrainResult,
} from "./predictRules";
import { HoldoutColumnPicker } from "./HoldoutColumnPicker";
import { DeepReport, QuickReport } from "./Reports";
import { UseModel } from "./use/UseModel";
import type { ReactNode } from "react";
import { useTrainTab, type TrainState } from "./useTrainTab";
import { isDoneBaseline, MAX_OUTCOMES, readDismissed, RESULT_FORMATS, type StoredJob, type TrainTabProps } from "./train/trainTypes";

export type { WatchRequest } from "./train/trainTypes";

type Classified = NonNullable<TrainState["classified"]>;

type Outcome = ApiComponents["schemas"]["MultiResult"]["outcomes"][number];
type DoneOutcome = Extract<Outcome, { status: "complete" }>;
const isDone = (o: Outcome): o is DoneOutcome => o.status === "complete";

function MultiCompare({ dataset, outcomes }: { dataset: string; outcomes: Outcome[] }) {
  const [busy, setBusy] = useState(false);
  const [shared, setShared] = useState<{ feature: string; target_columns: string[] }[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const usable = outcomes.filter(isDone).filter((o) => o.result.model_path);
  if (usable.length < 2) return null;
  const compare = async () => {
    setBusy(true);
    setError(null);
    try {
      const reply = await api.post("/predict/multi/attribution/compare", {
        body: {
          dataset_name: dataset,
          feature_columns: [],
          // Only outcomes with a saved model are usable, so each has its path.
          targets: usable.map((o) => ({ target_column: o.target_column, model_path: o.result.model_path ?? "", quality: { ...o.result.quality } })),
        },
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

/** A search left paused or failed, offered to resume or to put aside. */
function PriorBanner({ state: s, prior }: { state: TrainState; prior: DeepRun }) {
  const { resume, setPrior } = s;
  return (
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
}

/** A deep search: its progress while it runs, its report once it is done. */
function DeepStep({ state: s, run, runNotice }: { state: TrainState; run: DeepRun; runNotice: ReactNode }) {
  const { dataset, datasetId, error, project, reset, resume, searchAgain, stopRun } = s;
  const deepReport = <DeepReport run={run} dataset={dataset} onRefit={() => void searchAgain("refit")} onResearch={() => void searchAgain("challenger")} onNew={reset} />;
  if (run.status === "complete" && run.champion)
    return (
      <div>
        <SecondaryButton onClick={reset}>← Predict something else</SecondaryButton>
        {error && <Banner variant="danger">{error}</Banner>}
        {runNotice}
        {run.champion_model_path && run.scoreable !== false ? (
          <UseModel
            dataset={dataset}
            datasetId={datasetId}
            target={run.target_column}
            modelPath={run.champion_model_path}
            project={project}
            trainingScope={trainingScopeNote(run.champion?.scope)}
            initialView="report"
            onRetrain={() => void searchAgain("refit")}
            report={deepReport}
          />
        ) : (
          deepReport
        )}
      </div>
    );
  const paused = run.status !== "running" || !run.worker_alive;
  const stageIndex = run.stages.findIndex((s) => s.name === run.current_stage);
  return (
    <div className="predict-progress" data-testid="deep-progress">
      {error && <Banner variant="danger">{error}</Banner>}
      {runNotice}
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

/** A quick model being built, with its time and a way to stop it. */
function RunningStep({ state: s, job }: { state: TrainState; job: StoredJob }) {
  const { elapsed, stopQuick } = s;
  return (
    <div className="predict-progress" data-testid="quick-progress">
      <SecondaryButton onClick={stopQuick}>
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

/** A finished quick run: what to do with the model, and each outcome's report. */
function ResultsStep({ state: s, result }: { state: TrainState; result: TrainResult }) {
  const { already, dataset, datasetId, openAt, openOutcome, outcome, project, reset, retrain, setOpenAt, setOpenOutcome, setResult, start } = s;
  const outcomes = result.multi_target ? result.outcomes : [];
  const openedOutcome = outcomes.filter(isDone).find((o) => o.target_column === openOutcome) ?? null;
  const ranksHigh = alsoRanksHigh(outcomes.filter(isDone).map((o) => ({ target_column: o.target_column, importance: o.result.feature_importance })));
  return (
    <div>
      {already !== null && <p data-testid="already-computed">This was already computed{already ? ` (${relativeTime(already)})` : ""}. Taking you to the results.</p>}
      <SecondaryButton onClick={reset}>← Predict something else</SecondaryButton>
      {already !== null && (
        <SecondaryButton
          onClick={() => {
            setResult(null);
            void start(true);
          }}
        >
           Retrain anyway
        </SecondaryButton>
      )}
      {result.multi_target && openedOutcome?.result.model_path ? (
        <div data-testid="multi-outcome-open">
          <SecondaryButton onClick={() => setOpenOutcome(null)}> All outcomes</SecondaryButton>
          <h3>Predicting {openedOutcome.target_column}</h3>
          <UseModel
            key={openedOutcome.target_column}
            dataset={dataset}
            datasetId={datasetId}
            target={openedOutcome.target_column}
            modelPath={openedOutcome.result.model_path}
            project={project}
            trainingScope={trainingScopeNote(openedOutcome.result.provenance.scope)}
            initialView="report"
            report={<QuickReport result={openedOutcome.result} dataset={dataset} outcome={openedOutcome.target_column} />}
          />
        </div>
      ) : result.multi_target ? (
        <div className="predict-multi">
          <p>Open an outcome to see its inputs, run what-if scenarios, or score rows with it. Each one is a separate model, so what you change in one tells you nothing about the others.</p>
          {result.outcomes.map((o) => (
            <details key={o.target_column}>
              <summary>{o.target_column}</summary>
              {isDone(o) ? (
                <>
                  {Object.entries(ranksHigh[o.target_column] ?? {}).map(([feature, others]) => (
                    <p key={feature} className="predict-muted">
                      {feature}: Also ranks high for {others.join(", ")}
                    </p>
                  ))}
                  {o.result.model_saved === false && <p>The model file could not be saved, so it can’t be used for predictions.</p>}
                  {!o.result.quality && <p>ORVEN cannot read back a held-out score for this outcome, so it is not saying how good the model is.</p>}
                  {o.result.model_path && <SecondaryButton onClick={() => setOpenOutcome(o.target_column)}>Open</SecondaryButton>}
                  <QuickReport result={o.result} dataset={dataset} outcome={o.target_column} />
                </>
              ) : (
                <p>{o.error || "This outcome was not modelled."}</p>
              )}
            </details>
          ))}
          <MultiCompare dataset={dataset} outcomes={result.outcomes} />
        </div>
      ) : (
        <>
          {result.model_path ? (
            <UseModel
              key={openAt.n}
              dataset={dataset}
              datasetId={datasetId}
              target={outcome}
              modelPath={result.model_path}
              project={project}
              trainingScope={trainingScopeNote(result.provenance.scope)}
              initialView={openAt.view}
              onRetrain={retrain}
              report={<QuickReport result={result} dataset={dataset} outcome={outcome} onWhatIf={() => setOpenAt((o) => ({ view: "whatif", n: o.n + 1 }))} />}
            />
          ) : (
            <QuickReport result={result} dataset={dataset} outcome={outcome} />
          )}
        </>
      )}
    </div>
  );
}

/** What the set-up steps show beside their choices, worked out from the state. */
function setupFacts(s: TrainState, classified: Classified) {
  const { baselines, candidates, custom, dataset, enrichment, extras, feedRuns, inputs, manual, nearUnique, outcome, outcomes, pastRuns, project, showAllExtras } = s;
  const pickerMeta = Object.fromEntries(
    Object.entries(classified.colMeta).map(([c, m]) => [c, { displayName: m.display_name ?? undefined, classification: m.classification, indicatorFamily: m.indicator_family, hidden: m.hidden }]),
  );
  // a deep tier already answered by a finished search on unchanged rows (with its preset settings)
  const deepDone = (preset: keyof typeof PRESETS | null | undefined) =>
    preset && extras.length === 0 && !custom ? currentDeepRun(pastRuns, outcome, inputs, PRESETS[preset]) : null;
  const elsewhere = feedRuns?.find((r) => r.dataset_name && r.dataset_name !== dataset && r.status === "running" && !isInterrupted(r)) ?? null;
  const calcCols = classified.calculatedCols.filter((c) => candidates.includes(c));
  // with nothing classified yet every column is offered as an input: none is hidden as an outcome
  const outcomesNote = outcomesNotShownNote(outcomes.filter((o) => o !== outcome && !extras.includes(o) && !candidates.includes(o)).length);
  const calcNote = calculatedNote(calcCols, manual);
  const textColsNote = textNote(classified.excludedTextCols.length);
  const datesNote = dateNote((classified.dateCols ?? classified.excludedDateCols).filter((c) => candidates.includes(c)).length);
  const baseline = baselines.filter(isDoneBaseline).find((b) => b.target_column === outcome && b.score != null);
  const others = outcomes.filter((o) => o !== outcome);
  // a chosen identifier-like column stays visible
  const othersHidden = others.filter((o) => !extras.includes(o) && isIdentifierLike(o, { nearUniqueIntegral: nearUnique.includes(o) }));
  const othersShown = showAllExtras ? others : others.filter((o) => !othersHidden.includes(o));
  const preparing = preparingNote(classified.pendingOutcomeCols, preparationOf(enrichment.queue, dataset, project ?? enrichment.activeProjectId));
  const unmarked: [string, string][] = [
    ...classified.collectedCols.map((c): [string, string] => [c, classified.colMeta[c]?.classification ? "Collected" : "Unclassified"]),
    ...classified.calculatedCols.map((c): [string, string] => [c, "Calculated"]),
  ];
  return { pickerMeta, deepDone, elsewhere, calcCols, outcomesNote, calcNote, textColsNote, datesNote, baseline, others, othersHidden, othersShown, preparing, unmarked };
}

/** Step 1: the outcome to predict. */
function OutcomeStep({ state: s, classified }: { state: TrainState; classified: Classified }) {
  const { extras, goStep, markError, markOutcome, marking, outcome, outcomes, setExtras, setOutcome, setShowAllExtras, setShowUnmarked, setViewBaseline, showAllExtras, showUnmarked } = s;
  const { baseline, others, othersHidden, othersShown, preparing, unmarked } = setupFacts(s, classified);
  return (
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
      {preparing && <p className="predict-muted">{preparing}</p>}
      {baseline && beforeFix(baseline.trained_at) && (
        <p className="predict-muted">This automatic model was built before a correctness fix on July 16, 2026: its predictions may be inaccurate. Retrain it to get corrected results.</p>
      )}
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
          {othersShown.map((o) => {
            const on = extras.includes(o);
            const full = extras.length + 1 >= MAX_OUTCOMES && !on;
            return (
              <label key={o}>
                <input type="checkbox" checked={on} disabled={full} onChange={() => setExtras((x) => (on ? x.filter((y) => y !== o) : [...x, o]))} /> {o}
              </label>
            );
          })}
          {othersHidden.length > 0 && (
            <button onClick={() => setShowAllExtras((v) => !v)}>
              {showAllExtras ? "Show fewer" : `Show ${othersHidden.length} more column${othersHidden.length === 1 ? "" : "s"}`}
            </button>
          )}
          {extras.length + 1 >= MAX_OUTCOMES && <p>5 outcomes is the most ORVEN builds in one run: each one is a full training run.</p>}
        </fieldset>
      )}
      <PrimaryButton disabled={!outcome} onClick={() => goStep(2, "predict.target", 0)}>
        Next
      </PrimaryButton>
    </section>
  );
}

/** Step 2: how long to work, and on which inputs. */
function InputsStep({ state: s, classified }: { state: TrainState; classified: Classified }) {
  const { autoNotes, candidates, currentTier, custom, dataset, deepSettings, extras, goStep, holdout, included, inputs, leftOut, lineageIncomplete, lineageReady, manual, navigate, pickMessage, pickStrongest, picking, quickDone, quickTier, ranking, setCustom, setHoldout, setIncluded, setInputs, setManual, setSplit, setStep, setStrongest, setTier, split, strongest, summary, tier } = s;
  const { calcCols, calcNote, datesNote, deepDone, outcomesNote, pickerMeta, textColsNote } = setupFacts(s, classified);
  return (
    <section>
      <h3>How long should ORVEN work on it?</h3>
      <div className="predict-tiers" role="radiogroup" aria-label="How long should ORVEN work on it?">
        {TIERS.map((t) => (
          <label key={t.key} className={`predict-tier${tier === t.key ? " selected" : ""}`}>
            <input type="radio" name="tier" checked={tier === t.key} onChange={() => setTier(t.key)} />
            <strong>{t.label}</strong> <span>{t.time}</span> <em>{t.caption}</em>
            {t.engine === "automl" && extras.length === 0 && quickDone && <span className="predict-done"> Done {relativeTime(quickDone.trained_at)}</span>}
            {t.engine === "deep" && deepDone(t.deepTier) && <span className="predict-done"> Done {relativeTime(deepDone(t.deepTier)?.updated_at ?? "")}</span>}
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
      {outcomesNote && <p className="predict-muted">{outcomesNote}</p>}
      {calcNote && (
        <div className="predict-muted">
          <p>{calcNote}</p>
          {!manual && (
            <ul>
              {calcCols.map((c) => (
                <li key={c}>
                  {c}{" "}
                  {included.includes(c) ? (
                    <button
                      onClick={() => {
                        setIncluded((x) => x.filter((y) => y !== c));
                        setInputs((x) => x.filter((y) => y !== c));
                      }}
                    >
                      Leave out again
                    </button>
                  ) : (
                    <button
                      onClick={() => {
                        setIncluded((x) => [...x, c]);
                        setInputs((x) => (x.includes(c) ? x : [...x, c]));
                      }}
                    >
                      Include
                    </button>
                  )}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {datesNote && <p className="predict-muted">{datesNote}</p>}
      {textColsNote && (
        <p className="predict-muted">
          {textColsNote} <button onClick={() => navigate("/schema", { state: { tab: "encodings" } })}>Review in Columns</button>
        </p>
      )}
      {manual && (
        <div className="predict-strongest">
          <SecondaryButton disabled={Math.min(strongest, candidates.length) <= 1} onClick={() => setStrongest((n) => Math.max(1, Math.min(n, candidates.length) - 1))}>
            Fewer inputs
          </SecondaryButton>
          <span>{strongestLabel(Math.min(strongest, Math.max(1, candidates.length)))}</span>
          <SecondaryButton disabled={strongest >= candidates.length} onClick={() => setStrongest((n) => Math.min(Math.max(1, candidates.length), n + 1))}>
            More inputs
          </SecondaryButton>
          <SecondaryButton disabled={picking || !lineageReady} onClick={() => void pickStrongest()}>
            {picking ? "Ranking…" : "Apply"}
          </SecondaryButton>
          {pickMessage && <p className="predict-muted">{pickMessage}</p>}
        </div>
      )}
      {manual && !lineageReady && <p className="predict-muted">Checking which inputs would give the model the answer...</p>}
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
      {lineageIncomplete && <p className="predict-muted">{LINEAGE_INCOMPLETE_NOTE}</p>}
      <ColumnPicker
        label="Input columns"
        columns={candidates}
        selected={inputs}
        onChange={setInputs}
        readOnly={!manual || !lineageReady}
        warnManyInputs={{ rowCount: null }}
        meta={pickerMeta}
        excludeFromSelectAll={leftOut.filter((l) => !included.includes(l.name)).map((l) => l.name)}
      />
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
          {(classified.dateCols ?? classified.excludedDateCols).map((d) => (
            <option key={d} value={`date:${d}`}>
              Latest rows by {d}
            </option>
          ))}
          {quickTier && <option value="holdout_column">My own hold-out column</option>}
        </select>
      </label>
      <p className="predict-muted">{splitExplanation(split.startsWith("date:") ? "date" : !quickTier && split === "holdout_column" ? "auto" : split, !quickTier)}</p>
      {quickTier && split === "holdout_column" && (
        <HoldoutColumnPicker dataset={dataset} columns={candidates} chosen={holdout} onChange={setHoldout} />
      )}
      <SecondaryButton onClick={() => setStep(1)}>Back</SecondaryButton>
      <PrimaryButton disabled={ranking} onClick={() => goStep(3, "predict.configure", 1)}>
        Next
      </PrimaryButton>
    </section>
  );
}

/** Step 3: the choices reviewed before the run starts. */
function ReviewStep({ state: s }: { state: TrainState }) {
  const { activeFilter, currentTier, extras, format, holdoutIncomplete, outcome, planNow, planRefused, quickTier, setFormat, setStep, start, stepStarted, usedInputs, wantsPlan } = s;
  return (
    <section>
      <h3>Review</h3>
      <p>
        {extras.length ? `Predicting ${extras.length + 1} outcomes` : "Predicting"}: {[outcome, ...extras].join(", ")}
      </p>
      <p>Time budget: {currentTier.label}</p>
      <p>Input columns that will be used: {usedInputs.join(", ")}</p>
      {activeFilter !== null && (
        <p className="predict-muted">
          A row filter is active ({activeFilter}). Predict and Deep Analysis always train on the full dataset, not the current scope: the model will cover every row, not just the ones you are currently
          looking at.
        </p>
      )}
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
      {wantsPlan && (
        <div className="predict-plan" data-testid="multi-plan">
          {!planNow || (!planNow.plan && !planNow.refused && !planNow.failed) ? <p className="predict-muted">Checking these outcomes…</p> : null}
          {planNow?.plan && (
            <>
              <p>{planNow.plan.statement}</p>
              {planNow.plan.cost?.estimate_label && <p className="predict-muted">{planNow.plan.cost.estimate_label}</p>}
              {(planNow.plan.warnings ?? []).map((w) => (
                <Banner key={`${w.code}-${w.columns.join(",")}`} variant="warning">
                  {w.message}
                </Banner>
              ))}
            </>
          )}
          {planNow?.refused && <Banner variant="danger">{planNow.refused}</Banner>}
        </div>
      )}
      <fieldset className="predict-format">
        <legend>How do you want the results?</legend>
        {RESULT_FORMATS.map((f) => {
          const off = !quickTier && f.key !== "report";
          return (
            <label key={f.key} className={off ? "predict-muted" : undefined}>
              <input type="radio" name="results-format" disabled={off} checked={(quickTier ? format : "report") === f.key} onChange={() => setFormat(f.key)} /> <strong>{f.label}</strong>{" "}
              <span className="predict-muted">{off ? "Available with a Quick look, or after the model is saved." : f.text}</span>
            </label>
          );
        })}
      </fieldset>
      {usedInputs.length === 0 && <p>Select at least one input column to start: none are currently chosen.</p>}
      <SecondaryButton onClick={() => setStep(2)}>Back</SecondaryButton>
      <PrimaryButton
        disabled={
          usedInputs.length === 0 ||
          holdoutIncomplete ||
          (currentTier.engine === "deep" && extras.length > 0) ||
          planRefused ||
          (wantsPlan && !planNow?.plan && !planNow?.failed)
        }
        onClick={() => {
          sendWizardStepComplete("predict", 2, "predict.review", Date.now() - stepStarted.current, 0);
          void start();
        }}
      >
        Start
      </PrimaryButton>
    </section>
  );
}

/** The three set-up steps. */
function SetupSteps({ state: s, classified, priorBanner }: { state: TrainState; classified: Classified; priorBanner: ReactNode }) {
  const { step, error } = s;
  const { elsewhere } = setupFacts(s, classified);
  return (
    <div className="predict-setup">
      {priorBanner}
      {elsewhere && <Banner variant="info">Deep Analysis is still running on {elsewhere.dataset_name}.</Banner>}
      {error && <Banner variant="danger">{error}</Banner>}
      <p className="predict-muted">Step {step} of 3</p>
      {step === 1 && <OutcomeStep state={s} classified={classified} />}
      {step === 2 && <InputsStep state={s} classified={classified} />}
      {step === 3 && <ReviewStep state={s} />}
    </div>
  );
}

export function TrainTab(props: TrainTabProps) {
  const s = useTrainTab(props);
  const { classified, checking, slowCheck, prior, notice, run, step, job, result, viewBaseline, setViewBaseline, dataset } = s;
  if (!classified || checking) return <p className="predict-muted">{slowCheck ? "Reconnecting to your running model…" : "Checking for a run in progress…"}</p>;

  const priorBanner = prior && <PriorBanner state={s} prior={prior} />;
  const runNotice = notice && run && notice.runId === run.run_id ? <Banner variant="info">{notice.text}</Banner> : null;
  if (step === "deep" && run) return <DeepStep state={s} run={run} runNotice={runNotice} />;
  if (step === "running" && job) return <RunningStep state={s} job={job} />;
  if (step === "results" && result) return <ResultsStep state={s} result={result} />;
  if (viewBaseline?.result) {
    return (
      <div>
        <SecondaryButton onClick={() => setViewBaseline(null)}>← Back</SecondaryButton>
        <p>ORVEN's automatic background baseline: not a run you started.</p>
        <QuickReport result={viewBaseline.result} dataset={dataset} outcome={viewBaseline.target_column} />
      </div>
    );
  }
  return <SetupSteps state={s} classified={classified} priorBanner={priorBanner} />;
}
