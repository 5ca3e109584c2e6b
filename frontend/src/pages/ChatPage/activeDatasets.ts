/** Which datasets one chat question is asked about, kept per project. */
import type { BodyOf } from "../../shared/api";

export const activeKey = (project: string) => `orven-active-datasets-${project}`;
export const activeTopKey = (project: string) => `orven-active-datasets-top-${project}`;

function readList(project: string | null): string[] {
  if (!project) return [];
  try {
    const value: unknown = JSON.parse(localStorage.getItem(activeKey(project)) ?? "[]");
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/** The list a page starts with, from the stored list and the title bar's dataset. */
export function initialActive(stored: string[], storedTop: string | null, titleBar: string | null): string[] {
  if (titleBar && titleBar === storedTop && stored.length) return stored;
  if (titleBar && (stored.length <= 1 || !stored.includes(titleBar))) return [titleBar];
  return stored;
}

/** The list after the title bar's dataset (or the project) changed. */
export function afterTitleBarChange(list: string[], titleBar: string | null, projectChanged: boolean): string[] {
  if (projectChanged || list.length <= 1 || !titleBar || !list.includes(titleBar)) return titleBar ? [titleBar] : [];
  return list;
}

export function loadActive(project: string | null, titleBar: string | null): string[] {
  const top = project ? localStorage.getItem(activeTopKey(project)) : null;
  return initialActive(readList(project), top, titleBar);
}

export function storeActive(project: string | null, list: string[], titleBar: string | null): void {
  if (!project) return;
  try {
    localStorage.setItem(activeKey(project), JSON.stringify(list));
    if (titleBar) localStorage.setItem(activeTopKey(project), titleBar);
  } catch {
    // The selection then lasts for this page only.
  }
}

/** "<n> KB" (whole KiB) under 1 MiB, else "<x.x> MB"; no size is "0 MB". */
export function sizeText(bytes: number | null | undefined): string {
  if (!bytes || bytes <= 0) return "0 MB";
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The body of a question over several datasets: ids only when every one is known. */
export function queryBody(question: string, names: string[], ids: (string | null | undefined)[], audit: boolean): BodyOf<"post", "/chat/query"> {
  const body: BodyOf<"post", "/chat/query"> = { question, dataset_names: names, dataset_name: names[0], dataset_id: ids[0] ?? null, audit };
  const known = ids.filter((id): id is string => !!id);
  if (known.length === names.length) body.dataset_ids = known;
  return body;
}

/**
 * The selection once the project's datasets are known. On the first load the stored
 * names that still exist are kept when they are two or more, or one other than the
 * title bar's; otherwise the title bar's dataset (or the first one when the title
 * bar's is not among them). Later loads only drop names that are gone.
 */
export function reconcileActive(selected: string[], names: string[], titleBar: string | null, firstLoad: boolean): string[] {
  const kept = selected.filter((n) => names.includes(n));
  if (!firstLoad) return kept.length ? kept : titleBar && names.includes(titleBar) ? [titleBar] : names.slice(0, 1);
  if (kept.length >= 2 || (kept.length === 1 && kept[0] !== titleBar)) return kept;
  if (titleBar && names.includes(titleBar)) return [titleBar];
  return names.slice(0, 1);
}
