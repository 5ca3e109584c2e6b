import { useQuery } from "@tanstack/react-query";
import { DATASET_LOOKUP_CACHE_TTL_MS, queryClient } from "../api";
import { api } from "../api/api";

/** A list reply, or none when it failed or is not a list. */
async function listOf<T>(read: Promise<T[]>): Promise<T[]> {
  try {
    const list = await read;
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** The id of the file a dataset was built from, or null when it has none. */
export async function lookupFileId(datasetName: string | null, projectId: string | null): Promise<string | null> {
  if (!datasetName || !projectId) return null;
  const project_id = projectId;
  const datasets = await listOf(
    api.cached("/projects/{project_id}/datasets", { params: { path: { project_id } }, ttlMs: DATASET_LOOKUP_CACHE_TTL_MS }),
  );
  // An older backend's record may not say which file it came from.
  const record: { id: string; file_id?: string | null } | undefined = datasets.find((d) => d.display_name === datasetName);
  if (!record) return null;
  if ("file_id" in record) return record.file_id === null || record.file_id === undefined ? null : String(record.file_id);
  const files = await listOf(api.cached("/projects/{project_id}/files", { params: { path: { project_id } } }));
  const file = files.find((f) => (f.dataset_ids ?? []).some((id) => String(id) === String(record.id)));
  return file ? String(file.id) : null;
}

/** The file of a dataset as a hook: `loaded` turns true once the lookup for these arguments answered. */
export function useFileIdForDataset(datasetName: string | null, projectId: string | null): { loaded: boolean; fileId: string | null } {
  const lookup = useQuery(
    { queryKey: ["file-of-dataset", projectId, datasetName], queryFn: () => lookupFileId(datasetName, projectId) },
    queryClient,
  );
  return lookup.isSuccess ? { loaded: true, fileId: lookup.data } : { loaded: false, fileId: null };
}
