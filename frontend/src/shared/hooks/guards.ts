import { useCallback, useEffect, useRef, useState } from "react";

/**
 * Only the newest answer counts: each fetch gets a fresh abort signal and a
 * check that its key is still the current one.
 */
export function useStaleGuard(key: unknown) {
  const current = useRef(key);
  const controller = useRef<AbortController | null>(null);
  current.current = key;
  useEffect(() => () => controller.current?.abort(), []);
  return useCallback(() => {
    controller.current?.abort();
    const c = new AbortController();
    controller.current = c;
    const mine = current.current;
    return { signal: c.signal, isCurrent: () => !c.signal.aborted && Object.is(current.current, mine) };
  }, []);
}

/** start() returns a number; isCurrent(n) is true until a newer start. */
export function useGeneration() {
  const gen = useRef(0);
  return {
    start: useCallback(() => ++gen.current, []),
    isCurrent: useCallback((n: number) => n === gen.current, []),
  };
}

const HONEST_START = 8;
const HONEST_TARGET = 93;
const HONEST_TAU_MS = 6_000;
const HONEST_SLOW_MS = 8_248;

/** A progress value for work that reports none: it rises quickly, then slows, and never claims to be done. */
export function honestProgressAt(elapsedMs: number): number {
  return HONEST_TARGET - (HONEST_TARGET - HONEST_START) * Math.exp(-elapsedMs / HONEST_TAU_MS);
}

export function useHonestProgress(active: boolean): { value: number; slow: boolean } {
  const [state, setState] = useState({ value: HONEST_START, slow: false });
  useEffect(() => {
    if (!active) {
      setState({ value: HONEST_START, slow: false });
      return;
    }
    const began = Date.now();
    const t = setInterval(() => {
      const elapsed = Date.now() - began;
      setState({ value: honestProgressAt(elapsed), slow: elapsed > HONEST_SLOW_MS });
    }, 200);
    return () => clearInterval(t);
  }, [active]);
  return state;
}

/** Whether a horizontal scroller has more to show on each side. */
export function useEdgeFades(ref: React.RefObject<HTMLElement | null>) {
  const [fades, setFades] = useState({ left: false, right: false });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const update = () => setFades({ left: el.scrollLeft > 1, right: el.scrollLeft + el.clientWidth < el.scrollWidth - 1 });
    update();
    el.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      el.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [ref]);
  return fades;
}

/** Marks a container with data-scrolling while it scrolls, cleared 150 ms after it stops. */
export function useScrollingAttribute(ref: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let t: ReturnType<typeof setTimeout> | null = null;
    const onScroll = () => {
      el.setAttribute("data-scrolling", "");
      if (t) clearTimeout(t);
      t = setTimeout(() => el.removeAttribute("data-scrolling"), 150);
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      if (t) clearTimeout(t);
      el.removeEventListener("scroll", onScroll);
    };
  }, [ref]);
}
