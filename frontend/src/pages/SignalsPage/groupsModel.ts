import { readStored, writeStored } from "../../shared/storage";
import type { SignalFinding } from "../../shared/signals";

export const SNOOZE_MS = 24 * 60 * 60 * 1000;
export const DEPTH_4_MAX_ROWS = 20_000;
export const DEPTH_4_MAX_COLUMNS = 40;

export const dismissedKey = (dataset: string) => `orven-signal-dismissed-${dataset}`;
export const snoozedKey = (dataset: string) => `orven-signal-snoozed-${dataset}`;

export function readDismissed(dataset: string): string[] {
  try {
    const raw = sessionStorage.getItem(dismissedKey(dataset));
    const list = raw ? (JSON.parse(raw) as unknown) : [];
    return Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

export function writeDismissed(dataset: string, ids: string[]): void {
  try {
    sessionStorage.setItem(dismissedKey(dataset), JSON.stringify(ids));
  } catch {
    // Storage refused: the dismissal lasts as long as the page.
  }
}

export function readSnoozed(dataset: string): Record<string, number> {
  try {
    const raw = readStored(snoozedKey(dataset));
    const map = raw ? (JSON.parse(raw) as unknown) : {};
    return map && typeof map === "object" ? (map as Record<string, number>) : {};
  } catch {
    return {};
  }
}

export function writeSnoozed(dataset: string, map: Record<string, number>): void {
  writeStored(snoozedKey(dataset), JSON.stringify(map));
}

/** Depth 4 needs at most 20,000 rows and 40 columns. */
export const depth4Allowed = (rows: number | null, cols: number | null) =>
  rows != null && cols != null && rows <= DEPTH_4_MAX_ROWS && cols <= DEPTH_4_MAX_COLUMNS;

/** The depth to use: the user's pick, else the automatic result's, else 3; 4 falls back to 3 over the limits. */
export function effectiveDepth(picked: number | null, resultDepth: number | null | undefined, rows: number | null, cols: number | null): number {
  const wanted = picked ?? resultDepth ?? 3;
  if (wanted === 4 && !depth4Allowed(rows, cols)) return 3;
  return [2, 3, 4].includes(wanted) ? wanted : 3;
}

export interface VisibleOptions {
  dismissed: string[];
  snoozed: Record<string, number>;
  outcome: string;
  sort: "severity" | "size";
  now?: number;
}

/** Findings not dismissed, not snoozed (until their time), matching the outcome filter, in the chosen order. */
export function visibleFindings(findings: SignalFinding[], o: VisibleOptions): SignalFinding[] {
  const now = o.now ?? Date.now();
  const out = findings.filter((f) => !o.dismissed.includes(f.id) && !((o.snoozed[f.id] ?? 0) > now) && (o.outcome === "" || f.target === o.outcome));
  return out.sort((a, b) => (o.sort === "size" ? b.group_size - a.group_size : (b.severity ?? 0) - (a.severity ?? 0)));
}

/** The chip strip is hidden when every finding shares one target and there are fewer than 6 groups. */
export const showChipStrip = (findings: SignalFinding[], groups: number) =>
  groups > 1 && !(new Set(findings.map((f) => f.target)).size <= 1 && groups < 6);

/** Rows for "Export CSV". */
export function exportRows(findings: SignalFinding[]): Record<string, unknown>[] {
  return findings.map((f) => ({
    headline: f.headline ?? "",
    target: f.target,
    conditions: (f.conditions ?? []).map((c) => c.label ?? `${c.column} ${c.op} ${String(c.value)}`).join(" AND "),
    group_size: f.group_size,
    effect_size: f.effect_size,
    p_adjusted: f.p_adjusted,
    consistency: f.consistency ? `${f.consistency.n_conforming}/${f.consistency.n_total}` : "",
  }));
}
