import { apiJson } from "../api";
import type { ChartConfig } from "./chartConfig";

export type SavedChartStatus = "ok" | "dataset_not_found" | "columns_missing" | "hidden";

export interface SavedChart {
  id: string;
  name: string;
  dataset_name: string | null;
  dataset_id: string | null;
  config: ChartConfig;
  config_version: number;
  status: SavedChartStatus;
  missing_columns: string[];
  type_changed_columns: string[];
  updated_at: string | null;
}

export interface NewSavedChart {
  project_id: string;
  name: string;
  dataset_name: string | null;
  dataset_id: string | null;
  config: unknown;
}

async function dataOf<T>(p: Promise<{ data?: T }>): Promise<T> {
  return (await p).data as T;
}

/** The saved-chart requests; each answers the reply's data. */
export const savedChartsApi = {
  list: (projectId: string) =>
    dataOf<SavedChart[]>(apiJson<SavedChart[]>(`/saved-charts?project_id=${encodeURIComponent(projectId)}`)),
  create: (chart: NewSavedChart) =>
    dataOf<SavedChart>(apiJson<SavedChart>("/saved-charts", { method: "POST", body: JSON.stringify(chart) })),
  update: (id: string, change: { name?: string; config?: unknown }) =>
    dataOf<SavedChart>(apiJson<SavedChart>(`/saved-charts/${encodeURIComponent(id)}`, { method: "PUT", body: JSON.stringify(change) })),
  duplicate: (id: string) => dataOf<SavedChart>(apiJson<SavedChart>(`/saved-charts/${encodeURIComponent(id)}/duplicate`, { method: "POST" })),
  remove: (id: string) => dataOf<{ id: string }>(apiJson<{ id: string }>(`/saved-charts/${encodeURIComponent(id)}`, { method: "DELETE" })),
};
