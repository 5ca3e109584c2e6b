import { API_BASE, fetchHealth, probeBackendReachable } from "../../shared/api";
import type { BackendExitRecord, BackendStatus } from "../../shared/backend/backendStatusContext";
import { mergeHealth, type HealthData } from "../../shared/backend/healthData";
import { isRecord } from "../../shared/api/checked";
import { invoke, isShell, listen, type Unlisten } from "../../shared/shell/bridge";
import { readStored, writeStored } from "../../shared/storage";
import { flushUsageQueue, sendTiming, sendUiAction } from "../../shared/usage";
import { DiagnosticQueue } from "./clientDiagnostics";

export interface BootProgress {
  seq: number;
  elapsed_s: number;
  step: string;
}

export interface HealthSnapshot {
  status: BackendStatus;
  /** The backend has answered at least once. */
  ready: boolean;
  booting: boolean;
  busy: boolean;
  exited: boolean;
  exitRecord: BackendExitRecord | null;
  bootProgress: BootProgress | null;
  foreignOwner: string | null;
  corsBlocked: boolean;
  health: HealthData | null;
  failures: number;
}

const INITIAL: HealthSnapshot = {
  status: "unknown",
  ready: false,
  booting: false,
  busy: false,
  exited: false,
  exitRecord: null,
  bootProgress: null,
  foreignOwner: null,
  corsBlocked: false,
  health: null,
  failures: 0,
};

const LATE_MS = 2_000;
const BOOT_PROGRESS_WINDOW_MS = 30_000;
const BUSY_WINDOW_MS = 1_200_000;
const OUTAGE_COUNT_WINDOW_MS = 600_000;
const AUTO_RESTART_RECHECK_MS = 2_000;
const AUTO_RESTART_LIMIT_MS = 60_000;

type FailureReason = "network_error" | "timeout" | "success_false";

export interface MonitorDeps {
  fetchHealth: (signal: AbortSignal) => Promise<Response>;
  probeReachable: () => Promise<boolean>;
  listen: (event: string, cb: (payload: unknown) => void) => Unlisten;
  /**
   * Asks the shell to send again what it told about the backend before this
   * page listened: it starts the backend before the window, so a boot step, the
   * backend's readiness or a foreign port owner may come before the page.
   */
  askForMissedEvents: () => void;
  /** The window is visible or focused. */
  windowActive: () => boolean;
  engineInstalling: () => boolean;
  /** A successful /health answer read before the monitor was made: its first snapshot. */
  firstAnswer?: () => Record<string, unknown> | null;
}

let earlyHealth: Promise<Response> | null = null;
let earlyBody: Record<string, unknown> | null = null;
let earlyRead: Promise<void> = Promise.resolve();

const isSuccess = (body: unknown): body is Record<string, unknown> => isRecord(body) && body.success === true;

/**
 * Asks /health as the page's scripts start, before the application renders: the
 * backend has usually answered its first /health by then. A copy of the answer is read
 * at once, so the application's first render can start from it (see `earlyHealthRead`);
 * otherwise the monitor's first check, which runs once the application is mounted,
 * takes this answer instead of asking again.
 */
export function askHealthEarly(): void {
  if (earlyHealth) return;
  const asked = fetchHealth();
  earlyHealth = asked;
  // A failed early ask is met again by the monitor's own first check, which takes this promise.
  asked.catch(() => {});
  earlyRead = asked
    .then((res) => res.clone().json())
    .then(
      (body: unknown) => {
        // Only an answer nobody has taken yet seeds the first render.
        if (earlyHealth === asked && isSuccess(body)) earlyBody = body;
      },
      () => {},
    );
}

/** Settles once the early answer has been read, or after `ms`, whichever comes first. */
export function earlyHealthRead(ms: number): Promise<void> {
  return Promise.race([earlyRead, new Promise<void>((resolve) => setTimeout(resolve, ms))]);
}

/** The early answer's body when it was read before the monitor was made; taken once. */
function takeEarlyBody(): Record<string, unknown> | null {
  const body = earlyBody;
  if (body) {
    earlyBody = null;
    earlyHealth = null;
  }
  return body;
}

/** The early answer, once; it gives up when `signal` aborts, as a request of its own would. */
function takeEarlyHealth(signal: AbortSignal): Promise<Response> | null {
  const early = earlyHealth;
  earlyHealth = null;
  earlyBody = null;
  if (!early) return null;
  return new Promise((resolve, reject) => {
    signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")), { once: true });
    early.then(resolve, reject);
  });
}

export const defaultDeps: MonitorDeps = {
  fetchHealth: (signal) => takeEarlyHealth(signal) ?? fetchHealth(signal),
  firstAnswer: takeEarlyBody,
  probeReachable: probeBackendReachable,
  listen: (event, cb) => listen(event, cb),
  askForMissedEvents: () => {
    // Outside a running shell there is nothing to repeat; a refused ask leaves the page on
    // its own health polls, which find the same state a moment later.
    if (isShell()) invoke("repeat_backend_events").catch(() => {});
  },
  windowActive: () => document.visibilityState === "visible" || document.hasFocus(),
  engineInstalling: () => readStored("orven-ollama-setup") === "installing",
};

/**
 * Follows the backend through its health endpoint and the shell's events. One
 * instance runs per page; every part of the frame reads its snapshot.
 */
export class HealthMonitor {
  private snap: HealthSnapshot = INITIAL;
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private recheckQueued = false;
  private stopped = true;
  private unlisten: Unlisten[] = [];
  private diagnosed = false;
  private lastBootEventAt = 0;
  private firstTimeoutAt: number | null = null;
  private lastFailureWasTimeout = false;
  private autoRestartTimer: ReturnType<typeof setInterval> | null = null;
  private autoRestartLimit: ReturnType<typeof setTimeout> | null = null;
  private outageStart: number | null = null;
  private outageCounted = false;
  private lastOutageCountedAt = -Infinity;
  private sentBootTiming = false;
  private sentEngineTiming = false;
  readonly diagnostics = new DiagnosticQueue();
  private deps: MonitorDeps;

  /** The first snapshot came from an answer read before the monitor was made. */
  private seeded = false;

  constructor(deps: MonitorDeps = defaultDeps) {
    this.deps = deps;
    // With the backend's answer already in hand, the first render shows the screen it
    // decides instead of the splash; what follows an answer happens once the monitor starts.
    const first = deps.firstAnswer?.() ?? null;
    if (first) {
      this.snap = { ...this.snap, ...this.successPatch(first) };
      this.seeded = true;
    }
  }

  get snapshot(): HealthSnapshot {
    return this.snap;
  }

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<HealthSnapshot>): void {
    const prevStatus = this.snap.status;
    this.snap = { ...this.snap, ...patch };
    if (prevStatus !== this.snap.status) this.onStatusChange(prevStatus, this.snap.status);
    for (const l of [...this.listeners]) l();
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    const on = (event: string, cb: (p: unknown) => void) => this.unlisten.push(this.deps.listen(event, cb));
    on("backend-ready", () => this.recheck());
    on("backend-foreign-owner", (p) => this.set({ foreignOwner: typeof p === "string" ? p : String(p ?? "") }));
    on("backend-error", () => this.onBackendError());
    on("backend-exited", (p) => this.onBackendExited(p as BackendExitRecord));
    on("backend-boot-progress", (p) => this.onBootProgress(p as BootProgress));
    this.deps.askForMissedEvents();
    const onVisible = () => {
      if (this.deps.windowActive()) this.recheck();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", onVisible);
    this.unlisten.push(() => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", onVisible);
    });
    if (this.seeded) {
      this.seeded = false;
      this.onStatusChange("unknown", "ok");
      this.afterSuccess(true);
      this.schedule();
      return;
    }
    void this.check();
  }

  stop(): void {
    this.stopped = true;
    for (const u of this.unlisten) u();
    this.unlisten = [];
    if (this.timer) clearTimeout(this.timer);
    this.stopAutoRestartWatch();
  }

  /** Runs a check now; a check already running is followed by exactly one more. */
  recheck = (): void => {
    if (this.stopped) return;
    if (this.running) {
      this.recheckQueued = true;
      return;
    }
    void this.check();
  };

  clearExitRecord = (): void => {
    this.set({ exitRecord: null });
  };

  private nextDelay(): number {
    if (!this.snap.ready) return 1_000;
    if (this.snap.failures === 1) return 3_000;
    if (this.snap.failures >= 2 && this.deps.windowActive()) return 5_000;
    return 30_000;
  }

  private schedule(): void {
    if (this.stopped) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.check(), this.nextDelay());
  }

  private async attempt(timeoutMs: number): Promise<{ ok: true; body: Record<string, unknown> } | { ok: false; reason: FailureReason; late: number }> {
    const controller = new AbortController();
    const due = Date.now() + timeoutMs;
    let late = 0;
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      late = Date.now() - due;
      controller.abort();
    }, timeoutMs);
    try {
      // Asked raw, not through the typed door: the probe runs while the backend starts,
      // before any session token exists, and the door asks for a token before every
      // request; /health needs none. Its envelope is read here in one place.
      const res = await this.deps.fetchHealth(controller.signal);
      const body = (await res.json()) as Record<string, unknown>;
      if (body && body.success === true) return { ok: true, body };
      return { ok: false, reason: "success_false", late: 0 };
    } catch {
      return { ok: false, reason: timedOut ? "timeout" : "network_error", late };
    } finally {
      clearTimeout(timer);
    }
  }

  private async check(): Promise<void> {
    if (this.stopped) return;
    if (this.running) {
      this.recheckQueued = true;
      return;
    }
    if (this.timer) clearTimeout(this.timer);
    if (this.snap.ready && !this.deps.windowActive()) {
      this.schedule();
      return;
    }
    this.running = true;
    const timeoutMs = this.snap.ready && this.snap.failures >= 2 ? 5_000 : 15_000;
    let result = await this.attempt(timeoutMs);
    if (!result.ok && result.reason === "timeout" && result.late > LATE_MS && this.snap.ready) {
      console.info(`[ORVEN] /health timer fired ${Math.round(result.late)} ms late (page stalled); re-probing once before counting it`);
      this.diagnostics.push({ code: "health_timer_late", ms_late: result.late, timeout_ms: timeoutMs });
      result = await this.attempt(timeoutMs);
    }
    this.running = false;
    if (this.stopped) return;
    if (result.ok) this.onSuccess(result.body);
    else await this.onFailure(result.reason);
    if (this.recheckQueued) {
      this.recheckQueued = false;
      void this.check();
      return;
    }
    this.schedule();
  }

  private successPatch(body: Record<string, unknown>): Partial<HealthSnapshot> {
    const data = (typeof body.data === "object" && body.data !== null ? body.data : {}) as Record<string, unknown>;
    return {
      failures: 0,
      status: "ok",
      busy: false,
      booting: false,
      ready: true,
      // An ordinary request answered: this origin is not refused.
      corsBlocked: false,
      exited: false,
      exitRecord: null,
      health: mergeHealth(this.snap.health, data),
    };
  }

  private onSuccess(body: Record<string, unknown>): void {
    const firstOk = !this.snap.ready;
    this.firstTimeoutAt = null;
    this.lastFailureWasTimeout = false;
    this.set(this.successPatch(body));
    this.afterSuccess(firstOk);
  }

  private afterSuccess(firstOk: boolean): void {
    const health = this.snap.health;
    if (typeof health?.ollama_model === "string" && health.ollama_model) {
      writeStored("orven-ollama-model", health.ollama_model);
    }
    if (firstOk) {
      performance.mark?.("orven:health-first-ok");
      console.info(`[ORVEN] first successful /health at ${Math.round(performance.now())}ms (since navigation start)`);
    }
    if (!this.sentEngineTiming && health?.ollama_running) {
      this.sentEngineTiming = true;
      sendTiming("session.ollama_ready", performance.now(), true, "unknown");
    }
    void this.diagnostics.deliver();
    void flushUsageQueue();
  }

  private async onFailure(reason: FailureReason): Promise<void> {
    const failures = this.snap.failures + 1;
    const now = Date.now();
    if (reason === "timeout") {
      if (!this.lastFailureWasTimeout || this.firstTimeoutAt === null) this.firstTimeoutAt = now;
      this.lastFailureWasTimeout = true;
    } else {
      this.lastFailureWasTimeout = false;
      this.firstTimeoutAt = null;
    }
    const booting = !this.snap.ready && !this.snap.exited && now - this.lastBootEventAt < BOOT_PROGRESS_WINDOW_MS && this.lastBootEventAt > 0;
    const busy =
      this.snap.ready &&
      this.lastFailureWasTimeout &&
      this.firstTimeoutAt !== null &&
      now - this.firstTimeoutAt < BUSY_WINDOW_MS &&
      this.deps.engineInstalling();
    const patch: Partial<HealthSnapshot> = { failures, booting, busy };
    if (!busy && (!this.snap.ready || failures >= 2)) patch.status = "error";
    if (this.snap.ready) {
      console.warn(`[ORVEN] /health poll failed: ${reason} (${failures} in a row; offline after 2)`);
      this.diagnostics.push({ code: "health_poll_failed", reason, count: failures });
    }
    this.set(patch);
    if (!this.snap.ready && !this.diagnosed) {
      this.diagnosed = true;
      await this.diagnose();
    }
  }

  private async diagnose(): Promise<void> {
    if (await this.deps.probeReachable()) {
      // A backend that was not listening yet when the request failed may answer by now: a
      // refused origin fails an ordinary request again at once, anything else is not one.
      const again = await this.attempt(15_000);
      if (again.ok) {
        this.onSuccess(again.body);
        return;
      }
      if (again.reason !== "network_error") {
        this.diagnosed = false;
        return;
      }
      this.diagnostics.push({ code: "cors_blocked" });
      console.error(
        `[ORVEN] The backend answered a reachability probe but is refusing normal requests from this origin (${location.origin}). This is a ORVEN_ALLOWED_ORIGINS misconfiguration, not a slow or dead backend.`,
      );
      this.set({ corsBlocked: true });
    } else {
      this.diagnostics.push({ code: "engine_unreachable" });
      console.warn(
        `[ORVEN] Could not reach ORVEN's engine at ${API_BASE}. Nothing answered: the backend may still be starting, the address may be wrong, or nothing is listening on that port. If this does not clear on its own, close ORVEN and reopen it.`,
      );
    }
  }

  private onStatusChange(prev: BackendStatus, next: BackendStatus): void {
    const now = Date.now();
    if (next === "ok") {
      if (!this.sentBootTiming) {
        this.sentBootTiming = true;
        sendTiming("session.backend_boot", performance.now(), true, "unknown");
      }
      if (this.outageStart !== null && this.outageCounted) {
        sendTiming("backend_offline", now - this.outageStart, true, "unknown");
      }
      this.outageStart = null;
      this.outageCounted = false;
    } else if (next === "error" && prev !== "error") {
      this.outageStart = now;
      this.outageCounted = now - this.lastOutageCountedAt >= OUTAGE_COUNT_WINDOW_MS;
      if (this.outageCounted) {
        this.lastOutageCountedAt = now;
        sendUiAction({ action: "open", target: "backend_offline", screen: "unknown", result: "error" });
      }
    }
  }

  private onBackendError(): void {
    this.set({
      exited: true,
      booting: false,
      exitRecord: this.snap.exitRecord ?? { code: null, duringBoot: true, giveUp: true },
    });
  }

  private stopAutoRestartWatch(): void {
    if (this.autoRestartTimer) clearInterval(this.autoRestartTimer);
    if (this.autoRestartLimit) clearTimeout(this.autoRestartLimit);
    this.autoRestartTimer = null;
    this.autoRestartLimit = null;
  }

  private onBackendExited(payload: BackendExitRecord): void {
    this.stopAutoRestartWatch();
    this.set({ exited: true, booting: false, exitRecord: { ...payload }, status: "error" });
    if (payload?.autoRestart) {
      this.autoRestartTimer = setInterval(() => {
        if (this.snap.exited) this.recheck();
      }, AUTO_RESTART_RECHECK_MS);
      this.autoRestartLimit = setTimeout(() => {
        this.stopAutoRestartWatch();
        if (this.snap.exited && this.snap.exitRecord) {
          this.set({ exitRecord: { ...this.snap.exitRecord, autoRestart: false, restartTimedOut: true } });
        }
      }, AUTO_RESTART_LIMIT_MS);
    }
  }

  private onBootProgress(p: BootProgress): void {
    this.lastBootEventAt = Date.now();
    this.set({ bootProgress: p, exited: false, booting: !this.snap.ready });
  }
}
