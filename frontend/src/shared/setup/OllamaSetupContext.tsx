import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../api";
import { readStored, writeStored } from "../storage";

export type EngineSetupStage = "idle" | "ollama" | "model" | "ready" | "error";

export interface EngineSetupStatus {
  stage: EngineSetupStage;
  percent: number;
  error?: string | null;
  detail?: string | null;
  current_model?: string | null;
  current_model_display_name?: string | null;
  model_role?: string | null;
  chat_model_ready?: boolean;
  embed_error?: string | null;
  role_errors?: Record<string, string> | null;
  cancelled?: boolean;
  retryable?: boolean;
  engine_starting?: boolean;
  /** When the stage turned "ready" after an install this page watched. */
  readyAt?: number | null;
}

export interface EngineSetupState extends EngineSetupStatus {
  ready: boolean;
  installing: boolean;
  /** The engine itself is still being installed, so nothing can read uploads with it yet. */
  uploadGated: boolean;
  chatUsable: boolean;
  /** The first status read has settled; until then "idle" only means not known yet. */
  checked: boolean;
  kickoff: () => void;
  cancel: () => void;
}

export const ENGINE_SETUP_KEY = "orven-ollama-setup";
export const ENGINE_POLL_MS = 2_000;
const IDLE_REPLIES_TO_STOP = 3;
const FAILURES_TO_STOP = 150;
export const ENGINE_UNREACHABLE_CHECK_TEXT = "Couldn't reach ORVEN's backend to check on this install. Try again.";

function isInstallingStage(stage: EngineSetupStage): boolean {
  return stage === "ollama" || stage === "model";
}

export function isChatUsable(s: Pick<EngineSetupStatus, "chat_model_ready" | "model_role">): boolean {
  return s.chat_model_ready === true && s.model_role !== "embedding";
}

export function isInstallingWithoutChat(s: EngineSetupStatus): boolean {
  return isInstallingStage(s.stage) && !isChatUsable(s);
}

/** Where "chat" leads: the factors page while the chat model is still on its way. */
export function chatLandingRoute(s: EngineSetupStatus): "/factors" | "/chat" {
  return isInstallingWithoutChat(s) ? "/factors" : "/chat";
}

function readStatus(data: unknown): EngineSetupStatus | null {
  if (!data || typeof data !== "object") return null;
  const d = data as Partial<EngineSetupStatus>;
  const stage = d.stage;
  if (stage !== "idle" && stage !== "ollama" && stage !== "model" && stage !== "ready" && stage !== "error") return null;
  return { ...d, stage, percent: typeof d.percent === "number" ? d.percent : 0 };
}

function derive(status: EngineSetupStatus, checked: boolean, kickoff: () => void, cancel: () => void): EngineSetupState {
  const installing = isInstallingStage(status.stage);
  return {
    ...status,
    checked,
    ready: status.stage === "ready",
    installing,
    uploadGated: installing && status.stage === "ollama",
    chatUsable: isChatUsable(status),
    kickoff,
    cancel,
  };
}

const noop = () => {};
const DEFAULT_STATE = derive({ stage: "ready", percent: 100, chat_model_ready: true }, true, noop, noop);

const OllamaSetupContext = createContext<EngineSetupState>(DEFAULT_STATE);

/** The engine set-up as the page last heard it; outside a provider it reads as done. */
export function useEngineSetup(): EngineSetupState {
  return useContext(OllamaSetupContext);
}

/**
 * Watches the engine and model install the backend runs. It polls only while an
 * install runs (or the last page said one was running), so an idle install costs
 * one read when the page opens.
 */
export function OllamaSetupProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<EngineSetupStatus>({ stage: "idle", percent: 0 });
  const statusRef = useRef(status);
  const [polling, setPolling] = useState(false);
  const [checked, setChecked] = useState(false);
  // A new poll loop, even when one was running: its failure and idle counts start over.
  const [pollEpoch, setPollEpoch] = useState(0);

  const update = useCallback((next: EngineSetupStatus) => {
    const prev = statusRef.current;
    const readyAt =
      next.stage === "ready" ? (isInstallingStage(prev.stage) ? Date.now() : prev.stage === "ready" ? prev.readyAt ?? null : null) : null;
    statusRef.current = { ...next, readyAt };
    setStatus(statusRef.current);
  }, []);

  // The first read decides whether to watch an install; later replies come from the poll.
  // It is sent at once on mount, beside the analysis components' own first read, and
  // cancelled when the provider goes.
  useEffect(() => {
    const gone = new AbortController();
    api.get("/ollama/setup/status", { signal: gone.signal }).then(
      (data) => {
        if (gone.signal.aborted) return;
        setChecked(true);
        const s = readStatus(data);
        if (!s) return;
        update(s);
        const remembered = readStored(ENGINE_SETUP_KEY) === "installing";
        if (isInstallingStage(s.stage) || (remembered && s.stage !== "ready" && s.stage !== "error")) setPolling(true);
      },
      () => {
        if (gone.signal.aborted) return;
        setChecked(true);
        if (readStored(ENGINE_SETUP_KEY) === "installing") setPolling(true);
      },
    );
    return () => gone.abort();
  }, [update]);

  useEffect(() => {
    if (!polling) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    let failures = 0;
    let idles = 0;
    const stop = () => {
      stopped = true;
      setPolling(false);
    };
    const tick = async () => {
      let s: EngineSetupStatus | null = null;
      try {
        s = readStatus(await api.get("/ollama/setup/status"));
      } catch {
        s = null;
      }
      if (stopped) return;
      if (!s) {
        failures += 1;
        if (failures >= FAILURES_TO_STOP) {
          update({ ...statusRef.current, stage: "error", error: ENGINE_UNREACHABLE_CHECK_TEXT, retryable: true });
          stop();
          return;
        }
      } else {
        failures = 0;
        update(s);
        if (isInstallingStage(s.stage)) writeStored(ENGINE_SETUP_KEY, "installing");
        if (s.stage === "ready" || s.stage === "error") {
          writeStored(ENGINE_SETUP_KEY, null);
          stop();
          return;
        }
        idles = s.stage === "idle" ? idles + 1 : 0;
        if (idles >= IDLE_REPLIES_TO_STOP) {
          writeStored(ENGINE_SETUP_KEY, null);
          stop();
          return;
        }
      }
      timer = setTimeout(() => void tick(), ENGINE_POLL_MS);
    };
    timer = setTimeout(() => void tick(), ENGINE_POLL_MS);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [polling, pollEpoch, update]);

  const kickoff = useCallback(() => {
    const prev = statusRef.current;
    // A stopped engine download picks up where it was; anything else starts at 0.
    const resumesEngine = prev.cancelled === true && prev.stage !== "model" && !prev.current_model && prev.percent < 100;
    writeStored(ENGINE_SETUP_KEY, "installing");
    update({ ...prev, stage: "ollama", percent: resumesEngine ? prev.percent : 0, error: null, cancelled: false });
    // The install's own status reports a refused start; the poll below reads it.
    void api.post("/ollama/setup").catch(() => {});
    setPolling(true);
    setPollEpoch((n) => n + 1);
  }, [update]);

  const cancel = useCallback(() => {
    // The poll reads the cancelled state; a cancel that did not arrive leaves the install running, as shown.
    void api.post("/ollama/setup/cancel").catch(() => {});
  }, []);

  const value = useMemo(() => derive(status, checked, kickoff, cancel), [status, checked, kickoff, cancel]);
  return <OllamaSetupContext.Provider value={value}>{children}</OllamaSetupContext.Provider>;
}
