import { useEffect, useMemo, useRef } from "react";
import { api, DATASET_LOOKUP_CACHE_TTL_MS, useApiQuery, type ReplyOf } from "../api";
import { displayLabel, quoteText } from "../format/columnNames";
import { readStored } from "../storage";
import { ACTIVE_PROJECT_KEY } from "../project/projectKeys";

export type HeaderMap = Record<string, string>;

type ProjectDatasets = ReplyOf<"get", "/projects/{project_id}/datasets">;
type DatasetColumns = ReplyOf<"get", "/janitor/columns">;

const idNamed = (datasets: ProjectDatasets | undefined, dataset: string): string | null => {
  const hit = (datasets ?? []).find((d) => d.display_name === dataset);
  return hit ? String(hit.id) : null;
};

const columnsQuery = (dataset: string, id: string | number | null) => ({ dataset_name: dataset, ...(id !== null ? { dataset_id: String(id) } : {}) });

/** The columns that have a display name, stored name to display name. */
function headerMap(reply: DatasetColumns | undefined): HeaderMap {
  const map: HeaderMap = {};
  for (const c of reply?.columns ?? []) {
    const display = c.display_name?.trim();
    if (c.column_name && display) map[c.column_name] = display;
  }
  return map;
}

async function resolveDatasetId(dataset: string): Promise<string | null> {
  const project = readStored(ACTIVE_PROJECT_KEY);
  if (!project) return null;
  try {
    return idNamed(await api.cached("/projects/{project_id}/datasets", { params: { path: { project_id: project } }, ttlMs: DATASET_LOOKUP_CACHE_TTL_MS }), dataset);
  } catch {
    return null;
  }
}

/** Stored column name to display name for a dataset; only columns that have a display name. */
export async function loadColumnHeaders(
  dataset: string,
  { datasetId, resolveId = true }: { datasetId?: string | number | null; resolveId?: boolean } = {},
): Promise<HeaderMap> {
  let id = datasetId ?? null;
  if (id === null && resolveId) id = await resolveDatasetId(dataset);
  return headerMap(await api.cached("/janitor/columns", { params: { query: columnsQuery(dataset, id) } }));
}

/**
 * A dataset's display headers, read through the one cache; a new `version` reads them
 * again. Without a dataset id the open project's datasets name it (unless `resolveId`
 * is false), the one the caller names or else the one stored as open.
 */
export function useColumnHeaders(
  dataset: string | null | undefined,
  version: unknown = 0,
  { datasetId, resolveId = true, projectId }: { datasetId?: string | number | null; resolveId?: boolean; projectId?: string | null } = {},
): { headers: HeaderMap; ready: boolean } {
  const project = projectId || readStored(ACTIVE_PROJECT_KEY);
  const lookup = !!dataset && (datasetId ?? null) === null && resolveId && !!project;
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: project ?? "" } },
    enabled: lookup,
    ttlMs: DATASET_LOOKUP_CACHE_TTL_MS,
  });
  // Undefined while the open project's datasets are still being read; a failed read leaves the id out.
  const id = !lookup ? (datasetId ?? null) : datasets.error ? null : datasets.data === undefined ? undefined : idNamed(datasets.data, dataset);
  const columns = useApiQuery("/janitor/columns", { params: { query: columnsQuery(dataset ?? "", id ?? null) }, enabled: !!dataset && id !== undefined });
  const { reload } = columns;
  const seen = useRef(version);
  useEffect(() => {
    if (Object.is(seen.current, version)) return;
    seen.current = version;
    reload();
  }, [version, reload]);
  // The same display names are the same map: a new reading of the columns (new counts
  // after a change) does not make readers that build on the names build again.
  const names = JSON.stringify(headerMap(columns.data));
  const map = useMemo((): HeaderMap => JSON.parse(names), [names]);
  if (!dataset) return { headers: {}, ready: true };
  // Display headers only rename columns; without them (a failed read) the stored names show.
  const ready = id !== undefined && (columns.data !== undefined || columns.error !== null);
  return { headers: ready && !columns.error ? map : EMPTY, ready };
}

const EMPTY: HeaderMap = {};

/** A function from stored column name to its quoted display label for one dataset. */
export function useDatasetColumnLabel(dataset: string | null | undefined, version: unknown = 0) {
  const { headers } = useColumnHeaders(dataset, version, { resolveId: false });
  return (name: string, quote: '"' | "'" = '"') => quoteText(displayLabel(name, headers), quote);
}

/** The same label function, loaded once with a 3 s limit (an empty map on failure). */
export async function loadColumnLabel(dataset: string) {
  const timeout = new Promise<HeaderMap>((resolve) => setTimeout(() => resolve({}), 3_000));
  // As above: without display headers the stored names are used.
  const headers = await Promise.race([loadColumnHeaders(dataset, { resolveId: false }).catch(() => ({})), timeout]);
  return (name: string, quote: '"' | "'" = '"') => quoteText(displayLabel(name, headers), quote);
}

/** A function from stored column name to its display name for one dataset. */
export function useColumnDisplayName(dataset: string | null | undefined, version: unknown = 0) {
  const { headers } = useColumnHeaders(dataset, version);
  return (name: string) => displayLabel(name, headers);
}
