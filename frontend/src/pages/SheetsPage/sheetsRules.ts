/** Pure judgements the Sheets page makes about grid cells, saves and fills. */
import { isRecord, listOf } from "../../shared/api/checked";
import type { Op } from "./changes";
import type { CellRaw } from "./gridFacade";
import { savedWhen, STALE_TABLE_TEXT } from "./saveQueue";
import { HEADER_ROWS, type SheetRows } from "./sheetData";

/** A written cell's value and formula: a rich-text cell's text without its closing line break. */
export function cellText(raw: CellRaw | null | undefined): { value: unknown; formula: string | null } {
  if (!raw) return { value: null, formula: null };
  const formula = raw.f ? String(raw.f) : null;
  if (raw.v !== undefined && raw.v !== null) return { value: raw.v, formula };
  const stream = raw.p?.body?.dataStream;
  if (typeof stream === "string") return { value: stream.replace(/\r?\n$/, "").replace(/\r\n$/, ""), formula };
  return { value: null, formula };
}

/** Whether a cell's new value is the one it had: empties are all alike, numbers compare as text. */
export function same(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if ((a === null || a === undefined || a === "") && (b === null || b === undefined || b === "")) return true;
  if (typeof a === "number" || typeof b === "number") return String(a) === String(b);
  return false;
}

export type SaveStatus = "saved" | "pending" | "saving";

/** The words of the save status in the tools bar. */
export function saveStatusText(s: { blocked: string | null; status: SaveStatus; refusedState: string | null; savedAt: number | null; now: number }): string {
  if (s.blocked) return `Not saving: ${s.blocked}`;
  if (s.status === "saving") return "Saving...";
  if (s.status === "pending") return "Unsaved changes";
  if (s.refusedState) return `Not saved: ${s.refusedState}`;
  return s.savedAt ? `Saved ${savedWhen(s.savedAt, s.now)}` : "No changes yet";
}

export interface StaleCell {
  row_key: number;
  col: string;
}

const isStaleCell = (c: unknown): c is StaleCell => isRecord(c) && typeof c.row_key === "number" && typeof c.col === "string";

/** What a refused save says: its message, and the cells the table changed under, if it names them. */
export function saveRefusal(body: { error?: string; detail?: unknown }): { message: string; stale: StaleCell[] } {
  const detail = body.detail;
  let message = typeof detail === "string" ? detail : (body.error ?? "");
  let stale: StaleCell[] = [];
  if (isRecord(detail) && detail.error === "edit_cells_stale") {
    stale = listOf(detail.stale_cells, isStaleCell);
    message = typeof detail.reason === "string" ? detail.reason : STALE_TABLE_TEXT;
  } else if (isRecord(detail) && typeof detail.reason === "string" && !body.error) {
    message = detail.reason;
  }
  return { message, stale };
}

export interface FillRange {
  startRow: number;
  endRow: number;
  startColumn: number;
  endColumn: number;
}

/** The fill-down operations for a fill from `source` into `target`, or why there are none. */
export function fillDownOps(source: FillRange, target: FillRange, applyType: unknown, data: Pick<SheetRows, "columns" | "rowKeys">): Op[] | string {
  if (target.endRow <= source.endRow) return "Select at least one row below the source to fill down into.";
  if (source.endRow < HEADER_ROWS) return "The header row holds column names, not data. Fill down from a data row instead.";
  const key = (r: number) => data.rowKeys[r - HEADER_ROWS] ?? r - HEADER_ROWS;
  const ops: Op[] = [];
  for (let c = target.startColumn; c <= target.endColumn; c++) {
    const column = data.columns[c];
    if (!column) continue;
    ops.push({
      op: "fill_down",
      col: column,
      from_row: key(source.endRow),
      to_row: key(target.endRow),
      source_from_row: key(Math.max(source.startRow, HEADER_ROWS)),
      mode: String(applyType ?? "").toLowerCase() === "series" ? "series" : "copy",
    });
  }
  return ops.length ? ops : "No column to fill in this selection.";
}

/** The note for columns whose encoded twin is empty somewhere, or null when every value has a code. */
export function unmappedText(unmapped: Record<string, number>): string | null {
  const parts = Object.entries(unmapped)
    .filter(([, n]) => n > 0)
    .map(([c]) => `'${c}' has a value with no code yet, so '${c}_encoded' is empty for it. Add it in Smart Encoding.`);
  return parts.length ? parts.join(" ") : null;
}
