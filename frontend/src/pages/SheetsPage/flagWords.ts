import type { ToastOptions } from "../../shared/toast/toastRules";

/** How the flags summary line names a column's open flags. */
export interface FlagLike {
  rule_id?: string;
  kind?: string;
  reason?: string;
}

function kindOf(flag: FlagLike): string | null {
  const kind = flag.kind ?? flag.rule_id ?? "";
  if (kind === "near_duplicate") return "near duplicate";
  if (kind === "outlier" || kind === "extreme_value") return "far-out value";
  if (kind === "data_health") {
    const reason = (flag.reason ?? "").toLowerCase();
    if (/\bempty\b/.test(reason)) return "many empty values";
    if (reason.includes("same value in every row")) return "same value in every row";
  }
  return null;
}

/** "<label>: <kinds>" when every flag has a known kind and the counts agree, else "<label> (<n>)". */
export function flagButtonText(label: string, count: number, flags: FlagLike[]): string {
  const kinds = flags.map(kindOf);
  if (flags.length !== count || !flags.length || kinds.some((k) => k === null)) return `${label} (${count})`;
  const tally = new Map<string, number>();
  for (const k of kinds as string[]) tally.set(k, (tally.get(k) ?? 0) + 1);
  return `${label}: ${[...tally].map(([k, n]) => (n > 1 ? `${k} (${n})` : k)).join(", ")}`;
}

const MERGES_PHRASE = "Turn the merges on in Consolidate Values";

/**
 * A flag toast as the grid shows it: an error when its text starts with "error",
 * else information; the merges hint points the way to Clean, with the action to go there.
 */
export function sheetFlagToast(t: ToastOptions, openClean: () => void): ToastOptions {
  const message = t.message ?? "";
  const shaped: ToastOptions = { ...t, variant: /^error/i.test(message) ? "error" : "info" };
  if (!message.includes(MERGES_PHRASE)) return shaped;
  return {
    ...shaped,
    message: message.replaceAll(MERGES_PHRASE, `Open Clean, then ${MERGES_PHRASE.charAt(0).toLowerCase()}${MERGES_PHRASE.slice(1)}`),
    action: { label: "Open Clean", onClick: openClean },
  };
}
