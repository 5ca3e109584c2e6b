/**
 * The backdrop's figure: a sheaf of slowly waving threads and a soft band of sheen
 * across the middle. Everything here is plain arithmetic on the phase, so one frame
 * can be drawn, tested and reproduced from its phase alone.
 */

export type Rgb = readonly [number, number, number];

export interface BackdropPalette {
  inner: string;
  outer: string;
  gold: Rgb;
  velvet: Rgb;
  sheen: Rgb;
  trail: string;
  crestAlpha: number;
  blend: GlobalCompositeOperation;
  threadBase: number;
  threadPeak: number;
}

export const BACKDROP_PALETTES: Record<"dark" | "light", BackdropPalette> = {
  dark: {
    inner: "#0C0814",
    outer: "#050309",
    gold: [232, 195, 105],
    velvet: [110, 50, 100],
    sheen: [255, 225, 150],
    trail: "rgba(6,5,10,0.16)",
    crestAlpha: 0.09,
    blend: "lighter",
    threadBase: 0.045,
    threadPeak: 0.085,
  },
  light: {
    inner: "#FBF6EC",
    outer: "#EFE9DA",
    gold: [124, 93, 33],
    velvet: [160, 138, 178],
    sheen: [201, 169, 116],
    trail: "rgba(251,246,236,0.22)",
    crestAlpha: 0.065,
    blend: "multiply",
    threadBase: 0.05,
    threadPeak: 0.09,
  },
};

export type BackdropIntensity = "standard" | "subdued";

export const FRAME_INTERVAL_MS = 1000 / 24;
export const PHASE_PER_MS = 0.000264;
export const POINTS_PER_THREAD = 150;
export const MAX_PIXEL_RATIO = 1.25;
const SHEEN_BAND_PX = 72;
const HARMONICS: readonly (readonly [number, number])[] = [
  [1, 0.3],
  [2.3, 0.2],
  [4.7, 0.12],
  [7.1, 0.08],
  [11.3, 0.05],
];

export function threadCount(intensity: BackdropIntensity): number {
  return intensity === "subdued" ? 140 : 220;
}

/** Subdued backdrops keep the figure but draw it at 40 % of the strength. */
export function alphaScale(intensity: BackdropIntensity): number {
  return intensity === "subdued" ? 0.4 : 1;
}

/** Thread n of N: its colour, between gold and velvet, and its opacity. */
export function threadStyle(n: number, count: number, p: number, palette: BackdropPalette, intensity: BackdropIntensity) {
  const r = count > 1 ? n / (count - 1) : 0;
  const i = 2 * Math.PI * r;
  const t = (0.45 * (Math.sin(0.32 * p + i) + 1)) / 2;
  const rgb = palette.gold.map((g, k) => Math.round(g + (palette.velvet[k] - g) * t));
  const alpha = (palette.threadBase + Math.sin(Math.PI * r) * palette.threadPeak) * alphaScale(intensity);
  return { rgb, alpha };
}

/** Point k of thread n of N at phase p on a W × H canvas. */
export function threadPoint(n: number, count: number, k: number, p: number, W: number, H: number): [number, number] {
  const r = count > 1 ? n / (count - 1) : 0;
  const i = 2 * Math.PI * r;
  const t = k / (POINTS_PER_THREAD - 1);
  const span = 0.62 * H;
  let x = t * W;
  let y = H / 2 + (r - 0.5) * span;
  HARMONICS.forEach(([f, a], h) => {
    x += Math.cos(2 * Math.PI * t * 0.7 * f + 0.45 * p * (h + 1) + 1.3 * i * (h + 1)) * a * 22;
    y += Math.sin(2 * Math.PI * t * f + 0.72 * p * (h + 1) + i * (h + 1)) * a * span * 0.32;
  });
  y += Math.sin(4 * Math.PI * t + 1.4 * p + 3 * i) * Math.cos(0.7 * i + 0.6 * p) * span * 0.085;
  return [x, y];
}

/** One frame on a 2D context whose scale is already the pixel ratio. */
export function drawFrame(
  ctx: CanvasRenderingContext2D,
  p: number,
  W: number,
  H: number,
  ratio: number,
  palette: BackdropPalette,
  intensity: BackdropIntensity,
): void {
  ctx.globalCompositeOperation = "source-over";
  ctx.fillStyle = palette.trail;
  ctx.fillRect(0, 0, W, H);
  ctx.globalCompositeOperation = palette.blend;
  ctx.lineWidth = 1.1 / ratio;
  const count = threadCount(intensity);
  for (let n = 0; n < count; n++) {
    const { rgb, alpha } = threadStyle(n, count, p, palette, intensity);
    ctx.strokeStyle = `rgba(${rgb[0]},${rgb[1]},${rgb[2]},${alpha})`;
    ctx.beginPath();
    for (let k = 0; k < POINTS_PER_THREAD; k++) {
      const [x, y] = threadPoint(n, count, k, p, W, H);
      if (k === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
  }
  const crest = palette.crestAlpha * alphaScale(intensity);
  const [r, g, b] = palette.sheen;
  const top = H / 2 - SHEEN_BAND_PX / 2;
  const band = ctx.createLinearGradient(0, top, 0, top + SHEEN_BAND_PX);
  band.addColorStop(0, `rgba(${r},${g},${b},0)`);
  band.addColorStop(0.5, `rgba(${r},${g},${b},${crest})`);
  band.addColorStop(1, `rgba(${r},${g},${b},0)`);
  ctx.fillStyle = band;
  ctx.fillRect(0, top, W, SHEEN_BAND_PX);
  ctx.globalCompositeOperation = "source-over";
}

/**
 * Frames are drawn at most 24 times a second: a tick that comes sooner than the
 * frame interval after the last drawn frame is skipped.
 */
export function dueFrame(now: number, lastDrawn: number | null, interval = FRAME_INTERVAL_MS): boolean {
  return lastDrawn === null || now - lastDrawn >= interval - 0.5;
}

/**
 * The time a drawn frame counts as drawn at: snapped back onto the frame grid, so a
 * screen whose refresh does not divide the interval still gets 24 frames a second
 * rather than the next lower whole fraction of its rate.
 */
export function frameSlot(now: number, lastDrawn: number | null, interval = FRAME_INTERVAL_MS): number {
  if (lastDrawn === null || now - lastDrawn > 4 * interval) return now;
  return lastDrawn + Math.floor((now - lastDrawn + 0.5) / interval) * interval;
}
