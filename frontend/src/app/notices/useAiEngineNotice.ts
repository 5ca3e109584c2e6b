import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { api, ApiError, asApiError, refusalText, withTimeout } from "../../shared/api";
import type { HealthData } from "../../shared/backend/healthData";
import { isShell } from "../../shared/shell/bridge";
import { copyText } from "../../shared/shell/clipboard";
import { startEngineInShell } from "../../shared/shell/engineStart";
import { sendUiAction, screenForPath } from "../../shared/usage";

export const ENGINE_DISMISSED_KEY = "orven-ollama-dismissed";

const PORT_TEXT = "Another program is using the port ORVEN's AI engine needs. Restart ORVEN and try again.";

/** The engine setup's state as far as this notice needs it; absent while no setup runs. */
export interface EngineSetupView {
  installing: boolean;
  stage: string | null;
  percent: number | null;
  readyAt: number | null;
  error: string | null;
  /** A model download is active or landed within the last minute. */
  modelDownloadRecent?: boolean;
}

export function startFailureText(reason: string): string {
  if (reason === "port_in_use") return PORT_TEXT;
  if (reason === "exited") return "The AI engine stopped right after it started. Try again, or restart ORVEN.";
  return "Ollama could not start. Try again.";
}

async function healthRunning(): Promise<boolean> {
  const { signal, cleanup } = withTimeout(4_000);
  try {
    return (await api.get("/health", { signal }))?.ollama_running === true;
  } catch {
    return false;
  } finally {
    cleanup();
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function readDismissed(): boolean {
  try {
    return localStorage.getItem(ENGINE_DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
}

/** The engine notice's state: whether it was dismissed, what it says after a start,
 * restart or retry, and those actions themselves. */
export function useAiEngineNotice({ health, setup, onRecheck }: { health: HealthData | null; setup: EngineSetupView; onRecheck?: () => void }) {
  const location = useLocation();
  const navigate = useNavigate();
  const [dismissed, setDismissed] = useState(readDismissed);
  const [markedRunning, setMarkedRunning] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const [notInstalled, setNotInstalled] = useState(false);
  const [busy, setBusy] = useState<null | "start" | "retry" | "restart">(null);
  const [showHelp, setShowHelp] = useState(false);
  const [copied, setCopied] = useState(false);
  const attempt = useRef(0);
  const screen = screenForPath(location.pathname);

  const running = health?.ollama_running === true || markedRunning;
  // The engine starting to run, or an install beginning, resets what this notice said.
  useEffect(() => {
    if (health?.ollama_running || setup.installing) {
      attempt.current += 1;
      setText(null);
      setNotInstalled(false);
      setBusy(null);
      setShowHelp(false);
    }
    if (!health?.ollama_running) setMarkedRunning(false);
  }, [health?.ollama_running, setup.installing]);

  const lastStage = useRef(setup.stage);
  useEffect(() => {
    const from = lastStage.current;
    lastStage.current = setup.stage;
    if ((from === "ollama" && (setup.stage === "model" || setup.stage === "ready")) || (from === "model" && setup.stage === "ready")) onRecheck?.();
  }, [setup.stage, onRecheck]);

  const dismiss = () => {
    try {
      localStorage.setItem(ENGINE_DISMISSED_KEY, "1");
    } catch {
      /* without storage the dismissal lasts for this page only */
    }
    setDismissed(true);
  };

  const retryPolling = async () => {
    const mine = ++attempt.current;
    setBusy("retry");
    const deadline = Date.now() + 30_000;
    await sleep(3_000);
    while (Date.now() < deadline && attempt.current === mine) {
      if (await healthRunning()) {
        if (attempt.current === mine) setMarkedRunning(true);
        break;
      }
      await sleep(3_000);
    }
    if (attempt.current === mine) setBusy(null);
  };

  const start = async () => {
    const mine = ++attempt.current;
    const still = () => attempt.current === mine;
    setBusy("start");
    try {
      if (isShell()) {
        let result;
        try {
          result = await startEngineInShell();
        } catch (e) {
          if (still()) setText(e instanceof Error && e.message ? e.message : "Failed to start Ollama.");
          sendUiAction({ action: "retry", target: "ollama_start.shell_rejected", screen, result: "error" });
          return;
        }
        if (!still()) return;
        if (!result.ok && result.reason !== "port_in_use") {
          if (result.reason === "not_installed") setNotInstalled(true);
          else setText(startFailureText(result.reason ?? "unknown"));
          sendUiAction({ action: "retry", target: `ollama_start.${result.reason ?? "unknown"}`, screen, result: "error" });
          return;
        }
        const budget = result.reason === "port_in_use" ? 4_000 : 95_000;
        const deadline = Date.now() + budget;
        while (Date.now() < deadline) {
          if (!still()) return;
          if (await healthRunning()) {
            if (still()) setMarkedRunning(true);
            return;
          }
          await sleep(1_000);
        }
        if (!still()) return;
        setText(result.reason === "port_in_use" ? PORT_TEXT : "Ollama did not start in time. Try again.");
        sendUiAction({ action: "retry", target: result.reason === "port_in_use" ? "ollama_start.port_in_use" : "ollama_start.timeout", screen, result: "error" });
        return;
      }
      // An engine that could not start answers a conflict naming the reason.
      let refused: ApiError | null = null;
      try {
        await api.post("/ollama/start");
      } catch (e) {
        const err = asApiError(e);
        if (err.status === 0) {
          if (still()) setText("Could not reach backend.");
          return;
        }
        refused = err;
      }
      if (!still()) return;
      if (!refused) {
        setMarkedRunning(true);
        return;
      }
      const reason = refused.code || (/not installed/i.test(refused.message) ? "not_installed" : "unknown");
      if (reason === "not_installed") setNotInstalled(true);
      else setText(refusalText(refused, "Failed to start Ollama."));
    } finally {
      if (still()) setBusy(null);
    }
  };

  const restart = async () => {
    setBusy("restart");
    try {
      const body = await api.envelope.post("/ollama/restart");
      if (body.notice) {
        setText(body.notice);
        sendUiAction({ action: "retry", target: "ollama_restart.skipped", screen, result: "noop" });
      } else {
        setText("The AI engine restarted: rechecking for the model now.");
        sendUiAction({ action: "retry", target: "ollama_restart.ok", screen });
      }
      setMarkedRunning(true);
      onRecheck?.();
    } catch {
      setText("Restart didn't take: try Settings, then AI and Chat.");
      sendUiAction({ action: "retry", target: "ollama_restart.unreachable", screen, result: "error" });
    } finally {
      setBusy(null);
    }
  };

  const copy = async () => {
    if (await copyText("ollama serve")) {
      setCopied(true);
      setTimeout(() => setCopied(false), 2_000);
    }
  };

  return { location, navigate, dismissed, dismiss, running, text, notInstalled, busy, showHelp, setShowHelp, copied, copy, retryPolling, start, restart };
}

export type AiEngineNoticeState = ReturnType<typeof useAiEngineNotice>;
