import { RotateCw } from "lucide-react";
import { useState } from "react";
import { fetchHealth, withTimeout } from "../../shared/api";
import type { BackendExitRecord, BackendStatus } from "../../shared/backend/backendStatusContext";
import { invoke, isShell } from "../../shared/shell/bridge";
import { sleep } from "../../shared/api/timeout";
import { sendUiAction } from "../../shared/usage";
import { exitText } from "./exitText";
import { restartErrorClass } from "./restartOutcome";

export const SLOW_RESTART_TEXT = "Still starting. ORVEN will reconnect on its own once the engine is ready.";
export const RESTART_GAVE_UP_TEXT =
  "ORVEN's engine has not answered yet. It may still be starting on a slow machine: keep this window open a little longer, or close ORVEN and reopen it.";

interface Props {
  status: BackendStatus;
  busy: boolean;
  booting: boolean;
  exitRecord: BackendExitRecord | null;
  clearExitRecord: () => void;
  collapsed: boolean;
}

type RestartPhase = "idle" | "restarting" | "waiting" | "slow" | "recovered" | "failed";

async function healthAnswers(): Promise<boolean> {
  const { signal, cleanup } = withTimeout(4_000);
  try {
    // Any answer at all means the restarted backend is up; the plain probe needs no session token, which may be new.
    const res = await fetchHealth(signal);
    return res.ok;
  } catch {
    return false;
  } finally {
    cleanup();
  }
}

async function pollHealth(budgetMs: number): Promise<boolean> {
  const deadline = Date.now() + budgetMs;
  while (Date.now() < deadline) {
    if (await healthAnswers()) return true;
    await sleep(1_000);
  }
  return false;
}

/** The sidebar panel that explains an offline backend and offers a restart inside the shell. */
export function BackendStatusPanel({ status, busy, booting, exitRecord, clearExitRecord, collapsed }: Props) {
  const [phase, setPhase] = useState<RestartPhase>("idle");
  const [failure, setFailure] = useState<string | null>(null);

  if (phase === "recovered" && status === "ok") return null;
  if (status !== "error" && !busy && phase !== "restarting" && phase !== "waiting" && phase !== "slow") return null;

  const autoRestart = Boolean(exitRecord?.autoRestart);
  const waiting = phase === "waiting" || phase === "slow";
  let headline = "Backend offline";
  let tone: "warn" | "danger" = "danger";
  if (busy && status !== "error") {
    headline = "Engine busy";
    tone = "warn";
  } else if (autoRestart) {
    headline = "Engine restarting";
    tone = "warn";
  } else if (booting || waiting) {
    headline = "Engine starting";
    tone = "warn";
  }

  let text: string;
  if (phase === "restarting") text = "Restarting backend…";
  else if (phase === "failed" && failure) text = failure;
  else if (busy) text = "ORVEN is busy finishing setup, so it is slow to answer. It will reconnect on its own.";
  else if (booting) text = "ORVEN's engine is still starting. A first launch can take a few minutes.";
  else if (autoRestart) text = "ORVEN's engine crashed and is restarting automatically.";
  else if (phase === "slow") text = SLOW_RESTART_TEXT;
  else if (exitRecord) text = exitText(exitRecord);
  else text = "Backend offline";

  const restart = async () => {
    const started = performance.now();
    const report = (outcome: string) =>
      sendUiAction({ action: "click", target: `backend_restart.${outcome}`, screen: "unknown", durationMs: performance.now() - started });
    clearExitRecord();
    setFailure(null);
    setPhase("restarting");
    try {
      await invoke("restart_backend");
    } catch (e) {
      const msg = typeof e === "string" ? e : e instanceof Error ? e.message : "";
      setFailure(msg || "Could not restart. Close ORVEN and reopen it.");
      setPhase("failed");
      report(restartErrorClass(msg));
      return;
    }
    setPhase("waiting");
    if (await pollHealth(20_000)) {
      setPhase("recovered");
      report("ok");
      return;
    }
    setPhase("slow");
    if (await pollHealth(180_000)) {
      setPhase("recovered");
      report("ok");
      return;
    }
    setFailure(RESTART_GAVE_UP_TEXT);
    setPhase("failed");
    report("unhealthy");
  };

  if (collapsed) {
    return <span className={`status-dot ${tone}`} role="status" aria-label={headline} title={`${headline}: ${text}`} />;
  }
  return (
    <section className={`backend-panel ${tone}`} role="status" aria-label={headline}>
      <strong>{headline}</strong>
      <p>{text}</p>
      {isShell() && tone === "danger" && (
        <button type="button" className="btn small" disabled={phase === "restarting"} onClick={() => void restart()}>
          <RotateCw aria-hidden size={14} />
          {phase === "restarting" ? "Restarting…" : "Restart backend"}
        </button>
      )}
    </section>
  );
}
