import { useApiQuery } from "../../shared/api";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";

export interface ProjectDataset {
  id: string;
  display_name: string;
  row_count?: number;
  col_count?: number;
  file_id?: string | null;
  derived_from?: string | null;
  derived_from_name?: string | null;
}

interface ColumnRecord {
  column_name: string;
  display_name?: string | null;
  dtype?: string | null;
}

/** The dataset's own record, the project's other datasets and its columns' display names. */
export function useDatasetInfo(datasetId: string | null) {
  const { activeProject } = useActiveProject();
  const list = useApiQuery<ProjectDataset[]>(datasetId && activeProject ? `/projects/${activeProject}/datasets` : null);
  const columns = useApiQuery<{ columns: ColumnRecord[] }>(datasetId ? `/janitor/columns?dataset_id=${encodeURIComponent(datasetId)}` : null);
  const all = Array.isArray(list.data) ? list.data : [];
  const dataset = all.find((d) => String(d.id) === datasetId) ?? null;
  const others = all.filter((d) => String(d.id) !== datasetId);
  const labels = new Map((columns.data?.columns ?? []).map((c) => [c.column_name, c.display_name || c.column_name]));
  const names = (c: string) => labels.get(c) ?? c;
  return { projectId: activeProject, dataset, all, others, names, columns: columns.data?.columns ?? [] };
}
