// The texts and rules of the Describe page's smaller tabs, apart from their components.
import type { ReplyOf } from "../../../shared/api";

export const MAX_GROUPINGS = 6;

type Reply = ReplyOf<"post", "/disaggregate">;

/** The hint under the adjustment box. */
export function adjustHint(ticked: number, note: string | null): string {
  if (ticked < 2) return "Tick two or more runs below to correct their p-values as one family.";
  return `${ticked} runs selected.${note ? ` ${note}` : ""}`;
}

/** Adds or removes a grouping; a seventh tick is ignored. */
export function toggleGrouping(list: string[], name: string): string[] {
  if (list.includes(name)) return list.filter((x) => x !== name);
  return list.length >= MAX_GROUPINGS ? list : [...list, name];
}

export function suppressionLine(r: Pick<Reply, "suppression_active" | "threshold" | "suppressed_count">): string {
  if (!r.suppression_active) return "Small-cell suppression is off for this dataset. Turn it on in the data agreement to hide small groups.";
  return `Small-cell suppression is on for this dataset (threshold ${r.threshold}). ${r.suppressed_count} cell(s) suppressed. A suppressed cell can still be derived from the disclosed groups and the total: this discloses that risk rather than hiding more cells to close it.`;
}
