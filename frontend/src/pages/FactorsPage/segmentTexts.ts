// What the Segments tab says about a grouping and how it asks for one, kept apart from the
// tab so that these can be read (and tested) without loading the tab and its charts.
import { completeConditions, type FilterCondition } from "../../shared/filters/conditions";
import type { SuppressionInfo } from "./InsightSuppressionNote";

export interface Cluster {
  label: number;
  name: string;
  size: number | null;
  pct: number | null;
  withheld: boolean;
  distinguishing: { col: string; diff_pct: number | null; cluster_mean: number; overall_mean: number }[];
  means: Record<string, number>;
}

export interface SegmentsReply {
  ready?: boolean;
  n_clusters: number;
  feature_columns: string[];
  scaling: string;
  separation: "clear" | "moderate" | "weak" | null;
  silhouette: number | null;
  inertia: number;
  clusters: Cluster[];
  points: { x: number; y: number; cluster: number }[];
  membership_hash: string;
  expected_sizes: (number | null)[];
  scope_snapshot: Record<string, unknown>;
  _cache?: { quality?: string; exhaustive_pending?: boolean };
  suppression?: SuppressionInfo;
  low_coverage?: boolean;
  rows_coverage_pct?: number;
  sparse_columns_in_use?: { column: string; missing_pct: number; rows: number; set_missing?: { values?: unknown[] } | null }[];
  coverage_if_sparse_dropped_pct?: number | null;
  rows_excluded?: number;
  rows_excluded_by_column?: Record<string, number>;
  rows_excluded_note?: string | null;
  rows_in_scope?: number;
  rows_used?: number;
  nominal_codes_left_out?: string[];
  nominal_codes_in_use?: string[];
  only_codes_available?: boolean;
  sparse_columns_left_out?: SparseColumn[];
}

export interface SparseColumn {
  column: string;
  missing_pct: number;
  reason?: string;
  coverage_pct?: number;
  rows?: number;
  set_missing?: { values?: unknown[] } | null;
}

export interface Suggestion {
  columns?: string[];
  no_usable_reason?: string | null;
  needs_level_columns?: string[];
  candidates?: string[];
  nominal_codes?: string[];
  excluded_sparse?: SparseColumn[];
}

/** The row filter as the backend reads it: complete conditions only, or none. */
export function conditionsPayload(conditions: FilterCondition[]): { column: string; op: string; value?: unknown; text_date?: boolean }[] | null {
  const complete = completeConditions(conditions).map(({ column, op, value, text_date }) => ({ column, op, value, ...(text_date ? { text_date } : {}) }));
  return complete.length ? complete : null;
}

/** A mostly-empty column with its blank share, and the answers the user turned into blanks there. */
export function blankShare(c: Pick<SparseColumn, "column" | "missing_pct" | "set_missing">): string {
  const values = (c.set_missing?.values ?? []).map(String);
  const converted = values.length ? `, including ${values.join(" and ")} answers you converted to blank` : "";
  return `${c.column} (${c.missing_pct}% blank${converted})`;
}

/** The notes on which rows and columns the grouping used, in reading order. */
export function segmentRowNotes(reply: SegmentsReply, suggestion: Suggestion | null): string[] {
  const notes: string[] = [];
  const used = new Set(reply.feature_columns);
  const excluded = Object.entries(reply.rows_excluded_by_column ?? {});
  const n = reply.rows_excluded ?? 0;
  if (n > 0) {
    notes.push(
      `Grouped ${reply.rows_used} of ${reply.rows_in_scope} rows. ${n} ${n === 1 ? "row was" : "rows were"} left out of the grouping because ${n === 1 ? "it has" : "they have"} no usable value in ` +
        excluded.map(([c, k]) => `${c} (${k})`).join(", ") +
        (excluded.length > 1 ? " (a row can lack more than one)" : "") +
        "." +
        (reply.rows_excluded_note ? ` ${reply.rows_excluded_note}` : ""),
    );
  }
  const codesLeft = reply.nominal_codes_left_out?.length ? reply.nominal_codes_left_out : (suggestion?.nominal_codes ?? []).filter((c) => !used.has(c));
  if (codesLeft.length) notes.push(`Left out because they look like category codes, not quantities: ${codesLeft.join(", ")}. Pick one by hand to include it.`);
  const sparseLeft = reply.sparse_columns_left_out?.length ? reply.sparse_columns_left_out : (suggestion?.excluded_sparse ?? []).filter((c) => !used.has(c.column));
  const dropped = sparseLeft.filter((c) => c.reason === "dropped_for_coverage");
  const blank = sparseLeft.filter((c) => c.reason !== "dropped_for_coverage");
  if (blank.length) notes.push(`Left out because they are mostly empty: ${blank.map(blankShare).join(", ")}. Pick one by hand to include it.`);
  if (dropped.length) {
    const pct = dropped[0].coverage_pct;
    notes.push(
      `Dropped ${dropped.length} mostly-blank column${dropped.length === 1 ? "" : "s"} to keep ${pct}% of rows in the groups: ${dropped.map((c) => c.column).join(", ")}. Pick one by hand to include it.`,
    );
  }
  const codes = reply.nominal_codes_in_use ?? [];
  if (codes.length) {
    const one = codes.length === 1;
    const head = reply.only_codes_available
      ? `The only columns available to group on look like category codes (${codes.join(", ")}), so `
      : `Careful: ${codes.join(", ")} ${one ? "looks like a category code" : "look like category codes"}, so `;
    notes.push(`${head}a group that is "high" or "low" on ${one ? "it" : "them"} may mean nothing.`);
  }
  return notes;
}

/** The suggested columns a grouping left out to keep rows in the groups. */
export function droppedForCoverage(reply: Pick<SegmentsReply, "sparse_columns_left_out"> | null): string[] {
  return (reply?.sparse_columns_left_out ?? []).filter((c) => c.reason === "dropped_for_coverage").map((c) => c.column);
}

/** A group's difference on one column: a percentage when it reads sensibly, else the difference of the means. */
export function differenceText(d: { diff_pct: number | null; cluster_mean: number; overall_mean: number }): string {
  const opposite = d.cluster_mean * d.overall_mean < 0;
  if (d.diff_pct != null && Math.abs(d.diff_pct) <= 1000 && !opposite) return `${d.diff_pct >= 0 ? "+" : "−"}${Math.abs(d.diff_pct).toFixed(1)}%`;
  const diff = d.cluster_mean - d.overall_mean;
  return `${diff >= 0 ? "+" : "−"}${Math.abs(diff).toFixed(2)}`;
}

/** Why the groups describe fewer rows than the filter selects, and what would help. */
export function coverageDetail(reply: SegmentsReply): { text: string; canDrop: boolean } | null {
  if (!reply.low_coverage) return null;
  const sparse = reply.sparse_columns_in_use ?? [];
  const after = reply.feature_columns.length - sparse.length;
  const dropPct = reply.coverage_if_sparse_dropped_pct;
  if (sparse.length && dropPct != null && dropPct > (reply.rows_coverage_pct ?? 0) && after >= 2) {
    return { text: `Without ${sparse.map(blankShare).join(", ")} they would describe ${dropPct}% of rows.`, canDrop: true };
  }
  const worst = Object.entries(reply.rows_excluded_by_column ?? {})
    .sort((a, b) => b[1] - a[1])
    .slice(0, 3);
  if (!worst.length) return null;
  return { text: `Most rows are lost to ${worst.map(([c, n]) => `${c} (${n})`).join(", ")}. No single mostly-empty column explains it.`, canDrop: false };
}
