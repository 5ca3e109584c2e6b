// Rules the test panels share that draw nothing, apart from the panel kit so that they can be
// read without loading it.
import { firstColumn } from "../../../shared/columns/columnRules";
import type { PanelColumn } from "../../../shared/testChooser/ChooserCard";
import { num } from "./panelNumbers";

/**
 * The outcome a model starts with: the column the user declared an outcome, else the
 * first that is neither identifier-like (a record number such as Obs) nor a time.
 */
export function defaultOutcome(cols: PanelColumn[]): string {
  const declared = cols.find((c) => c.role === "outcome");
  if (declared) return declared.name;
  return firstColumn(cols.map((c) => ({ name: c.name, classification: c.role ?? undefined, near_unique_integral: c.idLike === true })), { avoidTime: true });
}

/** Why a two-group result cannot be added to Results: a group with fewer than 3 rows. */
export function smallGroupReason(nA: unknown, nB: unknown): string | null {
  const a = num(nA);
  const b = num(nB);
  if (a === null || b === null) return null;
  const n = Math.min(a, b);
  if (n >= 3) return null;
  return `Add to Results is off: the smaller group has ${n === 1 ? "1 row" : `${n} rows`}, and a result needs at least 3 in each group. The warning above explains why.`;
}
