import type { ProjectRecord } from "../../shared/project/projectKeys";
import { readStored, writeStored } from "../../shared/storage";

export const PINNED_KEY = "orven-pinned-projects";
export const CONFIRM_DELETES_KEY = "orven-confirm-deletes";
export const lastOpenedKey = (id: string) => `orven-last-opened-${id}`;
/** Above this many active projects the page offers a sort order. */
export const SORT_THRESHOLD = 9;

export type SortOrder = "recent" | "name" | "datasets";
export const SORT_LABELS: Record<SortOrder, string> = { recent: "Most recent", name: "Name", datasets: "Datasets" };

export function readPinned(): string[] {
  try {
    const v: unknown = JSON.parse(readStored(PINNED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

export function togglePinned(id: string): string[] {
  const current = readPinned();
  const next = current.includes(id) ? current.filter((x) => x !== id) : [...current, id];
  writeStored(PINNED_KEY, JSON.stringify(next));
  return next;
}

/** A time as milliseconds; NaN when it cannot be read. ISO texts of different forms compare correctly this way. */
export function instant(iso: string | null | undefined): number {
  return iso ? Date.parse(iso) : NaN;
}

function byTimeDesc(a: string | undefined, b: string | undefined): number {
  const ta = instant(a);
  const tb = instant(b);
  return (Number.isNaN(tb) ? -Infinity : tb) - (Number.isNaN(ta) ? -Infinity : ta);
}

/** Active projects, pinned ones first, each group in the chosen order. */
export function sortProjects(projects: ProjectRecord[], pinned: string[], order: SortOrder): ProjectRecord[] {
  const compare = (a: ProjectRecord, b: ProjectRecord) => {
    if (order === "name") return a.name.localeCompare(b.name);
    if (order === "datasets") return (b.dataset_count ?? 0) - (a.dataset_count ?? 0);
    return byTimeDesc(a.updated_at, b.updated_at);
  };
  const pins = new Set(pinned);
  const top = projects.filter((p) => pins.has(p.id)).sort(compare);
  const rest = projects.filter((p) => !pins.has(p.id)).sort(compare);
  return [...top, ...rest];
}

/** The project to resume: the latest of when it was last opened here, else when it last changed. */
export function mostRecentProject(projects: ProjectRecord[]): ProjectRecord | null {
  let best: ProjectRecord | null = null;
  let bestAt = -Infinity;
  for (const p of projects) {
    const at = instant(readStored(lastOpenedKey(p.id)) ?? p.updated_at);
    if (!Number.isNaN(at) && at > bestAt) {
      best = p;
      bestAt = at;
    }
  }
  return best;
}

/** Bytes below 1,024 as bytes, below 1 MiB as whole kibibytes, else mebibytes with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.floor(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** "today", "yesterday", "3 days ago", "last month"… by calendar days. */
export function relativeDay(iso: string | undefined, now: Date = new Date()): string {
  const t = instant(iso);
  if (Number.isNaN(t)) return "";
  const then = new Date(t);
  const startOf = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((startOf(now) - startOf(then)) / 86_400_000);
  if (days <= 0) return "today";
  const rtf = new Intl.RelativeTimeFormat("en", { numeric: "auto" });
  if (days < 7) return rtf.format(-days, "day");
  if (days < 30) return rtf.format(-Math.floor(days / 7), "week");
  if (days < 365) return rtf.format(-Math.floor(days / 30), "month");
  return rtf.format(-Math.floor(days / 365), "year");
}

export function datasetCountText(p: ProjectRecord): string {
  const n = p.dataset_count ?? 0;
  const hidden = p.hidden_dataset_count ?? 0;
  return `${n} ${n === 1 ? "dataset" : "datasets"}${hidden > 0 ? ` (${hidden} hidden)` : ""}`;
}

export const MENU_WIDTH = 176;
const MENU_ALLOWANCE = 240;
const MENU_GAP = 6;
const EDGE = 8;

/** Where the project menu opens: under its button, right edges aligned; above when it would reach the bottom. */
export function menuPlacement(
  button: { left: number; right: number; top: number; bottom: number },
  viewportHeight: number,
): { left: number; top?: number; bottom?: number } {
  const left = Math.max(EDGE, button.right - MENU_WIDTH);
  if (button.bottom + MENU_GAP + MENU_ALLOWANCE > viewportHeight - EDGE) {
    return { left, bottom: viewportHeight - button.top + MENU_GAP };
  }
  return { left, top: button.bottom + MENU_GAP };
}

export function quoted(name: string) {
  return `"${name}"`;
}

/** The text of a duplicate whose copy is missing some tables' data. */
export function duplicateDoneText(name: string, missing: string[]): { text: string; warning: boolean } {
  if (missing.length === 0) return { text: `Duplicated ${quoted(name)}.`, warning: false };
  const what = missing.length === 1 ? `${missing[0]}'s data` : `${missing.length} datasets' data`;
  return { text: `Duplicated ${quoted(name)}, but ${what} could not be restored.`, warning: true };
}
