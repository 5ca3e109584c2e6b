import { useEffect, useState } from "react";
import { Logo } from "../../shared/components/Logo";
import { invoke, isShell } from "../../shared/shell/bridge";
import { sendUiAction } from "../../shared/usage";
import type { BootProgress } from "../backend/healthMonitor";
import { BootTip } from "./BootTip";
import { BootBar } from "./BootBar";
import { bootErrorAttribute, splashStatusText } from "./splashStatus";

interface Props {
  foreignOwner: string | null;
  corsBlocked: boolean;
  failed: boolean;
  failureReason: string | null;
  checking: boolean;
  slow: boolean;
  bootProgress: BootProgress | null;
  giveUpRecord: boolean;
  onRetry: () => void;
  clearExitRecord: () => void;
}

/** Covers the window while the backend starts, crashes or restarts. */
export function BootSplash(p: Props) {
  const [shownAt] = useState(() => Date.now());
  const [now, setNow] = useState(() => Date.now());
  const [restarting, setRestarting] = useState(false);
  // Only the slow-start text counts the seconds; otherwise nothing changes
  // from second to second and the splash is not drawn again.
  useEffect(() => {
    if (!p.slow) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(t);
  }, [p.slow]);
  const text = splashStatusText({ ...p, secondsShown: Math.floor((now - shownAt) / 1000) });
  const error = bootErrorAttribute(p);
  const showsError = Boolean(error);

  const retry = () => {
    if (p.giveUpRecord) p.clearExitRecord();
    p.onRetry();
  };
  const restart = async () => {
    const started = performance.now();
    setRestarting(true);
    p.clearExitRecord();
    let ok = true;
    try {
      await invoke("restart_backend");
    } catch {
      ok = false;
    }
    sendUiAction({
      action: "click",
      target: ok ? "boot_restart.ok" : "boot_restart.err",
      screen: "unknown",
      durationMs: performance.now() - started,
    });
    setRestarting(false);
    p.onRetry();
  };

  return (
    <div
      className="boot-splash"
      data-testid="boot-splash"
      data-orven-drag-region="deep"
      data-boot-error={error}
      data-boot-phase={p.checking ? "checking" : "connecting"}
      data-boot-progress={p.bootProgress ? "reported" : undefined}
    >
      <div className="boot-card">
        <div className="boot-brand">
          <Logo size={40} />
          <span className="wordmark large">ORVEN</span>
        </div>
        <p className="boot-status" role="status" aria-live="polite">
          {text}
        </p>
        {!showsError && <BootBar checking={p.checking} />}
        {p.failed && (
          <div className="boot-actions no-drag">
            <button type="button" className="btn" onClick={retry}>
              Retry
            </button>
            {isShell() && (
              <button type="button" className="btn primary" disabled={restarting} onClick={() => void restart()}>
                {restarting ? "Restarting…" : "Restart ORVEN"}
              </button>
            )}
          </div>
        )}
        <BootTip />
      </div>
    </div>
  );
}
