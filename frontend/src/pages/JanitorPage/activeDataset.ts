import { useEffect, useState } from "react";
import { DATASETS_CACHE_TTL_MS, invalidateProjectDatasets, useApiQuery, type ReplyOf } from "../../shared/api";

/** The dataset the Clean page works on: its name, and its id once the project's list named it. */
export interface DatasetRef {
  name: string;
  id: string | null;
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

export type IdStatus = "resolved" | "pending" | "missing";
export const ID_PENDING_LIMIT_MS = 5_000;

type DatasetItem = ReplyOf<"get", "/projects/{project_id}/datasets">[number];
type Linked = DatasetItem["linked_from"];

/** The sources of a linked dataset, from its record in the project list. */
export function linkedSources(record: DatasetItem | undefined): Linked {
  return record?.kind === "linked" ? record.linked_from : [];
}

/** The id of the active dataset, looked up in the project's dataset list. */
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
