import { useEffect, useRef, useState } from "react";
import { cachedApiJson, DATASET_LOOKUP_CACHE_TTL_MS } from "../api";
import { displayLabel, quoteText } from "../format/columnNames";
import type { DatasetRecord } from "../project/projectKeys";
import { readStored } from "../storage";
import { ACTIVE_PROJECT_KEY } from "../project/projectKeys";

export type HeaderMap = Record<string, string>;

interface JanitorColumn {
  column_name?: string;
  name?: string;
  display_name?: string | null;
}

async function resolveDatasetId(dataset: string): Promise<string | null> {
  const project = readStored(ACTIVE_PROJECT_KEY);
  if (!project) return null;
  try {
    const body = await cachedApiJson<DatasetRecord[]>(`/projects/${project}/datasets`, { cache: { ttlMs: DATASET_LOOKUP_CACHE_TTL_MS } });
    const hit = (body.data ?? []).find((d) => d.display_name === dataset);
    return hit ? String(hit.id) : null;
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
  const params = new URLSearchParams({ dataset_name: dataset });
  if (id !== null) params.set("dataset_id", String(id));
  const body = await cachedApiJson<JanitorColumn[] | { columns?: JanitorColumn[] }>(`/janitor/columns?${params}`, { cache: { ttlMs: 0 } });
  const list = Array.isArray(body.data) ? body.data : (body.data?.columns ?? []);
  const map: HeaderMap = {};
  for (const c of list) {
    const name = c.column_name ?? c.name;
    const display = c.display_name?.trim();
    if (name && display) map[name] = display;
  }
  return map;
}

function sameMap(a: HeaderMap, b: HeaderMap): boolean {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
}

export function useColumnHeaders(
  dataset: string | null | undefined,
  version: unknown = 0,
  { datasetId, resolveId = true, scope = "" }: { datasetId?: string | number | null; resolveId?: boolean; scope?: string } = {},
): { headers: HeaderMap; ready: boolean } {
  const [state, setState] = useState<{ key: string; map: HeaderMap }>({ key: "", map: {} });
  const key = `${scope}\u0000${dataset ?? ""}`;
  const mapRef = useRef<HeaderMap>({});
  useEffect(() => {
    if (!dataset) return;
    let live = true;
    loadColumnHeaders(dataset, { datasetId, resolveId })
      // Display headers only rename columns; without them the stored names show.
      .catch(() => ({}) as HeaderMap)
      .then((map) => {
        if (!live) return;
        const keep = sameMap(mapRef.current, map) ? mapRef.current : map;
        mapRef.current = keep;
        setState({ key, map: keep });
      });
    return () => {
      live = false;
    };
  }, [dataset, version, datasetId, resolveId, key]);
  if (!dataset) return { headers: {}, ready: true };
  const current = state.key === key;
  return { headers: current ? state.map : {}, ready: current };
}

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
