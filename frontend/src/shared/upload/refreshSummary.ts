export interface RefreshedSheet {
  dataset_id?: string | number;
  dataset_name?: string;
  sheet_name?: string | null;
  rows_before?: number;
  rows_after?: number;
  row_delta?: number;
  cols_added?: string[];
  cols_removed?: string[];
  cols_retyped?: Array<{ name: string; from: string; to: string }>;
  encoding_warnings?: string[];
  missing_codes_notice?: string | null;
  templates?: Array<{ id: string; name: string; question_count?: number }>;
  recipe_steps?: number | unknown[];
  recipe_omitted?: Array<string | { label?: string; reason?: string }>;
  prior_dataset_id?: string | number | null;
}

export interface RefreshSummaryData {
  refreshed: RefreshedSheet[];
  errors?: Array<{ sheet_name?: string | null; error: string }>;
  not_attempted?: string[];
  file_name?: string;
}

export interface SchemaMismatchData {
  added?: string[];
  removed?: string[];
  column_labels?: Record<string, string>;
  row_count_dropped?: boolean;
  rows_before?: number;
  rows_after?: number;
  row_delta?: number;
}

/** A job result belongs to a refresh only when it names what was refreshed. */
export function isRefreshResult(result: unknown): boolean {
  return typeof result === "object" && result !== null && "refreshed" in result;
}

export function rowDeltaText(s: RefreshedSheet): string {
  const before = s.rows_before ?? 0;
  const after = s.rows_after ?? 0;
  const d = s.row_delta ?? after - before;
  const delta = d > 0 ? `(+${d.toLocaleString()})` : d < 0 ? `(${d.toLocaleString()})` : "(no change)";
  return `${before.toLocaleString()} → ${after.toLocaleString()} rows ${delta}`;
}

export function columnChangeText(s: RefreshedSheet): string {
  const parts: string[] = [];
  const added = s.cols_added ?? [];
  const removed = s.cols_removed ?? [];
  const retyped = s.cols_retyped ?? [];
  if (added.length) parts.push(`${added.length} added (${added.join(", ")})`);
  if (removed.length) parts.push(`${removed.length} removed (${removed.join(", ")})`);
  if (retyped.length) parts.push(`${retyped.length} changed type (${retyped.map((r) => `${r.name}: ${r.from} → ${r.to}`).join(", ")})`);
  return parts.length ? `columns: ${parts.join("; ")}` : "columns unchanged";
}

export function refreshHeading(summary: RefreshSummaryData): string {
  const word = (summary.not_attempted?.length ?? 0) > 0 ? "Partly refreshed" : "Refreshed";
  return summary.file_name ? `${word} from ${summary.file_name}` : word;
}

export function notRefreshedText(names: string[]): string {
  return `Not refreshed yet: ${names.join(", ")}. Refresh this file again to bring ${names.length === 1 ? "it" : "them"} up to date.`;
}

export function recipeCount(s: RefreshedSheet): number {
  const r = s.recipe_steps;
  return Array.isArray(r) ? r.length : typeof r === "number" ? r : 0;
}

/** An omitted cleaning step as the offer lists it: the step, then why it cannot be re-applied. */
export function omittedStepText(o: string | { label?: string; reason?: string }): string {
  return typeof o === "string" ? o : [o.label, o.reason].filter(Boolean).join(" ");
}
