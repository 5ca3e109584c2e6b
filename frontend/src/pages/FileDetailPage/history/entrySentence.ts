/** One step of a dataset's history as a sentence, from its kind and parameters. */
import { isRecord, recordOf } from "../../../shared/api/checked";

export interface HistoryEntry {
  op_id: string;
  op: string;
  params?: Record<string, unknown> | null;
  sentence?: string | null;
  actor?: string | null;
  actor_label?: string | null;
  applied_at?: string | null;
  undone?: boolean;
  is_base?: boolean;
  rows_before?: number | null;
  rows_after?: number | null;
  cols_before?: number | null;
  cols_after?: number | null;
}

type Names = (column: string) => string;

const countOf = (v: unknown): number | null => (typeof v === "number" ? v : null);

/** An entry as the sentence reads it, each field checked: one of another type reads as absent. */
function historyEntryOf(v: Record<string, unknown>): HistoryEntry {
  return {
    op_id: typeof v.op_id === "string" ? v.op_id : "",
    op: typeof v.op === "string" ? v.op : "",
    params: isRecord(v.params) ? v.params : null,
    sentence: typeof v.sentence === "string" ? v.sentence : null,
    is_base: v.is_base === true,
    rows_before: countOf(v.rows_before),
    rows_after: countOf(v.rows_after),
    cols_before: countOf(v.cols_before),
    cols_after: countOf(v.cols_after),
  };
}
type Params = Record<string, unknown>;

const FILL_STRATEGIES: Record<string, string> = {
  median: "the median",
  mean: "the average",
  mode: "the most common value",
  zero: "zero",
  forward_fill: "the previous row's value",
  backward_fill: "the next row's value",
};

const UNDO_WORDS: Record<string, string> = {
  remove_duplicates: "removing duplicate rows",
  drop_duplicates: "removing duplicate rows",
  drop_rows: "removing rows",
  remediate_outliers: "fixing outliers",
  cap_outliers: "fixing outliers",
  rename_column: "renaming a column",
  drop_columns: "removing columns",
  drop_column: "removing columns",
  split_column: "splitting a column",
  merge_columns: "merging columns",
  cast_column: "converting a column",
  fill_empty_cells: "filling empty cells",
  standardize_nulls: "fixing placeholder values",
  semantic_impute: "an AI-assisted fill",
};

const COMPARATORS: Record<string, string> = {
  lt: "is less than",
  "<": "is less than",
  le: "is at most",
  lte: "is at most",
  "<=": "is at most",
  gt: "is greater than",
  ">": "is greater than",
  ge: "is at least",
  gte: "is at least",
  ">=": "is at least",
  eq: "equals",
  "==": "equals",
  "=": "equals",
  ne: "does not equal",
  "!=": "does not equal",
};

const TYPE_LABELS: Record<string, string> = {
  numeric: "numbers",
  number: "numbers",
  float: "numbers",
  integer: "whole numbers",
  int: "whole numbers",
  text: "text",
  string: "text",
  date: "dates",
  datetime: "dates and times",
  boolean: "true/false values",
  bool: "true/false values",
  category: "categories",
  categorical: "categories",
};

/** "1 row" / "3 rows". */
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

function text(v: unknown): string | null {
  return typeof v === "string" && v.trim() !== "" ? v : null;
}

function num(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

function list(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

function quoted(names: Names, col: string): string {
  return `'${names(col)}'`;
}

function quotedList(names: Names, cols: string[]): string {
  return cols.map((c) => quoted(names, c)).join(", ");
}

function col(p: Params): string | null {
  return text(p.column) ?? text(p.col) ?? text(p.column_name);
}

function rowsRemoved(e: HistoryEntry): number {
  return Math.max(0, (e.rows_before ?? 0) - (e.rows_after ?? 0));
}

function rowsAdded(e: HistoryEntry): number {
  return Math.max(0, (e.rows_after ?? 0) - (e.rows_before ?? 0));
}

function colsRemoved(e: HistoryEntry): number {
  return Math.max(0, (e.cols_before ?? 0) - (e.cols_after ?? 0));
}

/** " (2 rows removed, 1 column added)" for the counts that changed; "" when none did. */
function changes(e: HistoryEntry): string {
  const parts: string[] = [];
  const rr = rowsRemoved(e);
  const ra = rowsAdded(e);
  const cr = colsRemoved(e);
  const ca = Math.max(0, (e.cols_after ?? 0) - (e.cols_before ?? 0));
  if (rr) parts.push(`${plural(rr, "row")} removed`);
  if (ra) parts.push(`${plural(ra, "row")} added`);
  if (cr) parts.push(`${plural(cr, "column")} removed`);
  if (ca) parts.push(`${plural(ca, "column")} added`);
  return parts.length ? ` (${parts.join(", ")})` : "";
}

function fallback(e: HistoryEntry): string {
  const words = e.op ? e.op.replace(/_/g, " ").trim() : "";
  const head = words ? words[0].toUpperCase() + words.slice(1) : "Change";
  return `${head}${changes(e)}.`;
}

function binRules(p: Params, names: Names, column: string): string | null {
  const rules = Array.isArray(p.rules) ? p.rules : null;
  const name = text(p.new_column) ?? text(p.new_name) ?? text(p.name);
  if (!rules || !name) return null;
  const parts = rules.map((r) => {
    const rule = recordOf(r);
    const op = COMPARATORS[String(rule.op ?? rule.operator ?? "")] ?? "equals";
    return `if ${quoted(names, column)} ${op} ${String(rule.value)} then '${String(rule.label ?? "")}'`;
  });
  const otherwise = text(p.else_label) ?? text(p.otherwise);
  const tail = otherwise ? `otherwise '${otherwise}' (this includes missing values)` : "otherwise left empty";
  return `Recoded ${quoted(names, column)} into groups in a new column '${name}' using these rules, checked in order: ${[...parts, tail].join("; ")}.`;
}

function linkSentence(p: Params): string {
  const kind = text(p.kind) ?? text(p.link_type);
  const sources = list(p.sources);
  const other = text(p.other) ?? text(p.other_name);
  const matched = num(p.matched);
  const total = num(p.total);
  const share = matched !== null && total !== null ? ` (${matched} of ${total} matched)` : "";
  if (kind === "stack") {
    return sources.length ? `Stacked with ${sources.map((s) => `'${s}'`).join(", ")} into one table.` : "Stacked with other files into one table.";
  }
  if (kind === "waves") return `Linked '${other ?? "another file"}' as another wave of the same participants${share}.`;
  return `Linked with '${other ?? "another file"}' on '${text(p.key) ?? "a shared key"}'${share}.`;
}

function removeDuplicates(e: HistoryEntry, p: Params, names: Names): string {
  const n = rowsRemoved(e);
  const on = list(p.subset ?? p.columns);
  const matching = on.length ? `matching on ${quotedList(names, on)}` : "comparing every column";
  const orderBy = text(p.order_by) ?? text(p.keep_by);
  const keep = text(p.keep);
  const kept = orderBy
    ? `keeping the row with the ${keep === "max" || keep === "highest" || keep === "last" ? "highest" : "lowest"} ${quoted(names, orderBy)} in each group (ties: the earlier row in the file)`
    : "keeping the first copy in file order";
  return `Removed ${plural(n, "duplicate row")} (${matching}), ${kept}.`;
}

function fillEmptyCells(p: Params, names: Names): string {
  const cols = list(p.columns);
  let where = "all columns";
  if (cols.length) {
    const shown = quotedList(names, cols.slice(0, 5));
    where = cols.length > 5 ? `${shown} and ${cols.length - 5} more` : shown;
  }
  const value = p.value;
  const how = value !== undefined && value !== null && text(p.strategy) === null ? `'${String(value)}'` : FILL_STRATEGIES[String(p.strategy)] ?? "a default value";
  return `Filled empty cells in ${where} using ${how}.`;
}

function standardizeNulls(p: Params, names: Names): string {
  const markers = list(p.values ?? p.markers);
  const cols = list(p.columns);
  const where = cols.length ? quotedList(names, cols) : "all columns";
  if (!markers.length) return `Standardized placeholder values in ${where}.`;
  const replacement = text(p.replacement);
  const into = replacement ? `'${replacement}'` : "a blank";
  return `Replaced ${markers.map((m) => `'${m}'`).join(", ")} with ${into} in ${where}.`;
}

function remediateOutliers(e: HistoryEntry, p: Params, names: Names): string {
  const c = col(p);
  const where = c ? quoted(names, c) : "a column";
  const n = num(p.count) ?? num(p.affected);
  const action = text(p.action) ?? text(p.method);
  if (action === "remove" && n !== null) return `In ${where}, removed ${plural(n, "outlier row")}.`;
  if (action === "remove") return `In ${where}, removed ${plural(rowsRemoved(e), "outlier row")}.`;
  if (action === "cap" && n !== null) return `In ${where}, capped ${plural(n, "outlier value")} to the 1st/99th percentile.`;
  if (action === "zero" && n !== null) return `In ${where}, set ${plural(n, "outlier value")} to zero.`;
  return `Fixed outliers in ${where}.`;
}

function castColumn(p: Params, names: Names): string {
  const c = col(p) ?? "";
  const target = String(p.target_type ?? p.to ?? p.dtype ?? "");
  const label = TYPE_LABELS[target.toLowerCase()] ?? (target || "another type");
  const comma = p.decimal_comma === true ? ", reading a comma as the decimal point" : "";
  const suffix = p.expand_suffixes === true || p.suffixes === true ? ", reading 2.4k as 2400" : "";
  return `Changed ${quoted(names, c)} to ${label}${comma}${suffix}.`;
}

function sheetPart(p: Params, withSheet: string, without: string): string {
  const sheet = text(p.sheet) ?? text(p.sheet_name);
  return sheet ? withSheet.replace("<sheet>", sheet) : without;
}

/**
 * The sentence of a history entry: its own `sentence` when it has one, otherwise
 * built from its kind and parameters. Column names are shown by `names` (display
 * names); counts of rows and columns come from the entry's before and after counts.
 */
export function entrySentence(entry: unknown, names: Names = (c) => c): string {
  if (!isRecord(entry)) return "Unknown change.";
  const e = historyEntryOf(entry);
  const own = text(e.sentence);
  if (own) return own;
  const p: Params = e.params && typeof e.params === "object" ? e.params : {};
  const c = col(p);
  const q = (x: string | null, otherwise: string) => (x ? quoted(names, x) : otherwise);
  const n = num(p.count) ?? num(p.n);
  switch (e.op) {
    case "import":
      return e.is_base ? "Imported: the starting point for this dataset. This copy is kept permanently." : "Imported from a file.";
    case "restore":
      return p.version_id ? "Restored a named version." : "Went back to an earlier point in this dataset's history.";
    case "refresh_from_file":
      return `${sheetPart(p, "Re-read '<sheet>' from the file on disk", "Re-read from the file on disk")}${changes(e)}.`;
    case "sheet_reimport":
      return `${sheetPart(p, "Re-read '<sheet>' from the file with new import settings", "Re-read from the file with new import settings")}${changes(e)}.`;
    case "add_entry":
      return `Added ${plural(n ?? rowsAdded(e), "new row")} by hand.`;
    case "edit_row": {
      const cols = list(p.columns);
      return `Corrected ${plural(n ?? cols.length, "value")} in ${cols.length ? quotedList(names, cols) : "a row"}.`;
    }
    case "append_rows":
      return `Appended ${plural(n ?? rowsAdded(e), "row")} from a file.`;
    case "quick_clean": {
      const source = text(p.source) ?? text(p.source_name);
      return source ? `Cleaned automatically when this dataset was created from '${source}'.` : "Cleaned automatically when this dataset was created.";
    }
    case "drop_column":
      return `Removed the ${q(c, "a")} column.`;
    case "drop_duplicates":
      return `Removed ${plural(n ?? rowsRemoved(e), "duplicate row")}.`;
    case "drop_constant":
      return `Removed ${plural(n ?? colsRemoved(e), "column")} that never changed value.`;
    case "drop_high_missing": {
      const k = n ?? colsRemoved(e);
      const pct = num(p.threshold_pct) ?? num(p.threshold);
      return `Removed ${plural(k, "column")} that ${k === 1 ? "was" : "were"} mostly empty (over ${pct ?? 50}% missing).`;
    }
    case "fill_missing":
      return `Filled missing values in ${q(c, "a column")} using ${FILL_STRATEGIES[String(p.strategy)] ?? "a default value"}.`;
    case "cap_outliers":
      return `Capped outliers in ${q(c, "a column")} using ${p.method === "zscore" || p.method === "z" ? "z-scores" : "the IQR method"}.`;
    case "trim_whitespace":
      return `Trimmed extra whitespace in ${q(c, "all text columns")}.`;
    case "standardize_case":
      return `Standardized text casing in ${q(c, "all text columns")}.`;
    case "normalize_missing":
      return "Converted missing-value markers (like 'N/A', '-') into proper blanks.";
    case "fix_numeric_as_text":
      return `Converted ${q(c, "numeric-looking text columns")} back into numbers.`;
    case "parse_dates":
      return `Parsed ${q(c, "a column")} as dates.`;
    case "harmonize":
      return `Standardized ${plural(n ?? 0, "value")} in ${q(c, "a column")}.`;
    case "remove_duplicates":
      return removeDuplicates(e, p, names);
    case "drop_rows":
      return `Removed ${plural(n ?? rowsRemoved(e), "row")}.`;
    case "remediate_outliers":
      return remediateOutliers(e, p, names);
    case "derive_column": {
      const name = text(p.name) ?? text(p.new_column) ?? "";
      const formula = text(p.formula) ?? text(p.expression);
      return formula ? `Added a new column '${name}', calculated as ${formula}.` : `Added a new column '${name}', calculated from the other columns.`;
    }
    case "bin_column":
      return binRules(p, names, c ?? "") ?? fallback(e);
    case "save_segments":
      return `Saved the groups from Segments in a new column '${text(p.name) ?? text(p.column) ?? ""}'.`;
    case "rename_column":
      return `Renamed '${String(p.old_name ?? "")}' to '${String(p.new_name ?? "")}'.`;
    case "drop_columns": {
      const cols = list(p.column_names ?? p.columns);
      return `Removed ${plural(cols.length, "column")}: ${quotedList(names, cols)}.`;
    }
    case "split_column":
      return `Split ${q(c, "a column")} into ${quotedList(names, list(p.new_columns ?? p.into))} using '${String(p.delimiter ?? p.separator ?? "")}' as the separator.`;
    case "merge_columns":
      return `Combined ${quotedList(names, list(p.columns))} into a new column '${text(p.new_column) ?? text(p.name) ?? ""}'.`;
    case "cast_column":
      return castColumn(p, names);
    case "fill_empty_cells":
      return fillEmptyCells(p, names);
    case "standardize_nulls":
      return standardizeNulls(p, names);
    case "semantic_impute":
      return `Filled in ${plural(n ?? 0, "missing value")} in ${q(c, "a column")} using AI-suggested values.`;
    case "merge_datasets":
      return `Merged with another dataset, joined on ${String(p.left_on ?? p.left_key ?? "")} / ${String(p.right_on ?? p.right_key ?? "")} (${String(p.how ?? p.join_type ?? "left")} join).`;
    case "undo_cleaning": {
      const undone = String(p.undone_op ?? p.op ?? "");
      return `Undid a change: ${UNDO_WORDS[undone] ?? (undone.replace(/_/g, " ") || "a change")}.`;
    }
    case "link_confirmed":
      return linkSentence(p);
    case "link_view_created": {
      const sources = list(p.sources);
      const rows = num(p.rows) ?? e.rows_after ?? 0;
      if (p.kind === "stack") {
        return sources.length ? `Created by stacking ${sources.map((s) => `'${s}'`).join(", ")} into one table (${rows} rows).` : `Created by stacking files into one table (${rows} rows).`;
      }
      return sources.length >= 2 ? `Created by linking '${sources[0]}' and '${sources[1]}' (${rows} rows).` : `Created by linking files (${rows} rows).`;
    }
    case "link_hidden": {
      const how: Record<string, string> = { subset: "a subset of", summary: "a summary of", duplicate: "a duplicate of" };
      return `Hidden from analysis: this file is ${how[String(p.relation ?? p.reason)] ?? "related to"} '${String(p.base ?? "")}'.`;
    }
    case "link_rejected":
      return `Dismissed a suggested link with '${String(p.other ?? "")}'.`;
    case "link_unlinked":
      return `Unlinked '${String(p.name ?? p.other ?? "")}'.`;
    case "link_rebuilt":
      return `Refreshed the link (${plural(num(p.rows) ?? e.rows_after ?? 0, "row")} now).`;
    case "codebook_applied":
      return `Applied ${plural(n ?? num(p.labels) ?? 0, "value label")} from '${String(p.source ?? "")}'.`;
    case "consolidate_values": {
      const k = num(p.cells) ?? 0;
      const into = num(p.targets);
      const what = into !== null && into > 1 ? `into ${plural(into, "standardized value")} ` : "";
      return `Consolidated ${plural(n ?? 0, "spelling")} of '${String(p.value ?? "")}' ${what}in ${q(c, "a column")} (${plural(k, "cell")}).`;
    }
    case "convert_suppression_markers":
      return `Converted ${plural(n ?? 0, "suppression marker")} in ${q(c, "a column")} to missing.`;
    default:
      return fallback(e);
  }
}

/** Who made the step, as the timeline shows it. */
export function actorText(e: HistoryEntry): string {
  if (text(e.actor_label)) return e.actor_label as string;
  if (e.op === "refresh_from_file") return "File refresh";
  if (e.op === "sheet_reimport") return "Import settings";
  switch (e.actor) {
    case "user":
      return "You";
    case "chat":
      return "AI Chat";
    case "quick_clean":
      return "Quick Clean";
    case "ingest":
      return "File import";
    default:
      return "Unknown";
  }
}
