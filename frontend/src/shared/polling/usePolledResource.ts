import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";
import { isPageActive, onPageResume } from "./pollVisibility";
import { raceTimeout } from "./raceTimeout";

export interface PolledSnapshot<T> {
  data: T | undefined;
  error: Error | null;
  failureCount: number;
  loading: boolean;
  stopped: boolean;
}

export interface PolledOptions<T> {
  intervalMs: number;
  maxIntervalMs?: number;
  whenVisible?: boolean;
  backoff?: boolean;
  isIdle?: (data: T) => boolean;
  idleAfter?: number;
  stopWhen?: (data: T) => boolean;
  stopOnErrorAfter?: number;
  errorBackoff?: { after: number; delayMs: number };
  pollTimeoutMs?: number;
  enabled?: boolean;
}

type Fetcher<T> = (signal: AbortSignal) => Promise<T>;

const INITIAL: PolledSnapshot<never> = {
  data: undefined,
  error: null,
  failureCount: 0,
  loading: true,
  stopped: false,
};

class Poller<T> {
  snapshot: PolledSnapshot<T> = INITIAL;
  listeners = new Set<() => void>();
  fetcher: Fetcher<T>;
  options: PolledOptions<T>;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inFlight = false;
  private stopped = false;
  private idleStreak = 0;
  private lastDelay: number;
  private lastJson: string | undefined = undefined;
  private unsubscribeResume: (() => void) | null = null;
  private onFocus = () => this.resume();

  constructor(fetcher: Fetcher<T>, options: PolledOptions<T>) {
    this.fetcher = fetcher;
    this.options = options;
    this.lastDelay = options.intervalMs;
  }

  start(): void {
    this.snapshot = INITIAL;
    this.idleStreak = 0;
    this.stopped = false;
    this.lastJson = undefined;
    this.lastDelay = this.options.intervalMs;
    this.unsubscribeResume = onPageResume(() => this.resume());
    window.addEventListener("focus", this.onFocus);
    void this.poll();
  }

  stop(): void {
    this.clearTimer();
    this.unsubscribeResume?.();
    this.unsubscribeResume = null;
    window.removeEventListener("focus", this.onFocus);
  }

  resume(): void {
    if (!isPageActive()) return;
    this.idleStreak = 0;
    this.lastDelay = this.options.intervalMs;
    void this.poll();
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(delay: number): void {
    this.clearTimer();
    this.lastDelay = delay;
    this.timer = setTimeout(() => void this.poll(), delay);
  }

  private publish(next: PolledSnapshot<T>): void {
    this.snapshot = next;
    for (const l of [...this.listeners]) l();
  }

  async poll(): Promise<void> {
    if (this.listeners.size === 0 || this.stopped) return;
    const o = this.options;
    if ((o.whenVisible !== false && !isPageActive()) || this.inFlight) {
      this.schedule(this.lastDelay || o.intervalMs);
      return;
    }
    this.clearTimer();
    this.inFlight = true;
    let data: T;
    try {
      data = await raceTimeout(this.fetcher, o.pollTimeoutMs ?? 20_000, "usePolledResource: poll timed out");
    } catch (e) {
      this.inFlight = false;
      if (this.listeners.size === 0) return;
      const error = e instanceof Error ? e : new Error("usePolledResource: poll failed");
      const failureCount = this.snapshot.failureCount + 1;
      let delay = o.intervalMs;
      if (o.stopOnErrorAfter !== undefined && failureCount >= o.stopOnErrorAfter) {
        this.stopped = true;
      } else if (o.errorBackoff && failureCount >= o.errorBackoff.after) {
        delay = o.errorBackoff.delayMs;
      }
      this.publish({ data: this.snapshot.data, error, failureCount, loading: false, stopped: this.stopped });
      if (!this.stopped) this.schedule(delay);
      return;
    }
    this.inFlight = false;
    if (this.listeners.size === 0) return;
    let delay = o.intervalMs;
    if (o.backoff !== false) {
      const json = safeJson(data);
      const idle = o.isIdle ? o.isIdle(data) : this.lastJson !== undefined && json === this.lastJson;
      this.lastJson = json;
      this.idleStreak = idle ? this.idleStreak + 1 : 0;
      const max = o.maxIntervalMs ?? o.intervalMs;
      if (o.idleAfter === undefined) delay = Math.min(o.intervalMs * 2 ** this.idleStreak, max);
      else delay = this.idleStreak >= o.idleAfter ? max : o.intervalMs;
    }
    if (o.stopWhen?.(data)) this.stopped = true;
    this.publish({ data, error: null, failureCount: 0, loading: false, stopped: this.stopped });
    if (!this.stopped) this.schedule(delay);
  }
}

function safeJson(v: unknown): string | undefined {
  try {
    return JSON.stringify(v);
  } catch {
    return undefined;
  }
}

const pollers = new Map<string, Poller<unknown>>();

function subscribe<T>(key: string, fetcher: Fetcher<T>, options: PolledOptions<T>, listener: () => void) {
  let poller = pollers.get(key) as Poller<T> | undefined;
  const first = !poller;
  if (!poller) {
    poller = new Poller<T>(fetcher, options);
    pollers.set(key, poller as Poller<unknown>);
  }
  poller.listeners.add(listener);
  if (first) poller.start();
  return () => {
    poller.listeners.delete(listener);
    if (poller.listeners.size === 0) {
      poller.stop();
      if (pollers.get(key) === poller) pollers.delete(key);
    }
  };
}

/** Polls the key at once, for callers that know the data just changed. */
export function refreshPolledResource(key: string): void {
  const p = pollers.get(key);
  if (p) void p.resume();
}

/**
 * One poller per key, shared by every component that reads it. It backs off
 * while the data stays the same and pauses while the page is hidden.
 */
export function usePolledResource<T>(key: string, fetcher: Fetcher<T>, options: PolledOptions<T>): PolledSnapshot<T> {
  const latest = useRef({ fetcher, options });
  latest.current = { fetcher, options };
  const enabled = options.enabled !== false;

  useEffect(() => {
    const p = pollers.get(key) as Poller<T> | undefined;
    if (p) {
      p.fetcher = fetcher;
      p.options = options;
    }
  });

  const subscribeKey = useCallback(
    (listener: () => void) => {
      if (!enabled) return () => {};
      return subscribe<T>(key, (s) => latest.current.fetcher(s), latest.current.options, listener);
    },
    [key, enabled],
  );
  const snapshot = useSyncExternalStore(
    subscribeKey,
    () => (enabled ? ((pollers.get(key)?.snapshot as PolledSnapshot<T> | undefined) ?? INITIAL) : INITIAL),
  );
  return snapshot;
}
