import { recordOf } from "../../shared/api/checked";

export interface SheetRecord {
  id: string;
  sheet_name: string;
  sheet_index: number;
  imported: boolean;
  dataset_id: string | null;
  last_seen_rows: number | null;
  last_seen_cols: number | null;
  import_settings: ImportSettings | string | null;
}

export interface ImportSettings {
  header_rows?: number;
  orientation?: "row-major" | "col-major";
  encoding?: string | null;
}

export interface FileDataset {
  id: string;
  name?: string;
  display_name?: string;
  sheet_name?: string | null;
  row_count?: number;
  col_count?: number;
  enabled?: boolean;
  hidden_note?: HiddenNote | null;
}

export interface HiddenNote {
  key?: string | null;
  display_name?: string | null;
  dataset_id?: string | number | null;
}

const HIDDEN_AS: Record<string, string> = { subset_of: "a subset of", summary_of: "a summary of", duplicate_of: "a copy of", wave_of: "an earlier wave of" };

/** "Hidden as a subset of / a summary of / a copy of / an earlier wave of <name>". */
export function hiddenNoteText(note: HiddenNote | null | undefined): string | null {
  if (!note?.key || !HIDDEN_AS[note.key]) return null;
  return `Hidden as ${HIDDEN_AS[note.key]} ${note.display_name ?? "another file"}`;
}

export type FileStatus = "changed" | "missing" | "unreadable" | "detached" | null;

export interface FileRecord {
  id: string;
  display_name: string;
  kind: string;
  source_path: string | null;
  status: FileStatus;
  source_available: boolean;
  project_id: string;
  tracking_enabled: boolean;
  refresh_mode: "auto" | "manual";
  last_checked_at: string | null;
  datasets: FileDataset[];
  sheets: SheetRecord[];
}

export interface TrackingState {
  tracking_enabled: boolean;
  refresh_mode: "auto" | "manual";
  status: FileStatus;
  last_checked_at: string | null;
  source_path: string | null;
  schema_change_policy?: "hold" | "apply";
  schema_prompt_approvals?: number;
  nudge_declines?: number;
}

export const TAB_LABELS = {
  worksheets: "Worksheets",
  details: "Data details",
  preview: "Preview",
  properties: "Properties",
  history: "History",
  tracking: "Tracking",
  links: "Links",
} as const;

export type TabId = keyof typeof TAB_LABELS;

export function hasNamedSheets(file: Pick<FileRecord, "sheets">): boolean {
  return file.sheets.some((s) => (s.sheet_name ?? "") !== "");
}

export function tabsFor(file: Pick<FileRecord, "sheets">): TabId[] {
  const all = Object.keys(TAB_LABELS) as TabId[];
  return hasNamedSheets(file) ? all : all.filter((t) => t !== "worksheets");
}

export function defaultTab(file: Pick<FileRecord, "sheets">): TabId {
  return hasNamedSheets(file) ? "worksheets" : "details";
}

/** The open tab: the `tab` parameter when it names one of the file's tabs, else the default. */
export function resolveTab(param: string | null, file: Pick<FileRecord, "sheets">): TabId {
  const tabs = tabsFor(file);
  return param && (tabs as string[]).includes(param) ? (param as TabId) : defaultTab(file);
}

export function backLabel(tab: TabId, file: Pick<FileRecord, "sheets">): string {
  const def = defaultTab(file);
  return tab === def ? "Back to Files" : `Back to ${TAB_LABELS[def]}`;
}

export const STATUS_TEXT: Record<Exclude<FileStatus, null>, string> = {
  changed: "Changed on disk since it was last read",
  missing: "Can't find this file where it was",
  unreadable: "On disk, but ORVEN could not read it",
  detached: "Original file not linked",
};

/** The header's second line: the path, else the status text, else "Original file not linked". */
export function headerLine(file: Pick<FileRecord, "source_path" | "status">): { path: string | null; text: string | null } {
  const status = file.status ? STATUS_TEXT[file.status] : null;
  if (file.source_path) return { path: file.source_path, text: status };
  return { path: null, text: status ?? "Original file not linked" };
}

/** The active dataset on first load: `dataset` when it is one of the file's, else the active one when it is, else the first. */
export function chooseDataset(file: Pick<FileRecord, "datasets">, param: string | null, activeName: string | null): FileDataset | null {
  const byId = param ? file.datasets.find((d) => d.id === param) : undefined;
  if (byId) return byId;
  const byName = activeName ? file.datasets.find((d) => (d.display_name ?? d.name) === activeName) : undefined;
  return byName ?? file.datasets[0] ?? null;
}

export function datasetName(d: FileDataset): string {
  return d.display_name ?? d.name ?? "";
}

/** A path of at most `max` characters: the first segment, "…" and the last, or "…" and the last alone. */
export function shortenPath(path: string, max = 58): string {
  if (path.length <= max) return path;
  const sep = path.includes("\\") && !path.includes("/") ? "\\" : "/";
  const parts = path.split(sep);
  const last = parts[parts.length - 1];
  const first = parts[0] === "" && parts.length > 1 ? `${sep}${parts[1]}` : parts[0];
  const both = `${first}${sep}…${sep}${last}`;
  if (both.length <= max) return both;
  const alone = `…${sep}${last}`;
  return alone.length <= max ? alone : `…${last.slice(last.length - (max - 1))}`;
}

export function relativeTime(iso: string | null, now: number = Date.now()): string {
  if (!iso) return "never";
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return "never";
  const s = Math.max(0, (now - at) / 1000);
  const plural = (n: number, w: string) => `${n} ${w}${n === 1 ? "" : "s"} ago`;
  if (s < 60) return "just now";
  if (s < 3600) return plural(Math.floor(s / 60), "minute");
  if (s < 86_400) return plural(Math.floor(s / 3600), "hour");
  if (s < 30 * 86_400) return plural(Math.floor(s / 86_400), "day");
  return new Date(at).toLocaleDateString();
}

const BEFORE = "The numbers in ORVEN still come from the version it read before.";

export function refreshBody(t: Pick<TrackingState, "tracking_enabled" | "refresh_mode" | "schema_change_policy">): string {
  if (!t.tracking_enabled) return `${BEFORE} Tracking is off for this file, so ORVEN won't notice further changes on its own.`;
  if (t.refresh_mode === "manual")
    return 'The numbers in ORVEN still come from the version it read before, and will keep doing so until you choose Refresh. ORVEN does not re-read your file on its own unless you set Refresh to "Automatically".';
  if ((t.schema_change_policy ?? "hold") === "hold")
    return `${BEFORE} If only rows changed, ORVEN will re-read it automatically. If columns were added, removed or retyped, ORVEN waits for you: choose Refresh to review the difference.`;
  return `${BEFORE} ORVEN will re-read it automatically: you'll see the result here when it does.`;
}

export function refreshHint(t: Pick<TrackingState, "tracking_enabled" | "refresh_mode">): string {
  if (!t.tracking_enabled) return "Tracking is off, so ORVEN isn't checking this file for changes.";
  return t.refresh_mode === "auto"
    ? "ORVEN re-reads this file into your datasets whenever it changes on disk."
    : "ORVEN tells you when this file changes and waits: nothing is re-read until you say so.";
}

export function sheetSizeText(s: Pick<SheetRecord, "last_seen_rows" | "last_seen_cols">): string {
  if (s.last_seen_rows === null || s.last_seen_rows === undefined) return "Not read yet · not imported";
  return `${s.last_seen_rows} rows incl. header · ${s.last_seen_cols ?? 0} columns · not imported`;
}

/** Import settings kept as JSON text, read field by field: one of another type reads as absent. */
function importSettingsOf(value: unknown): ImportSettings {
  const v = recordOf(value);
  const out: ImportSettings = {};
  if (typeof v.header_rows === "number") out.header_rows = v.header_rows;
  if (v.orientation === "row-major" || v.orientation === "col-major") out.orientation = v.orientation;
  if (typeof v.encoding === "string" || v.encoding === null) out.encoding = v.encoding;
  return out;
}

export function settingsOf(raw: SheetRecord["import_settings"]): ImportSettings {
  if (!raw) return {};
  if (typeof raw === "string") {
    try {
      return importSettingsOf(JSON.parse(raw));
    } catch {
      return {};
    }
  }
  return raw;
}

export const NO_SOURCE_REASON = (file: Pick<FileRecord, "source_path">) =>
  file.source_path
    ? "ORVEN can't find this file where it was imported from: it may have moved or been renamed."
    : "This file was dropped or pasted in, so ORVEN has no copy on disk to read another sheet from.";
