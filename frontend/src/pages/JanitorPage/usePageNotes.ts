import { useEffect, useState } from "react";
import { datasetQuery, getJson, type DatasetRef } from "./janitorApi";

interface ScopeReply {
  active?: boolean;
  description?: string;
  n?: number | null;
  total_n?: number | null;
}

/** The row-filter note: the scope's description and its row counts. */
export function scopeNote(s: ScopeReply | null): string | null {
  if (!s?.active) return null;
  return `A row filter is set on this dataset (${s.description ?? ""}; ${s.n ?? "?"} of ${s.total_n ?? "?"} rows). Clean actions here always apply to the whole dataset, not just this scope.`;
}

/** What the header and notes read besides the data: the row filter and whether an outcome column is marked. */
export function usePageNotes(ds: DatasetRef | null, version: number) {
  const [scope, setScope] = useState<ScopeReply | null>(null);
  const [hasOutcome, setHasOutcome] = useState(false);
  const name = ds?.name ?? null;
  const id = ds?.id ?? null;
  useEffect(() => {
    if (!name) return;
    let live = true;
    const ref = { name, id };
    getJson<ScopeReply>(`/scope/${encodeURIComponent(name)}${id ? `?dataset_id=${encodeURIComponent(id)}` : ""}`)
      .then((s) => live && setScope(s))
      // Without the scope the note is simply not shown.
      .catch(() => live && setScope(null));
    getJson<{ columns?: Array<{ classification?: string | null }> }>(`/janitor/columns?${datasetQuery(ref)}`)
      .then((r) => live && setHasOutcome((r.columns ?? []).some((c) => c.classification === "outcome")))
      // Without the column roles, Suspect answers stays off.
      .catch(() => live && setHasOutcome(false));
    return () => {
      live = false;
    };
  }, [name, id, version]);
  return { scopeNote: scopeNote(scope), hasOutcome };
}
