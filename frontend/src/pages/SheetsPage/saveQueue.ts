/**
 * The save queue: operations waiting to be sent, per dataset. Cell edits merge per
 * cell (the first old value and the last new value are kept); a batch that never
 * reached the backend is sent again under the same batch id.
 */
import type { EditCell, Op } from "./changes";

export interface Queued {
  datasetId: string | null;
  op: Op;
  /** Added by a tool (paste, fill, find and replace, recode): appended as it is. */
  fromTool?: boolean;
}

function cellKey(c: EditCell) {
  return `${c.row_key}\u0000${c.col}`;
}

/** Merges `later` cells into `earlier`: later values win, the earliest old value stays. */
export function mergeCells(earlier: EditCell[], later: EditCell[]): EditCell[] {
  const out = new Map<string, EditCell>();
  for (const c of earlier) out.set(cellKey(c), { ...c });
  for (const c of later) {
    const had = out.get(cellKey(c));
    out.set(cellKey(c), had ? { ...c, old: had.old } : { ...c });
  }
  return [...out.values()];
}

function nameOf(op: Op): string | null {
  return op.op === "add_computed_column" ? op.name : null;
}

export function enqueue(queue: Queued[], item: Queued): Queued[] {
  const last = queue[queue.length - 1];
  if (item.op.op === "edit_cells") {
    if (last && last.op.op === "edit_cells" && last.datasetId === item.datasetId) {
      const merged = { ...last, op: { op: "edit_cells" as const, cells: mergeCells(last.op.cells, item.op.cells) } };
      return [...queue.slice(0, -1), merged];
    }
    return [...queue, item];
  }
  if (item.fromTool) return [...queue, item];
  const i = queue.findIndex((q) => q.datasetId === item.datasetId && q.op.op === item.op.op && nameOf(q.op) === nameOf(item.op) && !q.fromTool);
  if (i >= 0) return queue.map((q, j) => (j === i ? item : q));
  return [...queue, item];
}

/** The operations of the first queued operation's dataset, and the rest. */
export function takeBatch(queue: Queued[]): { batch: Queued[]; rest: Queued[] } {
  if (!queue.length) return { batch: [], rest: [] };
  const id = queue[0].datasetId;
  return { batch: queue.filter((q) => q.datasetId === id), rest: queue.filter((q) => q.datasetId !== id) };
}

export const POSITIONAL = new Set(["add_computed_column", "paste_block", "fill_down"]);

/** The ops as sent: positional ops carry the data version; a computed column its grid values. */
export function serialise(batch: Queued[], dataVersion: number | null, slotValues: (name: string) => (unknown | null)[]): Op[] {
  return batch.map(({ op }) => {
    if (op.op === "add_computed_column") return { ...op, values: slotValues(op.name), data_version: dataVersion };
    if (POSITIONAL.has(op.op)) return { ...op, data_version: dataVersion } as Op;
    return op;
  });
}

export interface FailedBatch {
  text: string;
  id: string;
}

/** A new id, or the id of the last batch that never arrived when the ops are the same. */
export function batchIdFor(ops: Op[], lastFailed: FailedBatch | null, fresh: () => string): { id: string; text: string } {
  const text = JSON.stringify(ops);
  return { id: lastFailed && lastFailed.text === text ? lastFailed.id : fresh(), text };
}

/**
 * The batch back at the front after it did not arrive: its last cell edit merged with
 * the queue's first cell edit of the same dataset, the queued values winning.
 */
export function putBack(batch: Queued[], queue: Queued[]): Queued[] {
  if (!batch.length) return queue;
  const lastEdit = [...batch].reverse().findIndex((q) => q.op.op === "edit_cells");
  const firstQueued = queue.findIndex((q) => q.op.op === "edit_cells" && q.datasetId === batch[0].datasetId);
  if (lastEdit < 0 || firstQueued < 0) return [...batch, ...queue];
  const at = batch.length - 1 - lastEdit;
  const mine = batch[at].op as Extract<Op, { op: "edit_cells" }>;
  const theirs = queue[firstQueued].op as Extract<Op, { op: "edit_cells" }>;
  const merged: Queued = { ...batch[at], op: { op: "edit_cells", cells: mergeCells(mine.cells, theirs.cells) } };
  return [...batch.slice(0, at), merged, ...batch.slice(at + 1), ...queue.filter((_, i) => i !== firstQueued)];
}

/** A single cell-edit batch without the stale cells, or null when nothing is left or it was more. */
export function withoutStale(batch: Queued[], stale: { row_key: number; col: string }[]): Queued | null {
  if (batch.length !== 1 || batch[0].op.op !== "edit_cells" || !stale.length) return null;
  const gone = new Set(stale.map((c) => `${c.row_key}\u0000${c.col}`));
  const left = batch[0].op.cells.filter((c) => !gone.has(cellKey(c)));
  if (!left.length || left.length === batch[0].op.cells.length) return null;
  return { ...batch[0], op: { op: "edit_cells", cells: left } };
}

const STALE_PATTERN = /changed since it was loaded.*refusing to overwrite it/;
export const STALE_TABLE_TEXT = "The table changed while you were editing; reload Sheets and try again.";

export function isStaleMessage(message: string): boolean {
  return message === STALE_TABLE_TEXT || STALE_PATTERN.test(message);
}

/** Ops whose saved result the grid must reload to show. */
export function needsReload(ops: Op[], droppedHelperCells: boolean): boolean {
  return (
    droppedHelperCells ||
    ops.some((o) => ["paste_block", "find_replace", "recode", "add_computed_column"].includes(o.op) || (o.op === "fill_down" && o.mode === "series"))
  );
}

export const CADENCE_NOTE: Record<string, string> = {
  pause_2s: "A crash could lose at most the last 2 seconds of edits.",
  every_30s: "A crash could lose at most the last 30 seconds of edits.",
  every_5m: "A crash could lose at most the last 5 minutes of edits.",
  manual: "Nothing saves automatically. Unsaved edits are lost until you save by hand.",
};

/** "just now", "<s> s ago", "<m> min ago" / "<m> mins ago". */
export function savedWhen(savedAt: number, now: number): string {
  const ms = Math.max(0, now - savedAt);
  if (ms < 1000) return "just now";
  if (ms < 60_000) return `${Math.floor(ms / 1000)} s ago`;
  const m = Math.round(ms / 60_000);
  return `${m} ${m === 1 ? "min" : "mins"} ago`;
}

/** "<n> cell(s) could not be saved. <message>", or the message alone without a count. */
export function staleNoticeText(count: number | null, message: string): string {
  if (!count) return message;
  return `${count} ${count === 1 ? "cell" : "cells"} could not be saved. ${message}`;
}
