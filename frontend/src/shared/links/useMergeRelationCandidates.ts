import { useApiQuery } from "../api";
import type { DatasetId } from "./types";

export interface RelationCandidate {
  col_a: string;
  col_b: string;
  containment?: number | null;
  unique_a?: boolean | null;
  unique_b?: boolean | null;
  is_identifier_vocab?: boolean | null;
}

export interface RelationCandidates {
  candidates?: RelationCandidate[] | null;
  composite?: { cols_a?: string[] | null; cols_b?: string[] | null; kind?: string | null } | null;
  composite_hint?: string | null;
  column_overlap?: number | null;
}

export type JoinType = "inner" | "left";

export interface KeyPrefill {
  colA: string | null;
  colB: string | null;
  /** Filled only when the composite key was used. */
  colsA: string[] | null;
  colsB: string[] | null;
  joinType: JoinType | null;
  compositeHint: string | null;
}

export interface PrefillOptions {
  acceptComposite?: boolean;
  /** The column names of each side, for the single shared name rule. */
  columnsA?: string[];
  columnsB?: string[];
}

const EMPTY: KeyPrefill = { colA: null, colB: null, colsA: null, colsB: null, joinType: null, compositeHint: null };

/** The key a merge or an edited link starts from, chosen by the candidate rules. */
export function prefillFromCandidates(reply: RelationCandidates | null | undefined, options: PrefillOptions = {}): KeyPrefill {
  const r = reply ?? {};
  const composite = r.composite;
  const colsA = composite?.cols_a ?? [];
  const colsB = composite?.cols_b ?? [];
  if (options.acceptComposite && colsA.length > 1 && colsA.length === colsB.length) {
    return { ...EMPTY, colsA: [...colsA], colsB: [...colsB], joinType: composite?.kind === "join_1to1" ? "inner" : "left" };
  }
  const out: KeyPrefill = { ...EMPTY, compositeHint: r.composite_hint ?? null };
  const seen = new Set<string>();
  const first = (r.candidates ?? [])[0];
  let used = false;
  if (first) {
    seen.add(first.col_a);
    seen.add(first.col_b);
    const uniqueA = first.unique_a === true;
    const uniqueB = first.unique_b === true;
    if (uniqueA || uniqueB || first.is_identifier_vocab === true) {
      used = true;
      out.colA = first.col_a;
      out.colB = first.col_b;
      const c = typeof first.containment === "number" ? first.containment : null;
      const overlap = typeof r.column_overlap === "number" ? r.column_overlap : null;
      if (c !== null && c >= 0.9) out.joinType = uniqueA && uniqueB ? "inner" : "left";
      else if (c !== null && c >= 0.5 && (uniqueA || uniqueB) && overlap !== null && overlap < 0.8) out.joinType = "left";
    }
  }
  if (!used && options.columnsA && options.columnsB) {
    const inB = new Set(options.columnsB);
    const shared = [...new Set(options.columnsA)].filter((c) => inB.has(c) && !seen.has(c));
    if (shared.length === 1) {
      out.colA = shared[0];
      out.colB = shared[0];
    }
  }
  return out;
}

/**
 * Reads the relation candidates of two datasets once per pair and turns them
 * into a starting key.
 */
export function useMergeRelationCandidates(
  datasetIdA: DatasetId | null | undefined,
  datasetIdB: DatasetId | null | undefined,
  options: PrefillOptions = {},
): { prefill: KeyPrefill | null; reply: RelationCandidates | null; loading: boolean; error: string | null } {
  const pair = datasetIdA !== null && datasetIdA !== undefined && datasetIdB !== null && datasetIdB !== undefined ? `${datasetIdA}\u0000${datasetIdB}` : null;
  const read = useApiQuery("/janitor/relation-candidates", {
    params: { query: { dataset_id_a: String(datasetIdA ?? ""), dataset_id_b: String(datasetIdB ?? "") } },
    enabled: pair !== null,
  });
  // Current once this pair's reply (or its failure) came.
  const current = pair !== null && (read.data !== undefined || read.error !== null);
  const error = current && read.error ? read.error.message || "Could not read the candidate keys." : null;
  const reply: RelationCandidates | null = current && !error ? (read.data ?? {}) : null;
  const { acceptComposite, columnsA, columnsB } = options;
  const prefill = current && (reply || error) ? prefillFromCandidates(reply, { acceptComposite, columnsA, columnsB }) : null;
  return { prefill, reply, loading: pair !== null && !current, error };
}
