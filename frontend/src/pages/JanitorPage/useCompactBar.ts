import { useEffect, useRef, useState } from "react";

/**
 * True while a bar is too narrow for its labelled buttons: `measure` holds an
 * invisible copy of the labelled content, so the bar widens again only once that
 * full width fits.
 */
export function useCompactBar<T extends HTMLElement, M extends HTMLElement>() {
  const ref = useRef<T | null>(null);
  const measure = useRef<M | null>(null);
  const [compact, setCompact] = useState(false);
  useEffect(() => {
    const el = ref.current;
    const full = measure.current;
    if (!el || !full || typeof ResizeObserver === "undefined") return;
    const check = () => setCompact(el.clientWidth > 0 && el.clientWidth < full.scrollWidth);
    const obs = new ResizeObserver(check);
    obs.observe(el);
    obs.observe(full);
    check();
    return () => obs.disconnect();
  }, []);
  return { ref, measure, compact };
}
