import { parsedJson, recordOf } from "./api/checked";

export const PENDING_ACTION_KEY = "orven-pending-action";
const MAX_AGE_MS = 10_000;

/** Hands work to the page that opens next (for example a tab of the clean page). */
export function setPendingAction(tab: string, payload: unknown): void {
  try {
    sessionStorage.setItem(PENDING_ACTION_KEY, JSON.stringify({ tab, payload, ts: Date.now() }));
  } catch {
    /* without storage the hand-over is simply lost */
  }
}

/** The hand-over for `tab` while it is fresh, left in place: for a page that may be
 * mounted again before it has finished acting on it (it takes it once done). */
export function peekPendingAction(tab: string): unknown {
  try {
    return freshPayload(sessionStorage.getItem(PENDING_ACTION_KEY), tab);
  } catch {
    return null;
  }
}

/**
 * The payload of a stored hand-over for `tab` while it is fresh, else null. A payload
 * may carry what a reply suggested (a chart, a target), so the page that takes it
 * checks each field it reads.
 */
function freshPayload(raw: string | null, tab: string): unknown {
  const p = recordOf(parsedJson(raw));
  if (p.tab !== tab || typeof p.ts !== "number" || Date.now() - p.ts >= MAX_AGE_MS) return null;
  return p.payload ?? null;
}

/** Takes the hand-over for `tab`; it is removed either way and only honoured while fresh. */
export function takePendingAction(tab: string): unknown {
  let raw: string | null = null;
  try {
    raw = sessionStorage.getItem(PENDING_ACTION_KEY);
    sessionStorage.removeItem(PENDING_ACTION_KEY);
  } catch {
    return null;
  }
  return freshPayload(raw, tab);
}
