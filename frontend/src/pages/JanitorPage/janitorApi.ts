import { useEffect, useState } from "react";
import { ApiError, apiJson, DATASETS_CACHE_TTL_MS, invalidateApiCache, invalidateProjectDatasets, useApiQuery } from "../../shared/api";

export interface DatasetRef {
  name: string;
  id: string | null;
}

/** The query string naming a dataset: its name, and its id when known. */
export function datasetQuery(ds: DatasetRef, extra: Record<string, string | number | boolean | null | undefined | string[]> = {}): string {
  const q = new URLSearchParams({ dataset_name: ds.name });
  if (ds.id) q.set("dataset_id", ds.id);
  for (const [k, v] of Object.entries(extra)) {
    if (v === null || v === undefined) continue;
    if (Array.isArray(v)) v.forEach((x) => q.append(k, x));
    else q.set(k, String(v));
  }
  return q.toString();
}

/** A request body naming a dataset: its name, its id when known, and the rest of the body. */
export function datasetBody<B extends object = Record<never, never>>(ds: DatasetRef, body?: B): { dataset_name: string; dataset_id?: string } & B {
  const named = ds.id ? { dataset_name: ds.name, dataset_id: ds.id } : { dataset_name: ds.name };
  return { ...named, ...(body ?? ({} as B)) };
}

/** The query naming a dataset: its name, and its id when known. */
export function datasetParams(ds: DatasetRef): { dataset_name: string; dataset_id?: string } {
  return ds.id ? { dataset_name: ds.name, dataset_id: ds.id } : { dataset_name: ds.name };
}

/** The reply's payload: the envelope's `data` when it has one, else the reply itself. */
export function payload<T>(reply: { data?: unknown; [k: string]: unknown }): T {
  return (reply.data !== undefined && reply.data !== null ? reply.data : reply) as T;
}

export async function postJson<T>(path: string, body: Record<string, unknown>, signal?: AbortSignal): Promise<T> {
  return payload<T>(await apiJson(path, { method: "POST", body: JSON.stringify(body), signal }));
}

export async function getJson<T>(path: string, signal?: AbortSignal): Promise<T> {
  return payload<T>(await apiJson(path, { signal }));
}

export const statusOf = (e: unknown) => (e instanceof ApiError ? e.status : 0);
export const isAbort = (e: unknown) => e instanceof DOMException && e.name === "AbortError";

export type IdStatus = "resolved" | "pending" | "missing";
export const ID_PENDING_LIMIT_MS = 5_000;

/** The id of the active dataset, looked up in the project's dataset list. */
type Linked = Array<{ id: string | number; display_name: string }>;

/** The sources of a linked dataset, from its record in the project list. */
export function linkedSources(record: unknown): Linked {
  const r = record as { kind?: string; linked_from?: unknown } | undefined;
  if (!r || r.kind !== "linked" || !Array.isArray(r.linked_from)) return [];
  return (r.linked_from as unknown[]).filter((x): x is Linked[number] => typeof x === "object" && x !== null && "display_name" in x);
}

export function useActiveDatasetId(
  projectId: string | null,
  name: string | null,
): { id: string | null; status: IdStatus; linkedFrom: Linked; forget: () => void } {
  const key = `${projectId ?? ""}\u0000${name ?? ""}`;
  const wanted = !!projectId && !!name;
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: projectId ?? "" } },
    enabled: wanted,
    ttlMs: DATASETS_CACHE_TTL_MS,
  });
  // An id the page found gone stays forgotten, even while an older list still names it.
  const [forgotten, setForgotten] = useState<string | null>(null);
  // A list that takes too long counts as not naming the dataset.
  const [lateKey, setLateKey] = useState<string | null>(null);
  useEffect(() => {
    if (!wanted) return;
    const timer = setTimeout(() => setLateKey(key), ID_PENDING_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [key, wanted]);
  let current: { id: string | null; status: IdStatus; linkedFrom: Linked } = { id: null, status: "pending", linkedFrom: [] };
  if (wanted && datasets.error) current = { id: null, status: "missing", linkedFrom: [] };
  else if (wanted && datasets.data) {
    const found = datasets.data.find((d) => d.display_name === name);
    const id = found && forgotten !== `${key}\u0000${found.id}` ? String(found.id) : null;
    current = { id, status: id ? "resolved" : "missing", linkedFrom: linkedSources(found) };
  } else if (wanted && lateKey === key) current = { id: null, status: "missing", linkedFrom: [] };
  return {
    ...current,
    forget: () => {
      if (current.id) setForgotten(`${key}\u0000${current.id}`);
      invalidateProjectDatasets(projectId);
    },
  };
}

/** Drops the cached replies a write makes stale. */
export function dropWriteCaches(datasetId: string | null): void {
  invalidateApiCache("/janitor/missing-codes/scan");
  invalidateApiCache("/janitor/consolidate/scan");
  if (datasetId) invalidateApiCache(`/datasets/${datasetId}/flags`);
}

export const sleep = (ms: number, signal?: AbortSignal) =>
  new Promise<void>((resolve, reject) => {
    const t = setTimeout(resolve, ms);
    signal?.addEventListener("abort", () => {
      clearTimeout(t);
      reject(new DOMException("aborted", "AbortError"));
    });
  });
