import { useEffect, useState } from "react";
import { api, ApiError, refusalText, useApiQuery } from "../../../shared/api";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { isShell } from "../../../shared/shell/bridge";
import { copyText } from "../../../shared/shell/clipboard";
import { shellCommands } from "../../../shared/shell/commands";
import { openDataFolder } from "../../../shared/shell/fileDialog";
import { Card } from "./UsageSections";
import { diskAdvice, osName } from "./privacyTexts";

export function DataLocationSection() {
  const [dir, setDir] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!isShell()) return;
    shellCommands
      .appIdentity()
      .then((id) => setDir(id.data_dir))
      // Outside a working shell there is no folder to show; the section still explains.
      .catch(() => null);
  }, []);
  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), 2000);
    return () => window.clearTimeout(t);
  }, [copied]);
  return (
    <Card title="Data on this device">
      <p>
        Your datasets, classifications and chat history are stored in this folder on this computer. They leave it only if you export or share
        them, or set ORVEN to use an AI server on another computer. ORVEN can encrypt its database at your option, below. Uploaded files, search
        indexes, trained models and exports are not encrypted by ORVEN and rely on your operating system's file permissions and full disk
        encryption. Deleting a dataset removes the copies ORVEN stored for it from this folder, except an original file another dataset still
        uses or a file ORVEN is still watching. Recovery copies of your library (automatic backups, plus a copy made before any restore, which is
        kept for at least 30 days and the newest one is always kept) and reports you exported are kept until they are replaced or you erase all
        research data, below.
      </p>
      {dir && (
        <p className="settings-row">
          <code>{dir}</code>
          <button type="button" className="link-button" onClick={() => void openDataFolder()}>
            Open folder
          </button>
          <button type="button" className="link-button" onClick={() => void copyText(dir).then((ok) => setCopied(ok))}>
            {copied ? "Copied!" : "Copy path"}
          </button>
        </p>
      )}
      <p>{diskAdvice(osName(navigator.platform ?? "", navigator.userAgent ?? ""))}</p>
    </Card>
  );
}

export function DeviceEncryptionSection() {
  const disk = useApiQuery("/system/disk-encryption");
  const found = disk.error
    ? { bitlocker: "unknown", detail: null }
    : disk.data
      ? { bitlocker: disk.data.bitlocker ?? "unknown", detail: disk.data.detail ?? disk.data.reason ?? null }
      : null;
  const state = found?.bitlocker;
  const [word, tone] = state === "on" ? ["On", "success-text"] : state === "off" ? ["Off", "warning-text"] : ["Unknown", "muted"];
  return (
    <Card title="Device encryption">
      {found && (
        <p>
          <strong className={tone}>{word}</strong> {found.detail}
        </p>
      )}
      <p>
        Vector indexes, uploaded source files, trained models and exports have no encryption of their own: they rely entirely on this
        device-level (full-disk) encryption.
      </p>
    </Card>
  );
}

export function LockdownSection() {
  const health = useApiQuery("/health");
  const lock = health.error ? null : (health.data?.external_access_lockdown ?? null);
  if (!lock) return null;
  const [word, tone, text] = !lock.enabled
    ? ["Off", "", "Turned off by a developer setting on this install. ORVEN's AI chat can be allowed to read or write files outside your data folder while this is off."]
    : lock.armed
      ? ["On", "success-text", "Stops ORVEN's AI chat from ever having a database query read or write files outside your data folder."]
      : ["Failed", "warning-text", "This did not turn on correctly this session; see the notice above for what to do."];
  return (
    <Card title="File-access safety check">
      <p>
        <strong className={tone}>{word}</strong> {text}
      </p>
    </Card>
  );
}

const PURGE_ASK =
  "This permanently deletes the pre-encryption backup of the database and any earlier unencrypted backup snapshots. This cannot be undone: only do this once you've confirmed the encrypted database is working.";

export function DbEncryptionSection() {
  const read = useApiQuery("/system/db-encryption");
  // Hidden where the build has no encryption (404) or the first read failed; a later
  // failure keeps the last state shown.
  const state = read.data ?? null;
  const hidden = read.error?.status === 404 || (!!read.error && !state);
  const [changing, setChanging] = useState<boolean | null>(null);
  const [asking, setAsking] = useState<"enable" | "disable" | "purge" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [purging, setPurging] = useState(false);
  const [purged, setPurged] = useState<string | null>(null);
  if (hidden || !state) return null;
  const keychain = state.keychain || "your operating system's keychain";
  // The rollback copy is named after the database file this install really uses.
  const dbName = (state.database_file ?? "").split(/[\\/]/).pop() || "orven.duckdb";
  const change = async (target: boolean) => {
    setAsking(null);
    setChanging(target);
    setError(null);
    // A purge result belongs to the copies of the last change, not of this one.
    setPurged(null);
    try {
      await api.post("/system/db-encryption", { body: { enabled: target } });
    } catch (e) {
      const status = e instanceof ApiError ? e.status : 0;
      if (status === 500) setError(refusalText(e, "Migration failed. The database is unchanged."));
      else if (status === 409) {
        // Refused as already in hand: what the database now says decides.
        const now = await api.get("/system/db-encryption").catch(() => null);
        if (!now || now.enabled !== target)
          setError(target ? "The database is still not encrypted. Nothing changed." : "The database is still encrypted. Nothing changed.");
      } else if (status === 0) setError("Migration failed. The database is unchanged.");
    } finally {
      read.reload();
      setChanging(null);
    }
  };
  const purge = async () => {
    setAsking(null);
    setPurging(true);
    try {
      const n = (await api.post("/system/db-encryption/purge-plaintext"))?.removed?.length ?? 0;
      setPurged(`Removed ${n} plaintext ${n === 1 ? "file" : "files"}.`);
    } catch (e) {
      setPurged(refusalText(e, "Could not delete the plaintext backups."));
    } finally {
      setPurging(false);
    }
  };
  const status = changing === true ? "Encrypting…" : changing === false ? "Decrypting…" : state.enabled ? "Encrypted" : "Not encrypted";
  return (
    <Card title="Database encryption">
      <p>
        <strong>{status}</strong>
      </p>
      <p>
        Encrypts ORVEN's local database (AES-256) with a key stored in {keychain}. New undo snapshots are encrypted too while this is on. Uploaded
        source files and vector indexes on disk are not covered by this: full-disk encryption remains the complete safeguard.
      </p>
      {!state.available && state.reason && <p className="muted">{state.reason}</p>}
      {state.mismatch && state.enabled && (
        <p>The database is encrypted, even though this setting shows it as off. It will catch up the next time you use the button below.</p>
      )}
      {state.mismatch && !state.enabled && (
        <p className="warning-text">This setting was turned on, but the database on disk is currently not encrypted. Click Enable below to protect it now.</p>
      )}
      <button type="button" className="btn" disabled={!state.available || changing !== null} onClick={() => setAsking(state.enabled ? "disable" : "enable")}>
        {state.enabled ? "Disable" : "Enable"}
      </button>
      {error && (
        <p className="danger-text" role="alert">
          {error}{" "}
          <button type="button" className="link-button" onClick={() => void change(!state.enabled)}>
            Retry
          </button>
        </p>
      )}
      {state.enabled && changing === null && (
        <p>
          {purged ?? "A plaintext backup from before encryption was enabled may still be on disk."}{" "}
          {!purged && (
            <button type="button" className="link-button" disabled={purging} onClick={() => setAsking("purge")}>
              {purging ? "Deleting…" : "Delete plaintext backups now"}
            </button>
          )}
        </p>
      )}
      {asking === "enable" && (
        <ConfirmModal
          title="Enable database encryption?"
          message={`This runs a one-time migration that encrypts ORVEN's local database. It can take a while on large registries. A plaintext copy of the database from before the migration is kept on disk as a rollback safety net (${dbName}.pre-encryption.bak): once you've confirmed the encrypted database works, use "Delete plaintext backups now" below to remove it along with any earlier unencrypted backup snapshots. The encryption key is stored in ${keychain}: if this user account or its keychain entry is ever lost, the database cannot be read.`}
          confirmLabel="Enable"
          onConfirm={() => void change(true)}
          onCancel={() => setAsking(null)}
        />
      )}
      {asking === "disable" && (
        <ConfirmModal
          title="Disable database encryption?"
          message="This runs a one-time migration that returns your data to plain, unencrypted on-disk storage. Anyone with file access to this machine could then read it directly."
          confirmLabel="Disable"
          danger
          onConfirm={() => void change(false)}
          onCancel={() => setAsking(null)}
        />
      )}
      {asking === "purge" && (
        <ConfirmModal title="Delete plaintext backups?" message={PURGE_ASK} confirmLabel="Delete" danger onConfirm={() => void purge()} onCancel={() => setAsking(null)} />
      )}
    </Card>
  );
}
