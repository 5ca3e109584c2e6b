import { useEffect, useRef } from "react";
import { useApiQuery, type ReplyOf } from "../../shared/api";
import type { DatasetRef } from "./activeDataset";

type ScopeReply = Partial<Pick<ReplyOf<"get", "/scope/{dataset}">, "active" | "description" | "n" | "total_n">>;

/** The row-filter note: the scope's description and its row counts. */
export function scopeNote(s: ScopeReply | null): string | null {
  if (!s?.active) return null;
  return `A row filter is set on this dataset (${s.description ?? ""}; ${s.n ?? "?"} of ${s.total_n ?? "?"} rows). Clean actions here always apply to the whole dataset, not just this scope.`;
}

/** What the header and notes read besides the data: the row filter and whether an outcome column is marked. */
export function usePageNotes(ds: DatasetRef | null, version: number) {
  const name = ds?.name ?? null;
  const id = ds?.id ?? undefined;
  const scope = useApiQuery("/scope/{dataset}", {
    params: { path: { dataset: name ?? "" }, query: { dataset_id: id } },
    enabled: !!name,
  });
  const columns = useApiQuery("/janitor/columns", { params: { query: { dataset_name: name ?? "", dataset_id: id } }, enabled: !!name });
  // A change on the page (its version) reads both again.
  const { reload: reloadScope } = scope;
  const { reload: reloadColumns } = columns;
  const seen = useRef(version);
  useEffect(() => {
    if (seen.current === version) return;
    seen.current = version;
    reloadScope();
    reloadColumns();
  }, [version, reloadScope, reloadColumns]);
  // Without the scope the note is simply not shown; without the column roles, Suspect answers stays off.
  const scopeReply = name && !scope.error ? (scope.data ?? null) : null;
  const hasOutcome = !!name && !columns.error && (columns.data?.columns ?? []).some((c) => c.classification === "outcome");
  return { scopeNote: scopeNote(scopeReply), hasOutcome };
}
