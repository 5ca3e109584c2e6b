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

/** Takes the hand-over for `tab`; it is removed either way and only honoured while fresh. */
export function takePendingAction<T = unknown>(tab: string): T | null {
  let raw: string | null = null;
  try {
    raw = sessionStorage.getItem(PENDING_ACTION_KEY);
    sessionStorage.removeItem(PENDING_ACTION_KEY);
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const p = JSON.parse(raw) as { tab?: string; payload?: T; ts?: number };
    if (p.tab !== tab || typeof p.ts !== "number" || Date.now() - p.ts >= MAX_AGE_MS) return null;
    return p.payload ?? null;
  } catch {
    return null;
  }
}
