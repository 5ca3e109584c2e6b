import { readStored } from "../storage";
import type { FilterCondition } from "../filters/conditions";
import { rankColumns } from "../columns/columnRules";
import type { ColumnKind } from "../columns/dtypes";

/** The chart types the backend builds. */
export const CHART_TYPES = ["scatter", "bubble", "line", "bar", "area", "histogram", "box", "violin", "heatmap", "map"] as const;
export type ChartType = (typeof CHART_TYPES)[number];
/** The aggregates the backend draws a bar, line or area chart's Y with, in the order the
 * chart controls offer them ("count" only for bars). */
export const CHART_AGGREGATES = ["mean", "sum", "count", "median", "min", "max"] as const;
/** An aggregate, or "" for raw values. */
export type ChartAgg = "" | (typeof CHART_AGGREGATES)[number];
const isChartAgg = (v: string): v is ChartAgg => v === "" || (CHART_AGGREGATES as readonly string[]).includes(v);

export interface Overlay {
  column: string;
  mark: "" | "line" | "bar" | "area" | "point";
  agg: ChartAgg;
  color: string;
  axis: "left" | "right";
}

export interface ChartOpts {
  scheme: string;
  mark_color: string;
  x_title: string;
  y_title: string;
  subtitle: string;
  sort: string;
  bins: number;
  point_size: number;
  opacity: number;
  height: number;
  label_font_size: number;
  x_scale: "linear" | "log";
  y_scale: "linear" | "log";
  facet: string;
  facet_columns: number;
  x_min: string;
  x_max: string;
  y_min: string;
  y_max: string;
  x_zero: boolean | null;
  y_zero: boolean | null;
  color_domain: string[] | null;
  color_range: string[] | null;
  // `source` is "addon" on the lines and notes an add-on wrote, so a rewrite keeps the user's own.
  ref_lines: { axis: "x" | "y"; value: number; color?: string; label?: string; dashed?: boolean; source?: string }[];
  y_series: unknown[];
  point_label: string;
  trend_ci: boolean;
  bar_mode: "grouped" | "stacked";
  annotations: { x: unknown; y: unknown; text: string; color?: string; source?: string }[];
  y2: string;
  overlays: Overlay[];
  error_bars: boolean;
  error_extent: "ci" | "stderr" | "stdev" | "iqr";
  show_mean: boolean;
  show_median: boolean;
  trend_line: boolean;
  show_values: boolean;
  show_legend: boolean;
  show_grid: boolean;
  show_points: boolean;
  points_color: string;
  [key: string]: unknown;
}

export interface ChartConfig {
  chart_type: ChartType;
  x: string;
  y: string;
  color: string;
  color_mode: "gradient" | "bucket";
  agg: ChartAgg;
  title: string;
  title_auto: boolean;
  conditions: FilterCondition[];
  opts: ChartOpts;
}

export const DEFAULT_SCHEME_KEY = "orven-default-scheme";
export const EXPORT_SCALE_KEY = "orven-export-image-scale";
export const PRESETS_KEY = "orven-studio-presets";
export const configKey = (dataset: string) => `orven-charts-config-${dataset}`;
export const galleryDismissedKey = (dataset: string) => `orven-charts-question-gallery-dismissed-${dataset}`;

/** The export scale the user chose last: 1, 2 or 3, default 2. */
export function exportScale(): 1 | 2 | 3 {
  const v = Number(readStored(EXPORT_SCALE_KEY));
  return v === 1 || v === 3 ? v : 2;
}

export function defaultOpts(): ChartOpts {
  return {
    scheme: readStored(DEFAULT_SCHEME_KEY) ?? "",
    mark_color: "#4C78A8",
    x_title: "",
    y_title: "",
    subtitle: "",
    sort: "",
    bins: 20,
    point_size: 60,
    opacity: 0,
    height: 360,
    label_font_size: 0,
    x_scale: "linear",
    y_scale: "linear",
    facet: "",
    facet_columns: 3,
    x_min: "",
    x_max: "",
    y_min: "",
    y_max: "",
    x_zero: null,
    y_zero: null,
    color_domain: null,
    color_range: null,
    ref_lines: [],
    y_series: [],
    point_label: "",
    trend_ci: false,
    bar_mode: "grouped",
    annotations: [],
    y2: "",
    overlays: [],
    error_bars: false,
    error_extent: "ci",
    show_mean: false,
    show_median: false,
    trend_line: false,
    show_values: false,
    show_legend: true,
    show_grid: true,
    show_points: false,
    points_color: "",
  };
}

export function defaultConfig(): ChartConfig {
  return {
    chart_type: "scatter",
    x: "",
    y: "",
    color: "",
    color_mode: "gradient",
    agg: "",
    title: "",
    title_auto: false,
    conditions: [],
    opts: defaultOpts(),
  };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/**
 * The overlays of older configurations: each `y_series` entry becomes a left-axis
 * overlay and a `y2` column a right-axis overlay, after the overlays already there.
 */
export function readOverlays(opts: Record<string, unknown>): Overlay[] {
  const out: Overlay[] = [];
  const seen = new Set<string>();
  const add = (o: Partial<Overlay> & { column: string }) => {
    if (!o.column || seen.has(o.column)) return;
    seen.add(o.column);
    out.push({ mark: "", agg: "", color: "", axis: "left", ...o });
  };
  if (Array.isArray(opts.overlays)) {
    for (const o of opts.overlays) {
      if (o && typeof o === "object" && text((o as Overlay).column)) {
        const ov = o as Overlay;
        add({ column: ov.column, mark: ov.mark ?? "", agg: ov.agg ?? "", color: text(ov.color), axis: ov.axis === "right" ? "right" : "left" });
      }
    }
  }
  if (Array.isArray(opts.y_series)) {
    for (const s of opts.y_series) {
      const column = typeof s === "string" ? s : s && typeof s === "object" && "column" in s ? text(s.column) : "";
      if (column) add({ column, axis: "left", color: s && typeof s === "object" && "color" in s ? text(s.color) : "" });
    }
  }
  if (text(opts.y2)) add({ column: text(opts.y2), axis: "right" });
  return out;
}

/** A handed-over or stored configuration laid over the defaults, its options over the default options. */
export function layConfig(given: unknown): ChartConfig {
  const base = defaultConfig();
  if (!given || typeof given !== "object") return base;
  const g = given as Record<string, unknown>;
  const opts = { ...base.opts, ...((g.opts && typeof g.opts === "object" ? g.opts : {}) as Record<string, unknown>) } as ChartOpts;
  opts.overlays = readOverlays(opts);
  opts.y_series = [];
  opts.y2 = "";
  const type = CHART_TYPES.includes(g.chart_type as ChartType) ? (g.chart_type as ChartType) : base.chart_type;
  return {
    ...base,
    chart_type: type,
    x: text(g.x),
    y: text(g.y),
    color: text(g.color),
    color_mode: g.color_mode === "bucket" ? "bucket" : "gradient",
    agg: isChartAgg(text(g.agg)) ? (text(g.agg) as ChartAgg) : "",
    title: text(g.title),
    title_auto: g.title_auto === true,
    conditions: Array.isArray(g.conditions) ? (g.conditions as FilterCondition[]) : [],
    opts,
  };
}

/** Why the chart cannot be built yet, or null when it can. */
export function invalidReason(c: ChartConfig): string | null {
  if (!c.x) return "Choose a column for the X axis to continue.";
  if (c.chart_type === "histogram") return null;
  if (c.chart_type === "bar" && c.agg === "count") return null;
  if (!c.y) return "Choose a column for the Y axis to continue.";
  return null;
}

export const isValidConfig = (c: ChartConfig) => invalidReason(c) === null;

/** The build request: every field of the configuration, the plot width and the clicked-bar condition. */
export function buildRequest(
  c: ChartConfig,
  dataset: { name: string; id?: string | null },
  plotWidth: number | null,
  clicked: FilterCondition | null,
): Record<string, unknown> {
  const opts: Record<string, unknown> = { ...c.opts };
  if (plotWidth !== null) opts.plot_width_px = plotWidth;
  return {
    ...c,
    dataset_name: dataset.name,
    dataset_id: dataset.id ?? undefined,
    opts,
    conditions: clicked ? [...c.conditions, clicked] : c.conditions,
  };
}

/** The plot width from the main content width: minus 200, down to a multiple of 50, used from 300. */
export function plotWidthFrom(mainContentWidth: number): number | null {
  if (!Number.isFinite(mainContentWidth)) return null;
  const w = Math.floor((mainContentWidth - 200) / 50) * 50;
  return w >= 300 ? w : null;
}

// -- columns ---------------------------------------------------------------------------

export interface ChartColumn {
  name: string;
  label?: string;
  kind: ColumnKind;
  unique?: number;
  unique_sampled?: boolean;
  min?: number;
  max?: number;
  /** A numeric column that holds codes: it counts as a category. */
  code?: boolean;
}

export const isNumeric = (c: ChartColumn | undefined) => !!c && c.kind === "number" && !c.code;
export const isDate = (c: ChartColumn | undefined) => !!c && (c.kind === "datetime" || c.kind === "date");
export const isCategory = (c: ChartColumn | undefined) => !!c && !isNumeric(c) && !isDate(c);
/** Groups: non-numeric columns, codes, or numbers with 1 to 12 distinct values. */
export const isGrouping = (c: ChartColumn) =>
  !isNumeric(c) || (typeof c.unique === "number" && c.unique >= 1 && c.unique <= 12);

/** The title a suggestion gives; user titles are kept. */
function autoTitle(c: ChartConfig, title: string): ChartConfig {
  return c.title && !c.title_auto ? c : { ...c, title, title_auto: true };
}

export interface QuickStart {
  label: string;
  config: ChartConfig;
}

/** The quick starts the columns allow, in their fixed order. */
export function quickStarts(columns: ChartColumn[], current: ChartConfig): QuickStart[] {
  const N = rankColumns(columns.filter(isNumeric).map((c) => c.name), Infinity);
  const C = columns.filter((c) => isCategory(c)).map((c) => c.name);
  const groups = columns.filter((c) => isCategory(c) || (isNumeric(c) && isGrouping(c))).map((c) => c.name);
  const [g1, g2] = groups;
  const M = N.find((n) => n !== g1);
  const Fcands = columns.filter((c) => isCategory(c) && typeof c.unique === "number" && c.unique >= 2 && c.unique <= 20);
  Fcands.sort((a, b) => (a.unique ?? 0) - (b.unique ?? 0));
  const F = Fcands[0]?.name ?? g1;
  const fresh = (over: Partial<ChartConfig>, opts: Partial<ChartOpts> = {}, title = ""): ChartConfig => {
    const base = defaultConfig();
    const next: ChartConfig = {
      ...current,
      color: "",
      agg: "",
      ...over,
      opts: { ...base.opts, ...opts },
    };
    return title ? autoTitle(next, title) : next;
  };
  const out: QuickStart[] = [];
  if (N.length >= 2)
    out.push({ label: "Relationship", config: fresh({ chart_type: "scatter", x: N[0], y: N[1] }, { trend_line: true }, `${N[1]} by ${N[0]}`) });
  if (N.length >= 1) out.push({ label: "Distribution", config: fresh({ chart_type: "histogram", x: N[0], y: "" }, {}, `Distribution of ${N[0]}`) });
  const firstOther = N.find((n) => n !== g1);
  if (g1 && firstOther)
    out.push({ label: "Group comparison", config: fresh({ chart_type: "box", x: g1, y: firstOther }, {}, `${firstOther} by ${g1}`) });
  if (g1) out.push({ label: "Category counts", config: fresh({ chart_type: "bar", x: g1, y: "", agg: "count" }, { sort: "descending" }, `Rows by ${g1}`) });
  if (g1 && M) {
    out.push({ label: "Group means", config: fresh({ chart_type: "bar", x: g1, y: M, agg: "mean" }, { error_bars: true }, `Mean ${M} by ${g1}`) });
    out.push({
      label: "Group means (points)",
      config: fresh({ chart_type: "bar", x: g1, y: M, agg: "mean" }, { error_bars: true, show_points: true }, `Mean ${M} by ${g1}`),
    });
    out.push({ label: "Distribution by group", config: fresh({ chart_type: "violin", x: g1, y: M }, {}, `${M} by ${g1}`) });
  }
  const notF = N.filter((n) => n !== F);
  if (F && notF.length >= 2)
    out.push({ label: "Small multiples", config: fresh({ chart_type: "scatter", x: notF[0], y: notF[1] }, { facet: F }, `${notF[1]} by ${notF[0]}, by ${F}`) });
  if (N.length >= 3)
    out.push({
      label: "Colored relationship",
      config: fresh({ chart_type: "scatter", x: N[0], y: N[1], color: N[2], color_mode: "gradient" }, { trend_line: true }, `${N[1]} by ${N[0]}`),
    });
  if (N.length >= 2) out.push({ label: "Trend (area)", config: fresh({ chart_type: "area", x: N[0], y: N[1] }, {}, `${N[1]} by ${N[0]}`) });
  if (g1 && g2 && M)
    out.push({ label: "Stacked bars", config: fresh({ chart_type: "bar", x: g1, y: M, agg: "mean", color: g2 }, { bar_mode: "stacked" }, `Mean ${M} by ${g1} and ${g2}`) });
  void C;
  return out;
}

/** The column name without trailing digits and an optional "_" or "-" before them. */
export function familyStem(name: string): string {
  return name.replace(/[_-]?\d+$/, "");
}

/** The other columns of X's family (same stem), up to 24. */
export function sameFamily(x: string, candidates: string[]): string[] {
  const stem = familyStem(x);
  if (!stem || stem === x) return [];
  return candidates.filter((c) => c !== x && familyStem(c) === stem).slice(0, 24);
}

// -- saved charts ----------------------------------------------------------------------

/**
 * The configuration with every missing or retyped column cleared from its roles and its
 * overlays on such columns removed; `cleared` lists what was taken out.
 */
export function clearColumns(config: ChartConfig, missing: string[], retyped: string[]): { config: ChartConfig; cleared: boolean } {
  const gone = new Set([...missing, ...retyped]);
  if (!gone.size) return { config, cleared: false };
  let cleared = false;
  const drop = (v: string) => {
    if (v && gone.has(v)) {
      cleared = true;
      return "";
    }
    return v;
  };
  const opts = { ...config.opts };
  opts.facet = drop(text(opts.facet));
  opts.point_label = drop(text(opts.point_label));
  opts.y2 = drop(text(opts.y2));
  const overlays = (opts.overlays ?? []).filter((o) => !gone.has(o.column));
  if (overlays.length !== (opts.overlays ?? []).length) cleared = true;
  opts.overlays = overlays;
  const next = { ...config, x: drop(config.x), y: drop(config.y), color: drop(config.color), opts };
  return { config: next, cleared };
}

/** The warning after opening a chart whose columns changed. */
export function clearedWarning(missing: string[], retyped: string[]): string {
  const parts = [
    ...missing.map((c) => `${c} is no longer in this dataset.`),
    ...retyped.map((c) => `${c} is no longer a number.`),
    "Pick a column to use instead, or remove this series.",
  ];
  return parts.join(" ");
}

// -- figures and maps ------------------------------------------------------------------

const slug = (s: string) =>
  s
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");

/** "<dataset>_<x>_by_<y>_<date>.<format>", with the parts cleaned for a file name. */
export function figureFileName(dataset: string, x: string, y: string, date: Date, format: string): string {
  const day = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
  const d = slug(dataset) || "figure";
  if (!slug(x)) return `${d}_figure_${day}.${format}`;
  if (!slug(y)) return `${d}_${slug(x)}_${day}.${format}`;
  return `${d}_${slug(x)}_by_${slug(y)}_${day}.${format}`;
}

type Pt = [number, number];
const EPS = 1e-9;

function orient(a: Pt, b: Pt, c: Pt): number {
  const v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  return Math.abs(v) < EPS ? 0 : Math.sign(v);
}

function onSegment(a: Pt, b: Pt, p: Pt): boolean {
  return Math.min(a[0], b[0]) - EPS <= p[0] && p[0] <= Math.max(a[0], b[0]) + EPS && Math.min(a[1], b[1]) - EPS <= p[1] && p[1] <= Math.max(a[1], b[1]) + EPS;
}

function segmentsMeet(p1: Pt, p2: Pt, p3: Pt, p4: Pt): boolean {
  const d1 = orient(p3, p4, p1);
  const d2 = orient(p3, p4, p2);
  const d3 = orient(p1, p2, p3);
  const d4 = orient(p1, p2, p4);
  if (d1 !== d2 && d3 !== d4 && d1 !== 0 && d2 !== 0 && d3 !== 0 && d4 !== 0) return true;
  if (d1 === 0 && onSegment(p3, p4, p1)) return true;
  if (d2 === 0 && onSegment(p3, p4, p2)) return true;
  if (d3 === 0 && onSegment(p1, p2, p3)) return true;
  if (d4 === 0 && onSegment(p1, p2, p4)) return true;
  return d1 * d2 < 0 && d3 * d4 < 0;
}

/** Whether two non-adjacent edges of the closed shape cross or touch (checked from 4 points). */
export function selfCrosses(points: Pt[]): boolean {
  const n = points.length;
  if (n < 4) return false;
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      if (j === i + 1 || (i === 0 && j === n - 1)) continue;
      if (segmentsMeet(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n])) return true;
    }
  }
  return false;
}

/** The boundary as WKT: "POLYGON((lon lat, …, first lon first lat))". */
export function polygonWkt(points: Pt[]): string {
  const ring = [...points, points[0]].map(([lon, lat]) => `${lon} ${lat}`);
  return `POLYGON((${ring.join(", ")}))`;
}
