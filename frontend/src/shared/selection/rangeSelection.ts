/**
 * A rectangular cell selection over a table: an anchor cell and a focus cell span the
 * rectangle. Pure functions; `useRangeSelection` wires them to pointer and key events.
 */
export interface Cell {
  row: number;
  col: number;
}

export interface Selection {
  anchor: Cell;
  focus: Cell;
}

/** A merged block: the cell at (row, col) covers `rows` × `cols` cells. */
export interface Span {
  row: number;
  col: number;
  rows: number;
  cols: number;
}

export interface Rect {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

const clamp = (n: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, n));

export function clampCell(cell: Cell, rows: number, cols: number): Cell {
  return { row: clamp(cell.row, 0, Math.max(0, rows - 1)), col: clamp(cell.col, 0, Math.max(0, cols - 1)) };
}

/** The span covering a cell, if any. */
export function spanAt(spans: readonly Span[], cell: Cell): Span | null {
  return (
    spans.find((s) => cell.row >= s.row && cell.row < s.row + s.rows && cell.col >= s.col && cell.col < s.col + s.cols) ??
    null
  );
}

/** The rectangle a selection covers, grown until no span is cut by its edges. */
export function selectionRect(sel: Selection, spans: readonly Span[] = []): Rect {
  const r: Rect = {
    top: Math.min(sel.anchor.row, sel.focus.row),
    bottom: Math.max(sel.anchor.row, sel.focus.row),
    left: Math.min(sel.anchor.col, sel.focus.col),
    right: Math.max(sel.anchor.col, sel.focus.col),
  };
  for (let changed = true; changed; ) {
    changed = false;
    for (const s of spans) {
      const sBottom = s.row + s.rows - 1;
      const sRight = s.col + s.cols - 1;
      const overlaps = s.row <= r.bottom && sBottom >= r.top && s.col <= r.right && sRight >= r.left;
      if (!overlaps) continue;
      if (s.row < r.top || sBottom > r.bottom || s.col < r.left || sRight > r.right) {
        r.top = Math.min(r.top, s.row);
        r.bottom = Math.max(r.bottom, sBottom);
        r.left = Math.min(r.left, s.col);
        r.right = Math.max(r.right, sRight);
        changed = true;
      }
    }
  }
  return r;
}

export function rectSize(r: Rect): { rows: number; cols: number } {
  return { rows: r.bottom - r.top + 1, cols: r.right - r.left + 1 };
}

export function inRect(r: Rect | null, row: number, col: number): boolean {
  return r !== null && row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
}

export type Direction = "up" | "down" | "left" | "right";

/** One step from a cell; a horizontal step jumps over the span the cell sits in. */
export function step(cell: Cell, dir: Direction, rows: number, cols: number, spans: readonly Span[] = []): Cell {
  let { row, col } = cell;
  if (dir === "up") row -= 1;
  else if (dir === "down") row += 1;
  else {
    const span = spanAt(spans, cell);
    if (dir === "left") col = (span ? span.col : col) - 1;
    else col = (span ? span.col + span.cols : col + 1);
  }
  return clampCell({ row, col }, rows, cols);
}

/** An arrow key: moves both cells, or only the focus with Shift; with nothing selected, selects the first cell. */
export function moveSelection(
  sel: Selection | null,
  dir: Direction,
  extend: boolean,
  rows: number,
  cols: number,
  spans: readonly Span[] = [],
): Selection | null {
  if (rows <= 0 || cols <= 0) return null;
  if (!sel) return { anchor: { row: 0, col: 0 }, focus: { row: 0, col: 0 } };
  const focus = step(sel.focus, dir, rows, cols, spans);
  return extend ? { anchor: sel.anchor, focus } : { anchor: focus, focus };
}

/** A primary-button press: one cell, or with Shift the focus moves to it. */
export function pressCell(sel: Selection | null, cell: Cell, extend: boolean): Selection {
  return extend && sel ? { anchor: sel.anchor, focus: cell } : { anchor: cell, focus: cell };
}

/** A cell's text made safe for a tab-separated clipboard block. */
export function clipboardCell(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).replace(/[\t\r\n]+/g, " ").trim();
}

/** The selected rectangle as text: tabs between cells, line breaks between rows. */
export function copyText(rect: Rect, cellText: (row: number, col: number) => unknown): string {
  const lines: string[] = [];
  for (let r = rect.top; r <= rect.bottom; r++) {
    const cells: string[] = [];
    for (let c = rect.left; c <= rect.right; c++) cells.push(clipboardCell(cellText(r, c)));
    lines.push(cells.join("\t"));
  }
  return lines.join("\n");
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The live-region sentence for a selection. */
export function selectionAnnouncement(rect: Rect | null): string {
  if (!rect) return "";
  const { rows, cols } = rectSize(rect);
  return `${plural(rows, "row")} by ${plural(cols, "column")} selected`;
}

export function isMac(): boolean {
  return typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}

/** The key names of this platform, for the table's label. */
export function selectionKeys(mac = isMac()): { extend: string; copy: string; menu: string } {
  return mac
    ? { extend: "Shift-click", copy: "Command+C", menu: "Shift+F10" }
    : { extend: "Shift-click", copy: "Ctrl+C", menu: "Shift+F10 or the Menu key" };
}
