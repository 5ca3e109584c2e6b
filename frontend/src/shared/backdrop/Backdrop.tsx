import { useEffect, useRef } from "react";
import { useIsDark } from "../display/theme";
import { useReducedMotion } from "../reducedMotion";
import { isShell } from "../shell/bridge";
import { shellWindow } from "../shell/shellWindow";
import { BACKDROP_PALETTES, dueFrame, drawFrame, frameSlot, MAX_PIXEL_RATIO, PHASE_PER_MS, type BackdropIntensity } from "./backdropFigure";
import "./backdrop.css";

const RECHECK_AFTER_START_MS = [300, 1500];

/**
 * The welcome and set-up screens' moving background. It never costs more than it
 * shows: at most 24 frames a second, none while the page is hidden or the shell's
 * window is unfocused or minimized, and one still frame under reduced motion.
 */
export function Backdrop({ intensity = "standard" }: { intensity?: BackdropIntensity }) {
  const isDark = useIsDark();
  const reduced = useReducedMotion();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const palette = BACKDROP_PALETTES[isDark ? "dark" : "light"];

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    let ratio = 1;
    let W = 0;
    let H = 0;
    let phase = Math.random() * 1000;
    let frame = 0;
    let lastTick: number | null = null;
    let lastDrawn: number | null = null;
    let windowActive = true;
    let alive = true;

    const fit = () => {
      ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);
      W = window.innerWidth;
      H = window.innerHeight;
      canvas.width = Math.round(W * ratio);
      canvas.height = Math.round(H * ratio);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    };
    const still = () => drawFrame(ctx, phase, W, H, ratio, palette, intensity);

    const running = () => !reduced && document.visibilityState === "visible" && windowActive;
    const tick = (now: number) => {
      frame = 0;
      if (!alive || !running()) return;
      if (lastTick !== null) phase += (now - lastTick) * PHASE_PER_MS;
      lastTick = now;
      if (dueFrame(now, lastDrawn)) {
        lastDrawn = frameSlot(now, lastDrawn);
        still();
      }
      frame = requestAnimationFrame(tick);
    };
    const sync = () => {
      if (running()) {
        if (!frame) {
          lastTick = null;
          frame = requestAnimationFrame(tick);
        }
      } else if (frame) {
        cancelAnimationFrame(frame);
        frame = 0;
      }
    };
    const checkWindow = async () => {
      if (!isShell()) return;
      try {
        const [focused, minimized] = await Promise.all([shellWindow.isFocused(), shellWindow.isMinimized()]);
        windowActive = Boolean(focused) && !minimized;
      } catch {
        windowActive = true;
      }
      if (alive) sync();
    };

    fit();
    still();
    const onResize = () => {
      fit();
      still();
      void checkWindow();
    };
    window.addEventListener("resize", onResize);
    document.addEventListener("visibilitychange", sync);
    const stops = [
      shellWindow.onFocusChanged(() => void checkWindow()),
      shellWindow.onResized(() => void checkWindow()),
    ];
    const timers = reduced ? [] : RECHECK_AFTER_START_MS.map((ms) => setTimeout(() => void checkWindow(), ms));
    void checkWindow();
    sync();
    return () => {
      alive = false;
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("resize", onResize);
      document.removeEventListener("visibilitychange", sync);
      stops.forEach((stop) => stop());
      timers.forEach(clearTimeout);
    };
  }, [palette, intensity, reduced]);

  return (
    <div className={`backdrop ${isDark ? "dark" : "light"}`} aria-hidden>
      <div className="backdrop-gradient" style={{ background: `radial-gradient(ellipse 100% 80% at 50% 50%, ${palette.inner}, ${palette.outer})` }} />
      <div className="backdrop-vignette" />
      <canvas ref={canvasRef} className="backdrop-canvas" />
    </div>
  );
}
