/**
 * How each kind of change reads in undo messages and histories. The keys are the
 * operation names the backend records; any other name reads as its own words.
 */
const LABELS: Record<string, string> = {
  fill_empty: "Fill Empty Cells",
  fill_empty_cells: "Fill Empty Cells",
  fill_missing: "Fill Empty Cells",
  standardize_nulls: "Fix Placeholder Values",
  normalize_missing: "Fix Placeholder Values",
  remove_duplicates: "Remove Duplicates",
  drop_duplicates: "Remove Duplicates",
  rename_column: "Rename Column",
  drop_columns: "Remove Columns",
  drop_column: "Remove Column",
  drop_rows: "Remove Rows",
  remove_rows_where: "Remove Rows",
  split_column: "Split Column",
  merge_columns: "Merge Columns",
  cast_column: "Convert a Column",
  cast_decimal_comma: "Convert decimal-comma columns",
  remediate_outliers: "Fix Outliers",
  semantic_impute: "Fill Gaps with AI",
  derive_column: "Calculate a Column",
  harmonize: "Standardize Spellings",
  drop_constant: "Remove Constant Columns",
  drop_high_missing: "Remove Mostly-Empty Columns",
  cap_outliers: "Cap Outliers",
  trim_whitespace: "Trim Whitespace",
  standardize_case: "Standardize Text Case",
  fix_numeric_as_text: "Convert Text to Numbers",
  parse_dates: "Convert to Dates",
  remove_rows_quality: "Remove Careless Responders",
  consolidate_values: "Combine Similar Values",
  recode_missing_code: "Recode Missing Values",
  reverse_code: "Reverse-Code Items",
  build_scale_score: "Build Scale Score",
  bin_column: "Group Numbers into Ranges",
  save_segments: "Save Groups as a Column",
  unit_convert: "Convert Units",
  qpcr_ddct: "Compute qPCR Results",
  find_replace: "Find & Replace",
  recode: "Recode Values",
  measurement_level_set: "Set Measurement Level",
  add_computed_column: "Add Computed Column",
  edit_cells: "Edit Cells",
  edit_row: "Edit Row",
  add_entry: "Add Row",
  paste_block: "Paste Cells",
  fill_down: "Fill Down",
  dismiss_flag: "Dismiss Flag",
  convert_suppression_markers: "Convert Suppression Markers",
  label_audit_resolve: "Resolve Label Check",
  append_rows: "Append Rows",
  merge_datasets: "Merge Datasets",
  apply_all: "Apply Several Changes",
  quick_clean: "Quick Clean",
  fork: "Copy Dataset",
  refresh_from_file: "Refresh from File",
  sheet_reimport: "Re-read Sheet",
  linked_sibling: "Link Sibling Dataset",
  recipe_offer_declined: "Decline Recipe Offer",
};

const ownLabel = (key: string): string | null => (Object.prototype.hasOwnProperty.call(LABELS, key) ? LABELS[key] : null);

/** The label of operation `op`; `params` matter only where one key covers two tools. */
export function operationLabel(op: string | null | undefined, params?: Record<string, unknown> | null): string {
  const key = op ?? "";
  // Find & Replace is recorded as a placeholder fix with the mode it searched in.
  if (key === "standardize_nulls" && params && params.mode !== undefined && params.mode !== null) return "Find & Replace";
  const own = ownLabel(key);
  if (own !== null) return own;
  const words = key.replace(/_/g, " ").trim();
  return words === "" ? "change" : words;
}

/** The label of a step the backend names (its operation and that operation's label):
 *  the one the page's histories use, else the backend's own. */
export function stepLabel(step: { op: string; label: string }): string {
  return ownLabel(step.op) ?? (step.label.trim() || operationLabel(step.op));
}
