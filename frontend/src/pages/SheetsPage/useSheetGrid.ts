/**
 * The grid on the Sheets page: built from the rows when they (or read-only, or the theme)
 * change, with the selected column and cell followed for the tools bar and the flag
 * popover, and flagged cells marked once the grid has drawn.
 */
import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useIsDark } from "../../shared/display/theme";
import { useToast } from "../../shared/toast/ToastContext";
import type { Change } from "./changes";
import type { SavedView } from "./gridFacade";
import type { Copying } from "./gridCommands";
import { popoverAnchor } from "./gridLook";
import { mountGrid } from "./gridMount";
import { buildWorkbook, cellStyle, flaggedCells, HEADER_ROWS, moreThanThreeDecimals, SHEET_ID, WORKBOOK_ID } from "./sheetData";
import type { SheetRefs } from "./sheetRefs";
import type { SheetData } from "./useSheetData";
import type { SheetEdits } from "./useSheetEdits";
import type { SheetSaving } from "./useSheetSaving";

type GridInput = Pick<SheetData, "data" | "entry" | "headersReady" | "labels" | "valueLabels" | "linked" | "flagsState"> & {
  dataset: string | null;
  refs: SheetRefs;
  edits: SheetEdits;
  saving: Pick<SheetSaving, "addNotice" | "queueOps" | "saveRef">;
};

export function useSheetGrid({ dataset, data, entry, headersReady, labels, valueLabels, linked, flagsState, refs, edits, saving }: GridInput) {
  const { toast } = useToast();
  const dark = useIsDark();
  const [startFailed, setStartFailed] = useState(false);
  const [started, setStarted] = useState(false);
  // How many times the grid has finished building: a rebuild (after a save that changes
  // the columns, or a new theme) shows as a new count on the grid's element.
  const [builds, setBuilds] = useState(0);
  const [selectedCol, setSelectedCol] = useState<number | null>(null);
  const [selectedCell, setSelectedCell] = useState<{ row: number; col: number } | null>(null);

  const containerRef = useRef<HTMLDivElement | null>(null);
  const buffered = useRef<Change[]>([]);
  const view = useRef<SavedView | null>(null);
  const painted = useRef(new Set<string>());
  /** Grid cells ("row,col") that carry the flag mark. */
  const flaggedRef = useRef(new Set<string>());
  const copying = useRef<Copying>(null);
  const { apiRef, restoring } = refs;

  // Only the entry's name counts: a new reading of the project's datasets (the data
  // version, the background work's state) is not a new workbook, and a rebuild would
  // drop the user's selection and any edit under way.
  const entryName = entry?.name ?? null;
  const workbook = useMemo(() => {
    if (!data || !dataset || entryName !== dataset || !headersReady) return null;
    return buildWorkbook(dataset, data, labels, valueLabels);
  }, [data, dataset, entryName, headersReady, labels, valueLabels]);

  // The grid is rebuilt only for a new workbook, a change to read-only or of the theme;
  // what else it is handed is taken as it stands when it is built.
  const mountArgs = useEffectEvent(() => ({
    data,
    dataset,
    labels,
    valueLabels,
    ...refs,
    ...edits,
    addNotice: saving.addNotice,
    queueOps: saving.queueOps,
    saveRef: saving.saveRef,
    toast,
  }));
  useEffect(() => {
    const el = containerRef.current;
    if (!workbook || !el) return;
    return mountGrid({
      el,
      workbook,
      linked,
      dark,
      ...mountArgs(),
      copying,
      buffered,
      flaggedRef,
      painted,
      view,
      setStarted,
      setStartFailed,
      setBuilds,
    });
  }, [workbook, linked, dark]);

  // The column of a single selection, for the tools bar.
  useEffect(() => {
    if (!started) return;
    const t = window.setInterval(() => {
      const range = apiRef.current?.getActiveWorkbook()?.getActiveRange();
      setSelectedCol(range && range.getWidth() === 1 ? range.getColumn() : null);
      const single = range && range.getWidth() === 1 && range.getHeight() === 1 ? { row: range.getRow(), col: range.getColumn() } : null;
      setSelectedCell((old) => (old?.row === single?.row && old?.col === single?.col ? old : single));
    }, 400);
    return () => window.clearInterval(t);
  }, [started, apiRef]);

  // Flagged cells are painted once the grid has drawn, and again when the flags change.
  useEffect(() => {
    const api = apiRef.current;
    if (!started || !api || !data) return;
    const now = flaggedCells(flagsState.flags, data);
    flaggedRef.current = now;
    const fixed = data.columns.map((_, c) => moreThanThreeDecimals(data.rows.map((r) => r[c])));
    const cellValue: Record<number, Record<number, { s: string | null }>> = {};
    for (const key of new Set([...painted.current, ...now])) {
      const [r, c] = key.split(",").map(Number);
      (cellValue[r] ??= {})[c] = { s: cellStyle(now.has(key), fixed[c]) };
    }
    painted.current = now;
    if (!Object.keys(cellValue).length) return;
    restoring.current = true;
    api
      .executeCommand("sheet.mutation.set-range-values", { unitId: WORKBOOK_ID, subUnitId: SHEET_ID, cellValue })
      .catch(() => console.warn("[sheets] could not mark the flagged cells"))
      .finally(() => {
        restoring.current = false;
      });
  }, [started, data, flagsState.flags, apiRef, restoring]);

  // The popover opens at the selected cell; without the grid's geometry, at the grid's corner.
  const anchor = useMemo(() => {
    const el = containerRef.current;
    const sheet = apiRef.current?.getActiveWorkbook()?.getActiveSheet();
    if (!selectedCell || !el || !sheet?.getRange(0, 0).getCell) return null;
    try {
      const canvases = [...el.querySelectorAll("canvas")].map((c) => c.getBoundingClientRect());
      const surface = canvases.sort((a, b) => b.width * b.height - a.width * a.height)[0];
      if (!surface) return null;
      const box = el.getBoundingClientRect();
      const scroll = sheet.getScrollState?.();
      const at = (r: number, c: number) => sheet.getRange(r, c).getCell?.() ?? { startX: 0, startY: 0, endX: 0, endY: 0 };
      const scrolled = scroll
        ? { x: at(0, scroll.sheetViewStartColumn).startX + scroll.offsetX, y: at(scroll.sheetViewStartRow, 0).startY + scroll.offsetY }
        : { x: 0, y: 0 };
      return popoverAnchor(at(selectedCell.row, selectedCell.col), scrolled, HEADER_ROWS, selectedCell.row, {
        left: surface.left - box.left,
        top: surface.top - box.top,
        width: surface.width,
      });
    } catch {
      return null;
    }
  }, [selectedCell, apiRef]);

  const cellFlags =
    selectedCell && data && selectedCell.row >= HEADER_ROWS && selectedCell.col < data.columns.length
      ? flagsState.flagsAt(data.rowKeys[selectedCell.row - HEADER_ROWS] ?? -1, data.columns[selectedCell.col])
      : [];

  const closeCell = () => setSelectedCell(null);

  return { containerRef, started, startFailed, builds, selectedCol, anchor, cellFlags, closeCell };
}

export type SheetGrid = ReturnType<typeof useSheetGrid>;
