import { useApiQuery } from "../../shared/api";
import { recordOf } from "../../shared/api/checked";

/**
 * Files shared by several datasets appear once per file; the listing may carry
 * one row per dataset, so rows are grouped by their file id.
 */
export function countFiles(rows: unknown): number {
  if (!Array.isArray(rows)) return 0;
  const ids = new Set<string>();
  for (const r of rows) {
    const id = recordOf(r).id;
    if (id !== undefined && id !== null) ids.add(String(id));
  }
  return ids.size;
}

/** The number of files of a project; a failed read counts 0, as the pill is only a hint. */
export function useProjectFileCount(projectId: string | null): number {
  const { data, error } = useApiQuery("/projects/{project_id}/files", {
    params: { path: { project_id: projectId ?? "" } },
    enabled: projectId !== null,
    ttlMs: 5_000,
  });
  return error ? 0 : countFiles(data);
}
