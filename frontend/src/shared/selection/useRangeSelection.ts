import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import {
  clampCell,
  copyText,
  isMac,
  moveSelection,
  pressCell,
  selectionAnnouncement,
  selectionKeys,
  selectionRect,
  rectSize,
  type Cell,
  type Direction,
  type Rect,
  type Selection,
  type Span,
} from "./rangeSelection";

const ARROWS: Record<string, Direction> = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right" };

export interface RangeSelectionOptions {
  rows: number;
  cols: number;
  spans?: readonly Span[];
  cellText: (row: number, col: number) => unknown;
  /** The context-menu key on the selection. */
  onMenu?: (cell: Cell) => void;
}

/** Pointer and keyboard handling for a table's rectangular selection. */
export function useRangeSelection({ rows, cols, spans = [], cellText, onMenu }: RangeSelectionOptions) {
  const [sel, setSel] = useState<Selection | null>(null);
  const dragging = useRef(false);
  const selRef = useRef(sel);
  selRef.current = sel;

  // A table that shrank keeps its selection inside.
  useEffect(() => {
    setSel((s) => (s && rows > 0 && cols > 0 ? { anchor: clampCell(s.anchor, rows, cols), focus: clampCell(s.focus, rows, cols) } : null));
  }, [rows, cols]);

  useEffect(() => {
    const up = () => {
      if (!dragging.current) return;
      dragging.current = false;
      window.getSelection()?.removeAllRanges();
    };
    window.addEventListener("mouseup", up);
    return () => window.removeEventListener("mouseup", up);
  }, []);

  const rect: Rect | null = useMemo(() => (sel ? selectionRect(sel, spans) : null), [sel, spans]);

  const onCellMouseDown = useCallback((cell: Cell, e: { button: number; shiftKey: boolean; preventDefault: () => void }) => {
    if (e.button !== 0) return;
    if (e.shiftKey) e.preventDefault();
    dragging.current = true;
    setSel((s) => pressCell(s, cell, e.shiftKey));
  }, []);

  const onCellMouseEnter = useCallback((cell: Cell) => {
    if (dragging.current) setSel((s) => (s ? { anchor: s.anchor, focus: cell } : s));
  }, []);

  const onKeyDown = useCallback(
    (e: KeyboardEvent) => {
      const dir = ARROWS[e.key];
      if (dir) {
        e.preventDefault();
        setSel((s) => moveSelection(s, dir, e.shiftKey, rows, cols, spans));
        return;
      }
      if (e.key === "Escape") {
        setSel(null);
        return;
      }
      if ((e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) && selRef.current && onMenu) {
        e.preventDefault();
        onMenu(selRef.current.focus);
        return;
      }
      const copyKey = isMac() ? e.metaKey : e.ctrlKey;
      if (copyKey && (e.key === "c" || e.key === "C") && rect) {
        const size = rectSize(rect);
        const pageText = window.getSelection()?.toString() ?? "";
        if (size.rows * size.cols > 1 && pageText === "") {
          e.preventDefault();
          // A refused clipboard leaves nothing to undo or report.
          void navigator.clipboard?.writeText(copyText(rect, cellText)).catch(() => undefined);
        }
      }
    },
    [rows, cols, spans, rect, cellText, onMenu],
  );

  const keys = selectionKeys();
  const label = `Data preview table. Click and drag across cells to select a range, ${keys.extend} to extend, ${keys.copy} to copy, ${keys.menu} for cell actions.`;

  return { selection: sel, setSelection: setSel, rect, onCellMouseDown, onCellMouseEnter, onKeyDown, announcement: selectionAnnouncement(rect), label };
}
