import { api, type BodyOf } from "../api";

export type SavedChartStatus = "ok" | "dataset_not_found" | "columns_missing" | "hidden";

export interface SavedChart {
  id: string;
  name: string;
  dataset_name: string | null;
  dataset_id: string | null;
  /** The settings as the page saved them; `layConfig` reads them as a chart's. */
  config: object;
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

type StoredConfig = NonNullable<BodyOf<"post", "/saved-charts">["config"]>;
// The page's own chart settings are stored as it gives them.
const stored = (config: unknown) => config as StoredConfig;
const chart = (id: string) => ({ params: { path: { chart_id: id } } });

/** The saved-chart requests; each answers the reply's data (a listed chart also says how it stands against its data). */
export const savedChartsApi = {
  list: (projectId: string): Promise<SavedChart[]> => api.get("/saved-charts", { params: { query: { project_id: projectId } } }),
  create: (change: NewSavedChart) => api.post("/saved-charts", { body: { ...change, config: stored(change.config) } }),
  update: (id: string, change: { name?: string; config?: unknown }) =>
    api.put("/saved-charts/{chart_id}", { ...chart(id), body: { ...change, config: change.config === undefined ? undefined : stored(change.config) } }),
  duplicate: (id: string) => api.post("/saved-charts/{chart_id}/duplicate", chart(id)),
  remove: (id: string) => api.delete("/saved-charts/{chart_id}", chart(id)),
};
