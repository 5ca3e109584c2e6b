import { useEffect, useRef } from "react";
import { useReducedMotion } from "../../shared/reducedMotion";
import { progressAt } from "./splashStatus";

/**
 * Writes per second while the bar moves. Every write costs the web process a
 * new frame of the whole window, which without a graphics card is drawn on the
 * processor, so the bar steps instead of gliding.
 */
export const BAR_UPDATES_PER_S = 2;
/** Under reduced motion the bar steps only once a second. */
const REDUCED_STEP_MS = 1_000;

/**
 * The splash's progress bar. Its value follows the easing curve in time, but
 * the element is written only a few times a second and never through a React
 * render: each write sets a transform, which needs no new layout, and the page
 * does no work between writes. While the window is hidden or unfocused
 * nothing is written; the bar catches up when it is shown again.
 */
export function BootBar({ checking }: { checking: boolean }) {
  const barRef = useRef<HTMLDivElement>(null);
  const fillRef = useRef<HTMLDivElement>(null);
  const valueRef = useRef(8);
  const reduced = useReducedMotion();

  useEffect(() => {
    const start = valueRef.current;
    const target = checking ? 99 : 97;
    const tau = checking ? 900 : 4_500;
    const began = performance.now();
    const stepMs = reduced ? REDUCED_STEP_MS : 1_000 / BAR_UPDATES_PER_S;
    let timer: ReturnType<typeof setTimeout> | null = null;
    // A window counts as focused until it is told otherwise: one that opens
    // without ever receiving the focus is still looked at.
    let focused = true;
    const windowActive = () => focused && document.visibilityState === "visible";

    const write = (v: number) => {
      valueRef.current = v;
      fillRef.current?.style.setProperty("transform", `scaleX(${(v / 100).toFixed(4)})`);
      barRef.current?.setAttribute("aria-valuenow", String(Math.round(v)));
    };
    const stop = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const tick = () => {
      timer = null;
      const v = progressAt(start, target, tau, performance.now() - began);
      write(v);
      if (target - v > 0.5 && windowActive()) timer = setTimeout(tick, stepMs);
    };
    const onChange = () => {
      if (!windowActive()) stop();
      else if (timer === null && target - valueRef.current > 0.5) tick();
    };
    const onFocus = () => {
      focused = true;
      onChange();
    };
    const onBlur = () => {
      focused = false;
      onChange();
    };

    tick();
    document.addEventListener("visibilitychange", onChange);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onChange);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    };
  }, [checking, reduced]);

  return (
    <div
      ref={barRef}
      className="boot-bar"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(valueRef.current)}
    >
      <div
        ref={fillRef}
        className="boot-bar-fill"
        style={{ transform: `scaleX(${valueRef.current / 100})` }}
      />
    </div>
  );
}
