import { useEffect, useState } from "react";
import { ANIMATIONS_KEY, MOTION_KEY } from "./display/motion";
import { readStored } from "./storage";

const QUERY = "(prefers-reduced-motion: reduce)";

export function prefersReducedMotion(): boolean {
  if (readStored(ANIMATIONS_KEY) === "off") return true;
  return typeof window.matchMedia === "function" && window.matchMedia(QUERY).matches;
}

export function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(prefersReducedMotion);
  useEffect(() => {
    const update = () => setReduced(prefersReducedMotion());
    const mq = typeof window.matchMedia === "function" ? window.matchMedia(QUERY) : null;
    mq?.addEventListener("change", update);
    const onStorage = (e: StorageEvent) => {
      if (e.key === ANIMATIONS_KEY || e.key === MOTION_KEY) update();
    };
    window.addEventListener("storage", onStorage);
    return () => {
      mq?.removeEventListener("change", update);
      window.removeEventListener("storage", onStorage);
    };
  }, []);
  return reduced;
}
