import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api, ApiError, ENGINE_UNREACHABLE_TEXT, refusalText, withTimeout } from "../api";
import { listen } from "../shell/bridge";
import { readStored, writeStored } from "../storage";

export type LibpackStage = "idle" | "download" | "ready" | "error";

export interface LibpackSetupStatus {
  stage: LibpackStage;
  percent: number;
  error?: string | null;
  retryable?: boolean;
  cancelled?: boolean;
}

export interface LibpackPackStatus {
  present?: boolean;
  enabled?: boolean;
  installed_version?: string | null;
  required_version?: string | null;
  reason?: string;
  missing_members?: string[];
  simulated?: boolean;
}

export interface LibpackSetupState extends LibpackSetupStatus {
  pack: LibpackPackStatus | null;
  present: boolean;
  installing: boolean;
  /** The first look at the pack has settled; until then "idle" only means not known yet. */
  checked: boolean;
  /** When the download reached 100 % and the unpacking began. */
  unpackingSince: number | null;
  /** Starts the install; answers whether the backend took it on. */
  kickoff: () => Promise<boolean>;
  cancel: () => void;
}

export const LIBPACK_SETUP_KEY = "orven-libpack-setup";
export const LIBPACK_POLL_MS = 2_000;
export const LIBPACK_READ_TIMEOUT_MS = 30_000;
const MOUNT_TRIES = 150;
const POLL_FAILURES_TO_STOP = 10;
const POLL_SILENCE_TO_STOP_MS = 120_000;
export const UNPACK_OVERDUE_MS = 720_000;
const LIBPACK_SETUP_TIMEOUT_MS = 30_000;

export const UNPACKING_LABEL = "Installing analysis components";
export const UNPACKING_TEXT = "Unpacking what was downloaded. This can take a few minutes.";
export function overdueText(canStop: boolean): string {
  return canStop ? "This is taking longer than expected. You can stop it and try again." : "This is taking longer than expected.";
}

function readSetup(data: unknown): LibpackSetupStatus | null {
  if (!data || typeof data !== "object") return null;
  const d = data as Partial<LibpackSetupStatus>;
  if (d.stage !== "idle" && d.stage !== "download" && d.stage !== "ready" && d.stage !== "error") return null;
  return { ...d, stage: d.stage, percent: typeof d.percent === "number" ? d.percent : 0 };
}

/** One read with its own deadline; null when it failed, was cancelled or ran out of time. */
async function readLibpackRoute<T>(read: (signal: AbortSignal) => Promise<T>, parent?: AbortSignal): Promise<T | null> {
  const { signal, cleanup } = withTimeout(LIBPACK_READ_TIMEOUT_MS, parent);
  try {
    return (await read(signal)) ?? null;
  } catch {
    return null;
  } finally {
    cleanup();
  }
}

const readSetupStatus = async (parent?: AbortSignal) =>
  readSetup(await readLibpackRoute((signal) => api.get("/libpack/setup/status", { signal }), parent));
const readPackStatus = (parent?: AbortSignal): Promise<LibpackPackStatus | null> =>
  readLibpackRoute((signal) => api.get("/libpack/status", { signal }), parent);

const DEFAULT_STATE: LibpackSetupState = {
  stage: "ready",
  percent: 100,
  pack: null,
  present: true,
  installing: false,
  checked: true,
  unpackingSince: null,
  kickoff: async () => true,
  cancel: () => {},
};

const LibpackSetupContext = createContext<LibpackSetupState>(DEFAULT_STATE);

/** The analysis-components install as the page last heard it; outside a provider it reads as present. */
export function useLibpackSetup(): LibpackSetupState {
  return useContext(LibpackSetupContext);
}

/**
 * Watches the analysis-components pack: finds out once whether it is there or
 * being installed, resumes an install the user had asked for, and follows a
 * running install until it ends.
 */
export function LibpackSetupProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<LibpackSetupStatus>({ stage: "idle", percent: 0 });
  const [pack, setPack] = useState<LibpackPackStatus | null>(null);
  const [unpackingSince, setUnpackingSince] = useState<number | null>(null);
  const [polling, setPolling] = useState(false);
  const [pollEpoch, setPollEpoch] = useState(0);
  const [mountEpoch, setMountEpoch] = useState(0);
  const [checked, setChecked] = useState(false);

  const update = useCallback((s: LibpackSetupStatus) => {
    setStatus(s);
    const atFull = s.stage === "download" && s.percent >= 100;
    setUnpackingSince((since) => (atFull ? since ?? Date.now() : null));
    if (s.stage === "ready") {
      writeStored(LIBPACK_SETUP_KEY, null);
      setPack((p) => ({ ...(p ?? {}), present: true, reason: "ok", missing_members: [] }));
    }
  }, []);

  const startPolling = useCallback(() => {
    setPolling(true);
    setPollEpoch((n) => n + 1);
  }, []);

  const kickoffRef = useRef<() => Promise<boolean>>(async () => false);

  const kickoff = useCallback(async () => {
    const p = await readPackStatus();
    if (p) setPack(p);
    if (p?.present) {
      update({ stage: "ready", percent: 100 });
      return true;
    }
    writeStored(LIBPACK_SETUP_KEY, "installing");
    update({ stage: "download", percent: 0 });
    const { signal, cleanup } = withTimeout(LIBPACK_SETUP_TIMEOUT_MS);
    let refusal: string | null = null;
    try {
      await api.post("/libpack/setup", { signal });
    } catch (e) {
      // A refusal without words of its own still refuses; the fallback text says so.
      if (e instanceof ApiError && e.status !== 0) refusal = refusalText(e, "The analysis components could not be set up.");
      // A request that outlasts its wait was still received: the install runs.
      else if (!signal.aborted) refusal = ENGINE_UNREACHABLE_TEXT;
    } finally {
      cleanup();
    }
    if (refusal !== null) {
      // Nothing was started, so there is nothing to follow: the refusal is the status.
      writeStored(LIBPACK_SETUP_KEY, null);
      update({ stage: "error", percent: 0, error: refusal, retryable: true });
      return false;
    }
    startPolling();
    return true;
  }, [update, startPolling]);
  kickoffRef.current = kickoff;

  // What is there when the page opens, tried until the backend answers.
  // A read still under way when the provider goes is cancelled with it.
  useEffect(() => {
    const gone = new AbortController();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let tries = 0;
    const attempt = async () => {
      tries += 1;
      const s = await readSetupStatus(gone.signal);
      if (gone.signal.aborted) return;
      if (s) {
        update(s);
        if (s.stage === "ready" || s.stage === "download") {
          setChecked(true);
          if (s.stage === "download") startPolling();
          return;
        }
        const p = await readPackStatus(gone.signal);
        if (gone.signal.aborted) return;
        if (p) {
          setPack(p);
          setChecked(true);
          if (p.enabled && !p.present) void kickoffRef.current();
          else if (p.present && readStored(LIBPACK_SETUP_KEY) === "installing") writeStored(LIBPACK_SETUP_KEY, null);
          return;
        }
      }
      if (tries >= MOUNT_TRIES) {
        setChecked(true);
        setStatus((cur) => ({ ...cur, stage: "error", error: ENGINE_UNREACHABLE_TEXT, retryable: true }));
        return;
      }
      timer = setTimeout(() => void attempt(), LIBPACK_POLL_MS);
    };
    void attempt();
    return () => {
      gone.abort();
      if (timer) clearTimeout(timer);
    };
  }, [mountEpoch, update, startPolling]);

  // A backend the shell has just (re)started is asked again at once.
  useEffect(() => listen("backend-ready", () => setMountEpoch((n) => n + 1)), []);

  useEffect(() => {
    if (!polling) return;
    const gone = new AbortController();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let failures = 0;
    let lastGood = Date.now();
    const tick = async () => {
      const s = await readSetupStatus(gone.signal);
      if (gone.signal.aborted) return;
      if (s) {
        failures = 0;
        lastGood = Date.now();
        update(s);
        if (s.stage === "ready" || s.stage === "error") {
          setPolling(false);
          return;
        }
      } else {
        failures += 1;
        if (failures >= POLL_FAILURES_TO_STOP || Date.now() - lastGood >= POLL_SILENCE_TO_STOP_MS) {
          update({ stage: "error", percent: 0, error: ENGINE_UNREACHABLE_TEXT, retryable: true });
          setPolling(false);
          return;
        }
      }
      timer = setTimeout(() => void tick(), LIBPACK_POLL_MS);
    };
    timer = setTimeout(() => void tick(), LIBPACK_POLL_MS);
    return () => {
      gone.abort();
      if (timer) clearTimeout(timer);
    };
  }, [polling, pollEpoch, update]);

  const cancel = useCallback(() => {
    // The poll reads the cancelled state; a cancel that did not arrive leaves the install running, as shown.
    void api.post("/libpack/setup/cancel").catch(() => {});
  }, []);

  const value = useMemo<LibpackSetupState>(
    () => ({
      ...status,
      pack,
      present: status.stage === "ready" || pack?.present === true,
      installing: status.stage === "download",
      checked,
      unpackingSince,
      kickoff,
      cancel,
    }),
    [status, pack, checked, unpackingSince, kickoff, cancel],
  );
  return <LibpackSetupContext.Provider value={value}>{children}</LibpackSetupContext.Provider>;
}

export interface UnpackPhase {
  /** The download is complete and the pack is being unpacked. */
  unpackingNow: boolean;
  /** Unpacking, as timed by the page since the download reached 100 %. */
  unpacking: boolean;
  /** Unpacking has run for longer than it should. */
  overdue: boolean;
}

export function unpackPhaseAt(s: Pick<LibpackSetupState, "stage" | "percent" | "present" | "unpackingSince">, now: number): UnpackPhase {
  const unpackingNow = s.stage === "download" && s.percent >= 100 && !s.present;
  const unpacking = unpackingNow && s.unpackingSince !== null;
  return { unpackingNow, unpacking, overdue: unpacking && now - s.unpackingSince! >= UNPACK_OVERDUE_MS };
}

/** The unpacking phase of the pack install, re-read when it becomes overdue. */
export function useUnpackPhase(): UnpackPhase {
  const s = useLibpackSetup();
  const [now, setNow] = useState(() => Date.now());
  const phase = unpackPhaseAt(s, now);
  useEffect(() => {
    if (!phase.unpacking || phase.overdue) return;
    const wait = Math.max(0, s.unpackingSince! + UNPACK_OVERDUE_MS - Date.now());
    const timer = setTimeout(() => setNow(Date.now()), wait + 10);
    return () => clearTimeout(timer);
  }, [phase.unpacking, phase.overdue, s.unpackingSince]);
  return phase;
}
