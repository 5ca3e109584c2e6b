import { useEffect, useState } from "react";
import { cachedApiJson, DATASET_LOOKUP_CACHE_TTL_MS } from "../../shared/api";
import type { DatasetRecord } from "../../shared/project/projectKeys";

/** The project's datasets a wizard can build on; the open one is always offered. */
function useProjectDatasets(project: string | null, current: string): string[] {
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    if (!project) return;
    let live = true;
    cachedApiJson<DatasetRecord[]>(`/projects/${encodeURIComponent(project)}/datasets`, { cache: { ttlMs: DATASET_LOOKUP_CACHE_TTL_MS } }).then(
      (body) => live && setNames((Array.isArray(body.data) ? body.data : []).filter((d) => d.enabled !== false).map((d) => d.display_name)),
      // Without the list the wizard still offers the open dataset.
      () => live && setNames([]),
    );
    return () => {
      live = false;
    };
  }, [project]);
  return current && !names.includes(current) ? [current, ...names] : names;
}

/** "Dataset": which of the project's datasets the experiment or design is built on. */
export function DatasetField({ project, value, opened, onChange }: { project: string | null; value: string; opened: string; onChange: (name: string) => void }) {
  const names = useProjectDatasets(project, opened);
  return (
    <label>
      Dataset
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">Pick a dataset</option>
        {names.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
      </select>
    </label>
  );
}
