import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, ApiError, fetchSessionToken, withTimeout, type ReplyOf } from "../../shared/api";
import type { BackendExitRecord } from "../../shared/backend/backendStatusContext";
import { usePollingInterval } from "../../shared/polling/usePollingInterval";
import { invoke, isShell } from "../../shared/shell/bridge";
import { readStored, writeStored } from "../../shared/storage";
import { exitText } from "./exitText";
import type { BootProgress } from "./healthMonitor";

export const SETUP_COMPLETE_KEY = "orven-setup-complete";
export const SETUP_STEP_KEY = "orven-setup-step";

const SLOW_MS = 8_000;
const FAILED_MS = 30_000;
const GIVE_UP_MS = 60_000;
const GIVE_UP_AFTER_ERROR_MS = 10_000;

export interface BootstrapInput {
  ready: boolean;
  exitRecord: BackendExitRecord | null;
  bootProgress: BootProgress | null;
  mayRunChecks: boolean;
  recheckHealth: () => void;
  /** Whether the first-run set-up is pending, as the backend's first answer told it. */
  launchFirstRun?: boolean | null;
}

export interface Bootstrap {
  /** The first-run check has finished, or the wait was given up. */
  launchChecked: boolean;
  firstRunPending: boolean;
  slow: boolean;
  failed: boolean;
  failureReason: string | null;
  retry: () => void;
  markSetupComplete: () => void;
  rerunFirstRunCheck: () => void;
}

/** Stores that setup is done and tells the backend; its answer does not matter. */
export function completeFirstRun(): void {
  writeStored(SETUP_COMPLETE_KEY, "true");
  writeStored(SETUP_STEP_KEY, null);
  // The page already keeps the finished set-up in local storage; the
  // backend's copy only matters for a fresh page profile, and a failure here
  // must not hold the user on the set-up screens.
  void api.post("/system/first-run/complete").catch(() => {});
}

/** The launch checks: boot timers, the first-run check and the taskbar progress. */
export function useAppBootstrap({ ready, exitRecord, bootProgress, mayRunChecks, recheckHealth, launchFirstRun = null }: BootstrapInput): Bootstrap {
  const navigate = useNavigate();
  // The router hands out a new navigate function as the address changes; the
  // first-run check must not run again because of that.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const [slow, setSlow] = useState(false);
  const [failed, setFailed] = useState(false);
  const [gaveUp, setGaveUp] = useState(false);
  // A returning user's launch check is answered by the backend's answer the page rendered
  // with; a pending first run still goes through the check below, which navigates.
  const [checked, setChecked] = useState(() => ready && mayRunChecks && launchFirstRun === false);
  const [firstRunPending, setFirstRunPending] = useState(false);
  const [timerEpoch, setTimerEpoch] = useState(0);
  const checking = useRef(false);
  const [checkEpoch, setCheckEpoch] = useState(0);
  const launchFirstRunRef = useRef(launchFirstRun);
  launchFirstRunRef.current = launchFirstRun;

  const giveUp = exitRecord?.giveUp === true;
  const exitDuringBoot = exitRecord?.duringBoot === true;

  // Boot timers run while the backend has not answered; a retry or a new boot
  // step starts them over.
  useEffect(() => {
    if (ready) return;
    setSlow(false);
    const timers = [
      setTimeout(() => setSlow(true), SLOW_MS),
      setTimeout(() => setFailed(true), FAILED_MS),
      setTimeout(() => setGaveUp(true), giveUp ? GIVE_UP_AFTER_ERROR_MS : GIVE_UP_MS),
    ];
    return () => timers.forEach(clearTimeout);
  }, [ready, timerEpoch, bootProgress?.seq, giveUp]);

  useEffect(() => {
    if (!ready && exitDuringBoot) setFailed(true);
  }, [ready, exitDuringBoot]);

  const lastSeq = useRef<number | undefined>(undefined);
  useEffect(() => {
    if (bootProgress && bootProgress.seq !== lastSeq.current) {
      lastSeq.current = bootProgress.seq;
      if (!exitDuringBoot) setFailed(false);
    }
  }, [bootProgress, exitDuringBoot]);

  useEffect(() => {
    if (ready) {
      setSlow(false);
      setFailed(false);
    }
  }, [ready]);

  const retry = useCallback(() => {
    setFailed(false);
    setTimerEpoch((n) => n + 1);
    recheckHealth();
  }, [recheckHealth]);

  useEffect(() => {
    if (!ready || !mayRunChecks || checking.current) return;
    const follow = (firstRun: boolean) => {
      if (!firstRun) {
        setFirstRunPending(false);
        return;
      }
      const step = Number(readStored(SETUP_STEP_KEY) ?? "");
      if (Number.isFinite(step) && step >= 2) {
        completeFirstRun();
        setFirstRunPending(false);
        void navigateRef.current("/welcome", { replace: true });
      } else {
        setFirstRunPending(true);
        void navigateRef.current(readStored(SETUP_STEP_KEY) !== null ? "/setup/hardware" : "/first-run", { replace: true });
      }
    };
    // The launch's own check is answered by the backend's first answer when it carries it.
    const known = checkEpoch === 0 ? launchFirstRunRef.current : null;
    if (typeof known === "boolean") {
      follow(known);
      setChecked(true);
      return;
    }
    checking.current = true;
    // The check ends with the effect: its request is cancelled and its answer dropped.
    const ended = new AbortController();
    const { signal } = ended;
    (async () => {
      try {
        await fetchSessionToken(signal);
        const reply = await api.get("/system/first-run", { signal });
        if (signal.aborted) return;
        follow(reply?.first_run === true);
      } catch {
        if (!signal.aborted) setFirstRunPending(false);
      } finally {
        // An ended check was let go by its cleanup; a check started since is not this one's.
        if (!signal.aborted) {
          checking.current = false;
          setChecked(true);
        }
      }
    })();
    return () => {
      ended.abort();
      checking.current = false;
    };
  }, [ready, mayRunChecks, checkEpoch]);

  useTaskbarProgress();
  useChatModelName(ready);

  return {
    launchChecked: checked || gaveUp,
    firstRunPending,
    slow,
    failed,
    failureReason: failed && exitRecord?.duringBoot ? exitText(exitRecord) : null,
    retry,
    markSetupComplete: () => setFirstRunPending(false),
    rerunFirstRunCheck: () => setCheckEpoch((n) => n + 1),
  };
}

/** The chat model's name, kept where pages read it before their own requests return. */
function useChatModelName(ready: boolean): void {
  const done = useRef(false);
  useEffect(() => {
    if (!ready || done.current) return;
    done.current = true;
    api
      .get("/settings")
      .then((settings) => {
        const model = settings?.model;
        if (typeof model === "string" && model) {
          writeStored("orven-model", model);
          writeStored("orven-ollama-model", model);
        }
      })
      // Pages read the model name from their own requests too; this early copy
      // only saves them a moment, so a failure stays silent.
      .catch(() => {});
  }, [ready]);
}

function clearTaskbar(): void {
  // The taskbar indicator is decoration; a shell that cannot set it is ignored.
  void invoke("set_progress", { progress: -1, state: "none" }).catch(() => {});
}

/** Mirrors the backend's long work on the taskbar while the page runs inside the shell. */
function useTaskbarProgress(): void {
  const failures = useRef(0);
  const inShell = isShell();
  usePollingInterval(
    async () => {
      const { signal, cleanup } = withTimeout(10_000);
      try {
        let taskbar: ReplyOf<"get", "/taskbar/state">;
        try {
          taskbar = await api.get("/taskbar/state", { signal });
        } catch (e) {
          // A reply that never came is the poll's to count; a refusal is counted here.
          if (!(e instanceof ApiError) || e.status === 0 || (e.status >= 200 && e.status < 300)) throw e;
          failures.current += 1;
          if (failures.current === 10) {
            console.warn(
              `[useAppBootstrap] GET /taskbar/state returned ${e.status} 10 times in a row; clearing the taskbar indicator.`,
            );
            clearTaskbar();
          }
          return false;
        }
        failures.current = 0;
        if (!taskbar) return false;
        const p = taskbar.progress;
        const progress = typeof p === "number" && p >= 0 ? p / 100 : -1;
        const state = typeof taskbar.state === "string" ? taskbar.state : null;
        // See clearTaskbar: the indicator is decoration.
        void invoke("set_progress", { progress, state }).catch(() => {});
        return state === "none";
      } finally {
        cleanup();
      }
    },
    { activeMs: 2_000, idleMs: 20_000, idleAfter: 3, enabled: inShell, pollTimeoutMs: 10_000 },
  );
  useEffect(() => {
    if (!inShell) return;
    return clearTaskbar;
  }, [inShell]);
}
