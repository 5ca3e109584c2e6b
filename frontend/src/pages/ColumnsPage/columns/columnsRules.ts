/** "1 column" / "3 columns": a count with its noun. */
export function count(n: number, word: string, pluralWord = `${word}s`): string {
  return `${n} ${n === 1 ? word : pluralWord}`;
}

export interface ColumnRecord {
  column_name: string;
  display_name?: string | null;
  dtype?: string | null;
  classification?: string | null;
  description?: string | null;
  description_stale?: boolean;
  hidden?: boolean;
  unit?: string | null;
  notes?: string | null;
  orven_written?: boolean;
  indicator_family?: string | null;
}

/** The label a column shows: its display name, else its stored name. */
export function labelOf(c: ColumnRecord): string {
  const d = c.display_name?.trim();
  return d ? d : c.column_name;
}

/** True for a description that says nothing: empty, "column …", or the stored name itself. */
export function isPlaceholderDescription(description: string | null | undefined, columnName: string): boolean {
  const d = (description ?? "").trim();
  return d === "" || d.toLowerCase().startsWith("column ") || d === columnName;
}

export interface PatternRow {
  name: string;
  before: string;
  after: string;
  changed: boolean;
}

/** Each column's label with every literal, case-sensitive occurrence of `find` replaced. */
export function patternRename(columns: ColumnRecord[], find: string, replace: string): PatternRow[] {
  return columns.map((c) => {
    const before = labelOf(c);
    const after = find === "" ? before : before.split(find).join(replace);
    return { name: c.column_name, before, after, changed: after !== before };
  });
}

/** The toast after the bulk level action; `cleared` is the backend's count for "not_set". */
export function levelToastText(level: string, n: number, cleared: number | undefined): string {
  if (level !== "not_set") return `Set the level of ${count(n, "column")}.`;
  const c = cleared ?? 0;
  if (c === 0) return `None of the ${count(n, "column")} had a level you set, so nothing was cleared.`;
  if (c < n) return `Cleared the level of ${count(c, "column")}. The other ${n - c} had no level you set.`;
  return `Cleared the level of ${count(c, "column")}.`;
}

export interface PiiStatus {
  scanned?: boolean;
  scanned_at?: string | null;
  columns_scanned?: number;
  columns_flagged?: number;
}

/** The scan line's detail on how many columns were looked at. */
export function piiScannedDetail(scanned: number, total: number, hidden: number): string {
  if (total === scanned && hidden > 0) return `${count(total - hidden, "column")} + ${hidden} hidden`;
  if (total !== scanned) return `${count(scanned, "column")} scanned, ${total} now`;
  return count(scanned, "column");
}

/** "Dec 14, 09:30" in local time. */
export function scanDate(iso: string | null | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return d.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

export interface ViewFilter {
  search: string;
  classFilter: string;
  typeFilter: string;
  sort: string;
  showHidden: boolean;
}

/** Rows can be dragged only when every column shows, in stored order. */
export function canReorder(f: ViewFilter, capped: boolean, hiddenCount: number): boolean {
  return (
    !capped &&
    f.search === "" &&
    f.classFilter === "all" &&
    f.typeFilter === "all" &&
    f.sort === "default" &&
    (f.showHidden || hiddenCount === 0)
  );
}

/** The stored order after the dragged column is dropped on another row's place. */
export function movedOrder(order: string[], dragged: string, target: string): string[] | null {
  if (dragged === target) return null;
  const from = order.indexOf(dragged);
  const to = order.indexOf(target);
  if (from < 0 || to < 0) return null;
  const next = order.filter((n) => n !== dragged);
  next.splice(to, 0, dragged);
  return next;
}

// [key, one, many]
const COUNT_WORDS: [string, string, string?][] = [
  ["meanings", "meaning"],
  ["descriptions", "description"],
  ["units", "unit"],
  ["notes", "note"],
  ["classifications", "classification"],
  ["display_names", "display name"],
  ["value_labels", "column with value labels", "columns with value labels"],
  ["measurement_levels", "measurement level"],
];

/** "2 descriptions, 1 unit": what a codebook copy brings, or "nothing new to copy". */
export function codebookCountsText(counts: Record<string, number> | null | undefined): string {
  const parts: string[] = [];
  for (const [key, word, many] of COUNT_WORDS) {
    const k = Number(counts?.[key] ?? 0);
    if (k > 0) parts.push(`${k} ${k === 1 ? word : (many ?? `${word}s`)}`);
  }
  return parts.length ? parts.join(", ") : "nothing new to copy";
}

export interface CodebookReply {
  counts?: Record<string, number>;
  skipped_no_source_column?: number | string[];
  skipped_value_labels?: number | string[];
}

const lengthOf = (v: number | string[] | undefined): number => (Array.isArray(v) ? v.length : Number(v ?? 0));

export function codebookPreviewText(r: CodebookReply): string {
  let text = `Would copy ${codebookCountsText(r.counts)}`;
  const noName = lengthOf(r.skipped_no_source_column);
  const labels = lengthOf(r.skipped_value_labels);
  if (noName > 0) text += ` (${count(noName, "column")} skipped: no matching name)`;
  if (labels > 0) text += ` (${count(labels, "column")} skipped: value labels do not fit their data)`;
  return `${text}.`;
}

export function codebookAdoptedText(r: CodebookReply, source: string | null | undefined): string {
  let text = `Copied ${codebookCountsText(r.counts)} from ${source || "the source dataset"}.`;
  const noName = lengthOf(r.skipped_no_source_column);
  const labels = lengthOf(r.skipped_value_labels);
  if (noName > 0) text += ` ${count(noName, "column")} had no matching name in that dataset and were skipped.`;
  if (labels > 0) text += ` ${count(labels, "column")} kept their own values because the value labels did not fit their data.`;
  return text;
}

/** The note after a pattern rename that left some columns unmatched. */
export function skippedRenameText(updated: number, skipped: string[]): string {
  const shown = skipped.slice(0, 6).join(", ");
  return `Renamed ${count(updated, "column")}. ${skipped.length} could not be matched: ${shown}${skipped.length > 6 ? "…" : ""}`;
}
