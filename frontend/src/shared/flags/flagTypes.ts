import type { ReplyOf } from "../api";

/** A fix the backend offers for a flag: POST `params` (plus the user's choice) to `route`. */
export interface FlagFixOp {
  route: string;
  params: Record<string, unknown>;
  /** Contains "action" when the fix needs the user to choose how. */
  requires?: string[];
}

export interface DatasetFlag {
  row_key: number;
  column: string;
  rule_id: string;
  reason: string;
  fix_op?: FlagFixOp;
  /** On dismissed flags: the log step that dismissed it. */
  op_id?: string | null;
}

export type DatasetFlagsReply = ReplyOf<"get", "/datasets/{dataset_id}/flags">;

/** What an undo answers: the step it took back, or why nothing changed (the message says it in words). */
export type UndoReply = ReplyOf<"post", "/janitor/undo">;

/** What an undo did: "done", or why nothing changed. */
export type StepOutcome = UndoReply["outcome"];

/** How fixes that need a choice are made. */
export type FlagFixAction = "cap" | "drop";

/** The index key of a flagged cell. */
export function flagKey(rowKey: number | string, column: string): string {
  return `${rowKey}::${column}`;
}

export function indexFlags(flags: DatasetFlag[]): Map<string, DatasetFlag[]> {
  const index = new Map<string, DatasetFlag[]>();
  for (const f of flags) {
    const key = flagKey(f.row_key, f.column);
    const list = index.get(key);
    if (list) list.push(f);
    else index.set(key, [f]);
  }
  return index;
}

export function needsChoice(flag: DatasetFlag): boolean {
  return !!flag.fix_op?.requires?.includes("action");
}
