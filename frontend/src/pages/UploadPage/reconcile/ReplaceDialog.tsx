import { ModalShell } from "../../../shared/overlay/ModalShell";
import { RefreshSummary } from "../../../shared/upload/RefreshSummary";
import { useFileRefresh } from "../../../shared/upload/useFileRefresh";
import type { RefreshSummaryData } from "../../../shared/upload/refreshSummary";
import { droppedRowsText, replaceRowsText, type SameName, type SimilarityReply } from "./similarity";

const UNCHANGED = "Your original dataset was not changed.";

function Changes({ added, removed }: { added: string[]; removed: string[] }) {
  if (!added.length && !removed.length) return <p>The columns are the same.</p>;
  return (
    <>
      {added.length > 0 && <p>Adds: {added.join(", ")}</p>}
      {removed.length > 0 && <p>Removes: {removed.join(", ")}</p>}
    </>
  );
}

/** Outcome of a finished replace: replaced, replaced with problems, or not replaced. */
export function replaceOutcome(s: RefreshSummaryData): { title: string; ok: boolean; nothing: boolean } {
  const refreshed = s.refreshed?.length ?? 0;
  const errors = s.errors?.length ?? 0;
  if (refreshed > 0 && errors === 0) return { title: "Dataset replaced", ok: true, nothing: false };
  if (refreshed > 0) return { title: "Replaced with problems", ok: false, nothing: false };
  return { title: "Dataset not replaced", ok: false, nothing: true };
}

/** ""<name>" already exists": replace the dataset with this file, or keep both. */
export function ReplaceDialog({
  file,
  sameName,
  preview,
  hasCandidates,
  onAppendInstead,
  onKeepBoth,
  onReplaced,
  onClose,
}: {
  file: File;
  sameName: SameName;
  preview: SimilarityReply["preview"];
  hasCandidates: boolean;
  onAppendInstead: () => void;
  onKeepBoth: () => void;
  onReplaced: () => void;
  onClose: () => void;
}) {
  const refresh = useFileRefresh(sameName.file_id, () => onReplaced());
  const name = sameName.display_name;
  const added = sameName.column_diff?.added ?? [];
  const removed = sameName.column_diff?.removed ?? [];

  if (refresh.mismatch) {
    return (
      <ModalShell
        title={`"${name}" already exists`}
        onClose={onClose}
        footer={
          <>
            <button type="button" className="btn ghost" onClick={() => { refresh.cancelSchemaChange(); onClose(); }}>Cancel</button>
            <button type="button" className="btn danger" onClick={refresh.confirmSchemaChange}>Replace anyway</button>
          </>
        }
      >
        <p>The columns in this file are different.</p>
        <Changes added={refresh.mismatch.added ?? []} removed={refresh.mismatch.removed ?? []} />
        <p>Nothing has been replaced yet.</p>
      </ModalShell>
    );
  }

  if (refresh.summary && !refresh.busy) {
    const out = replaceOutcome(refresh.summary);
    return (
      <ModalShell
        title={out.title}
        onClose={onClose}
        testId="replace-outcome"
        footer={<button type="button" className="btn primary" onClick={onClose}>{out.ok ? "Done" : "Close"}</button>}
      >
        {out.ok && <p>The old rows are in History if you need them back.</p>}
        {!out.ok && (refresh.summary.errors?.length ?? 0) === 0 && out.nothing && <p>Nothing was replaced. ORVEN found no sheet of this file to refresh.</p>}
        {!out.ok && (refresh.summary.errors ?? []).map((e, i) => <p key={i} className="wizard-error">{e.sheet_name ? `${e.sheet_name}: ` : ""}{e.error}</p>)}
        {out.nothing && <p>{UNCHANGED}</p>}
        {!out.nothing && <RefreshSummary summary={refresh.summary} />}
      </ModalShell>
    );
  }

  const dropped = droppedRowsText(file.name, sameName, preview);
  return (
    <ModalShell
      title={`"${name}" already exists`}
      onClose={onClose}
      dismissable={!refresh.busy}
      testId="replace-dialog"
      className="reconcile-dialog"
      footer={
        !refresh.busy && (
          <>
            <button type="button" className="btn ghost" onClick={onClose}>Cancel</button>
            {hasCandidates && <button type="button" className="btn secondary" onClick={onAppendInstead}>Append instead</button>}
            <button type="button" className="btn secondary" onClick={onKeepBoth}>Keep both (new copy)</button>
            <button type="button" className="btn primary" onClick={() => refresh.refreshFromUpload(file)}>Replace dataset</button>
          </>
        )
      }
    >
      {sameName.matched_by === "table_name" ? (
        <p>{file.name} was the original file of "{name}", which has since been renamed.</p>
      ) : (
        <p>{file.name} has the same name as a dataset in this project. Replace it with this file, or keep both.</p>
      )}
      <p>{replaceRowsText(sameName, preview)}</p>
      {dropped && <p className="muted">{dropped}</p>}
      <Changes added={added} removed={removed} />
      <ul>
        <li>The dataset keeps its name, its place in your project and its column notes.</li>
        <li>Smart Encoding columns are rebuilt where the column still exists.</li>
        <li>Data types and missing-value codes are re-checked on the new rows{sameName.refits_models ? ", and saved models are refit" : ""}.</li>
        <li>The old rows stay in History, so you can undo the replace.</li>
      </ul>
      {refresh.busy && <p role="status">Replacing the data...</p>}
      {refresh.error && (
        <div className="wizard-error" role="alert">
          <p>{refresh.error}</p>
          <p>{UNCHANGED}</p>
        </div>
      )}
    </ModalShell>
  );
}
