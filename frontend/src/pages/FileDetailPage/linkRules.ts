import { recordOf } from "../../shared/api/checked";
import type { LinkRecord } from "../../shared/links";

export interface Unmatched {
  base: number;
  other: number;
}

const ids = (l: LinkRecord) => [l.dataset_id, l.other_dataset_id, ...(l.members ?? [])].filter((x) => x !== null && x !== undefined).map(String);

/** The links that touch any of these datasets. */
export function linksOfFile(links: LinkRecord[], datasetIds: string[]): LinkRecord[] {
  const mine = new Set(datasetIds.map(String));
  return links.filter((l) => ids(l).some((id) => mine.has(id)));
}

export function unmatchedOf(l: LinkRecord): Unmatched | null {
  const u = recordOf(l.params?.unmatched);
  if (typeof u.base !== "number" || typeof u.other !== "number") return null;
  return { base: u.base, other: u.other };
}

export function joinTypeOf(l: LinkRecord): "inner" | "left" {
  return l.params?.join_type === "inner" ? "inner" : "left";
}

/** The join sentence with its unmatched counts. */
export function joinSentence(l: LinkRecord, u: Unmatched): string {
  const a = l.base_display_name || "the first file";
  const b = l.other_display_name || "the other file";
  const head = joinTypeOf(l) === "inner" ? "Inner join: only rows that matched on both sides are kept." : "Left join: every row from the first file is kept, matched or not.";
  return `${head} ${u.base} of ${a}'s rows and ${u.other} of ${b}'s rows had no match.`;
}

export const RELATION_KINDS = ["subset", "summary", "duplicate"];

export function proposalCountText(n: number): string {
  return n === 1 ? "1 proposed link for this file. Review it on the Files page." : `${n} proposed links for this file. Review them on the Files page.`;
}
