/** Which runs of a question set are picked for reading or comparing. */

export interface RunEntry {
  id: string;
  dataset_name: string;
  origin_device_label?: string | null;
  answer_count: number;
  created_at: string;
}

/**
 * Picks a run: at most two, the older pick dropped for a third; a pick whose pair
 * would be on another dataset is refused (the picks stay as they were).
 */
export function pickRun(picks: string[], id: string, runs: RunEntry[]): string[] {
  if (picks.includes(id)) return picks.filter((p) => p !== id);
  const dataset = (runId: string) => runs.find((r) => r.id === runId)?.dataset_name;
  const kept = picks.length >= 2 ? picks.slice(1) : picks;
  if (kept.length === 1 && dataset(kept[0]) !== dataset(id)) return picks;
  return [...kept, id];
}

/** The runs a second pick may not take: those on another dataset than a lone first pick. */
export function disabledRuns(picks: string[], runs: RunEntry[]): Set<string> {
  if (picks.length !== 1) return new Set();
  const first = runs.find((r) => r.id === picks[0]);
  return new Set(runs.filter((r) => first && r.dataset_name !== first.dataset_name).map((r) => r.id));
}

/**
 * The pair for the diff: the runs list is newest first, so the pick that comes later
 * in it is the earlier run, the baseline (`run_a`).
 */
export function diffPair(picks: string[], runs: RunEntry[]): { run_a: string; run_b: string } | null {
  if (picks.length !== 2) return null;
  const [x, y] = [...picks].sort((a, b) => runs.findIndex((r) => r.id === a) - runs.findIndex((r) => r.id === b));
  return { run_a: y, run_b: x };
}

/** Each non-blank trimmed line is a question. */
export function questionsOf(text: string): string[] {
  return text
    .split("\n")
    .map((l) => l.trim())
    .filter(Boolean);
}
