import { useEffect, useState } from "react";
import { api } from "../../shared/api";

export const HEARTBEAT_MS = 60_000;
export const PAUSE_BANNER_MS = 5_000;
export const PAUSED_TEXT = "Some background processing is paused while you're here. It will resume automatically when you leave.";

/**
 * Holds the edit session while the page is open: start on entry, a heartbeat every
 * minute (starting again when the lease ran out), and one end on leaving.
 * Returns true while the "paused" banner should show.
 */
export function useEditSession(): boolean {
  const [paused, setPaused] = useState(false);
  useEffect(() => {
    let started = false;
    let ended = false;
    // Leaving the page cancels a start still on its way, so its answer shows nothing.
    const leaving = new AbortController();
    let hideTimer: ReturnType<typeof setTimeout> | undefined;
    const start = () =>
      api
        .post("/janitor/session/start", { signal: leaving.signal })
        .then((r) => {
          started = true;
          const n = Number(r.paused_jobs);
          if (Number.isFinite(n) && n > 0) {
            setPaused(true);
            clearTimeout(hideTimer);
            hideTimer = setTimeout(() => setPaused(false), PAUSE_BANNER_MS);
          }
        })
        // The session calls never show errors: the page works without a lease.
        .catch(() => undefined);
    void start();
    const beat = setInterval(() => {
      void api
        .post("/janitor/session/heartbeat", { signal: leaving.signal })
        .then((r) => {
          if (r.renewed === false) void start();
        })
        // The session calls never show errors.
        .catch(() => undefined);
    }, HEARTBEAT_MS);
    const end = () => {
      if (ended || !started) return;
      ended = true;
      // The end is sent with keepalive so it still leaves while the window closes; the
      // session calls never show errors.
      void api.post("/janitor/session/end", { keepalive: true }).catch(() => undefined);
    };
    window.addEventListener("beforeunload", end, { once: true });
    return () => {
      leaving.abort();
      clearInterval(beat);
      clearTimeout(hideTimer);
      window.removeEventListener("beforeunload", end);
      end();
    };
  }, []);
  return paused;
}
