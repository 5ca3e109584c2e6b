import { useEffect, useState } from "react";
import { apiFetch } from "../../shared/api";

export const HEARTBEAT_MS = 60_000;
export const PAUSE_BANNER_MS = 5_000;
export const PAUSED_TEXT = "Some background processing is paused while you're here. It will resume automatically when you leave.";

async function sessionRequest(path: string, keepalive = false): Promise<Record<string, unknown>> {
  const res = await apiFetch(path, { method: "POST", keepalive });
  if (!res.ok) throw new Error(`${path} answered ${res.status}`);
  // The session calls never show errors: the page works without a lease.
  const body = (await res.json().catch(() => ({}))) as Record<string, unknown>;
  const data = body.data;
  return (typeof data === "object" && data !== null ? data : body) as Record<string, unknown>;
}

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
    let live = true;
    let hideTimer: ReturnType<typeof setTimeout> | undefined;
    const start = () =>
      sessionRequest("/janitor/session/start")
        .then((r) => {
          started = true;
          const n = Number(r.paused_jobs);
          if (live && Number.isFinite(n) && n > 0) {
            setPaused(true);
            clearTimeout(hideTimer);
            hideTimer = setTimeout(() => setPaused(false), PAUSE_BANNER_MS);
          }
        })
        // The session calls never show errors.
        .catch(() => undefined);
    void start();
    const beat = setInterval(() => {
      void sessionRequest("/janitor/session/heartbeat")
        .then((r) => {
          if (r.renewed === false) void start();
        })
        // The session calls never show errors.
        .catch(() => undefined);
    }, HEARTBEAT_MS);
    const end = () => {
      if (ended || !started) return;
      ended = true;
      // The session calls never show errors.
      void sessionRequest("/janitor/session/end", true).catch(() => undefined);
    };
    window.addEventListener("beforeunload", end, { once: true });
    return () => {
      live = false;
      clearInterval(beat);
      clearTimeout(hideTimer);
      window.removeEventListener("beforeunload", end);
      end();
    };
  }, []);
  return paused;
}
