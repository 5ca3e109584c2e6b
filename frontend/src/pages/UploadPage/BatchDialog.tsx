import { ModalShell } from "../../shared/overlay/ModalShell";
import { formatListText } from "../../shared/upload/formats";
import type { BatchRun } from "./useBatchImport";

const STATE_TEXT = { pending: "Waiting", uploading: "Uploading…", done: "Done", cancelled: "Cancelled" } as const;

/** "Importing <n> files": every file with its state; it cannot be closed while it runs. */
export function BatchDialog({ run, onCancel, onRetry, onClose }: { run: BatchRun; onCancel: () => void; onRetry: (i: number) => void; onClose: () => void }) {
  const processed = run.rows.filter((r) => r.state !== "pending" && r.state !== "uploading").length;
  return (
    <ModalShell
      title={`Importing ${run.rows.length} files`}
      dismissable={!run.running}
      onClose={run.running ? undefined : onClose}
      testId="batch-dialog"
      footer={
        run.running ? (
          <button type="button" className="btn secondary" disabled={run.cancelling} onClick={onCancel}>
            {run.cancelling ? "Cancelling…" : "Cancel"}
          </button>
        ) : (
          <button type="button" className="btn primary" onClick={onClose}>Done</button>
        )
      }
    >
      {run.skipped.length > 0 && (
        <div className="batch-skipped">
          <p>{run.skipped.length} file(s) not imported: unsupported format</p>
          <ul>{run.skipped.map((n) => <li key={n}>{n}</li>)}</ul>
          <p className="muted">ORVEN reads {formatListText()} files.</p>
        </div>
      )}
      <ul className="batch-rows">
        {run.rows.map((r, i) => (
          <li key={`${r.file.name}-${i}`} className={`batch-row batch-${r.state}`}>
            <span className="batch-name">{r.file.name}</span>
            <span className="batch-state">{r.state === "error" ? r.error : STATE_TEXT[r.state]}</span>
            {r.state === "error" && r.nameTaken && !run.running && (
              <button type="button" className="btn ghost size-sm" onClick={() => onRetry(i)}>Upload as a new dataset</button>
            )}
          </li>
        ))}
      </ul>
      <p className="muted" role="status">
        {processed} / {run.rows.length} processed · default settings (no wizard)
      </p>
    </ModalShell>
  );
}
