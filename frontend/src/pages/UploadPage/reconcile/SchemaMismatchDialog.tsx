import { ModalShell } from "../../../shared/overlay/ModalShell";
import type { SchemaMismatchData } from "../../../shared/upload/refreshSummary";

export function mismatchTitle(d: SchemaMismatchData): string {
  const columns = (d.added?.length ?? 0) > 0 || (d.removed?.length ?? 0) > 0;
  if (columns && d.row_count_dropped) return "Schema and data have changed";
  if (d.row_count_dropped) return "Row count has dropped sharply";
  return "Schema has changed";
}

function signed(n: number): string {
  return n > 0 ? `+${n.toLocaleString()}` : n.toLocaleString();
}

/** A paused import: the file's columns or rows differ from the dataset it replaces. */
export function SchemaMismatchDialog({
  data,
  busy,
  error,
  onCancel,
  onConfirm,
}: {
  data: SchemaMismatchData;
  busy: boolean;
  error: string | null;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const label = (c: string) => data.column_labels?.[c] ?? c;
  const before = data.rows_before ?? 0;
  const after = data.rows_after ?? 0;
  return (
    <ModalShell
      title={mismatchTitle(data)}
      onClose={onCancel}
      dismissable={!busy}
      testId="schema-mismatch"
      footer={
        <>
          <button type="button" className="btn ghost" disabled={busy} onClick={onCancel}>Cancel</button>
          <button type="button" className="btn danger" disabled={busy} onClick={onConfirm}>Replace &amp; Re-index</button>
        </>
      }
    >
      <p>Proceeding will replace the existing dataset and reset all column classifications and embeddings.</p>
      <p>
        Row count: {before.toLocaleString()} → {after.toLocaleString()} rows ({signed(data.row_delta ?? after - before)})
      </p>
      {(data.added?.length ?? 0) > 0 && (
        <div>New columns: {data.added!.map((c) => <span key={c} className="chip">{label(c)}</span>)}</div>
      )}
      {(data.removed?.length ?? 0) > 0 && (
        <div>Removed columns: {data.removed!.map((c) => <span key={c} className="chip">{label(c)}</span>)}</div>
      )}
      {error && <p className="wizard-error" role="alert">{error}</p>}
    </ModalShell>
  );
}
