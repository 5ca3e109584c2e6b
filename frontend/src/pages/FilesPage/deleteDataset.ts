import { apiFetch, describeError, errorText, invalidateApiCache } from "../../shared/api";
import { isNetworkError } from "../../shared/api/errorMessages";
import type { DeleteResult } from "../../shared/overlay/cleanupReport";
import { forgetStatsRunVariables, statsLogDatasetIds } from "../../shared/statsRunVariables";
import type { FilesDataset } from "./fileRules";

export class DeleteError extends Error {}

/** Deletes one dataset the way every delete here does; throws a message the user can read. */
export async function deleteOne(d: FilesDataset): Promise<DeleteResult> {
  const ids = await statsLogDatasetIds(d.id);
  let res: Response;
  try {
    res = await apiFetch(`/datasets/${encodeURIComponent(String(d.id))}`, { method: "DELETE" });
  } catch (e) {
    throw new DeleteError(isNetworkError(e) ? "Could not reach ORVEN" : describeError(e, "Could not delete that file."));
  }
  let body: unknown = null;
  try {
    body = await res.json();
  } catch {
    body = null;
  }
  if (!res.ok || (body as { success?: unknown } | null)?.success === false) throw new DeleteError(errorText(body, "Could not delete that file."));
  forgetStatsRunVariables(ids);
  invalidateApiCache("/projects/");
  return ((body as { data?: DeleteResult } | null)?.data ?? {}) as DeleteResult;
}
