import type { HistoryEntry } from "./entrySentence";

export interface NamedVersion {
  id: string;
  label: string;
  op_id: string;
  created_at: string;
  rows: number;
  cols: number;
}

/**
 * The named version to offer when a point cannot be rebuilt: the one whose timeline
 * entry is nearest to the failed point (the earlier one on a tie), or the first
 * version when no positions can be found.
 */
export function closestVersion(entries: HistoryEntry[], versions: NamedVersion[], failedOpId: string): NamedVersion | null {
  if (versions.length === 0) return null;
  const position = new Map(entries.map((e, i) => [e.op_id, i]));
  const target = position.get(failedOpId);
  if (target === undefined) return versions[0];
  let best: { v: NamedVersion; d: number; at: number } | null = null;
  for (const v of versions) {
    const at = position.get(v.op_id);
    if (at === undefined) continue;
    const d = Math.abs(at - target);
    if (best === null || d < best.d || (d === best.d && at < best.at)) best = { v, d, at };
  }
  return best ? best.v : versions[0];
}

/** The signed change as the tiles show it: "+3", "-2", "0". */
export function signed(n: number): string {
  if (n === 0) return "0";
  return n > 0 ? `+${n.toLocaleString()}` : `-${Math.abs(n).toLocaleString()}`;
}

/** The op_id of the state in effect now (the latest step not undone). */
export function currentOpId(entries: HistoryEntry[]): string | null {
  for (let i = entries.length - 1; i >= 0; i -= 1) if (!entries[i].undone) return entries[i].op_id;
  return null;
}

export function reversalsText(n: number): string {
  return `${n === 1 ? "One reversal" : `${n} reversals`} could not be matched to a single step, so none was marked undone on a guess.`;
}

export interface Verification {
  verified: boolean | string | null;
  reason?: string | null;
  warnings?: string[];
}

/** The verification badge: its label and its explanation. */
export function verificationBadge(v: Verification): { label: string; tone: "ok" | "warn" | "bad"; text: string } {
  const warnings = (v.warnings ?? []).filter((w) => w);
  if (v.verified === true && warnings.length) {
    return { label: "Verified, with a note", tone: "ok", text: `ORVEN replayed every recorded step and got the data you see, with this caveat: ${warnings.join(" ")}` };
  }
  if (v.verified === true) {
    return { label: "Verified", tone: "ok", text: "ORVEN replayed every recorded step from the original file and got exactly the data you see." };
  }
  if (v.verified === false) {
    return { label: "Mismatch", tone: "bad", text: v.reason || "Replaying the recorded steps did not reproduce the current data." };
  }
  return {
    label: "Not fully verifiable",
    tone: "warn",
    text: v.reason ? `A step in this dataset's history can't be replayed by design: ${v.reason}` : "A step in this dataset's history can't be replayed by design: a known limit, not a mismatch.",
  };
}
