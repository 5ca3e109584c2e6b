import { useEffect, useState } from "react";
import { apiJson, cachedApiJson } from "../api";
import { classifyColumns, type ClassifiedColumns, type ColumnRecord, type EncodingRecord, type SchemaReply } from "./classifyColumns";

/** The dataset's columns sorted for analysis; a failed reload keeps the last result. */
export function useClassifiedColumns(dataset: string | null | undefined, version: unknown = 0): ClassifiedColumns | null {
  const [result, setResult] = useState<ClassifiedColumns | null>(null);
  useEffect(() => {
    if (!dataset) return;
    let live = true;
    const name = encodeURIComponent(dataset);
    Promise.all([
      apiJson<SchemaReply>(`/janitor/schema?dataset=${name}`),
      cachedApiJson<ColumnRecord[] | { columns?: ColumnRecord[] }>(`/janitor/columns?dataset_name=${name}`, { cache: { ttlMs: 0 } }),
      apiJson<EncodingRecord[]>(`/encodings?dataset_name=${name}`),
    ])
      .then(([schema, cols, enc]) => {
        if (!live) return;
        const s = (schema.data ?? (schema as unknown as SchemaReply)) as SchemaReply;
        const list = Array.isArray(cols.data) ? cols.data : (cols.data?.columns ?? []);
        setResult(classifyColumns({ columns: s.columns ?? {}, derived_unknown: s.derived_unknown, derived: s.derived }, list, enc.data ?? []));
      })
      // A secondary load: the page that shows columns reports its own read
      // failures, and a failed reload keeps the last result on screen.
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [dataset, version]);
  return result;
}
