import { apiJson } from "./api";
import { readStored, writeStored } from "./storage";

export const STATS_RUN_VARIABLES_KEY = "orven.statsRunVariables.v1";

/** Drops the remembered variables of every statistics run of these datasets. */
export function forgetStatsRunVariables(datasetIds: Array<string | number>): void {
  const raw = readStored(STATS_RUN_VARIABLES_KEY);
  if (!raw) return;
  let record: Record<string, unknown>;
  try {
    record = JSON.parse(raw) as Record<string, unknown>;
  } catch {
    return;
  }
  let changed = false;
  for (const id of datasetIds) {
    if (String(id) in record) {
      delete record[String(id)];
      changed = true;
    }
  }
  if (changed) writeStored(STATS_RUN_VARIABLES_KEY, JSON.stringify(record));
}

/**
 * The dataset and every dataset its statistics log points at (runs on derived
 * copies are logged under their own ids); a failed read gives the dataset alone.
 */
export async function statsLogDatasetIds(datasetId: string | number): Promise<string[]> {
  const ids = new Set([String(datasetId)]);
  try {
    const body = await apiJson<{ runs?: Array<{ dataset_id?: string | number | null }> } | Array<{ dataset_id?: string | number | null }>>(
      `/stats/log?dataset_id=${encodeURIComponent(String(datasetId))}`,
    );
    const runs = Array.isArray(body.data) ? body.data : (body.data?.runs ?? []);
    for (const r of runs) if (r?.dataset_id !== undefined && r.dataset_id !== null) ids.add(String(r.dataset_id));
  } catch {
    /* the dataset's own id is enough to go on */
  }
  return [...ids];
}
