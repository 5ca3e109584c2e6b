import { useMemo } from "react";
import { useApiQuery } from "../../shared/api";

/** The dataset's visible columns, name to type; empty until both lists are read, and when the types cannot be. */
export function useDatasetColumns(dataset: string | null): Record<string, string> {
  const on = !!dataset;
  const types = useApiQuery("/janitor/schema", { params: { query: { dataset: dataset ?? "" } }, enabled: on });
  const described = useApiQuery("/janitor/columns", { params: { query: { dataset_name: dataset ?? undefined } }, enabled: on });
  // Without the column list nothing is known to be hidden, and every column is offered.
  const settled = described.data !== undefined || described.error !== null;
  const typed = types.error ? undefined : types.data;
  const listed = described.error ? undefined : described.data;
  return useMemo(() => {
    if (!on || !typed || !settled) return {};
    const hidden = new Set((listed?.columns ?? []).filter((c) => c.hidden).map((c) => c.column_name));
    // ORVEN's encoded copies are not the user's columns.
    const derived: Record<string, boolean> = typed.derived ?? {};
    return Object.fromEntries(Object.entries(typed.columns).filter(([name]) => !hidden.has(name) && derived[name] !== true));
  }, [on, typed, listed, settled]);
}
