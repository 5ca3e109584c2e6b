/**
 * Where the grid stands (its scroll, selection and filter), kept when the grid is taken
 * down and put back after it is built again, clamped to the new size.
 */
import type { FilterApi, SavedView, Sub, UniverApi } from "./gridFacade";
import { fitFilter, type SavedFilter } from "./gridLook";
import { HEADER_ROWS, type SheetRows } from "./sheetData";

function savedFilter(filter: FilterApi | null): SavedFilter | null {
  if (!filter) return null;
  const range = filter.getRange();
  const col = range.getColumn();
  const criteria: SavedFilter["criteria"] = [];
  for (let c = col; c < col + range.getWidth(); c++) {
    const got = filter.getColumnFilterCriteria(c);
    if (got) criteria.push({ col: c, criteria: got });
  }
  return { row: range.getRow(), col, h: range.getHeight(), w: range.getWidth(), criteria };
}

/** The view of a grid that finished starting, or null where there is none to read. */
export function takeView(api: UniverApi | null): SavedView | null {
  const wb = api?.getActiveWorkbook();
  const sheet = wb?.getActiveSheet();
  const range = wb?.getActiveRange();
  const scroll = sheet?.getScrollState?.();
  if (!sheet || !range) return null;
  return {
    filter: savedFilter(sheet.getFilter?.() ?? null),
    sheet: sheet.getSheetName?.() ?? "",
    row: range.getRow(),
    col: range.getColumn(),
    h: range.getHeight(),
    w: range.getWidth(),
    top: scroll?.sheetViewStartRow ?? 0,
    left: scroll?.sheetViewStartColumn ?? 0,
  };
}

/**
 * Puts a saved view back on the same sheet: tried every 100 ms, at most 50 times, while
 * the grid finishes its own first drawing. A user who acts on the grid meanwhile keeps
 * what they did. `done` is called once the view is back or given up.
 */
export function restoreView(
  saved: SavedView | null,
  data: SheetRows | null,
  dataset: string | null,
  api: () => UniverApi | null,
  subs: Sub[],
  { done, userActed }: { done: () => void; userActed: () => boolean },
): void {
  if (!saved || !data || saved.sheet !== dataset) return done();
  const rowsN = data.rows.length + HEADER_ROWS;
  const colsN = data.columns.length + 1;
  const clamp = (n: number, max: number) => Math.max(0, Math.min(n, max - 1));
  let tries = 0;
  const t = window.setInterval(() => {
    tries += 1;
    if (userActed()) {
      window.clearInterval(t);
      return done();
    }
    try {
      const sheet = api()?.getActiveWorkbook()?.getActiveSheet();
      if (!sheet?.scrollToCell || !sheet.setActiveRange) throw new Error("not ready");
      sheet.scrollToCell(clamp(saved.top, rowsN), clamp(saved.left, colsN));
      const row = clamp(saved.row, rowsN);
      const col = clamp(saved.col, colsN);
      sheet.setActiveRange(sheet.getRange(row, col, Math.max(1, Math.min(saved.h, rowsN - row)), Math.max(1, Math.min(saved.w, colsN - col))));
      window.clearInterval(t);
      const filter = saved.filter && fitFilter(saved.filter, rowsN, colsN);
      if (filter && !sheet.getFilter?.()) {
        const made = sheet.getRange(filter.row, filter.col, filter.h, filter.w).createFilter?.();
        for (const c of filter.criteria) made?.setColumnFilterCriteria(c.col, c.criteria as never);
      }
      done();
    } catch {
      if (tries >= 50) {
        window.clearInterval(t);
        done();
      }
    }
  }, 100);
  subs.push(() => window.clearInterval(t));
}
