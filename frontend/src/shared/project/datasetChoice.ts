import type { DatasetRecord } from "./projectKeys";

function timeOf(iso: string | null | undefined): number {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

/**
 * The dataset a project opens on: the remembered one while it is still
 * visible, else the most recently ingested visible one (the first listed wins
 * a tie), else none.
 */
export function chooseDataset(datasets: DatasetRecord[], remembered: string | null): string | null {
  const visible = datasets.filter((d) => d.enabled !== false);
  if (remembered && visible.some((d) => d.display_name === remembered)) return remembered;
  let best: DatasetRecord | null = null;
  for (const d of visible) {
    if (best === null || timeOf(d.ingested_at) > timeOf(best.ingested_at)) best = d;
  }
  return best?.display_name ?? null;
}
