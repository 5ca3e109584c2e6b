import { useCallback } from "react";
import { useApiMutation, useApiQuery, type BodyOf, type ReplyOf } from "../api";

/** A saved chart as the project's list gives it, with how it stands against its data. */
export type SavedChart = ReplyOf<"get", "/saved-charts">[number];
export type SavedChartStatus = SavedChart["status"];

export interface NewSavedChart {
  project_id: string;
  name: string;
  dataset_name: string | null;
  dataset_id: string | null;
  config: unknown;
}

const LIST = "/saved-charts";
const NONE: SavedChart[] = [];
type StoredConfig = NonNullable<BodyOf<"post", "/saved-charts">["config"]>;
// The page's own chart settings are stored as it gives them.
const stored = (config: unknown) => config as StoredConfig;
const chart = (id: string) => ({ path: { chart_id: id } });

/**
 * Saving charts: a new one, or new settings or a name for one saved before. Every reader
 * of the project's saved charts reads them again after a change.
 */
export function useSavedChartWrites() {
  const { mutate: post } = useApiMutation("/saved-charts", { method: "POST", invalidates: [LIST] });
  const { mutate: put } = useApiMutation("/saved-charts/{chart_id}", { method: "PUT", invalidates: [LIST] });
  const create = useCallback((change: NewSavedChart) => post({ ...change, config: stored(change.config) }), [post]);
  const update = useCallback(
    (id: string, change: { name?: string; config?: unknown }) =>
      put({ ...change, config: change.config === undefined ? undefined : stored(change.config) }, chart(id)),
    [put],
  );
  return { create, update };
}

/** A project's saved charts with reload, rename, duplicate and delete; each change reads the list again. */
export function useSavedCharts(projectId: string | null) {
  const read = useApiQuery("/saved-charts", { params: { query: { project_id: projectId ?? "" } }, enabled: !!projectId });
  const charts: SavedChart[] = projectId && Array.isArray(read.data) ? read.data : NONE;
  const error = projectId && read.error ? "Could not load saved charts." : null;
  const { reload } = read;
  const { update } = useSavedChartWrites();
  const { mutate: copy } = useApiMutation("/saved-charts/{chart_id}/duplicate", { method: "POST", invalidates: [LIST] });
  const { mutate: drop } = useApiMutation("/saved-charts/{chart_id}", { method: "DELETE", invalidates: [LIST] });

  const rename = useCallback(async (id: string, name: string) => {
    await update(id, { name });
  }, [update]);
  const duplicate = useCallback(async (id: string) => {
    await copy(undefined, chart(id));
  }, [copy]);
  const remove = useCallback(async (id: string) => {
    await drop(undefined, chart(id));
  }, [drop]);
  return { charts, loading: read.loading, error, reload, rename, duplicate, remove };
}
