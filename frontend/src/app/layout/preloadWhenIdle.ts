import { useEffect, useState } from "react";

/** Fetches a module once the page is idle (or after `timeoutMs`), so opening it later does not wait. */
export function usePreloadWhenIdle(load: () => Promise<unknown>, timeoutMs: number, enabled: boolean) {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!enabled || done) return;
    const run = () => {
      setDone(true);
      // A failed preload is retried by the real load, which reports its failure.
      void load().catch(() => {});
    };
    const w = window as Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number; cancelIdleCallback?: (id: number) => void };
    if (w.requestIdleCallback) {
      const id = w.requestIdleCallback(run, { timeout: timeoutMs });
      return () => w.cancelIdleCallback?.(id);
    }
    const t = setTimeout(run, 2_000);
    return () => clearTimeout(t);
  }, [load, timeoutMs, enabled, done]);
}
