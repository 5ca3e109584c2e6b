import { useEffect } from "react";
import { useApiQuery, type ReplyOf } from "../../shared/api";

/** One of the project's datasets as the backend lists it. */
export type ProjectDataset = ReplyOf<"get", "/projects/{project_id}/datasets">[number];

/**
 * The project's datasets through the reply cache. A change notice for the list reads it
 * again by itself; with `onFocus` the window regaining focus or the page becoming visible
 * reads it again too (one reader on the page asks for that, and every reader of the list
 * gets the new reply).
 */
export function useProjectDatasets(project: string | null, { enabled = true, onFocus = false }: { enabled?: boolean; onFocus?: boolean } = {}) {
  const on = !!project && enabled;
  const read = useApiQuery("/projects/{project_id}/datasets", { params: { path: { project_id: project ?? "" } }, enabled: on });
  const { reload } = read;
  useEffect(() => {
    if (!on || !onFocus) return;
    const visible = () => document.visibilityState === "visible" && reload();
    window.addEventListener("focus", reload);
    document.addEventListener("visibilitychange", visible);
    return () => {
      window.removeEventListener("focus", reload);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [on, onFocus, reload]);
  return read;
}

/** The search index states in which a dataset is still being indexed. */
const INDEXING = new Set(["pending", "running", "delayed", "stuck"]);

export function isIndexing(vectorStatus: string | null | undefined): boolean {
  return !!vectorStatus && INDEXING.has(vectorStatus);
}
