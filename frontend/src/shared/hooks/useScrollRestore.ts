import { useEffect, type RefObject } from "react";

export const SCROLL_POSITIONS_KEY = "orven-scroll-positions";
const REAPPLY_MS = 50;
const GIVE_UP_MS = 60_000;
const SETTLED_MS = 5_000;
const SAVE_DELAY_MS = 200;

function readPositions(): Record<string, number> {
  try {
    const v: unknown = JSON.parse(sessionStorage.getItem(SCROLL_POSITIONS_KEY) ?? "{}");
    return typeof v === "object" && v !== null ? (v as Record<string, number>) : {};
  } catch {
    return {};
  }
}

function savePosition(key: string, top: number): void {
  try {
    sessionStorage.setItem(SCROLL_POSITIONS_KEY, JSON.stringify({ ...readPositions(), [key]: top }));
  } catch {
    /* the position is simply not kept */
  }
}

/**
 * Brings a scroll container back to where the user left it. Content that
 * loads in pieces grows after mount, so the offset is re-applied until it
 * sticks, the content stops growing, or the user scrolls themselves.
 */
export function useScrollRestore(ref: RefObject<HTMLElement | null>, key: string): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const target = readPositions()[key] ?? 0;
    const started = Date.now();
    let lastGrowth = Date.now();
    let lastHeight = el.scrollHeight;
    let restoring = target > 0;
    const stopRestoring = () => {
      restoring = false;
    };
    const timer = setInterval(() => {
      if (!restoring) return clearInterval(timer);
      if (el.scrollHeight !== lastHeight) {
        lastHeight = el.scrollHeight;
        if (lastHeight > target / 2) lastGrowth = Date.now();
      }
      el.scrollTop = target;
      const now = Date.now();
      if (Math.abs(el.scrollTop - target) < 1 || now - started > GIVE_UP_MS || now - lastGrowth > SETTLED_MS) stopRestoring();
    }, REAPPLY_MS);
    let saveTimer: ReturnType<typeof setTimeout> | null = null;
    const onScroll = () => {
      if (restoring) return;
      if (saveTimer) clearTimeout(saveTimer);
      saveTimer = setTimeout(() => savePosition(key, el.scrollTop), SAVE_DELAY_MS);
    };
    el.addEventListener("wheel", stopRestoring, { passive: true });
    el.addEventListener("touchstart", stopRestoring, { passive: true });
    el.addEventListener("pointerdown", stopRestoring);
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      clearInterval(timer);
      if (saveTimer) clearTimeout(saveTimer);
      savePosition(key, el.scrollTop);
      el.removeEventListener("wheel", stopRestoring);
      el.removeEventListener("touchstart", stopRestoring);
      el.removeEventListener("pointerdown", stopRestoring);
      el.removeEventListener("scroll", onScroll);
    };
  }, [ref, key]);
}
