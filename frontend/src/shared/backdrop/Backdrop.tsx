import { useEffect, useRef, useState } from "react";
import { useIsDark } from "../display/theme";
import { useReducedMotion } from "../reducedMotion";
import { isShell } from "../shell/bridge";
import { shellWindow } from "../shell/shellWindow";
import { BACKDROP_PALETTES, dueFrame, drawFrame, FRAME_INTERVAL_MS, frameSlot, MAX_PIXEL_RATIO, PHASE_PER_MS, type BackdropIntensity } from "./backdropFigure";
import { createGlBackdrop, gpuBackdropAvailable } from "./backdropGl";
import { useSoftwareRendering } from "./softwareRendering";
import "./backdrop.css";

const RECHECK_AFTER_START_MS = [300, 1500];
const CONTEXT_RESTORE_WAIT_MS = 2000;
// Where the window is drawn by the processor, the figure is drawn at half the pixel
// ratio (the canvas is scaled up to the window) and at most 12 frames a second.
const SOFTWARE_SCALE = 0.5;
const SOFTWARE_FRAME_INTERVAL_MS = 1000 / 12;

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
  const software = useSoftwareRendering();
  const [gpuUsable, setGpu] = useState(gpuBackdropAvailable);
  const gpu = gpuUsable && !software;
  // A new canvas for a restored graphics context, or for the 2D drawing after a loss.
  const [canvasKey, setCanvasKey] = useState(0);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const gl = gpu ? createGlBackdrop(canvas, palette, intensity) : null;
    if (gpu && !gl) {
      setGpu(false);
      setCanvasKey((k) => k + 1);
      return;
    }
    const ctx = gl ? null : canvas.getContext("2d");
    if (!gl && !ctx) return;
    let ratio = 1;
    let W = 0;
    let H = 0;
    let phase = Math.random() * 1000;
    let frame = 0;
    let lastTick: number | null = null;
    let lastDrawn: number | null = null;
    let windowActive = true;
    // Ends the drawing: a lost graphics context or the effect's end. A window check that
    // answers later then starts no frame.
    const drawing = new AbortController();
    const interval = software ? SOFTWARE_FRAME_INTERVAL_MS : FRAME_INTERVAL_MS;
    const scale = software ? SOFTWARE_SCALE : 1;

    const fit = () => {
      ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO) * scale;
      W = window.innerWidth;
      H = window.innerHeight;
      canvas.width = Math.round(W * ratio);
      canvas.height = Math.round(H * ratio);
      ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
    };
    // Lines keep their width on the screen on a canvas drawn at a reduced ratio.
    const still = () => (gl ? gl.draw(phase, W, H) : drawFrame(ctx!, phase, W, H, ratio / scale, palette, intensity));

    // A lost graphics context gets 2 s to come back; after that the 2D drawing takes over.
    let lostTimer: ReturnType<typeof setTimeout> | undefined;
    const onLost = (e: Event) => {
      e.preventDefault();
      drawing.abort();
      if (frame) cancelAnimationFrame(frame);
      lostTimer = setTimeout(() => {
        setGpu(false);
        setCanvasKey((k) => k + 1);
      }, CONTEXT_RESTORE_WAIT_MS);
    };
    const onRestored = () => {
      clearTimeout(lostTimer);
      setCanvasKey((k) => k + 1);
    };
    if (gl) {
      canvas.addEventListener("webglcontextlost", onLost);
      canvas.addEventListener("webglcontextrestored", onRestored);
    }

    const running = () => !reduced && document.visibilityState === "visible" && windowActive;
    const tick = (now: number) => {
      frame = 0;
      if (drawing.signal.aborted || !running()) return;
      if (lastTick !== null) phase += (now - lastTick) * PHASE_PER_MS;
      lastTick = now;
      if (dueFrame(now, lastDrawn, interval)) {
        lastDrawn = frameSlot(now, lastDrawn, interval);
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
      if (!drawing.signal.aborted) sync();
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
      drawing.abort();
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("resize", onResize);
      document.removeEventListener("visibilitychange", sync);
      stops.forEach((stop) => stop());
      timers.forEach(clearTimeout);
      clearTimeout(lostTimer);
      canvas.removeEventListener("webglcontextlost", onLost);
      canvas.removeEventListener("webglcontextrestored", onRestored);
      gl?.dispose();
    };
  }, [palette, intensity, reduced, gpu, software, canvasKey]);

  return (
    <div className={`backdrop ${isDark ? "dark" : "light"}`} aria-hidden>
      <div className="backdrop-gradient" style={{ background: `radial-gradient(ellipse 100% 80% at 50% 50%, ${palette.inner}, ${palette.outer})` }} />
      <div className="backdrop-vignette" />
      <canvas key={canvasKey} ref={canvasRef} className="backdrop-canvas" data-renderer={gpu ? "webgl2" : "2d"} />
    </div>
  );
}
