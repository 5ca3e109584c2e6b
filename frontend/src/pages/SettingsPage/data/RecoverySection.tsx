import { useState } from "react";
import { api, describeError, useApiQuery } from "../../../shared/api";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { backupRowSize, backupRowTime, savePendingLines } from "./texts";

/** Reads every 15 s while a save waits (and for the first few replies), every minute after. */
const savePendingInterval = (health: { save_pending?: unknown } | undefined, reads: number) =>
  health?.save_pending || reads < 3 ? 15_000 : 60_000;

function SavePendingNotice() {
  const health = useApiQuery("/health", { refetchInterval: savePendingInterval });
  // A save that went through hides the notice until the next reply says otherwise.
  const [savedAt, setSavedAt] = useState(-1);
  const pending = health.reads === savedAt ? null : (health.data?.save_pending ?? null);
  const [saving, setSaving] = useState(false);
  const [stillFailing, setStillFailing] = useState(false);
  if (!pending) return null;
  const [first, second] = savePendingLines(pending.last_confirmed_at);
  const trySave = async () => {
    setSaving(true);
    setStillFailing(false);
    try {
      await api.post("/system/checkpoint");
      setSavedAt(health.reads);
    } catch {
      setStillFailing(true);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="warning-banner" role="alert">
      {first}
      <br />
      {second}{" "}
      <button type="button" disabled={saving} onClick={() => void trySave()}>
        {saving ? "Saving…" : "Try saving now"}
      </button>
      {stillFailing && <p>Still could not save. This usually clears on its own within a minute or two.</p>}
    </div>
  );
}

function AutomaticBackups() {
  const backups = useApiQuery("/system/backups");
  const rows = backups.data ? (backups.data.backups ?? []) : null;
  const listError = !backups.error
    ? null
    : backups.error.status === 0
      ? "Couldn't reach ORVEN to check your backups. Try again."
      : "Couldn't check your backups right now. Try again.";
  const list = backups.reload;
  const [creating, setCreating] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const [restoreNote, setRestoreNote] = useState<string | null>(null);

  const create = async () => {
    setCreating(true);
    setNote(null);
    try {
      const r = await api.post("/system/backups/create");
      if (r?.created) setNote(`Backup saved: ${r.name ?? ""}`);
      else setNote(r?.reason ? `Backup not created: ${r.reason}` : "Backup not created.");
    } catch (e) {
      setNote(describeError(e, "Backup failed."));
    } finally {
      setCreating(false);
      list();
    }
  };
  const restore = async (name: string) => {
    setRestoreNote(null);
    try {
      await api.post("/system/backups/restore", { body: { name } });
      setRestoreNote("Restore staged: restart ORVEN to apply.");
    } catch (e) {
      setRestoreNote(describeError(e, "Restore failed."));
    }
  };

  return (
    <div className="settings-subsection">
      <h4>Automatic database backups</h4>
      <p className="muted">
        ORVEN snapshots your data registry on launch (about once a day, keeping the last 3) so it can be recovered if the database is ever corrupted.
        Restoring takes effect on the next restart. These copies stay in ORVEN&apos;s own data folder: to keep a copy elsewhere, use Export Backup at the
        top of this tab.
      </p>
      <button type="button" disabled={creating} onClick={() => void create()}>
        {creating ? "Working..." : "Back up now"}
      </button>
      {note && <p role="status">{note}</p>}
      {listError ? (
        <p className="error-text">{listError}</p>
      ) : rows === null ? null : rows.length === 0 ? (
        <p className="muted">No backups yet: one is taken automatically on the next launch, or use “Back up now”.</p>
      ) : (
        <table className="settings-backups">
          <tbody>
            {rows.map((b) => (
              <tr key={b.name}>
                <td>{backupRowTime(b.created_at)}</td>
                <td>{backupRowSize(b.size_bytes)}</td>
                <td>
                  <button type="button" onClick={() => setAsking(b.name)}>
                    Restore
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {restoreNote && <p role="status">{restoreNote}</p>}
      {asking && (
        <ConfirmModal
          title="Restore this backup?"
          message={
            <>
              Restore "{asking}"?
              <br />
              <br />
              This replaces your projects, datasets and chat history with this snapshot on the next app launch. Your current data is snapshotted first.
              Search results for affected datasets may need to catch up after the restore. Restart ORVEN to apply.
            </>
          }
          confirmLabel="Restore"
          danger
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            const name = asking;
            setAsking(null);
            void restore(name);
          }}
        />
      )}
    </div>
  );
}

export function RecoverySection() {
  return (
    <section className="settings-card">
      <h3>Backups &amp; recovery</h3>
      <SavePendingNotice />
      <AutomaticBackups />
    </section>
  );
}
