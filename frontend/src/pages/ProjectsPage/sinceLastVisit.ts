import { apiJson, cachedApiJson, DATASETS_CACHE_TTL_MS } from "../../shared/api";
import type { DatasetRecord } from "../../shared/project/projectKeys";
import { instant } from "./projectRules";

export interface NewPatterns {
  count: number;
  dataset: string;
}

/** Insights verified after `since`, compared as instants whatever form the two times are written in. */
export function countNewer(insights: Array<{ verified_at?: string | null }>, since: string): number {
  const after = instant(since);
  if (Number.isNaN(after)) return 0;
  return insights.filter((i) => instant(i.verified_at) > after).length;
}

/** What the finders verified in the project since the last visit; null when nothing new or on any failure. */
export async function newPatternsSince(projectId: string, since: string): Promise<NewPatterns | null> {
  try {
    const body = await cachedApiJson<DatasetRecord[]>(`/projects/${encodeURIComponent(projectId)}/datasets`, {
      cache: { ttlMs: DATASETS_CACHE_TTL_MS },
    });
    const datasets = Array.isArray(body.data) ? body.data : [];
    let count = 0;
    let first: string | null = null;
    for (const d of datasets) {
      const reply = await apiJson<{ insights?: Array<{ verified_at?: string | null }> }>(`/insights?dataset_name=${encodeURIComponent(d.display_name)}`);
      const found = reply.data?.insights;
      const n = countNewer(Array.isArray(found) ? found : [], since);
      if (n > 0 && first === null) first = d.display_name;
      count += n;
    }
    return count > 0 && first ? { count, dataset: first } : null;
  } catch {
    return null;
  }
}
