/**
 * The grid's commands as the page hears them: edits, undo and redo, pastes, fills and
 * copies become the page's changes; a header renamed with Enter scrolls back to where the
 * user was; the new-column slot opens empty and never takes an empty name.
 */
import type { MutableRefObject } from "react";
import type { Change, Op } from "./changes";
import { CELL_EDITOR_DOC, type CellRaw, type ScrollState, type Sub, type UniverApi } from "./gridFacade";
import { codedCells, ENTER_WINDOW_MS, scheduleScrollBack, type GridRange } from "./gridLook";
import { isPlainPaste, PASTE_NOT_SAVED, pasteShortcut } from "./pasteText";
import { HEADER_ROWS, NEW_COLUMN_TEXT, SHEET_ID, WORKBOOK_ID, type SheetRows, type ValueLabels } from "./sheetData";
import { cellText, fillDownOps, type FillRange } from "./sheetsRules";
import type { SheetEdits } from "./useSheetEdits";

/** The header the user is renaming, when Enter was last pressed, and the scroll-back under way. */
export interface HeaderMotion {
  headerEdit: { at: ScrollState } | null;
  enterAt: number;
  stopScrollBack: (() => void) | null;
}

/** A copy's columns and header span, until the text it wrote is known. */
export type Copying = { columns: string[]; header: boolean; text: string | null } | null;

export interface CommandContext extends Pick<SheetEdits, "handleChanges" | "handlePaste" | "pasteTarget" | "lastCopied"> {
  data: SheetRows | null;
  valueLabels: ValueLabels;
  linked: boolean;
  mirror: MutableRefObject<Map<string, unknown>>;
  restoring: MutableRefObject<boolean>;
  copying: MutableRefObject<Copying>;
  /** Cells an undo or redo wrote, handled when its command ends. */
  buffered: MutableRefObject<Change[]>;
  addNotice: (text: string) => void;
  queueOps: (ops: Op[], fromTool?: boolean) => void;
}

/** The new-column slot's editor: opens empty instead of showing the placeholder, and ends on an empty name without it. */
export function listenToHeaderEdits(api: UniverApi, columns: number, linked: boolean, gone: () => boolean, motion: HeaderMotion): Sub[] {
  if (!api.addEvent) return [];
  const editorText = () => (api.getUniverDoc?.(CELL_EDITOR_DOC)?.getSnapshot().body?.dataStream ?? "").replace(/\r?\n$/, "");
  return [
    api.addEvent("SheetEditStarted", (p) => {
      if (p.row !== 0) return;
      const scroll = api.getActiveWorkbook()?.getActiveSheet().getScrollState?.();
      motion.headerEdit = scroll ? { at: { ...scroll } } : null;
      if (p.column !== columns || linked) return;
      // The slot's placeholder text is not a name: the editor opens empty, and what was
      // typed before it was cleared is kept without the placeholder.
      window.setTimeout(() => {
        const text = editorText();
        if (gone() || !text.startsWith(NEW_COLUMN_TEXT)) return;
        const typed = text.slice(NEW_COLUMN_TEXT.length);
        void api
          .executeCommand("doc.command-replace-content", {
            unitId: CELL_EDITOR_DOC,
            body: { dataStream: `${typed}\r\n`, paragraphs: [{ startIndex: typed.length }] },
            textRanges: [{ startOffset: typed.length, endOffset: typed.length, collapsed: true }],
            segmentId: "",
          })
          .catch(() => console.warn("[sheets] could not clear the new-column text"));
      }, 30);
    }),
    api.addEvent("BeforeSheetEditEnd", (p) => {
      if (p.row !== 0 || p.column !== columns || !p.isConfirm) return;
      const typed = p.value?.toPlainText?.() ?? editorText();
      if (typed.trim() !== "") return;
      // An empty name is no name: editing ends and the slot keeps its text.
      p.cancel = true;
      window.setTimeout(() => void api.getActiveWorkbook()?.endEditingAsync?.(false), 0);
    }),
  ];
}

export function listenToCommands(api: UniverApi, ctx: CommandContext, motion: HeaderMotion): Sub[] {
  const { data, valueLabels, linked, mirror, restoring, copying, buffered, lastCopied, pasteTarget, handleChanges, handlePaste, addNotice, queueOps } = ctx;
  let command: string | null = null;
  /** Labels to put back once the copy or cut that showed codes has run. */
  let codesShown: Record<number, Record<number, { v: string | number | null }>> | null = null;
  const writeCells = (cellValue: Record<number, Record<number, unknown>>) => {
    restoring.current = true;
    try {
      const params = { unitId: WORKBOOK_ID, subUnitId: SHEET_ID, cellValue };
      if (api.syncExecuteCommand) api.syncExecuteCommand("sheet.mutation.set-range-values", params);
      else void api.executeCommand("sheet.mutation.set-range-values", params);
      return true;
    } catch {
      console.warn("[sheets] could not switch coded cells for the clipboard");
      return false;
    } finally {
      restoring.current = false;
    }
  };

  const fillsSeen = new Set<string>();
  function handleFill(p: Record<string, unknown>) {
    if (!data) return;
    const source = p.sourceRange as FillRange | undefined;
    const target = p.targetRange as FillRange | undefined;
    if (!source || !target) return;
    // The grid repeats a fill when its type is changed afterwards; each one counts once.
    const key = JSON.stringify([source, target, p.applyType ?? null]);
    if (fillsSeen.has(key)) return;
    fillsSeen.add(key);
    const ops = fillDownOps(source, target, p.applyType, data);
    if (typeof ops === "string") return addNotice(ops);
    queueOps(ops, true);
  }

  const before = api.onBeforeCommandExecute((info) => {
    if (info.id === "sheet.command.paste-by-short-key" || info.id === "univer.command.paste" || info.id === "sheet.command.paste") {
      const range = api.getActiveWorkbook()?.getActiveRange();
      pasteTarget.current = range ? { row: range.getRow(), col: range.getColumn() } : null;
    }
    const isCopy = info.id === "univer.command.copy" || info.id === "sheet.command.copy";
    const isCut = info.id === "univer.command.cut" || info.id === "sheet.command.cut";
    if (isCopy && data && !copying.current) {
      const range = api.getActiveWorkbook()?.getActiveRange();
      if (range) {
        const start = range.getColumn();
        const record = {
          columns: data.columns.slice(start, start + range.getWidth()),
          header: range.getRow() < HEADER_ROWS && range.getRow() + range.getHeight() > HEADER_ROWS,
          text: null as string | null,
        };
        copying.current = record;
        // Without a captured write the clipboard is read once the copy has run.
        window.setTimeout(() => {
          if (copying.current === record) copying.current = null;
          if (record.text !== null) return;
          navigator.clipboard
            ?.readText()
            .then((text) => (lastCopied.current = { text, columns: record.columns, header: record.header }))
            // Without clipboard access a later paste is treated as text from elsewhere.
            .catch(() => undefined);
        }, 100);
      }
    }
    if (isCut) lastCopied.current = null;
    if ((isCopy || isCut) && data && !codesShown) {
      // Coded cells hold their codes while the copy runs, so the clipboard gets codes.
      const range = api.getActiveWorkbook()?.getActiveRange();
      if (range) {
        const grid: GridRange = {
          startRow: range.getRow(),
          endRow: range.getRow() + range.getHeight() - 1,
          startColumn: range.getColumn(),
          endColumn: range.getColumn() + range.getWidth() - 1,
        };
        const swap = codedCells(grid, data, valueLabels, (r, c) => mirror.current.get(`${r},${c}`));
        if (swap.count && writeCells(swap.codes)) codesShown = swap.labels;
      }
    }
    if (!info.id.includes(".mutation.") && !info.id.includes(".operation.")) command = info.id;
  });

  const after = api.onCommandExecuted((info) => {
    if (codesShown && /^(univer|sheet)\.command\.(copy|cut)$/.test(info.id)) {
      writeCells(codesShown);
      codesShown = null;
    }
    if (info.id === "sheet.mutation.set-range-values") {
      if (restoring.current) return;
      const cellValue = (info.params?.cellValue ?? {}) as Record<string, Record<string, CellRaw | null>>;
      const found: Change[] = [];
      for (const [r, line] of Object.entries(cellValue)) {
        for (const [c, raw] of Object.entries(line ?? {})) {
          const got = cellText(raw);
          found.push({ row: Number(r), col: Number(c), old: null, new: got.value, formula: got.formula });
        }
      }
      // A mutation names the command that made it; the user's typing is handled at
      // once, undo and redo when their command ends, anything else is not an edit.
      const trigger = info.params?.trigger;
      if (trigger === "sheet.command.set-range-values") {
        if (!linked) handleChanges(found);
        const at = motion.headerEdit?.at;
        if (at && found.some((ch) => ch.row === 0) && Date.now() - motion.enterAt <= ENTER_WINDOW_MS) {
          // Enter on a header moves the grid; it goes back to where the user was.
          motion.headerEdit = null;
          motion.stopScrollBack?.();
          motion.stopScrollBack = scheduleScrollBack(() => {
            // A grid gone meanwhile has nothing to scroll.
            void api.executeCommand("sheet.operation.set-scroll", { unitId: WORKBOOK_ID, sheetId: SHEET_ID, ...at }).catch(() => undefined);
          });
        }
      } else if (command === "univer.command.undo" || command === "univer.command.redo") {
        buffered.current.push(...found);
      }
      return;
    }
    if (info.id.includes(".mutation.") || info.id.includes(".operation.")) return;
    const cells = buffered.current;
    buffered.current = [];
    command = null;
    if (linked) return;
    if (info.id === "univer.command.undo" || info.id === "univer.command.redo") {
      // The formula text is read from the sheet, where the engine keeps it.
      const sheet = api.getActiveWorkbook()?.getActiveSheet();
      const read = cells.map((ch) => {
        const formula = ch.formula ?? (sheet ? sheet.getRange(ch.row, ch.col).getFormula() || null : null);
        return { ...ch, formula };
      });
      handleChanges(read);
    } else if (info.id === "sheet.command.paste-by-short-key") {
      const text = (info.params?.textContent as string | undefined) ?? null;
      handlePaste(text);
    } else if ((info.id === "univer.command.paste" || info.id === "sheet.command.paste") && isPlainPaste(info.params?.value)) {
      navigator.clipboard
        ?.readText()
        .then((t) => handlePaste(t))
        .catch(() => addNotice(`Paste from the menu needs clipboard permission. ${PASTE_NOT_SAVED} Use ${pasteShortcut()} instead.`));
    } else if (info.id === "sheet.command.auto-fill") {
      handleFill(info.params ?? {});
    }
  });
  return [before, after];
}
