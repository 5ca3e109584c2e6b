/** The Data tab's computed texts, kept pure so each can be checked on its own. */
import type { ReplyOf } from "../../../shared/api";

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export interface ImportResult {
  project_id?: string;
  project_name?: string;
  datasets_imported?: number;
  tables_without_data?: string[];
}

export function importResultLines(r: ImportResult): string[] {
  const lines = [`Imported "${r.project_name ?? ""}": ${r.datasets_imported ?? 0} dataset(s).`];
  const missing = r.tables_without_data ?? [];
  if (missing.length === 1) lines.push(`${missing[0]}'s data could not be restored, only its details.`);
  else if (missing.length > 1)
    lines.push(`${missing.length} dataset(s) came back with no data restored, only their details: ${missing.join(", ")}.`);
  return lines;
}

export interface MergeResult {
  project_id?: string;
  project_name?: string;
  added?: unknown[];
  updated?: unknown[];
  skipped?: unknown[];
  restored?: unknown[];
  skipped_deleted?: unknown[];
  dashboards?: { added?: number; updated?: number };
  skipped_notes?: number;
  skipped_units?: number;
  failed?: { display_name?: string }[];
}

export function mergeResultLines(r: MergeResult): string[] {
  const n = (a?: unknown[]) => a?.length ?? 0;
  let head = `Merge complete: ${n(r.added)} added, ${n(r.updated)} updated, ${n(r.skipped)} unchanged`;
  if (n(r.restored)) head += `, ${n(r.restored)} deleted item(s) came back`;
  if (n(r.skipped_deleted)) head += `, ${n(r.skipped_deleted)} deleted item(s) stayed deleted`;
  head += ".";
  const boards = (r.dashboards?.added ?? 0) + (r.dashboards?.updated ?? 0);
  if (boards > 0) head += ` ${boards} dashboard(s) merged.`;
  const lines = [head];
  const kept = [
    r.skipped_notes ? `${r.skipped_notes} note(s)` : "",
    r.skipped_units ? `${r.skipped_units} unit(s)` : "",
  ].filter(Boolean);
  if (kept.length) lines.push(`Your own ${kept.join(" and ")} were kept as written, not overwritten.`);
  const failed = r.failed ?? [];
  if (failed.length)
    lines.push(
      `${failed.length} ${plural(failed.length, "dataset", "datasets")} could not be imported: ${failed
        .map((f) => f.display_name ?? "")
        .join(", ")}.`,
    );
  return lines;
}

/** What a bundle holds, as the bundle check answers it. */
export type SyncPreview = Partial<NonNullable<ReplyOf<"post", "/sync/inspect">>>;

export function syncPreviewLine(p: SyncPreview): string {
  const n = p.dataset_count ?? 0;
  let line = `${p.project_name || "Project"} · ${n} dataset(s)`;
  const k = p.dashboard_count ?? 0;
  if (k > 0) line += ` · ${k} dashboard(s)`;
  return `${line} · from ${p.device_label || "another device"}`;
}

export function tempSizeText(r: { size_mb: number; file_count: number }): string {
  return ` Current: ${r.size_mb} MB (${r.file_count} ${plural(r.file_count, "file", "files")}).`;
}

export function clearTempText(r: { removed: number; freed_mb: number; skipped_in_use?: number }): string {
  let text = `Removed ${r.removed} ${plural(r.removed, "file", "files")}: freed ${r.freed_mb} MB`;
  const kept = r.skipped_in_use ?? 0;
  if (kept === 1) text += ". 1 file in use by an import was kept.";
  else if (kept > 1) text += `. ${kept} files in use by an import were kept.`;
  return text;
}

export function pruneText(r: { freed_mb: number; files_deleted: number; datasets_pruned: number }): string {
  return `Freed ${r.freed_mb} MB: removed ${r.files_deleted} ${plural(r.files_deleted, "file", "files")} across ${
    r.datasets_pruned
  } ${plural(r.datasets_pruned, "dataset", "datasets")}`;
}

/** "<name>_codebook.<fmt>" with every character but letters, digits, _ and - replaced. */
export function codebookFileName(datasetName: string, fmt: string): string {
  return `${datasetName.replace(/[^A-Za-z0-9_-]/g, "_")}_codebook.${fmt}`;
}

export function backupRowSize(sizeBytes: number): string {
  return `${(sizeBytes / 1_048_576).toFixed(1)} MB`;
}

export function backupRowTime(createdAt: string): string {
  return createdAt.replace("T", " ");
}

/** The save-pending warning's lines: the first, then the rest. */
export function savePendingLines(lastConfirmedAt: string | null | undefined): [string, string] {
  let second = "This usually clears on its own within a minute or two.";
  const when = lastConfirmedAt ? new Date(lastConfirmedAt) : null;
  if (when && !Number.isNaN(when.getTime()))
    second += ` Your last confirmed save was at ${when.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" })}.`;
  else second += " ORVEN has not confirmed a save yet this session.";
  second +=
    " If it does not clear, quitting ORVEN normally, for example with Quit ORVEN in Settings, is the safest way to finish saving; avoid force-quitting it.";
  return ["ORVEN has not finished saving your most recent changes yet.", second];
}

/** A number field's value as a whole number of at least 0 (a non-number becomes 0). */
export function wholeAtLeastZero(text: string): number {
  const n = Math.floor(Number(text));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** A number field's value within [lo, hi]; a non-number becomes `fallback`. */
export function clampNumber(text: string, lo: number, hi: number, fallback: number): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return fallback;
  return Math.min(hi, Math.max(lo, n));
}
