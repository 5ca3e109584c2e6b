import { DATASET_LOOKUP_CACHE_TTL_MS, useApiQuery } from "../../shared/api";

/** The id of the named dataset in the project, null until it is known or when it cannot be found. */
export function useDatasetId(dataset: string | null, project: string | null): string | null {
  const { data } = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: project ?? "" } },
    enabled: !!project && !!dataset,
    ttlMs: DATASET_LOOKUP_CACHE_TTL_MS,
  });
  // Without the list the name alone identifies the dataset.
  const hit = project && dataset ? (data ?? []).find((d) => d.display_name === dataset) : undefined;
  return hit ? String(hit.id) : null;
}
