import { useState } from "react";
import { api } from "../api";
import { saveExport } from "../shell/saveExport";
import "./changeReport.css";

/** One question of two compared runs of a question set. */
export interface RunDiffRow {
  question: string;
  /** "changed", "unchanged", "added", "removed" or "not_comparable". */
  status: string;
  conclusion_changed?: boolean;
  notes?: string[] | null;
  /** Why the two answers cannot be compared (status "not_comparable"). */
  refusal?: string | null;
  /** A single number's change, or how many of several numbers moved. */
  numeric?: { delta: number; pct?: number | null } | { moved: number; total: number } | null;
  answer_a?: string | null;
  answer_b?: string | null;
  n_a?: number | null;
  n_b?: number | null;
  n_note?: string | null;
}

/** The difference of two runs as the backend reports it. */
export interface RunDiff {
  dataset_a?: string | null;
  dataset_b?: string | null;
  counts?: { changed?: number; unchanged?: number; added?: number; removed?: number };
  baseline_label?: string | null;
  summary?: string | null;
  rows?: RunDiffRow[];
}

export const EXPORT_FAILED_TEXT = "Couldn't build this change report.";

const STATUS_TEXT: Record<string, string> = {
  changed: "Changed",
  unchanged: "Unchanged",
  added: "Added",
  removed: "Removed",
};

function signed(x: number): string {
  const text = Number.isInteger(x) ? String(x) : String(Number(x.toPrecision(4)));
  return x > 0 ? `+${text}` : text;
}

/** "+<delta> (+<pct>%)", or "<moved> of <total> numbers moved"; null without a numeric change. */
export function numericChangeText(numeric: RunDiffRow["numeric"]): { text: string; direction: "up" | "down" | null } | null {
  if (!numeric) return null;
  if ("moved" in numeric) return { text: `${numeric.moved} of ${numeric.total} numbers moved`, direction: null };
  if (!Number.isFinite(numeric.delta)) return null;
  const pct = numeric.pct != null && Number.isFinite(numeric.pct) ? ` (${signed(Number(numeric.pct.toFixed(1)))}%)` : "";
  return { text: `${signed(numeric.delta)}${pct}`, direction: numeric.delta > 0 ? "up" : numeric.delta < 0 ? "down" : null };
}

function Row({ row }: { row: RunDiffRow }) {
  const change = numericChangeText(row.numeric);
  return (
    <li className={`change-row${row.conclusion_changed ? " conclusion-changed" : ""}`}>
      <p className="change-question">{row.question}</p>
      {row.conclusion_changed ? (
        <div className="change-conclusion">
          <strong>Conclusion changed</strong>
          {(row.notes ?? []).map((n, i) => <p key={i} className="muted">{n}</p>)}
        </div>
      ) : row.status === "not_comparable" ? (
        <p><strong>Not comparable</strong> {row.refusal ?? ""}</p>
      ) : (
        <p className="muted">{STATUS_TEXT[row.status] ?? row.status}</p>
      )}
      {change && <p className={`change-number${change.direction ? ` ${change.direction}` : ""}`}>{change.text}</p>}
      {row.answer_a != null && <p>Before: {row.answer_a}</p>}
      {row.answer_b != null && <p>Now: {row.answer_b}</p>}
      {(row.n_a != null || row.n_b != null) && (
        <p className="muted">
          n = {row.n_a ?? "–"} before, {row.n_b ?? "–"} now{row.n_note ? ` ${row.n_note}` : ""}
        </p>
      )}
    </li>
  );
}

/**
 * The change report of two runs of a question set: what changed between the baseline
 * run (`runA`) and the new one (`runB`), with a download of the same report as HTML.
 */
export function ChangeReport({ diff, runA, runB }: { diff: RunDiff; runA: string; runB: string }) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const counts = diff.counts ?? {};
  const changed = counts.changed ?? 0;
  const nothingChanged = changed === 0 && (counts.added ?? 0) === 0 && (counts.removed ?? 0) === 0;

  const download = async () => {
    setBusy(true);
    setError(null);
    try {
      const file = await api.post("/templates/diff/export", {
        body: { run_a: runA, run_b: runB, baseline_label: diff.baseline_label ?? null },
      });
      if (typeof file?.html !== "string" || typeof file.filename !== "string" || !file.filename) {
        setError(`Export failed: ${EXPORT_FAILED_TEXT}`);
        return;
      }
      await saveExport(new Blob([file.html], { type: "text/html" }), file.filename);
    } catch (e) {
      setError(`Export failed: ${e instanceof Error && e.message ? e.message : EXPORT_FAILED_TEXT}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="change-report" aria-label="Change report">
      <header>
        <h3>Change report: {diff.dataset_a ?? ""} → {diff.dataset_b ?? ""}</h3>
        <button type="button" className="btn secondary size-sm" disabled={busy} onClick={() => void download()}>Download</button>
      </header>
      {error && <p className="change-error" role="alert">{error}</p>}
      {nothingChanged ? (
        <p className="change-none"><span aria-hidden>✓</span> {diff.summary ?? ""}</p>
      ) : (
        <>
          <p className="change-counts">
            <span>{changed} changed</span> <span>{counts.unchanged ?? 0} unchanged</span>{" "}
            <span>{counts.added ?? 0} added</span> <span>{counts.removed ?? 0} removed</span>
          </p>
          {diff.baseline_label && <p className="muted">{diff.baseline_label}</p>}
          {diff.summary && <p>{diff.summary}</p>}
          <ul className="change-rows">{(diff.rows ?? []).map((r, i) => <Row key={i} row={r} />)}</ul>
        </>
      )}
    </section>
  );
}
