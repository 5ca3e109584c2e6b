/**
 * The application's chart look, shared by the Vega-Lite chart view and the pages
 * that draw small Recharts figures, so both read as one family.
 */

export const PALETTE = {
  dark: ["#C9A974", "#5BB6A9", "#7494B4", "#B57B82", "#D0D2D8"],
  light: ["#7C5D21", "#0F766E", "#3B5474", "#6B3F46", "#2E3238"],
} as const;

export const INK = {
  dark: { ink1: "#F5F5F7", ink2: "#B5B5BD", ink3: "#8A8A94", grid: "rgba(255,255,255,0.06)", axis: "rgba(255,255,255,0.10)" },
  light: { ink1: "#0A0E16", ink2: "#3F4754", ink3: "#59606C", grid: "rgba(10,14,22,0.08)", axis: "rgba(10,14,22,0.14)" },
} as const;

const BACKGROUND = { dark: "#050505", light: "#F2EEDF" } as const;

export const SERIES_DASHES = ["", "6 3", "2 3", "9 3 2 3", "1 3"] as const;
export const SERIES_SHAPES = ["circle", "square", "triangle", "diamond", "wye"] as const;

export type ChartMode = "dark" | "light";

/**
 * The dash and point shape of series i. Past the fifth series the pattern shifts by
 * one each round, so a colour that repeats never repeats with the same dash as well.
 */
export function seriesMark(i: number): { dash: string; shape: (typeof SERIES_SHAPES)[number] } {
  const at = ((i % 5) + Math.max(0, Math.floor(i / 5))) % 5;
  return { dash: SERIES_DASHES[at], shape: SERIES_SHAPES[at] };
}

function hexChannels(hex: string): number[] {
  const h = hex.replace("#", "");
  return [0, 2, 4].map((k) => parseInt(h.slice(k, k + 2), 16));
}

function mix(from: string, to: string, t: number): string {
  const a = hexChannels(from);
  const b = hexChannels(to);
  return (
    "#" +
    a
      .map((c, k) => Math.round(c + (b[k] - c) * t))
      .map((c) => c.toString(16).padStart(2, "0"))
      .join("")
      .toUpperCase()
  );
}

/** n colours: the palette repeated, each further round mixed more towards the background. */
export function extendedPalette(n: number, mode: ChartMode): string[] {
  const base = PALETTE[mode];
  return Array.from({ length: Math.max(0, n) }, (_, i) => {
    const colour = base[i % 5];
    return i < 5 ? colour : mix(colour, BACKGROUND[mode], Math.min(0.7, 0.4 * Math.floor(i / 5)));
  });
}

/** The Vega-Lite `config` of the theme. */
export function vegaLiteTheme(mode: ChartMode): Record<string, unknown> {
  const ink = INK[mode];
  const axis = {
    domainColor: ink.axis,
    tickColor: ink.axis,
    gridColor: ink.grid,
    labelColor: ink.ink3,
    labelFontSize: 11,
    titleColor: ink.ink2,
    titleFontSize: 11,
    titleFontWeight: 500,
    titlePadding: 10,
  };
  return {
    background: "transparent",
    view: { stroke: "transparent" },
    range: { category: [...PALETTE[mode]], symbol: [...SERIES_SHAPES] },
    axis,
    axisX: axis,
    axisY: axis,
    legend: { labelColor: ink.ink3, labelFontSize: 11, titleColor: ink.ink2, titleFontSize: 11 },
    title: { color: ink.ink1, fontSize: 13, fontWeight: 500 },
    header: { labelColor: ink.ink3, titleColor: ink.ink2 },
    text: { color: ink.ink2 },
  };
}
