/** The parts of the grid library's facade the page talks to, typed as the page uses them. */
import type { SavedFilter } from "./gridLook";

export interface CellRaw {
  v?: unknown;
  f?: string | null;
  p?: { body?: { dataStream?: string } } | null;
}
export interface CommandInfo {
  id: string;
  params?: Record<string, unknown>;
}
export interface ScrollState {
  sheetViewStartRow: number;
  sheetViewStartColumn: number;
  offsetX: number;
  offsetY: number;
}
export interface EditEvent {
  row: number;
  column: number;
  isConfirm?: boolean;
  value?: { toPlainText?: () => string };
  cancel?: boolean;
}
export interface FilterApi {
  getRange: () => { getRow: () => number; getColumn: () => number; getHeight: () => number; getWidth: () => number };
  getColumnFilterCriteria: (column: number) => unknown;
  setColumnFilterCriteria: (column: number, criteria: never) => unknown;
}
export interface UniverApi {
  createWorkbook: (data: unknown) => unknown;
  executeCommand: (id: string, params?: unknown) => Promise<unknown>;
  syncExecuteCommand?: (id: string, params?: unknown) => unknown;
  addEvent?: (event: string, cb: (params: EditEvent) => void) => { dispose: () => void };
  getSheetHooks?: () => {
    onCellRender: (renders: Array<{ zIndex?: number; drawWith: (ctx: CanvasRenderingContext2D, info: { row: number; col: number; primaryWithCoord: { startY: number; endX: number } }) => void }>) => { dispose: () => void };
  };
  getUniverDoc?: (id: string) => { getSnapshot: () => { body?: { dataStream?: string } }; setSelection?: (start: number, end: number) => void } | null;
  onCommandExecuted: (cb: (info: CommandInfo) => void) => { dispose: () => void };
  onBeforeCommandExecute: (cb: (info: CommandInfo) => void) => { dispose: () => void };
  getActiveWorkbook: () => {
    getActiveRange: () => { getRow: () => number; getColumn: () => number; getHeight: () => number; getWidth: () => number } | null;
    endEditingAsync?: (save?: boolean) => Promise<boolean>;
    getActiveSheet: () => {
      getRange: (
        r: number,
        c: number,
        h?: number,
        w?: number,
      ) => { getValue: () => unknown; getFormula: () => string; createFilter?: () => FilterApi | null; getCell?: () => { startX: number; startY: number; endX: number; endY: number } };
      getFilter?: () => FilterApi | null;
      getSheetName?: () => string;
      getScrollState?: () => ScrollState;
      scrollToCell?: (r: number, c: number) => unknown;
      setActiveRange?: (range: unknown) => unknown;
    };
  } | null;
  dispose: () => void;
}

/** Where the grid stood when it was taken down: its sheet, selection, scroll and filter. */
export interface SavedView {
  sheet: string;
  row: number;
  col: number;
  h: number;
  w: number;
  top: number;
  left: number;
  filter: SavedFilter | null;
}

/** Something to undo when the grid goes: a subscription or a plain function. */
export type Sub = { dispose: () => void } | (() => void);

/** The document the grid's cell editor types into. */
export const CELL_EDITOR_DOC = "__INTERNAL_EDITOR__DOCS_NORMAL";
