import { useEffect, useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { onPageResume } from "../../../shared/polling/pollVisibility";
import { formatDateTime, relativeTime } from "../../../shared/format/dates";
import { formatCoef, formatP } from "../../../shared/stats/format";
import { CATALOGUE } from "../tests/registry";
import { TEST_LABELS } from "../tests/TestsTab";
import { adjustHint } from "./tabTexts";
import { forgetRunVariables, pruneRunVariables, rowsLine, runVariableRecord, variablesLine } from "../../../shared/statsRunVariables";

export type LoggedRun = ReplyOf<"get", "/stats/log">["runs"][number];
type Adjusted = ReplyOf<"post", "/stats/log/adjust">;

const NO_RUNS: LoggedRun[] = [];

const METHOD_NAME = { holm: "Holm", bh: "Benjamini-Hochberg" } as const;

const EFFECT_LABELS: Record<string, string> = {
  cohens_d: "Cohen's d", cohens_dz: "Cohen's dz", hedges_g: "Hedges' g", eta_squared: "η²", partial_eta_squared: "partial η²",
  epsilon_squared: "ε²", cramers_v: "Cramér's V", rank_biserial: "rank-biserial r", kendalls_w: "Kendall's W", odds_ratio: "odds ratio",
  auc: "AUC", indirect_effect: "indirect effect", index_of_moderated_mediation: "index of moderated mediation",
  did_estimate: "difference-in-differences estimate", treatment_effect: "treatment effect",
};

/** A logged test's name as the Statistical Tests tab offers it. */
export function runLabel(testType: string): string {
  return TEST_LABELS[testType] ?? CATALOGUE.find((c) => c.value === testType)?.label ?? testType.replace(/_/g, " ");
}

/** "p = .043 · Cohen's d = 0.41", or the text for a run with neither. */
export function runStatistics(run: Pick<LoggedRun, "p_value" | "effect_size" | "effect_kind">): string {
  const p = formatP(run.p_value);
  const value = formatCoef(run.effect_size);
  const effect = value !== null && run.effect_kind ? `${EFFECT_LABELS[run.effect_kind] ?? run.effect_kind.replace(/_/g, " ")} = ${value}` : null;
  return [p ? `p ${p}` : null, effect].filter(Boolean).join(" · ") || "No single reportable statistic";
}

export function AnalysisLogTab({ datasetId }: { datasetId: string | null }) {
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [method, setMethod] = useState<"holm" | "bh">("holm");
  const [adjusted, setAdjusted] = useState<Adjusted | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Runs removed here leave the list at once; one the backend kept comes back.
  const [removed, setRemoved] = useState<ReadonlySet<string>>(new Set());
  const log = useApiQuery("/stats/log", { params: { query: { dataset_id: datasetId ?? "" } }, enabled: !!datasetId });
  // The list shown is one read since the tab opened: a reply kept for another reader may
  // predate the tests just run.
  const [readFor, setReadFor] = useState<string | null>(null);
  const settled = !log.loading && (log.data !== undefined || log.error !== null);
  useEffect(() => {
    if (datasetId && settled) setReadFor(datasetId);
  }, [datasetId, settled]);
  const listed = readFor === datasetId ? (log.data?.runs ?? (log.error ? NO_RUNS : null)) : null;
  const runs = listed && listed.filter((r) => !removed.has(r.id));
  const reload = log.reload;

  useEffect(() => {
    setTicked(new Set());
    setAdjusted(null);
  }, [datasetId]);

  // Only a log that was read forgets the variables of runs gone from it.
  const read = log.data;
  useEffect(() => {
    if (datasetId && read) pruneRunVariables(datasetId, read.runs.map((r) => r.id));
  }, [datasetId, read]);

  // The log is read again when the user comes back to the window.
  useEffect(() => {
    if (!datasetId) return;
    const onFocus = () => reload();
    window.addEventListener("focus", onFocus);
    const stop = onPageResume(onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      stop();
    };
  }, [datasetId, reload]);

  if (!datasetId) return <p className="hint">Upload a dataset to see its analysis log.</p>;
  if (runs === null) return <p className="hint">Loading the analysis log…</p>;
  if (runs.length === 0)
    return (
      <div className="empty-state">
        <h3>No statistical tests recorded yet</h3>
        <p>Every test you run from the Statistical Tests tab is logged here, and stays here after you close and reopen ORVEN.</p>
      </div>
    );

  const live = [...ticked].filter((id) => runs.some((r) => r.id === id));
  const toggle = (id: string) => {
    const next = new Set(ticked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setTicked(next);
    setAdjusted(null);
  };
  const remove = async (run: LoggedRun) => {
    setRemoved((prev) => new Set(prev).add(run.id));
    try {
      await api.delete("/stats/log/{run_id}", { params: { path: { run_id: run.id } } });
      forgetRunVariables(run.dataset_id, run.id);
    } catch {
      // The run stays in the log: show it again.
      setRemoved((prev) => {
        const next = new Set(prev);
        next.delete(run.id);
        return next;
      });
    }
    reload();
  };
  const adjust = async () => {
    setBusy(true);
    setError(null);
    try {
      setAdjusted((await api.post("/stats/log/adjust", { body: { dataset_id: datasetId, run_ids: live, method } })) ?? null);
    } catch (e) {
      setError(describeError(e, "Could not adjust the p-values. Try again."));
    } finally {
      setBusy(false);
    }
  };
  const adjustedOf = new Map((adjusted?.runs ?? []).map((r) => [r.run_id, r.p_adjusted]));
  return (
    <section className="analysis-log" aria-label="Analysis log">
      <h3>{runs.length === 1 ? "1 test logged for this dataset" : `${runs.length} tests logged for this dataset`}</h3>
      <div className="log-adjust">
        <label>
          Adjustment method{" "}
          <select value={method} onChange={(e) => { setMethod(e.target.value as "holm" | "bh"); setAdjusted(null); }}>
            <option value="holm">Holm (conservative)</option>
            <option value="bh">Benjamini-Hochberg</option>
          </select>
        </label>{" "}
        <PrimaryButton disabled={live.length < 2} loading={busy} loadingText="Adjusting…" onClick={() => void adjust()}>Adjust p-values</PrimaryButton>
        <p className="hint">{adjustHint(live.length, adjusted?.note ?? null)}</p>
        {error && <p role="alert" className="banner error">{error}</p>}
      </div>
      <ul className="log-runs">
        {runs.map((r) => {
          const record = runVariableRecord(r.dataset_id, r.id);
          const stats = runStatistics(r);
          const adj = adjustedOf.get(r.id);
          return (
            <li key={r.id} className="log-run">
              <label>
                <input type="checkbox" aria-label="Include in p-value adjustment" checked={ticked.has(r.id)} onChange={() => toggle(r.id)} /> <strong>{runLabel(r.test_type)}</strong>
              </label>
              <span> {stats}</span>
              {r.ran_at && <span className="hint" title={formatDateTime(r.ran_at)}> {relativeTime(r.ran_at)}</span>}
              {adj !== undefined && adjusted && <span> adjusted p {formatP(adj)} ({METHOD_NAME[adjusted.method]})</span>}
              {record && <p className="hint">{variablesLine(record)}</p>}
              {record && rowsLine(record) && <p className="hint">{rowsLine(record)}</p>}
              {r.stale && <p className="warning">{r.freshness_reason ?? "The data has changed since this test ran"}</p>}
              <SecondaryButton size="sm" onClick={() => void remove(r)}>Remove from log</SecondaryButton>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
