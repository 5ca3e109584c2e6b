import { invalidateApiCache } from "../../shared/api";

/** Drops the cached replies a write to the dataset makes stale, so their readers read again. */
export function dropWriteCaches(datasetId: string | null): void {
  invalidateApiCache("/janitor/missing-codes/scan");
  invalidateApiCache("/janitor/consolidate/scan");
  if (datasetId) invalidateApiCache(`/datasets/${datasetId}/flags`);
}
