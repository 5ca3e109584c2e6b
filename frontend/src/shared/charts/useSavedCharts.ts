import { useCallback } from "react";
import { invalidateApiCache, useApiQuery } from "../api";
import { savedChartsApi, type SavedChart } from "./savedChartsApi";

const NONE: SavedChart[] = [];
// Every reader of the project's saved charts reads them again.
const changed = () => invalidateApiCache("/saved-charts");

/** A project's saved charts with reload, rename, duplicate and delete; each change reads the list again. */
export function useSavedCharts(projectId: string | null) {
  const read = useApiQuery("/saved-charts", { params: { query: { project_id: projectId ?? "" } }, enabled: !!projectId });
  const charts: SavedChart[] = projectId && Array.isArray(read.data) ? read.data : NONE;
  const error = projectId && read.error ? "Could not load saved charts." : null;
  const { reload } = read;

  const rename = useCallback(async (id: string, name: string) => {
    await savedChartsApi.update(id, { name });
    changed();
  }, []);
  const duplicate = useCallback(async (id: string) => {
    await savedChartsApi.duplicate(id);
    changed();
  }, []);
  const remove = useCallback(async (id: string) => {
    await savedChartsApi.remove(id);
    changed();
  }, []);
  return { charts, loading: read.loading, error, reload, rename, duplicate, remove };
}
