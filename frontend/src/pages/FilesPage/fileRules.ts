import { jobLabel } from "../../shared/format/jobLabels";
import type { QueueJob } from "../../shared/enrichment/EnrichmentContext";

export interface HiddenNote {
  key: "subset_of" | "summary_of" | "duplicate_of" | "wave_of" | string;
  display_name?: string | null;
  dataset_id?: string | number | null;
}

export interface ValidationAlert {
  severity?: string | null;
  level?: string;
  message?: string | null;
}

export interface FilesDataset {
  id: string | number;
  display_name: string;
  table_name?: string | null;
  row_count?: number | null;
  col_count?: number | null;
  ingested_at?: string | null;
  file_size_bytes?: number | null;
  enabled?: boolean;
  kind?: string | null;
  linked_from?: Array<{ id: string | number; display_name: string }> | null;
  derived_from_name?: string | null;
  hidden_note?: HiddenNote | null;
  validation?: { alerts?: ValidationAlert[] | null } | null;
  vector_status?: string | null;
  vector_status_message?: string | null;
  source_path?: string | null;
  project_id?: string | null;
}

export interface FilesSheet {
  sheet_name: string;
  sheet_index?: number | null;
  imported?: boolean;
}

export interface FilesFile {
  id: string | number;
  display_name: string;
  source_path?: string | null;
  dataset_ids?: Array<string | number> | null;
  sheets?: FilesSheet[] | null;
}

export type SortOrder = "recent" | "name" | "rows";
export const SORT_LABELS: Record<SortOrder, string> = { recent: "Most recent", name: "Name", rows: "Rows" };
export const SEARCH_THRESHOLD = 5;
export const GOAL_MAX_CHARS = 500;
export const BULK_CONFIRM_WORD = "DELETE";

function time(iso: string | null | undefined): number {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

/** One record per table: the newest import of a shared `table_name` (else the id) stands for it. */
export function latestPerTable(list: FilesDataset[]): FilesDataset[] {
  const newest = new Map<string, FilesDataset>();
  for (const d of list) {
    const key = d.table_name ? `t:${d.table_name}` : `i:${d.id}`;
    const seen = newest.get(key);
    if (!seen || time(d.ingested_at) > time(seen.ingested_at)) newest.set(key, d);
  }
  const kept = new Set(newest.values());
  return list.filter((d) => kept.has(d));
}

export function sortDatasets(list: FilesDataset[], order: SortOrder): FilesDataset[] {
  const out = [...list];
  if (order === "name") out.sort((a, b) => a.display_name.localeCompare(b.display_name));
  else if (order === "rows") out.sort((a, b) => (b.row_count ?? 0) - (a.row_count ?? 0));
  else out.sort((a, b) => time(b.ingested_at) - time(a.ingested_at));
  return out;
}

export function matchesSearch(d: FilesDataset, query: string): boolean {
  const q = query.trim().toLowerCase();
  return q === "" || d.display_name.toLowerCase().includes(q);
}

export type Group =
  | { kind: "single"; dataset: FilesDataset; file: FilesFile | null }
  | { kind: "file"; file: FilesFile; datasets: FilesDataset[] };

/**
 * Datasets under the file whose `dataset_ids` holds them, in the datasets' order:
 * a file with one listed dataset shows just that card, a file with several a file card.
 */
export function groupByFile(datasets: FilesDataset[], files: FilesFile[]): Group[] {
  const fileOf = new Map<string, FilesFile>();
  for (const f of files) for (const id of f.dataset_ids ?? []) if (!fileOf.has(String(id))) fileOf.set(String(id), f);
  const groups: Group[] = [];
  const byFile = new Map<string, { file: FilesFile; datasets: FilesDataset[] }>();
  for (const d of datasets) {
    const file = fileOf.get(String(d.id));
    if (!file) {
      groups.push({ kind: "single", dataset: d, file: null });
      continue;
    }
    const key = String(file.id);
    const existing = byFile.get(key);
    if (existing) {
      existing.datasets.push(d);
      continue;
    }
    const g = { file, datasets: [d] };
    byFile.set(key, g);
    groups.push({ kind: "file", ...g });
  }
  return groups.map((g) => (g.kind === "file" && g.datasets.length === 1 ? { kind: "single", dataset: g.datasets[0], file: g.file } : g));
}

/** Files on disk with nothing imported yet but sheets still waiting. */
export function notImportedFiles(files: FilesFile[]): Array<{ file: FilesFile; waiting: number }> {
  const out: Array<{ file: FilesFile; waiting: number }> = [];
  for (const f of files) {
    if (!f.source_path || (f.dataset_ids?.length ?? 0) > 0) continue;
    const waiting = (f.sheets ?? []).filter((s) => s.sheet_index !== null && s.sheet_index !== undefined && !s.imported).length;
    if (waiting > 0) out.push({ file: f, waiting });
  }
  return out;
}

export function countText(n: number, one: string, many: string): string {
  return `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;
}

export function foldedText(n: number): string {
  return n === 1
    ? "1 intermediate merge step is folded away. Each was merged into a later dataset."
    : `${n} intermediate merge steps are folded away. Each was merged into a later dataset.`;
}

export function unfoldedText(n: number): string {
  return `Showing ${countText(n, "intermediate merge step", "intermediate merge steps")}.`;
}

/** The dataset ids folded away: merge steps other than the active dataset, and none while searching. */
export function foldedIds(intermediates: Array<string | number>, activeName: string | null, datasets: FilesDataset[], searching: boolean): Set<string> {
  if (searching) return new Set();
  const activeIds = new Set(datasets.filter((d) => d.display_name === activeName).map((d) => String(d.id)));
  return new Set(intermediates.map(String).filter((id) => !activeIds.has(id)));
}

export function ingestDateText(iso: string | null | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return d.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
}

/** Sizes of the details dialog and the cards: B, KB or MB with one decimal; "-" when unknown. */
export function sizeText(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return "-";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const HIDDEN_PHRASES: Record<string, string> = {
  subset_of: "a subset of",
  summary_of: "a summary of",
  duplicate_of: "a copy of",
  wave_of: "an earlier wave of",
};

export function hiddenNoteText(note: HiddenNote | null | undefined): string | null {
  if (!note || !HIDDEN_PHRASES[note.key] || !note.display_name) return null;
  return `Hidden as ${HIDDEN_PHRASES[note.key]} ${note.display_name}`;
}

/** "from a + b" for a linked dataset, "from <name>" for a saved copy. */
export function originText(d: FilesDataset): { text: string; title: string } | null {
  const linked = (d.linked_from ?? []).map((l) => l.display_name).filter(Boolean);
  if (d.kind === "linked" && linked.length > 0) {
    const names = linked.join(" + ");
    return { text: `from ${names}`, title: `Linked from ${names}` };
  }
  if (d.derived_from_name) return { text: `from ${d.derived_from_name}`, title: `Saved as a copy of ${d.derived_from_name}` };
  return null;
}

export type Tone = "ok" | "warn" | "danger" | "info" | "muted";

export function gradeTone(grade: string | null | undefined): Tone {
  const g = (grade ?? "").toUpperCase();
  if (g === "A" || g === "B") return "ok";
  if (g === "C") return "warn";
  if (g === "D" || g === "F") return "danger";
  return "muted";
}

export function healthChange(delta: number | null | undefined): { text: string; title: string; up: boolean } | null {
  if (delta === null || delta === undefined || !Number.isFinite(delta) || delta === 0) return null;
  const n = Math.abs(delta);
  return delta > 0
    ? { text: `▲ +${n}`, title: `Data health score up ${n} since it last changed`, up: true }
    : { text: `▼ −${n}`, title: `Data health score down ${n} since it last changed`, up: false };
}

export function alertsBadge(alerts: ValidationAlert[] | null | undefined): { text: string; tone: Tone } {
  const list = alerts ?? [];
  if (list.length === 0) return { text: "Clean", tone: "ok" };
  const isError = list.some((a) => a.severity === "error" || a.level === "error");
  return isError
    ? { text: countText(list.length, "error", "errors"), tone: "danger" }
    : { text: countText(list.length, "warning", "warnings"), tone: "warn" };
}

/** The background-analysis state of one dataset, from the enrichment queue's entries for it. */
export function queueBadge(jobs: QueueJob[]): { text: string; title?: string; tone: Tone } {
  const running = jobs.find((j) => j.status === "running");
  const pending = jobs.filter((j) => j.status === "pending");
  if (running) {
    const label = jobLabel(running.job_type);
    const more = pending.length > 0 ? ` (+${pending.length} more)` : "";
    const title = pending.length > 0 ? `${label}; next: ${pending.map((j) => jobLabel(j.job_type)).join(", ")}` : label;
    return { text: `${label}${more}`, title, tone: "info" };
  }
  if (pending.length > 0) return { text: `${pending.length} more to analyze`, tone: "info" };
  // A job that failed, or one the user cancelled before it ran, left its part undone.
  if (jobs.some((j) => j.status === "error" || j.status === "cancelled")) return { text: "Some analysis did not finish", tone: "warn" };
  return { text: "Analysis complete", tone: "ok" };
}

export function jobsOfDataset(queue: QueueJob[], d: FilesDataset, projectId: string | null): QueueJob[] {
  const mine = (j: QueueJob) =>
    j.dataset_id !== "" ? j.dataset_id === String(d.id) : j.dataset_name === d.display_name;
  return queue.filter((j) => mine(j) && (!j.project_id || !projectId || j.project_id === projectId));
}

export function searchIndexBadge(d: FilesDataset): { text: string; title: string } | null {
  const title = d.vector_status_message ?? "";
  if (d.vector_status === "delayed") return { text: "Search index delayed", title };
  if (d.vector_status === "stuck" || d.vector_status === "broken") return { text: "Search index needs attention", title };
  return null;
}

/** Who becomes active after `hidden` is hidden: the next listed dataset still shown, else the one before, else none. */
export function nextActiveAfterHide(list: FilesDataset[], hidden: FilesDataset): FilesDataset | null {
  const visible = (d: FilesDataset) => d.enabled !== false && d.id !== hidden.id;
  const at = list.findIndex((d) => d.id === hidden.id);
  const after = list.slice(at + 1).find(visible);
  if (after) return after;
  return list.slice(0, Math.max(at, 0)).reverse().find(visible) ?? null;
}

export function bulkDeleteReady(typed: string): boolean {
  return typed.trim() === BULK_CONFIRM_WORD;
}

export function bulkDeleteError(failures: Array<{ name: string; message: string }>, total: number): string | null {
  if (failures.length === 0) return null;
  if (failures.length === 1) return `Could not delete ${failures[0].name}: ${failures[0].message}`;
  return `Could not delete ${failures.length} of ${total} datasets (${failures.map((f) => f.name).join(", ")}). ${failures[0].message}`;
}

/** A file name for an export: every run of characters other than ASCII letters, digits, "_" and "-" becomes "_". */
export function exportFileName(name: string, ext: "csv" | "sav" | "dta"): string {
  return `${name.replace(/[^A-Za-z0-9_-]+/g, "_")}.${ext}`;
}

/** The warning for labels shortened in an SPSS or Stata file, from the URI-encoded notices header. */
export function exportNoticesText(header: string | null): string | null {
  if (!header) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(decodeURIComponent(header));
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  const columns = [...new Set(parsed.map((n: unknown) => (n && typeof n === "object" && "column" in n ? n.column : null)).filter((c): c is string => typeof c === "string" && c !== ""))];
  if (columns.length === 0) return null;
  const tail = "The downloaded file is otherwise complete.";
  return columns.length === 1
    ? `The label on "${columns[0]}" was too long for this format and was shortened. ${tail}`
    : `Labels on ${columns.length} columns were too long for this format and were shortened. ${tail}`;
}

export const DEFAULT_EMBED_MINIMUM = 50;
export const DEFAULT_HARDWARE_CAP = 5_000;

/** A custom search-index row limit clamped into [minimum, cap]; anything not a number counts as the minimum. */
export function clampEmbedLimit(raw: string | number, minimum: number | null | undefined, cap: number | null | undefined): number {
  const lo = typeof minimum === "number" && Number.isFinite(minimum) ? minimum : DEFAULT_EMBED_MINIMUM;
  const hi = typeof cap === "number" && Number.isFinite(cap) ? Math.max(cap, lo) : DEFAULT_HARDWARE_CAP;
  const n = typeof raw === "number" ? raw : raw.trim() === "" ? NaN : Number(raw);
  if (!Number.isFinite(n)) return lo;
  return Math.min(hi, Math.max(lo, Math.round(n)));
}

export function watchSkippedText(n: number, extensions: string[]): string {
  const exts = extensions.join(", ");
  return n === 1
    ? `1 file here is not a format ORVEN can read (${exts}). Import them another way if you need them.`
    : `${n} files here are not formats ORVEN can read (${exts}). Import them another way if you need them.`;
}

export function watchUnreadableText(n: number): string {
  return n === 1
    ? "1 file here could not be opened (permission denied or in use). Check that ORVEN can access it."
    : `${n} files here could not be opened (permission denied or in use). Check that ORVEN can access them.`;
}

export function lastPathSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}
