import { useState } from "react";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import { appendResultLines, runAppend, type AppendResult } from "./appendRun";
import { appendTotalText, duplicateText, listWithRest, percentOf, recordSiblingByDefault, rowsText, type Candidate } from "./similarity";

export const ROWS_CHANGED_EVENT = "orven:dataset-rows-changed";

/**
 * "This file looks like new data for …": append the rows to a dataset that
 * looks the same, or keep the file as a dataset of its own.
 */
export function AppendDialog({
  fileName,
  candidates,
  parkedJobId,
  onCreateNew,
  onAppended,
  onClose,
}: {
  fileName: string;
  candidates: Candidate[];
  parkedJobId: string;
  onCreateNew: (sibling: { datasetId: string; similarity: number } | null) => void;
  onAppended: (datasetName: string) => void;
  onClose: () => void;
}) {
  const [index, setIndex] = useState(0);
  const c = candidates[index];
  const [record, setRecord] = useState(() => recordSiblingByDefault(c));
  const [scaleOk, setScaleOk] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<AppendResult | null>(null);
  const name = c.display_name;
  const scale = c.scale_warnings ?? [];
  const incomingLabel = (col: string) => c.incoming_labels?.[col] ?? col;
  const existingLabel = (col: string) => c.existing_labels?.[col] ?? col;

  const pick = (i: number) => {
    setIndex(i);
    setRecord(recordSiblingByDefault(candidates[i]));
    setScaleOk(false);
    setError(null);
  };

  const append = async () => {
    setBusy(true);
    setError(null);
    const out = await runAppend(c, parkedJobId, scaleOk);
    setBusy(false);
    if (out.kind === "done") {
      setDone(out.result);
      onAppended(out.result.display_name || name);
      window.dispatchEvent(new CustomEvent(ROWS_CHANGED_EVENT, { detail: { datasetName: out.result.display_name || name } }));
    } else if (out.kind === "error") setError(out.message);
  };

  if (done) {
    return (
      <ModalShell title="Rows appended" onClose={onClose} footer={<button type="button" className="btn primary" onClick={onClose}>Done</button>}>
        <ul className="append-result">{appendResultLines(done, name).map((l, i) => <li key={i}>{l}</li>)}</ul>
      </ModalShell>
    );
  }

  const dup = duplicateText(c);
  return (
    <ModalShell
      title={`This file looks like new data for "${name}"`}
      onClose={onClose}
      dismissable={!busy}
      testId="append-dialog"
      className="reconcile-dialog"
      footer={!busy && <button type="button" className="btn ghost" onClick={onClose}>Cancel</button>}
    >
      <p>{percentOf(c.similarity)}% column match: what would you like to do?</p>
      {candidates.length > 1 && (
        <div className="append-targets">
          Append to:{" "}
          {candidates.map((x, i) => (
            <button key={x.dataset_id} type="button" className={`btn ${i === index ? "primary" : "secondary"} size-sm`} title={`${percentOf(x.similarity)}% match`} onClick={() => pick(i)}>
              {x.display_name}
            </button>
          ))}
        </div>
      )}
      {busy && <p role="status">Appending {rowsText(c.incoming_rows, "the file's rows")} to {name}...</p>}
      {error && <p className="wizard-error" role="alert">{error}</p>}
      <div className="reconcile-panels">
        <section>
          <h4>Upload as new dataset</h4>
          <p>Keep this as a separate dataset</p>
          <label>
            <input type="checkbox" checked={record} onChange={(e) => setRecord(e.target.checked)} /> Record that this is new data for "{name}"
          </label>
          <button type="button" className="btn secondary" disabled={busy} onClick={() => onCreateNew(record ? { datasetId: c.dataset_id, similarity: c.similarity } : null)}>
            Create new →
          </button>
        </section>
        <section>
          <h4>Append to existing dataset</h4>
          <p>This looks like more rows for "{name}". Add them to it instead?</p>
          <p>{appendTotalText(c)}</p>
          {dup && <p className="wizard-warning">{dup}</p>}
          {(c.fuzzy_matches?.length ?? 0) > 0 && (
            <div>
              <strong>Renamed columns</strong>
              <ul>{c.fuzzy_matches!.map(([existing, incoming]) => <li key={incoming}>{incomingLabel(incoming)} → {existingLabel(existing)}</li>)}</ul>
            </div>
          )}
          {(c.only_in_new?.length ?? 0) > 0 && (
            <p>
              {c.only_in_new!.length} column(s) in this file will not be added: {listWithRest(c.only_in_new!.map(incomingLabel))}
            </p>
          )}
          {(c.only_in_existing?.length ?? 0) > 0 && (
            <p>
              {c.only_in_existing!.length} column(s) not in this file (left empty for its {rowsText(c.incoming_rows, "new rows")}): {listWithRest(c.only_in_existing!.map(existingLabel))}
            </p>
          )}
          {scale.length > 0 && (
            <div className="wizard-warning">
              <ul>{scale.map((w) => <li key={w.column}>{w.message}</li>)}</ul>
              <label>
                <input type="checkbox" checked={scaleOk} onChange={(e) => setScaleOk(e.target.checked)} /> Append anyway, I have checked these values are meant to be on this scale
              </label>
            </div>
          )}
          <button type="button" className="btn primary" disabled={busy || (scale.length > 0 && !scaleOk)} onClick={() => void append()}>
            Append →
          </button>
        </section>
      </div>
      <p className="muted">{fileName}</p>
    </ModalShell>
  );
}
