/** The privacy tab's texts that depend on counts, sizes, times and systems. */

import type { ReplyOf } from "../../../shared/api";
import { recordOf } from "../../../shared/api/checked";

export const plural = (n: number, one: string, many: string = `${one}s`) => (n === 1 ? one : many);

/** "(s)" words: "1 row", "2 rows". */
export const counted = (n: number, one: string, many?: string) => `${n} ${plural(n, one, many)}`;

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const two = (n: number) => String(n).padStart(2, "0");

/** "<day> <month>, <HH>:<MM>" in local time; an unreadable time as given. */
export function activityTime(ts: string): string {
  const d = new Date(ts);
  if (!ts || Number.isNaN(d.getTime())) return ts;
  return `${d.getDate()} ${MONTHS[d.getMonth()]}, ${two(d.getHours())}:${two(d.getMinutes())}`;
}

const SETTING_NAME = /^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$/;

export function activityDestination(e: { destination: string; destination_label?: string | null }): string {
  if (e.destination_label) return e.destination_label;
  if (SETTING_NAME.test(e.destination)) return "Configured server";
  return e.destination;
}

export function outcomeTone(outcome: string | null | undefined): "success" | "muted" | "danger" {
  if (outcome === "ok") return "success";
  if (outcome === "cancelled") return "muted";
  return "danger";
}

export const RETENTION_DEFAULT = 90;

/** The retention number as typed: kept within 7..365; not a number reads as 90. */
export function clampRetention(value: unknown): number {
  const n = typeof value === "number" ? value : Number(String(value ?? "").trim() === "" ? NaN : value);
  if (!Number.isFinite(n)) return RETENTION_DEFAULT;
  return Math.min(365, Math.max(7, Math.round(n)));
}

/** Sizes in units of 1,024. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1073741824) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${(bytes / 1073741824).toFixed(2)} GB`;
}

/** "A", "A and B", "A, B, and C". */
export function joinNames(names: string[]): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names.slice(0, -1).join(", ")}, and ${names[names.length - 1]}`;
}

export interface LeftoverDataset {
  dataset_name?: string | null;
  dataset_id: string;
}

export function datasetNames(datasets: LeftoverDataset[]): string {
  return joinNames(datasets.map((d) => d.dataset_name || `a dataset (id ${String(d.dataset_id).slice(0, 8)})`));
}

export type DeleteReply = ReplyOf<"post", "/telemetry/delete-data">;

/** What a delete of collected data did, in words: how many events it removed here, and
 *  whether a server was asked to delete its copy or why not. */
export function deleteDataText(reply: DeleteReply): string {
  const n = reply.local_removed;
  const here =
    n > 0 ? `Done: ${counted(n, "usage event")} removed from this computer.` : "Done: no usage events were kept on this computer.";
  const server = reply.server_deletion ? "Our server was asked to delete its copy too." : `No server deletion was asked for: ${reply.server_reason}`;
  return `${here} ${server}`;
}

export type OsName = "macos" | "windows" | "linux" | "other";

export function osName(platform: string, userAgent = ""): OsName {
  const text = `${platform} ${userAgent}`.toLowerCase();
  if (text.includes("mac")) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("linux") || text.includes("x11")) return "linux";
  return "other";
}

export function diskAdvice(os: OsName): string {
  const [tool, system, where] = {
    macos: ["FileVault", "macOS", "System Settings → Privacy & Security → FileVault"],
    windows: ["BitLocker", "Windows", "Settings → Privacy & security → Device encryption (or BitLocker)"],
    linux: ["LUKS / full-disk encryption", "Linux", "your distribution’s disk-encryption settings"],
    other: ["full-disk encryption (BitLocker / FileVault / LUKS)", null, "your operating system’s security settings"],
  }[os] as [string, string | null, string];
  const named = system ? `${tool} (${system})` : tool;
  return `For sensitive or regulated data, enable ${named} so the files are unreadable if the machine is lost or stolen: ${where}.`;
}

export function recordSummary(r: { destinations: unknown[]; telemetry_enabled: boolean; offline_mode_enabled: boolean }): string {
  const n = r.destinations.length;
  return (
    `Generated. Lists ${n} known ${plural(n, "destination")} (telemetry is ${r.telemetry_enabled ? "on" : "off"} for this install). ` +
    `ORVEN is not airgapped: offline mode was ${r.offline_mode_enabled ? "ON" : "OFF"} when this was generated.`
  );
}

/** The erase plan: "This will delete 2 projects, 3 datasets, about 1.5 MB." */
export function erasePlanSentence(plan: { table_counts: Record<string, number>; total_bytes: number }): string {
  const parts = Object.entries(plan.table_counts)
    .filter(([, n]) => n > 0)
    .map(([table, n]) => `${n} ${table}`);
  const list = parts.length ? parts.join(", ") : "no research data";
  return `This will delete ${list}, about ${(plan.total_bytes / 1048576).toFixed(1)} MB.`;
}

export const DISK_KIND_WORDS: Record<string, [string, string]> = {
  source_copies: ["uploaded copy", "uploaded copies"],
  history_dirs: ["undo history folder", "undo history folders"],
  empty_project_dirs: ["empty project folder", "empty project folders"],
  drift_baselines: ["saved drift baseline", "saved drift baselines"],
  deep_run_dirs: ["Deep Analysis run folder", "Deep Analysis run folders"],
  staged_uploads: ["leftover upload copy", "leftover upload copies"],
};

export interface DiskKind {
  count: number;
  bytes: number;
  blocked?: boolean;
}

export interface DiskReport {
  readable?: boolean;
  blocked?: string | null;
  total_count?: number;
  total_bytes?: number;
  skipped_recent?: number;
  [kind: string]: unknown;
}

export interface LeftoverCheck {
  orphaned_rows: Record<string, number>;
  datasets: LeftoverDataset[];
  disk?: DiskReport | null;
}

/** One kind of leftover on disk as the report lists it under its own key, or null when it is not one. */
function diskKindOf(value: unknown): DiskKind | null {
  const k = recordOf(value);
  return typeof k.count === "number" && typeof k.bytes === "number" ? { count: k.count, bytes: k.bytes, blocked: k.blocked === true } : null;
}

/** The disk part counts only when present, readable and not blocked. */
export function diskCount(check: LeftoverCheck): number {
  const d = check.disk;
  if (!d || d.readable === false || d.blocked) return 0;
  return d.total_count ?? 0;
}

const BLOCK_REASONS: Record<string, string> = {
  empty_registry: "ORVEN sees no datasets at all, which can happen after a recovery, so it cannot tell which saved copies are leftovers.",
  recent_restore: "your data was restored recently, so a saved copy may belong to a dataset the restored data does not list yet.",
};

export function diskNote(check: LeftoverCheck): string | null {
  const d = check.disk;
  if (!d) return null;
  if (d.readable === false)
    return "Could not check the files on disk, so only the registry was checked. Try again, or contact support if it keeps happening.";
  if (d.blocked)
    return `Cleanup of saved copies is paused because ${BLOCK_REASONS[d.blocked] ?? "ORVEN could not confirm it is safe."} Nothing was removed.`;
  if (recordOf(d.deep_run_dirs).blocked === true)
    return "Some Deep Analysis run folders were left alone because ORVEN lists no Deep Analysis runs at all, which can happen after a recovery. Nothing was removed from them.";
  const n = d.skipped_recent ?? 0;
  if (n > 0) return `${n} ${plural(n, "item was", "items were")} too new to check, try again in a few minutes.`;
  return null;
}

export function rowTotal(check: LeftoverCheck): number {
  return Object.values(check.orphaned_rows).reduce((a, b) => a + b, 0);
}

/** The found list: rows per table, then each disk kind with a count. */
export function leftoverLines(check: LeftoverCheck): string[] {
  const lines = Object.entries(check.orphaned_rows).map(([t, n]) => `${counted(n, "row")} in ${t}`);
  if (diskCount(check) > 0) {
    for (const [kind, [one, many]] of Object.entries(DISK_KIND_WORDS)) {
      const k = diskKindOf(check.disk?.[kind]);
      if (k && k.count > 0) lines.push(`${k.count} ${plural(k.count, one, many)} (${sizeText(k.bytes)})`);
    }
  }
  return lines;
}

export function leftoverFoundText(check: LeftoverCheck): string | null {
  const rows = rowTotal(check);
  if (rows === 0) return null;
  return `Found ${counted(rows, "row")} of leftover data from ${datasetNames(check.datasets)}.`;
}

export function leftoverConfirmText(check: LeftoverCheck): string {
  const rows = rowTotal(check);
  const disk = diskCount(check);
  let text = `This permanently removes ${counted(rows, "row")} of leftover analysis results and metadata`;
  if (rows > 0) text += ` from ${datasetNames(check.datasets)}`;
  if (disk > 0) text += `, plus ${disk} saved ${plural(disk, "copy", "copies")} on disk (${sizeText(check.disk?.total_bytes ?? 0)})`;
  return `${text}, which you already deleted. This cannot be undone.`;
}

/** What a purge left behind: tables purged short of what was found or still holding rows, and files on disk. */
export function remainingAfterPurge(found: LeftoverCheck, purged: Record<string, number>, after: LeftoverCheck): string[] {
  const tables = new Set<string>();
  for (const [t, n] of Object.entries(found.orphaned_rows)) if ((purged[t] ?? 0) < n) tables.add(t);
  for (const [t, n] of Object.entries(after.orphaned_rows)) if (n > 0) tables.add(t);
  const left = [...tables];
  if (diskCount(after) > 0) left.push("files on disk");
  return left;
}

export function purgeOutcomeText(remaining: string[]): string {
  if (remaining.length === 0) return "Removed. The leftover data found is gone.";
  return `Partially removed. ${remaining.join(", ")} could not be cleaned up this time; ORVEN is not calling this complete. Try again, or contact support if it keeps happening.`;
}

export function fileRecordsRemovedText(purged: number, left: number): string {
  const removed = `Removed ${counted(purged, "file record")}`;
  return left > 0 ? `${removed}, but ${counted(left, "file record")} could not be cleaned up this time.` : `${removed}.`;
}
