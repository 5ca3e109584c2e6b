import { useState } from "react";
import { api, describeError, useApiQuery } from "../../../shared/api";
import { clearTempText, pruneText, tempSizeText } from "./texts";

/** A one-request action: its button, a note for a few seconds, or its failure with "Retry". */
function useAction<T>(send: () => Promise<T | undefined>, fallback: string, shownMs: number, describe: (data: T) => string, after?: () => void) {
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      const done = await send();
      if (done === undefined) throw new Error(fallback);
      setNote(describe(done));
      setTimeout(() => setNote(null), shownMs);
    } catch (e) {
      setError(describeError(e, fallback));
    } finally {
      setBusy(false);
      after?.();
    }
  };
  return { busy, note, error, run };
}

function Outcome({ note, error, onRetry }: { note: string | null; error: string | null; onRetry: () => void }) {
  return (
    <>
      {note && <p role="status">{note}</p>}
      {error && (
        <div className="error-banner" role="alert">
          <span>{error}</span>{" "}
          <button type="button" onClick={onRetry}>
            Retry
          </button>
        </div>
      )}
    </>
  );
}

const RETENTION = [
  [0, "Off"],
  [1, "1 day"],
  [7, "7 days"],
  [30, "30 days"],
  [90, "90 days"],
] as const;

function AutoClean() {
  // Unread: the control stays hidden rather than show a wrong default.
  const stored = useApiQuery("/settings/temp-retention").data;
  const [chosen, setDays] = useState<number | null>(null);
  const days = chosen ?? (typeof stored?.days === "number" ? stored.days : null);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  if (days === null) return null;
  const choose = async (value: number) => {
    const before = days;
    setDays(value);
    setError(null);
    try {
      await api.post("/settings/temp-retention", { body: { days: value } });
      setSaved(true);
      setTimeout(() => setSaved(false), 1_500);
    } catch (e) {
      setDays(before);
      setError(describeError(e));
    }
  };
  return (
    <div className="settings-subsection">
      <h4>Auto-clean temp files</h4>
      <p className="muted">On each launch, delete temp/scratch files older than this many days. Registered datasets are never auto-removed. 0 = off.</p>
      <select aria-label="Auto-clean temp files" value={days} onChange={(e) => void choose(Number(e.target.value))}>
        {RETENTION.map(([v, label]) => (
          <option key={v} value={v}>
            {label}
          </option>
        ))}
      </select>
      {saved && <span role="status"> Saved</span>}
      {error && (
        <p className="error-banner" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function MaintenanceSection() {
  // Unread: the description goes without the current size.
  const sizeRead = useApiQuery("/system/temp-size");
  const size = sizeRead.data ?? null;
  const readSize = sizeRead.reload;
  const vacuum = useAction(() => api.post("/system/vacuum"), "Something went wrong.", 3_000, (d) => `Done: saved ${d.saved_mb} MB`);
  const clear = useAction(
    () => api.post("/system/clear-temp"),
    "Something went wrong.",
    4_000,
    clearTempText,
    readSize,
  );
  return (
    <section className="settings-card">
      <h3>Maintenance</h3>
      <div className="settings-subsection">
        <h4>Compact database</h4>
        <p className="muted">Reclaim disk space after deleting datasets or projects.</p>
        <button type="button" disabled={vacuum.busy} onClick={() => void vacuum.run()}>
          {vacuum.busy ? "Running..." : "Run Vacuum"}
        </button>
        {vacuum.busy && <span className="muted"> Running vacuum...</span>}
        <Outcome note={vacuum.note} error={vacuum.error} onRetry={() => void vacuum.run()} />
      </div>
      <div className="settings-subsection">
        <h4>Clear temporary files</h4>
        <p className="muted">
          Remove leftover upload/import scratch files from the temp folder.{size ? tempSizeText(size) : ""}
        </p>
        <button type="button" disabled={clear.busy} onClick={() => void clear.run()}>
          {clear.busy ? "Clearing..." : "Clear temp"}
        </button>
        <Outcome note={clear.note} error={clear.error} onRetry={() => void clear.run()} />
      </div>
      <AutoClean />
    </section>
  );
}

export function SnapshotSection() {
  const prune = useAction(
    () => api.post("/system/prune-snapshots"),
    "Cleanup failed",
    4_000,
    pruneText,
  );
  return (
    <section className="settings-card">
      <h3>Snapshot storage</h3>
      <h4>Clean up old snapshots</h4>
      <p className="muted">
        Remove undo pre-images beyond the retention limit. The change log itself and the original as-imported copy of every dataset are never removed.
      </p>
      <button type="button" disabled={prune.busy} onClick={() => void prune.run()}>
        {prune.busy ? "Cleaning..." : "Clean up"}
      </button>
      {prune.busy && <span className="muted"> Cleaning up...</span>}
      <Outcome note={prune.note} error={prune.error} onRetry={() => void prune.run()} />
    </section>
  );
}
