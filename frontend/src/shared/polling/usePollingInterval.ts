import { useEffect, useRef } from "react";
import { isPageActive, onPageResume } from "./pollVisibility";
import { raceTimeout } from "./raceTimeout";

export interface PollingIntervalOptions {
  activeMs: number;
  idleMs?: number;
  idleAfter?: number;
  enabled?: boolean;
  runImmediately?: boolean;
  pollTimeoutMs?: number;
}

/**
 * Runs `tick` on a timer that slows down while ticks report nothing new and
 * pauses while the page is hidden. `tick` answers true when it was idle.
 */
export function usePollingInterval(tick: () => Promise<boolean> | boolean, options: PollingIntervalOptions): void {
  const tickRef = useRef(tick);
  tickRef.current = tick;
  const { activeMs, idleMs = 20_000, idleAfter = 3, enabled = true, runImmediately = true, pollTimeoutMs = 20_000 } =
    options;

  useEffect(() => {
    if (!enabled) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let running = false;
    let streak = 0;
    let delay = activeMs;
    let disposed = false;

    const schedule = () => {
      if (disposed) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void run(), delay);
    };

    const run = async () => {
      if (disposed) return;
      if (!isPageActive() || running) {
        schedule();
        return;
      }
      running = true;
      let idle = false;
      try {
        idle = Boolean(await raceTimeout(async () => tickRef.current(), pollTimeoutMs, "usePollingInterval: tick timed out"));
      } catch {
        idle = false;
      }
      running = false;
      if (idle) {
        streak += 1;
        delay = streak >= idleAfter ? idleMs : activeMs;
      } else {
        streak = 0;
        delay = activeMs;
      }
      schedule();
    };

    const stopResume = onPageResume(() => {
      streak = 0;
      delay = activeMs;
      if (timer !== null) clearTimeout(timer);
      void run();
    });

    if (runImmediately) void run();
    else schedule();

    return () => {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
      stopResume();
    };
  }, [activeMs, idleMs, idleAfter, enabled, runImmediately, pollTimeoutMs]);
}
