import { useEffect, useState } from "react";
import { cachedApiJson, subscribeApiCache, matchesCachePrefix } from "../../shared/api";
import type { FileRecord } from "../../shared/project/projectKeys";

/**
 * Files shared by several datasets appear once per file; the listing may carry
 * one row per dataset, so rows are grouped by their file id.
 */
export function countFiles(rows: unknown): number {
  if (!Array.isArray(rows)) return 0;
  const ids = new Set<string>();
  for (const r of rows as FileRecord[]) {
    if (r && r.id !== undefined && r.id !== null) ids.add(String(r.id));
  }
  return ids.size;
}

export function useProjectFileCount(projectId: string | null): number {
  const [count, setCount] = useState(0);
  const [epoch, setEpoch] = useState(0);
  useEffect(() => {
    if (!projectId) return;
    const path = `/projects/${projectId}/files`;
    return subscribeApiCache((prefix) => {
      if (matchesCachePrefix(path, prefix)) setEpoch((n) => n + 1);
    });
  }, [projectId]);
  useEffect(() => {
    if (!projectId) {
      setCount(0);
      return;
    }
    let live = true;
    cachedApiJson<FileRecord[]>(`/projects/${projectId}/files`, { cache: { ttlMs: 5_000 } })
      .then((b) => live && setCount(countFiles(b.data)))
      .catch(() => live && setCount(0));
    return () => {
      live = false;
    };
  }, [projectId, epoch]);
  return count;
}
