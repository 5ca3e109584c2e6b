import type { UploadState } from "./useUploadJob";

/** The running upload: its message, a bar and the way out. */
export function UploadProgress({ state, onCancel }: { state: UploadState; onCancel: () => void }) {
  const pct = Math.max(0, Math.min(100, Math.round(state.percent)));
  return (
    <section className="upload-progress" role="status">
      <p>{state.message}</p>
      <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
        <div className="progress-track"><div className="progress-fill" style={{ width: `${pct}%` }} /></div>
        <span className="progress-text">{pct}%</span>
      </div>
      <p className="muted">You can navigate away: upload continues in the background</p>
      {!state.stopping && (
        <button type="button" className="btn secondary" onClick={onCancel}>
          Cancel
        </button>
      )}
    </section>
  );
}
