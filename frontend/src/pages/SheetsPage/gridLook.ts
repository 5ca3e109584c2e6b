/**
 * How the grid looks and behaves around the data: the colours taken from the page,
 * the corner mark of flagged cells, coded cells shown as codes while a copy runs,
 * and the short scroll-back after a header edit confirmed with Enter.
 */
import { HEADER_ROWS, isBooleanType, labelDisplay, type SheetRows, type ValueLabels, type WorkbookData } from "./sheetData";

/** Side of the triangle in the top right corner of a flagged cell. */
export const FLAG_CORNER_PX = 6;

export interface PageColours {
  /** Cells. */
  surface: string;
  /** Text in cells. */
  ink: string;
  /** Grid lines. */
  lines: string;
  danger: string;
}

const FALLBACK: Record<"light" | "dark", PageColours> = {
  light: { surface: "#ffffff", ink: "#18181b", lines: "#e4e4e7", danger: "#dc2626" },
  dark: { surface: "#09090b", ink: "#fafafa", lines: "#27272a", danger: "#dc2626" },
};

/** The page's colour variables as they stand (`read` gives a variable's value or ""). */
export function pageColours(dark: boolean, read: (name: string) => string): PageColours {
  const base = FALLBACK[dark ? "dark" : "light"];
  const pick = (name: string, fallback: string) => read(name).trim() || fallback;
  return {
    surface: pick("--bg", base.surface),
    ink: pick("--fg", base.ink),
    lines: pick("--border", base.lines),
    danger: pick("--danger", base.danger),
  };
}

function hexToRgb(hex: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
}

/**
 * The colour that the grid's dark mode turns into `hex`. In dark mode the grid draws
 * every canvas colour through a lightness inversion (per channel c' = c/3 - 2/3 of the
 * other two + 1, with the library's rounded coefficients); that map is its own inverse,
 * so giving it the inverted colour draws the page's own. Channels are clamped, which
 * only bends strongly saturated colours.
 */
export function preInvert(hex: string): string {
  const rgb = hexToRgb(hex);
  if (!rgb) return hex;
  const [r, g, b] = rgb.map((c) => c / 255);
  const out = [
    0.333 * r - 0.667 * g - 0.667 * b + 1,
    -0.667 * r + 0.333 * g - 0.667 * b + 1,
    -0.667 * r - 0.667 * g + 0.333 * b + 1,
  ].map((c) => Math.round(Math.min(1, Math.max(0, c)) * 255));
  return `#${out.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

type Palette = Record<string, unknown> & { white: string; black: string };

/**
 * The library's default theme with its white and black taken from the page (cells and
 * their text), for the light or the dark page.
 */
export function gridTheme<T extends Palette>(base: T, colours: PageColours, dark: boolean): T {
  const canvas = (c: string) => (dark ? preInvert(c) : c);
  return { ...base, white: canvas(colours.surface), black: canvas(colours.ink) };
}

/** The grid-line colour for the worksheet, as the grid will draw it. */
export function gridLineColour(colours: PageColours, dark: boolean): string {
  return dark ? preInvert(colours.lines) : colours.lines;
}

/** Flagged cells: the danger colour at 12 % opacity, as the grid will draw it. */
export function flagFill(colours: PageColours, dark: boolean): string {
  const rgb = hexToRgb(dark ? preInvert(colours.danger) : colours.danger) ?? [198, 40, 40];
  return `rgba(${rgb.join(", ")}, 0.12)`;
}

/** Draws the flag mark: a filled triangle in the cell's top right corner. */
export function drawFlagCorner(
  ctx: Pick<CanvasRenderingContext2D, "save" | "restore" | "beginPath" | "moveTo" | "lineTo" | "closePath" | "fill"> & { fillStyle: unknown },
  cell: { startY: number; endX: number },
  colour: string,
): void {
  ctx.save();
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.moveTo(cell.endX - FLAG_CORNER_PX, cell.startY);
  ctx.lineTo(cell.endX, cell.startY);
  ctx.lineTo(cell.endX, cell.startY + FLAG_CORNER_PX);
  ctx.closePath();
  ctx.fill();
  ctx.restore();
}

export interface GridRange {
  startRow: number;
  endRow: number;
  startColumn: number;
  endColumn: number;
}

type CellValues = Record<number, Record<number, { v: string | number | null }>>;

/**
 * The coded cells of a range written two ways: as their codes (while a copy or cut
 * runs, so that the clipboard receives codes) and as their shown labels (afterwards).
 * Only data rows of labelled, non-boolean columns whose value has a label take part;
 * `valueAt` gives a grid cell's current value (a code).
 */
export function codedCells(
  range: GridRange,
  data: Pick<SheetRows, "columns" | "dtypes" | "rows">,
  valueLabels: ValueLabels,
  valueAt: (row: number, col: number) => unknown = (r, c) => data.rows[r - HEADER_ROWS]?.[c],
): { codes: CellValues; labels: CellValues; count: number } {
  const codes: CellValues = {};
  const labels: CellValues = {};
  let count = 0;
  const lastRow = Math.min(range.endRow, data.rows.length - 1 + HEADER_ROWS);
  const lastCol = Math.min(range.endColumn, data.columns.length - 1);
  for (let c = Math.max(0, range.startColumn); c <= lastCol; c++) {
    const column = data.columns[c];
    const labelsOf = valueLabels[column];
    if (!labelsOf || isBooleanType(data.dtypes[column])) continue;
    const shown = labelDisplay(labelsOf);
    for (let r = Math.max(HEADER_ROWS, range.startRow); r <= lastRow; r++) {
      const value = valueAt(r, c);
      if (value === null || value === undefined) continue;
      const label = shown[String(value)];
      if (label === undefined) continue;
      (codes[r] ??= {})[c] = { v: typeof value === "number" ? value : String(value) };
      (labels[r] ??= {})[c] = { v: label };
      count++;
    }
  }
  return { codes, labels, count };
}

/** Times after a confirmed header edit at which the grid is scrolled back. */
export const SCROLL_BACK_AT_MS = [60, 250, 600] as const;
/** How soon after Enter a header edit counts as confirmed by it. */
export const ENTER_WINDOW_MS = 400;

/**
 * Scrolls back at 60, 250 and 600 ms; the returned function stops what has not run
 * yet (the user scrolled or selected something meanwhile).
 */
export function scheduleScrollBack(scroll: () => void, timers: { set: (fn: () => void, ms: number) => number; clear: (id: number) => void } = {
  set: (fn, ms) => window.setTimeout(fn, ms),
  clear: (id) => window.clearTimeout(id),
}): () => void {
  const ids = SCROLL_BACK_AT_MS.map((ms) => timers.set(scroll, ms));
  return () => ids.forEach(timers.clear);
}

/** What an unhandled rejection means for the grid: a start failure, the menu-paste toast, or nothing. */
export function rejectionOutcome(name: string | undefined, started: boolean): "fail" | "paste-toast" | null {
  if (!started) return "fail";
  return name === "NotAllowedError" ? "paste-toast" : null;
}

/** The workbook with the flag fill and the grid lines in the page's colours. */
export function themedWorkbook(wb: WorkbookData, colours: PageColours, dark: boolean): WorkbookData {
  const fill = flagFill(colours, dark);
  const lines = gridLineColour(colours, dark);
  const sheets = Object.fromEntries(Object.entries(wb.sheets).map(([id, sheet]) => [id, { ...(sheet as object), gridlinesColor: lines }]));
  return {
    ...wb,
    styles: { ...wb.styles, flag: { bg: { rgb: fill } }, flag3: { bg: { rgb: fill }, n: { pattern: "0.000" } } },
    sheets,
  };
}

/** A filter as it stood before a rebuild: its range and the criteria of its columns (absolute column numbers). */
export interface SavedFilter {
  row: number;
  col: number;
  h: number;
  w: number;
  criteria: Array<{ col: number; criteria: unknown }>;
}

/** The saved filter fitted to a grid of `rows` × `cols`, or null when nothing of it fits. */
export function fitFilter(saved: SavedFilter, rows: number, cols: number): SavedFilter | null {
  if (saved.row >= rows || saved.col >= cols) return null;
  const h = Math.max(1, Math.min(saved.h, rows - saved.row));
  const w = Math.max(1, Math.min(saved.w, cols - saved.col));
  const criteria = saved.criteria.filter((c) => c.col >= saved.col && c.col < saved.col + w);
  return { row: saved.row, col: saved.col, h, w, criteria };
}

export interface CellBox {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

/**
 * Where the flagged-value popover opens for a cell, in the grid container's pixels: on
 * the cell's right edge, or on its left edge for cells in the right half of the grid.
 * `cell` is in sheet pixels (the header row included), `scrolled` the sheet pixels
 * scrolled away, `frozenRows` the rows that never scroll, `canvas` the drawing surface
 * within the container, whose row and column headers are `headers` wide and high.
 */
export function popoverAnchor(
  cell: CellBox,
  scrolled: { x: number; y: number },
  frozenRows: number,
  row: number,
  canvas: { left: number; top: number; width: number },
  headers = { row: 46, col: 24 },
): { x: number; y: number; side: "left" | "right" } {
  const y = canvas.top + headers.col + cell.startY - (row < frozenRows ? 0 : scrolled.y);
  const left = canvas.left + headers.row + cell.startX - scrolled.x;
  const right = left + (cell.endX - cell.startX);
  const side = (left + right) / 2 > canvas.left + canvas.width / 2 ? "left" : "right";
  return { x: side === "left" ? left : right, y, side };
}
