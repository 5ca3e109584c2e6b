import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ChartView } from "../../shared/charts/ChartView";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { api, ApiError, describeError, queryClient, withTimeout } from "../../shared/api";
import { ConfirmModal } from "../../shared/overlay/ConfirmModal";
import { formatSigfigs, useSigfigs } from "../../shared/stats/format/sigfigs";
import { ValueSupportNote, type ValueDomain } from "../../shared/valueSupport";
import type { Experiment, Importance, Suggestion, SuggestReply } from "./experimentTypes";
import { ExportMenu } from "./ExportMenu";
import {
  CATEGORICAL_OPS,
  NUMERIC_OPS,
  IMPORTANCE_TIMEOUT_MS,
  STILL_RANKING_MS,
  conditionsComplete,
  constraintText,
  dataDomain,
  suggestedValueText,
  track,
  plural,
  rankingProgress,
  recordParams,
  recordProblem,
  type Condition,
  type FactorKind,
} from "./experimentRules";

const SOURCE_NAMES: Record<string, string> = { suggested: "Suggested", manual: "Manual", design: "Design", existing_data: "Existing data" };

// Recorded and suggested numbers are shown to the user's significant-figure preference;
// what is stored and sent stays exact.
function outcomeText(e: Experiment, value: number, label: string | null, sig: number | null): string {
  return label ?? (e.outcome_levels ? e.outcome_levels[Math.round(value)] ?? String(value) : formatSigfigs(value, sig, e.outcome_column));
}

function paramsText(p: Record<string, unknown>, sig: number | null): string {
  return Object.entries(p)
    .map(([k, v]) => `${k}: ${formatSigfigs(v, sig, k)}`)
    .join(", ");
}

/** The progress of a ranking while it runs; mounted afresh for each request, so its clock starts with it. */
function RankingWait() {
  const [started] = useState(() => Date.now());
  const [now, setNow] = useState(started);
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(t);
  }, []);
  const elapsed = now - started;
  return (
    <div>
      <div className="exp-bar" role="progressbar" aria-label="Ranking factors…" aria-valuenow={Math.round(rankingProgress(elapsed))}>
        <span style={{ width: `${rankingProgress(elapsed)}%` }} />
      </div>
      <p>{elapsed > STILL_RANKING_MS ? "Still ranking factors: larger experiments take longer…" : "Ranking factors…"}</p>
    </div>
  );
}

/**
 * One ranking request with its own id. The page stops waiting a little after the
 * backend's own limit, in case no answer comes at all; a request given up on or left
 * (the cache aborts it when no reader remains) tells the backend to stop ranking.
 */
async function rankFactors(experimentId: string, leave: AbortSignal): Promise<Importance | "timeout"> {
  const requestId = crypto.randomUUID();
  let settled = false;
  const { signal, cleanup } = withTimeout(IMPORTANCE_TIMEOUT_MS, leave);
  // Told at the moment of giving up, whether or not the request itself ends then.
  const stop = () => {
    // Fire and forget: a cancel that fails leaves a ranking that is ignored anyway.
    if (!settled) void api.post("/experiments/importance/cancel/{request_id}", { params: { path: { request_id: requestId } } }).catch(() => null);
    settled = true;
  };
  signal.addEventListener("abort", stop, { once: true });
  try {
    const reply = await api.get("/experiments/{experiment_id}/importance", {
      params: { path: { experiment_id: experimentId }, query: { request_id: requestId } },
      signal,
    });
    settled = true;
    return reply;
  } catch (e) {
    if (!signal.aborted) {
      settled = true;
      // The backend gave up on the ranking itself.
      if (e instanceof ApiError && e.status === 504) return "timeout";
      throw e;
    }
    return "timeout";
  } finally {
    signal.removeEventListener("abort", stop);
    cleanup();
  }
}

/** The importance panel: a fresh request whenever the experiment changes; the one before is cancelled, also on leaving. */
function ImportancePanel({ experiment }: { experiment: Experiment }) {
  const [attempt, setAttempt] = useState(0);
  // The version holds the experiment's id, its trials, its last change and the attempt.
  const version = `${experiment.id}:${experiment.n_trials}:${experiment.updated_at}:${attempt}`;
  const ranking = useQuery(
    {
      queryKey: ["experiment-importance", version],
      queryFn: ({ signal }) => rankFactors(experiment.id, signal),
      gcTime: 0,
      staleTime: Infinity,
      retry: false,
    },
    queryClient,
  );
  const state: { kind: "waiting" } | { kind: "timeout" } | { kind: "failed" } | { kind: "done"; data: Importance } = ranking.isError
    ? { kind: "failed" }
    : ranking.data === "timeout"
      ? { kind: "timeout" }
      : ranking.data && !ranking.data.cancelled
        ? { kind: "done", data: ranking.data }
        : { kind: "waiting" };

  let body;
  if (state.kind === "waiting") {
    body = <RankingWait key={version} />;
  } else if (state.kind === "timeout") {
    body = (
      <p>
        Ranking factors is taking longer than expected for this experiment.{" "}
        <button type="button" className="btn ghost size-sm" onClick={() => setAttempt(attempt + 1)}>
          Try again
        </button>
      </p>
    );
  } else if (state.kind === "failed") {
    body = <p className="exp-error">Could not rank the factors.</p>;
  } else if (state.data.insufficient_data) {
    body = <p>{state.data.message}</p>;
  } else {
    const d = state.data;
    const top = d.importances[0];
    body = (
      <div>
        {top && <p>{top.column} explains most of the variation in your results.</p>}
        {d.n_observed > 0 && (
          <p>
            {d.n_observed} of {d.n_ranked || d.n_trials} of these results came from data you already had, not new experiment runs. Ranking here describes patterns in your
            existing data, not a controlled test of what causes what.
          </p>
        )}
        <ul className="exp-bars">
          {d.importances.map((i) => (
            <li key={i.column}>
              <span>{i.column}</span>
              <span className="exp-bar">
                <span style={{ width: `${Math.round(i.importance * 100)}%` }} />
              </span>
              <span>{Math.round(i.importance * 100)}%</span>
            </li>
          ))}
        </ul>
        <details>
          <summary>How is this calculated?</summary>
          ORVEN uses {d.method} (a standard technique from the same optimizer that suggests your next experiments) to estimate how much each factor contributes to the
          differences in your results. Based on {d.n_trials} recorded {plural(d.n_trials, "run")}.
          {d.sampled && ` To keep this quick, it ranks a fixed sample of ${d.n_ranked} of them, picking runs you did yourself before data you already had.`}
        </details>
      </div>
    );
  }
  return (
    <section aria-label="What matters most">
      <h3>What matters most</h3>
      {body}
    </section>
  );
}

function RecordForm({
  experiment,
  from,
  domains,
  onSaved,
  onCancel,
}: {
  experiment: Experiment;
  from: Suggestion | null;
  domains: Record<string, ValueDomain | null>;
  onSaved: (msg: string | null) => void;
  onCancel: () => void;
}) {
  const [values, setValues] = useState<Record<string, string>>(() =>
    Object.fromEntries(experiment.factors.map((f) => [f.column, from ? String(from.params[f.column] ?? "") : ""])),
  );
  const [outcome, setOutcome] = useState("");
  const [error, setError] = useState<string | null>(null);
  const sig = useSigfigs();
  const ordered = !!experiment.outcome_levels;
  const save = async () => {
    const problem = recordProblem(experiment.factors, values, outcome, experiment.outcome_column, ordered);
    if (problem) return setError(problem);
    try {
      const r = await api.post("/experiments/{experiment_id}/trials", {
        params: { path: { experiment_id: experiment.id } },
        body: {
          params: recordParams(experiment.factors, values),
          outcome: ordered ? outcome : Number(outcome),
          source: from ? "suggested" : "manual",
          suggestion_id: from?.suggestion_id ?? null,
        },
      });
      track("experiment.record_result");
      const before = r.previous_best;
      onSaved(
        r.improved && r.best && before
          ? `New best: ${outcomeText(experiment, before.outcome, before.outcome_label, sig)} → ${outcomeText(experiment, r.best.outcome, r.best.outcome_label, sig)}`
          : null,
      );
    } catch (e) {
      setError((e as Error).message || "Could not record that result.");
    }
  };
  return (
    <form
      className="exp-record"
      aria-label="Add a run"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {experiment.factors.map((f) => {
        const fixed = f.levels ?? f.domain?.levels ?? null;
        return (
          <label key={f.column}>
            {f.column}
            {fixed && fixed.length > 0 ? (
              <select value={values[f.column]} onChange={(e) => setValues({ ...values, [f.column]: e.target.value })}>
                <option value="">Pick a value</option>
                {fixed.map((l) => (
                  <option key={String(l)}>{String(l)}</option>
                ))}
              </select>
            ) : (
              <input value={values[f.column]} inputMode={f.kind === "numeric" ? "decimal" : "text"} onChange={(e) => setValues({ ...values, [f.column]: e.target.value })} />
            )}
            <ValueSupportNote domain={domains[f.column]} value={values[f.column]} />
          </label>
        );
      })}
      <label>
        What did you get? ({experiment.direction === "maximize" ? "higher" : "lower"} is better)
        {ordered ? (
          <select value={outcome} onChange={(e) => setOutcome(e.target.value)}>
            <option value="">Pick a level</option>
            {experiment.outcome_levels!.map((l) => (
              <option key={l}>{l}</option>
            ))}
          </select>
        ) : (
          <input value={outcome} inputMode="decimal" onChange={(e) => setOutcome(e.target.value)} />
        )}
      </label>
      {error && (
        <p className="exp-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="btn primary">
        Save result
      </button>
      <button type="button" className="btn ghost" onClick={onCancel}>
        Cancel
      </button>
    </form>
  );
}

function ConstraintEditor({ experiment, onSaved }: { experiment: Experiment; onSaved: () => void }) {
  const kinds: Record<string, FactorKind> = Object.fromEntries(experiment.factors.map((f) => [f.column, f.kind]));
  const blank = (): Condition => ({ column: experiment.factors[0]?.column ?? "", op: "eq", value: "" });
  const [conditions, setConditions] = useState<Condition[]>([blank()]);
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    if (!conditionsComplete(conditions)) return setError("Fill in every condition before saving.");
    const sent = conditions.map((c) => ({ ...c, value: kinds[c.column] === "numeric" ? Number(c.value) : c.value }));
    try {
      await api.post("/experiments/{experiment_id}/constraints", { params: { path: { experiment_id: experiment.id } }, body: { conditions: sent, note: note || null } });
    } catch (e) {
      return setError(describeError(e, "Could not add that constraint."));
    }
    onSaved();
  };
  return (
    <div className="exp-constraint-editor">
      <p>Don't try, all at once:</p>
      {conditions.map((c, i) => (
        <div key={i} className="exp-condition">
          {i > 0 && <span>"and"</span>}
          <select aria-label="Column" value={c.column} onChange={(e) => setConditions(conditions.map((x, j) => (j === i ? { ...x, column: e.target.value, op: "eq" } : x)))}>
            {experiment.factors.map((f) => (
              <option key={f.column}>{f.column}</option>
            ))}
          </select>
          <select aria-label="Operator" value={c.op} onChange={(e) => setConditions(conditions.map((x, j) => (j === i ? { ...x, op: e.target.value } : x)))}>
            {(kinds[c.column] === "numeric" ? NUMERIC_OPS : CATEGORICAL_OPS).map((o) => (
              <option key={o.op} value={o.op}>
                {o.label}
              </option>
            ))}
          </select>
          <input aria-label="Value" value={String(c.value)} onChange={(e) => setConditions(conditions.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)))} />
          <button type="button" className="btn ghost size-sm" aria-label="Remove condition" onClick={() => setConditions(conditions.filter((_, j) => j !== i))}>
            ×
          </button>
        </div>
      ))}
      <button type="button" className="btn ghost size-sm" onClick={() => setConditions([...conditions, blank()])}>
        {" Add another "}
      </button>
      <input placeholder="Optional note (e.g. why this combination isn't safe)" value={note} onChange={(e) => setNote(e.target.value)} />
      {error && <p className="exp-error">{error}</p>}
      <button type="button" className="btn" onClick={() => void save()}>
        Save constraint
      </button>
    </div>
  );
}

function HeldConstant({ experiment, onSaved }: { experiment: Experiment; onSaved: () => void }) {
  const [editing, setEditing] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  if (experiment.constants.length === 0) return null;
  const save = async (column: string) => {
    if (!text.trim()) return setError("Enter a value.");
    try {
      await api.patch("/experiments/{experiment_id}/constants", {
        params: { path: { experiment_id: experiment.id } },
        body: { constants: experiment.constants.map((c) => (c.column === column ? { ...c, value: c.kind === "numeric" && Number.isFinite(Number(text)) ? Number(text) : text.trim() } : c)) },
      });
      setEditing(null);
      setError(null);
      track("experiment.update_constant");
      onSaved();
    } catch {
      setError("Could not save that value.");
    }
  };
  return (
    <section aria-label="Held constant for every run">
      <h3>Held constant for every run</h3>
      <ul>
        {experiment.constants.map((c) => (
          <li key={c.column}>
            {c.column} ={" "}
            {editing === c.column ? (
              <input
                autoFocus
                aria-label={`Change the value ${c.column} is held at`}
                value={text}
                onChange={(e) => setText(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void save(c.column);
                  if (e.key === "Escape") setEditing(null);
                }}
              />
            ) : (
              <button
                type="button"
                className="btn ghost size-sm"
                aria-label={`Change the value ${c.column} is held at`}
                onClick={() => {
                  setEditing(c.column);
                  setText(String(c.value));
                }}
              >
                {c.label ?? String(c.value)}
              </button>
            )}
          </li>
        ))}
      </ul>
      {error && <p className="exp-error">{error}</p>}
      <p>These conditions did not vary, so these results describe them specifically and do not generalise to other values. Changing a value only applies to runs recorded from now on.</p>
    </section>
  );
}

/** One adaptive experiment: best so far, importance, constraints, suggestions, runs. */
/** What the data holds for each factor of the experiment, to mark values it never holds. */
function useHeldDomains(experiment: Experiment | null): Record<string, ValueDomain | null> {
  const datasetName = experiment?.dataset_name ?? null;
  const factorKey = experiment?.factors.map((f) => f.column).join("\u0000") ?? "";
  const held = useQuery(
    {
      queryKey: ["experiments", "factor-defaults", datasetName, factorKey],
      queryFn: async () => (await api.post("/experiments/factor-defaults", { body: { dataset_name: datasetName ?? "", columns: factorKey.split("\u0000") } })).defaults,
      enabled: !!datasetName && !!factorKey,
    },
    queryClient,
  );
  const heldData = held.isError ? undefined : held.data;
  return useMemo(() => Object.fromEntries(Object.entries(heldData ?? {}).map(([k, v]) => [k, dataDomain(v)])), [heldData]);
}

export function ExperimentView({ id, onBack }: { id: string; onBack: () => void }) {
  const [experiment, setExperiment] = useState<Experiment | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [exploration, setExploration] = useState(0.5);
  const [suggest, setSuggest] = useState<SuggestReply | null>(null);
  const [thinking, setThinking] = useState(false);
  const [suggestError, setSuggestError] = useState<string | null>(null);
  const [recording, setRecording] = useState<{ from: Suggestion | null } | null>(null);
  const [newBest, setNewBest] = useState<string | null>(null);
  const sig = useSigfigs();
  const [addingConstraint, setAddingConstraint] = useState(false);
  const [confirm, setConfirm] = useState<{ kind: "trial" | "constraint"; id: string } | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const explorationRef = useRef(exploration);
  explorationRef.current = exploration;

  const load = useCallback(() => {
    setLoadFailed(false);
    api.get("/experiments/{experiment_id}", { params: { path: { experiment_id: id } } }).then(setExperiment, () => setLoadFailed(true));
  }, [id]);
  useEffect(load, [load]);
  const domains = useHeldDomains(experiment);

  const ask = async (background = false) => {
    if (!background) setThinking(true);
    setSuggestError(null);
    try {
      setSuggest(await api.post("/experiments/{experiment_id}/suggest", { params: { path: { experiment_id: id } }, body: { n: 3, exploration: explorationRef.current } }));
      if (!background) track("experiment.suggest");
    } catch (e) {
      if (!background) track("experiment.suggest", "error");
      setSuggestError((e as Error).message || "Could not get suggestions.");
    } finally {
      setThinking(false);
    }
  };

  if (loadFailed)
    return (
      <div>
        <p className="exp-error">Could not load this experiment.</p>
        <button type="button" className="btn" onClick={load}>
          Retry
        </button>
      </div>
    );
  if (!experiment) return <p>Loading experiment…</p>;
  const e = experiment;
  const kinds: Record<string, FactorKind> = Object.fromEntries(e.factors.map((f) => [f.column, f.kind]));
  const factorNames = e.factors.map((f) => f.column);
  const trajectory: VegaLiteSpec = {
    data: { values: e.trajectory },
    mark: { type: "line", interpolate: "step-after", point: true },
    encoding: {
      x: { field: "run", type: "quantitative", title: "Runs recorded" },
      y: e.outcome_levels
        ? { field: "best", type: "quantitative", title: e.outcome_column, axis: { labelExpr: `[${e.outcome_levels.map((l) => JSON.stringify(l)).join(",")}][datum.value] || ''` } }
        : { field: "best", type: "quantitative", title: e.outcome_column },
    },
  } as VegaLiteSpec;
  const own = e.trials.filter((t) => t.trial_id);
  const warm = e.n_warm_start_rows;

  return (
    <div className="exp-view">
      <button type="button" className="btn ghost" onClick={onBack}>
        {" All experiments"}
      </button>
      <header className="exp-view-head">
        <h2>{e.name}</h2>
        <ExportMenu label="Export report" name={e.name} fallback="experiment" suffix="report" noun="Report" action="experiment.report_export" target={{ experiment: e.id }} />
      </header>
      <p>
        {warm > 0
          ? `ORVEN learned from ${warm} ${plural(warm, "run")} you've already done: suggestions below start from what you already know.`
          : "This is a fresh experiment: ORVEN has no past runs to learn from yet, but every result you record makes its next suggestion better."}
      </p>
      <section aria-label="Best so far">
        <h3>Best so far</h3>
        {e.best ? (
          <>
            <p>
              {e.outcome_column}: {outcomeText(e, e.best.outcome, e.best.outcome_label, sig)}
            </p>
            {newBest && <p className="exp-good">{newBest}</p>}
            <p>{paramsText(e.best.params, sig)}</p>
          </>
        ) : (
          <p>No results recorded yet: your best combination will show up here.</p>
        )}
      </section>
      {e.trajectory.length > 0 && (
        <section aria-label="Improvement over time">
          <h3>Improvement over time</h3>
          <ChartView spec={trajectory} minHeight={180} title="Improvement over time" />
        </section>
      )}
      <ImportancePanel experiment={e} />
      <section aria-label="Combinations to avoid">
        <h3>Combinations to avoid</h3>
        {e.constraints.length === 0 && <p>No combinations marked as infeasible yet. Suggestions will consider your whole factor range.</p>}
        <ul>
          {e.constraints.map((k) => (
            <li key={k.id}>
              {constraintText(k.conditions, kinds)}
              {k.note && ` (${k.note})`}{" "}
              <button type="button" className="btn ghost size-sm" onClick={() => setConfirm({ kind: "constraint", id: k.id })}>
                Remove
              </button>
            </li>
          ))}
        </ul>
        {addingConstraint ? (
          <ConstraintEditor
            experiment={e}
            onSaved={() => {
              setAddingConstraint(false);
              load();
            }}
          />
        ) : (
          <button type="button" className="btn" onClick={() => setAddingConstraint(true)}>
            Add a constraint
          </button>
        )}
      </section>
      <section aria-label="Suggested next experiments">
        <h3>Suggested next experiments</h3>
        <label title="Lower stays near your best results; higher explores combinations you haven't tried. Most people leave this in the middle.">
          Refine what works vs. try new territory
          <span>Refine</span>
          <input type="range" min={0} max={1} step={0.1} value={exploration} onChange={(ev) => setExploration(Number(ev.target.value))} aria-label="About exploration" />
          <span>Explore</span>
        </label>
        <button type="button" className="btn primary" disabled={thinking} onClick={() => void ask()}>
          {thinking ? "Thinking…" : " Suggest next experiments"}
        </button>
        {thinking && !suggest && <p>Finding combinations you haven't tried…</p>}
        {suggestError && <p className="exp-error">{suggestError}</p>}
        {!suggest && !thinking && (
          <p>
            <strong>No suggestions yet</strong> Get combinations you have not tried yet, chosen from what your runs so far show.
          </p>
        )}
        {suggest?.message && <p>{suggest.message}</p>}
        {suggest && suggest.warm_start.used < suggest.warm_start.total && (
          <p>
            Warm-started from {suggest.warm_start.used} of {suggest.warm_start.total} rows.
          </p>
        )}
        {suggest && suggest.warm_start.skipped > 0 && <p>{suggest.warm_start.skipped} rows were left out because they have no value for a factor added later.</p>}
        <ul className="exp-suggestions">
          {suggest?.suggestions.map((s) => (
            <li key={s.suggestion_id} className="exp-card">
              <ul>
                {Object.entries(s.params).map(([k, v]) => (
                  <li key={k}>
                    {k}: {suggestedValueText(v, domains[k] ?? null, formatSigfigs(v, sig, k))}
                  </li>
                ))}
              </ul>
              <p>{s.rationale.text}</p>
              <details>
                <summary>Nearest runs you've already tried</summary>
                <ul>
                  {s.rationale.nearest.map((n, i) => (
                    <li key={i}>
                      {paramsText(n.params, sig)} → {e.outcome_column} = {outcomeText(e, n.outcome, n.outcome_label, sig)}
                    </li>
                  ))}
                </ul>
              </details>
              <button type="button" className="btn" onClick={() => setRecording({ from: s })}>
                I ran this
              </button>
            </li>
          ))}
        </ul>
      </section>
      {recording ? (
        <RecordForm
          key={recording.from?.suggestion_id ?? "manual"}
          experiment={e}
          from={recording.from}
          domains={domains}
          onCancel={() => setRecording(null)}
          onSaved={(msg) => {
            const used = recording.from?.suggestion_id;
            setRecording(null);
            setNewBest(msg);
            setSuggest((prev) => (prev ? { ...prev, suggestions: prev.suggestions.filter((s) => s.suggestion_id !== used) } : prev));
            load();
            void ask(true);
          }}
        />
      ) : (
        <button type="button" className="btn" onClick={() => setRecording({ from: null })}>
          Record a run I did myself
        </button>
      )}
      <section aria-label="All runs">
        <h3>All runs ({e.n_runs_total})</h3>
        {e.n_runs_listed < e.n_runs_total && (
          <p>
            Showing the latest {e.n_runs_listed} of {e.n_runs_total} runs. Every run you recorded is listed; older rows that came from your uploaded data are left out to keep
            this page fast.
          </p>
        )}
        {e.trials.length === 0 ? (
          <p>No runs recorded yet.</p>
        ) : (
          <table className="exp-table">
            <thead>
              <tr>
                {factorNames.map((c) => (
                  <th key={c}>{c}</th>
                ))}
                <th>{e.outcome_column}</th>
                <th>Source</th>
                <th>Date</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {[...own].reverse().map((t) => (
                <tr key={t.trial_id}>
                  {factorNames.map((c) => (
                    <td key={c}>{formatSigfigs(t.params[c], sig, c)}</td>
                  ))}
                  <td>{outcomeText(e, t.outcome, t.outcome_label, sig)}</td>
                  <td>{SOURCE_NAMES[t.source] ?? t.source}</td>
                  <td>{t.created_at ? new Date(t.created_at).toLocaleString() : ""}</td>
                  <td>
                    <button type="button" className="btn ghost size-sm" onClick={() => setConfirm({ kind: "trial", id: t.trial_id! })}>
                      Delete run
                    </button>
                  </td>
                </tr>
              ))}
              {e.trials
                .filter((t) => !t.trial_id)
                .slice(-50)
                .map((t, i) => (
                  <tr key={`existing-${i}`}>
                    {factorNames.map((c) => (
                      <td key={c}>{formatSigfigs(t.params[c], sig, c)}</td>
                    ))}
                    <td>{outcomeText(e, t.outcome, t.outcome_label, sig)}</td>
                    <td>{SOURCE_NAMES[t.source] ?? t.source}</td>
                    <td />
                    <td />
                  </tr>
                ))}
            </tbody>
          </table>
        )}
        {deleteError && <p className="exp-error">{deleteError}</p>}
      </section>
      <HeldConstant experiment={e} onSaved={load} />
      {confirm && (
        <ConfirmModal
          title={confirm.kind === "trial" ? "Delete this run?" : "Remove this constraint?"}
          message={confirm.kind === "trial" ? "This recorded run will be permanently removed." : "Suggestions will be able to use this combination again."}
          confirmLabel={confirm.kind === "trial" ? "Delete" : "Remove"}
          danger
          onCancel={() => setConfirm(null)}
          onConfirm={async () => {
            const c = confirm;
            setConfirm(null);
            try {
              await (c.kind === "trial"
                ? api.delete("/experiments/{experiment_id}/trials/{trial_id}", { params: { path: { experiment_id: e.id, trial_id: c.id } } })
                : api.delete("/experiments/{experiment_id}/constraints/{constraint_id}", { params: { path: { experiment_id: e.id, constraint_id: c.id } } }));
              setDeleteError(null);
              load();
            } catch (err) {
              setDeleteError(
                describeError(err, c.kind === "trial" ? "The delete did not go through. The run is still there." : "The delete did not go through. The constraint is still there."),
              );
            }
          }}
        />
      )}
    </div>
  );
}
