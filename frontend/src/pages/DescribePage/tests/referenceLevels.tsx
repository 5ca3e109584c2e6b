import { useQueries } from "@tanstack/react-query";
import { api, queryClient, useApiQuery } from "../../../shared/api";
import type { PanelContext } from "./panelKit";

/** What a fitted model tells of its categories: the reference each was compared against, and its terms (`column[level]`). */
export interface FittedLevels {
  reference_levels: Readonly<Record<string, string>>;
  coefficients: readonly { term: string }[];
}
const DEFAULT_CHOICE = "Default: the control group, else the most common";

/** The candidate levels of each categorical predictor, read once per column set. */
function useCandidateLevels(ctx: PanelContext, predictors: string[], involved: string[]) {
  const read = useQueries(
    {
      queries: predictors.map((column) => {
        const query = { dataset_name: ctx.dataset, dataset_id: ctx.datasetId ?? undefined, group_column: column, limit: 50, apply_scope: true, include_rollup_like: true, follow_switch: true, require_non_null: involved };
        return {
          queryKey: ["reference-levels", query],
          queryFn: ({ signal }: { signal: AbortSignal }) => api.get("/compare/group-values", { params: { query }, signal }),
        };
      }),
    },
    queryClient,
  );
  const levels: Record<string, string[] | "error"> = {};
  predictors.forEach((column, i) => {
    const q = read[i];
    if (q.error) levels[column] = "error";
    else if (q.data) levels[column] = q.data.values.map(String);
  });
  return levels;
}

/** "Compare "{predictor}" against" for each picked categorical predictor. Before a result the
 * candidates come from the data; after one, the reference the model used and its coefficients' levels. */
export function ReferenceLevelPickers({ ctx, categorical, involved, chosen, onChange, result }: {
  ctx: PanelContext; categorical: string[]; involved: string[]; chosen: Record<string, string>;
  onChange: (next: Record<string, string>) => void; result: FittedLevels | null;
}) {
  const candidates = useCandidateLevels(ctx, categorical, involved);
  const used = result?.reference_levels ?? null;
  const terms = (result?.coefficients ?? []).map((c) => c.term);
  return (
    <>
      {categorical.map((column) => {
        const fromResult = used && used[column] !== undefined
          ? [String(used[column]), ...terms.filter((t) => t.startsWith(`${column}[`)).map((t) => t.slice(column.length + 1, -1))]
          : null;
        const found = candidates[column];
        if (!fromResult && found === undefined) return <p key={column} className="hint">Loading comparison levels…</p>;
        const options = fromResult ?? (found === "error" ? [] : found);
        if (!fromResult && options.length < 2) return null;
        const value = chosen[column] ?? (fromResult ? fromResult[0] : "");
        return (
          <label key={column} className="stats-field">
            <span>{`Compare "${column}" against`}</span>
            <select value={value} onChange={(e) => {
              const next = { ...chosen };
              if (e.target.value) next[column] = e.target.value;
              else delete next[column];
              onChange(next);
            }}>
              {!fromResult && <option value="">{DEFAULT_CHOICE}</option>}
              {[...new Set(options)].map((v) => <option key={v} value={v}>{v}</option>)}
            </select>
          </label>
        );
      })}
    </>
  );
}

/** The map sent as `reference_levels`: only the picked predictors' chosen levels, else null. */
export function referenceLevelsBody(chosen: Record<string, string> | undefined, categorical: string[]): Record<string, string> | null {
  const kept = Object.fromEntries(Object.entries(chosen ?? {}).filter(([k, v]) => categorical.includes(k) && v));
  return Object.keys(kept).length ? kept : null;
}

/** The values of one column, for pickers of a level of the outcome; null while loading. */
export function useColumnLevels(ctx: PanelContext, column: string): string[] | "error" | null {
  const read = useApiQuery("/compare/group-values", {
    params: { query: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId ?? undefined, group_column: column, limit: 50, apply_scope: true } },
    enabled: !!column,
  });
  if (!column) return null;
  return read.error ? "error" : read.data ? read.data.values.map(String) : null;
}
