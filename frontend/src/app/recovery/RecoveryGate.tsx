import { DatabaseBackup, ShieldAlert } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { api, asApiError, describeError, ENGINE_UNREACHABLE_TEXT } from "../../shared/api";
import { AuroraCard } from "../../shared/backdrop/AuroraCard";
import { PrimaryButton } from "../../shared/components/Buttons";
import { ErrorBanner } from "../../shared/components/ErrorBanner";
import { formatBytes } from "../../shared/format/numbers";
import { isShell } from "../../shared/shell/bridge";
import { EngineRestartButton } from "./EngineRestartButton";
import { windowReload } from "../windowReload";
import {
  closeHolderText,
  isKeyReason,
  NO_SNAPSHOT_TEXT,
  reasonKind,
  recheckOutcome,
  recheckText,
  restoreOutcome,
  restoreWarning,
  snapshotTime,
  STATUS_FAILED_TEXT,
  walFollowUp,
  type RecheckReply,
  type RecoveryStatus,
  type RestoreOutcome,
  type RestoreReply,
} from "./recoveryTexts";
import "./recovery.css";

type Load = { state: "loading" } | { state: "error"; text: string } | { state: "ready"; status: RecoveryStatus };

const reload = () => windowReload.now();

async function loadStatus(): Promise<Load> {
  try {
    const status: RecoveryStatus | undefined = await api.get("/system/recovery-status");
    // A reply without a readable status counts as a failed one.
    return status ? { state: "ready", status } : { state: "error", text: STATUS_FAILED_TEXT };
  } catch (e) {
    return { state: "error", text: asApiError(e).status === 0 ? ENGINE_UNREACHABLE_TEXT : STATUS_FAILED_TEXT };
  }
}

/** "Check again": asks the backend to open the data once more. */
function CheckAgain({ reason, onReasonChanged }: { reason: string | null; onReasonChanged: () => void }) {
  const [busy, setBusy] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const check = async () => {
    setBusy(true);
    setError(null);
    try {
      const reply: RecheckReply | undefined = await api.post("/system/recovery/recheck");
      const outcome = recheckOutcome(reply ?? {}, reason);
      if (outcome.kind === "resumed") {
        setText(recheckText(reason, true));
        setTimeout(reload, 800);
      } else if (outcome.kind === "changed") {
        setText(null);
        onReasonChanged();
      } else {
        setText(recheckText(reason, false));
      }
    } catch (e) {
      setError(describeError(e, "Could not check again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="recovery-check">
      <PrimaryButton loading={busy} loadingText="Checking…" onClick={() => void check()}>
        Check again
      </PrimaryButton>
      {text && <p role="status">{text}</p>}
      {error && <ErrorBanner error={error} />}
    </div>
  );
}

/** Putting the newest snapshot back, with its warning and every outcome's text. */
function RestoreBlock({ status, kind }: { status: RecoveryStatus; kind: ReturnType<typeof reasonKind> }) {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<RestoreOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const snap = status.newest_backup;
  if (outcome) {
    return (
      <div className="recovery-restore-outcome" role="status">
        <p>{outcome.text}</p>
        {outcome.detail && <p className="recovery-detail">Reported by ORVEN: {outcome.detail}</p>}
        {outcome.offerRestart && <EngineRestartButton />}
      </div>
    );
  }
  if (!snap) return <p>{NO_SNAPSHOT_TEXT}</p>;
  const time = snapshotTime(snap.created_at);
  const restore = async () => {
    setBusy(true);
    setError(null);
    try {
      const reply: RestoreReply | undefined = await api.post("/system/recovery/restore", { body: { name: snap.name } });
      const result = restoreOutcome(reply ?? {});
      setOutcome(result);
      if (result.reloadAfterMs !== null) setTimeout(reload, result.reloadAfterMs);
    } catch (e) {
      setError(describeError(e, "Could not restore this snapshot."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="recovery-restore">
      <h3>
        <DatabaseBackup aria-hidden size={16} /> Restore the most recent snapshot
      </h3>
      <p>
        {"Taken "}
        {time}
        {" · "}
        {formatBytes(snap.size_bytes)}
      </p>
      <p className="recovery-warning">{restoreWarning(kind, time)}</p>
      {error && <ErrorBanner error={error} />}
      <PrimaryButton loading={busy} loadingText="Restoring…" onClick={() => void restore()}>
        Restore snapshot from {time}
      </PrimaryButton>
    </div>
  );
}

function Screen({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="recovery-gate" data-testid="recovery-gate">
      <AuroraCard className="recovery-card">
        <div className="recovery-heading">
          <ShieldAlert aria-hidden size={22} />
          <h2>{title}</h2>
        </div>
        {children}
      </AuroraCard>
    </div>
  );
}

/** The full-window screen shown while the backend cannot use the data, with every way back. */
export default function RecoveryGate() {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const refresh = useCallback(() => {
    void loadStatus().then(setLoad);
  }, []);
  useEffect(refresh, [refresh]);

  const status = load.state === "ready" ? load.status : null;
  const reason = status?.safe_mode_reason ?? null;
  const kind = reasonKind(reason);
  const check = <CheckAgain reason={reason} onReasonChanged={refresh} />;
  const restart = <EngineRestartButton />;
  const statusError = load.state === "error" && (
    <>
      <ErrorBanner error={load.text} />
      {restart}
    </>
  );

  if (load.state === "ready" && kind === "locked") {
    const holder = status!.lock_holder;
    return (
      <Screen title="Another program has your data open">
        <p>
          ORVEN can’t open your data while another program is using the file. This is most likely another copy of ORVEN
          that is still running.
        </p>
        <p>Your projects have not been deleted and nothing has been changed. Your data is intact.</p>
        <h3>How to get back in</h3>
        {holder?.program && (
          <p>
            The program holding the file is {holder.program} (process {holder.pid}).
          </p>
        )}
        <p>{closeHolderText(holder)}</p>
        {restart}
        {check}
      </Screen>
    );
  }

  if (load.state === "ready" && (kind === "wal" || kind === "wal_repair")) {
    const repair = kind === "wal_repair";
    return (
      <Screen title={repair ? "ORVEN paused after a repair it could not undo" : "Your data is safe, but ORVEN paused"}>
        <p>ORVEN was closed while it was saving. It stopped here instead of guessing how to finish that save.</p>
        <p>
          {repair
            ? `ORVEN tried to repair the save and the repair changed your files in a way it could not undo. Nothing has been deleted, and the original copies of those files are kept beside your data (${status!.kept_copies.join(", ")}). Do not delete or move anything.`
            : "Nothing has been deleted or changed. Every one of your projects and datasets is still on this computer."}
        </p>
        <h3>What to do</h3>
        <p>
          {isShell()
            ? "First, restart ORVEN's engine with the button below. Closing the window is not enough: it leaves the engine running."
            : "First, restart your computer and open ORVEN again. Closing the window is not enough."}
        </p>
        <p>{walFollowUp(repair)}</p>
        <p>
          Please do not delete or move any ORVEN files before you hear back: they hold your work, and support can put
          them back together.
        </p>
        {restart}
        {check}
      </Screen>
    );
  }

  if (load.state === "ready" && isKeyReason(kind)) {
    const store = status!.keychain || "your operating system's keychain";
    return (
      <Screen title="ORVEN can’t open your data without its encryption key">
        <p>
          {kind === "key_wrong"
            ? `Your data is encrypted, and the key in ${store} does not match your data.`
            : `Your data is encrypted, and the key that unlocks it is not available in ${store} on this computer.`}
        </p>
        <p>Your projects have not been deleted and nothing has been changed. Your data is intact and only needs its key.</p>
        <h3>How to get back in</h3>
        <p>
          The key lives in {store} for the user account that turned encryption on. It goes missing when the data folder
          is copied from another computer or another user account, or when that keychain entry is removed.
        </p>
        <p>
          Sign in to the account that set up encryption, or put the key back in {store}. Then use Check again below, or
          quit ORVEN completely (not just this window) and open it again.
        </p>
        {restart}
        {check}
        {status!.newest_backup && (
          <details className="recovery-key-lost">
            <summary>I can’t get the key back</summary>
            <RestoreBlock status={status!} kind={kind} />
          </details>
        )}
      </Screen>
    );
  }

  return (
    <Screen title="ORVEN can’t safely open your data">
      <p>
        The data registry failed its startup check and did not recover on its own. ORVEN stopped here instead of running
        on data it can’t verify.
      </p>
      <p>
        Nothing has been deleted or changed. The affected file is left exactly where it was: in case this check turns out
        to be wrong, or the file can still be recovered by other means.
      </p>
      {load.state === "loading" && (
        <p role="status">
          <span className="spinner" aria-hidden /> Checking for a recoverable snapshot…
        </p>
      )}
      {statusError}
      {status && <RestoreBlock status={status} kind={kind} />}
    </Screen>
  );
}
