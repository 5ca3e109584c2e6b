import { formatBytes } from "../format/numbers";
import type { LinkKind, LinkRecord } from "./types";

export interface KindInfo {
  label: string;
  confirm: string;
  decline: string;
}

const KINDS: Record<string, KindInfo> = {
  join_1to1: { label: "Possible link", confirm: "Confirm", decline: "Not these" },
  join_1toN: { label: "Possible link", confirm: "Confirm", decline: "Not these" },
  codebook: { label: "Code list", confirm: "Apply", decline: "Not these" },
  stack: { label: "Same columns", confirm: "Stack", decline: "Keep separate" },
  wave: { label: "Before and after", confirm: "Yes", decline: "Not these" },
  subset: { label: "Subset", confirm: "Hide", decline: "Keep both" },
  summary: { label: "Summary", confirm: "Hide", decline: "Keep both" },
  duplicate: { label: "Possible duplicate", confirm: "Hide", decline: "Keep both" },
};

const OTHER_KIND: KindInfo = { label: "Possible link", confirm: "Confirm", decline: "Not these" };

/** The label and the two button texts of a link kind. */
export function kindInfo(kind: LinkKind | null | undefined): KindInfo {
  return (kind && KINDS[kind]) || OTHER_KIND;
}

/** Whether the kind has its own entry (the map falls back to "Link" for the others). */
export function isKnownKind(kind: LinkKind | null | undefined): boolean {
  return Boolean(kind && KINDS[kind]);
}

export const isJoin = (kind: LinkKind | null | undefined): boolean => kind === "join_1to1" || kind === "join_1toN";

/** "a", "a and b", "a, b and c". */
export function listAnd(items: string[]): string {
  if (items.length <= 1) return items[0] ?? "";
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

function keyLists(link: Pick<LinkRecord, "params">): [string[], string[]] | null {
  const a = link.params?.key_cols_a;
  const b = link.params?.key_cols_b;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length === 0 || a.length !== b.length) return null;
  return [a.map(String), b.map(String)];
}

/** Which columns the link matches on, or null when the key lists are missing or of different lengths. */
export function keySentence(link: Pick<LinkRecord, "params">): string | null {
  const keys = keyLists(link);
  if (!keys) return null;
  const [a, b] = keys;
  if (a.length <= 2) return `${a.join(" + ")} matches ${b.join(" + ")}`;
  if (a.every((col, i) => col === b[i])) return `Matched on ${a.length} columns: ${listAnd(a)}`;
  return `Matched on ${a.length} column pairs: ${listAnd(a.map((col, i) => `${col} with ${b[i]}`))}`;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const count = (n: number) => n.toLocaleString("en-US");
const s = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** How a join's repeated keys added rows, or null when it added none. */
export function fanoutSentence(link: Pick<LinkRecord, "params">): string | null {
  const f = link.params?.fanout;
  const extra = num(f?.extra_rows);
  const linked = num(f?.linked_rows);
  const base = num(f?.base_rows);
  if (extra === null || extra <= 0 || linked === null || base === null) return null;
  const dup = num(f?.duplicate_key_count) ?? 0;
  const matched = linked - extra;
  const repeat = `${count(dup)} key ${s(dup, "value", "values")} on the other side ${s(dup, "repeats", "repeat")}, adding ${count(extra)} extra ${s(extra, "row", "rows")}`;
  if (matched >= base) return `This link has ${count(linked)} rows from a ${count(base)}-row file: ${repeat}.`;
  return (
    `This link has ${count(linked)} rows: ${repeat} to the ${count(matched)} ${s(matched, "row", "rows")} that matched ` +
    `(some of the ${count(base)}-row file's rows had no match and were dropped).`
  );
}

/** The share of codes found on the other side, for joins with a measured containment. */
export function matchRateSentence(link: Pick<LinkRecord, "kind" | "containment" | "params">): string | null {
  if (!isJoin(link.kind)) return null;
  const c = num(link.containment);
  if (c === null) return null;
  const pct = Math.round(Math.max(0, Math.min(1, c)) * 100);
  const normalised = num(link.params?.matched_only_after_normalising) ?? 0;
  const extra = normalised > 0 ? ` (${count(normalised)} matched only after ignoring case and spaces)` : "";
  return `${pct}% of the codes matched${extra}.`;
}

export type ContainmentLevel = "zero" | "low" | null;

export function containmentLevel(link: Pick<LinkRecord, "kind" | "containment">): ContainmentLevel {
  if (!isJoin(link.kind)) return null;
  const c = num(link.containment);
  if (c === null) return null;
  if (c <= 0) return "zero";
  if (c < 0.6) return "low";
  return null;
}

export const OVER_BUDGET_ANNOUNCEMENT =
  "This link is over the size limit for linked data. Click Override and link anyway to confirm.";

/** The explanation an over-budget link shows once the user has asked to confirm it. */
export function overBudgetText(footprintBytes: number | null | undefined): string {
  const n = num(footprintBytes);
  if (n !== null && n > 0) {
    return `Linking this would need about ${formatBytes(n)}, more than this device allows for linked data. Overriding turns that limit off for this link.`;
  }
  return "Linking this would need more space than this device allows for linked data. Overriding turns that limit off for this link.";
}

/** The name of a confirmed join or stack: "<A + B>" (every member of a stack). */
export function linkedName(link: Pick<LinkRecord, "kind" | "base_display_name" | "other_display_name" | "member_display_names">): string {
  const names = link.kind === "stack" && link.member_display_names?.length ? link.member_display_names : [link.base_display_name, link.other_display_name];
  return names.filter((n): n is string => Boolean(n)).join(" + ");
}

/** What a confirmed wave says about the order of its two files. */
export function waveSentence(link: Pick<LinkRecord, "params" | "base_display_name" | "other_display_name">): string {
  const p = link.params ?? {};
  if (p.order_decided && p.earlier_display_name && p.later_display_name) {
    return `"${p.later_display_name}" is treated as following "${p.earlier_display_name}".`;
  }
  return (
    `"${link.base_display_name ?? ""}" and "${link.other_display_name ?? ""}" are paired as before and after. ` +
    "ORVEN could not tell which file is earlier, so neither card claims to follow the other."
  );
}

/** The impact part of the unlink confirmation. */
export function unlinkImpactText(impact: { chart_count?: number | null; board_count?: number | null } | null, error: string | null): string {
  const charts = num(impact?.chart_count);
  const boards = num(impact?.board_count);
  let text =
    charts !== null && boards !== null
      ? `Anything built on it will be removed too: ${count(charts)} saved ${s(charts, "chart", "charts")} and ${count(boards)} ${s(boards, "board", "boards")}.`
      : "Anything built on it (saved charts, boards) will be removed too.";
  if (error) text += ` (Could not check what would be affected: ${error})`;
  return text;
}

export function unlinkMessage(name: string, impact: string): string {
  return (
    `This deletes '${name}', the file ORVEN built by combining them. ${impact} ` +
    "The original files this link was built from are not affected, and the proposal comes back so you can link them again."
  );
}
