import type { ReplyOf } from "../../../shared/api";
import type { SessionLogEntry } from "./statsSession";

type LogRun = ReplyOf<"get", "/stats/log">["runs"][number];
/** What the strip reads of a logged run. */
export type LoggedRun = Pick<LogRun, "id" | "test_type" | "p_value"> & Partial<Pick<LogRun, "ran_at" | "stale" | "carried_from_refresh" | "dataset_id">>;

export interface StripEntry {
  testType: string;
  pValue: number | null;
  columns: string[] | null;
  runId: string | null;
}

/** The logged types the strip counts alongside this session's runs. */
const STRIP_TYPES = new Set(["ttest", "group_ttest", "anova", "rmanova", "chi2"]);

/**
 * Benjamini-Hochberg: sort ascending, multiply the i-th (1-based) by n / i, take
 * running minima from the largest rank down, cap at 1, give back in input order.
 */
export function benjaminiHochberg(ps: number[]): number[] {
  const n = ps.length;
  const order = ps.map((p, i) => [p, i] as const).sort((a, b) => a[0] - b[0]);
  const out = new Array<number>(n);
  let running = 1;
  for (let rank = n; rank >= 1; rank -= 1) {
    const [p, i] = order[rank - 1];
    running = Math.min(running, (p * n) / rank);
    out[i] = Math.min(1, running);
  }
  return out;
}

/**
 * The session's entries at this version, then the backend's fresh runs of the
 * counted types. A run of this session is also in the backend's log; it counts once.
 */
export function stripEntries(session: SessionLogEntry[], runs: LoggedRun[], version: string): StripEntry[] {
  const current = session.filter((e) => e.version === version);
  const mine: StripEntry[] = current.map((e) => ({ testType: e.testType, pValue: e.pValue, columns: e.columns, runId: e.runId ?? null }));
  const seen = new Set(session.map((e) => e.runId).filter(Boolean));
  const logged: StripEntry[] = runs
    .filter((r) => STRIP_TYPES.has(r.test_type) && !r.stale && !seen.has(r.id))
    .map((r) => ({ testType: r.test_type, pValue: r.p_value ?? null, columns: null, runId: r.id }));
  return [...mine, ...logged];
}

/** Adjusted p per entry (null where an entry has no p). */
export function adjustedPs(entries: StripEntry[]): Array<number | null> {
  const idx = entries.flatMap((e, i) => (typeof e.pValue === "number" ? [i] : []));
  const adj = benjaminiHochberg(idx.map((i) => entries[i].pValue as number));
  const out: Array<number | null> = entries.map(() => null);
  idx.forEach((i, k) => (out[i] = adj[k]));
  return out;
}
