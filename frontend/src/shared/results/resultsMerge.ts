import { isRecord, listOf, recordOf } from "../api/checked";
import type { ResultsEntry } from "./resultsTypes";

/** Two entries are the same entry when this key is equal, whatever their ids. */
export function entryKey(e: ResultsEntry): string {
  return `${e.addedAt}|${e.datasetName}|${e.table?.title ?? ""}|${e.table?.citation ?? ""}`;
}

/** A fresh id: past every id in use and never behind the clock. */
export function freshId(used: Iterable<number>, now: number = Date.now()): number {
  let top = -Infinity;
  for (const id of used) if (id > top) top = id;
  return Math.max(Number.isFinite(top) ? top + 1 : 0, now);
}

const byAddedAt = (a: ResultsEntry, b: ResultsEntry) => a.addedAt - b.addedAt;

/**
 * Appends `extra` to `list`, skipping entries `list` already holds (by identity) and
 * giving a fresh id to any whose id is already taken; sorted by `addedAt`.
 */
export function unionEntries(list: ResultsEntry[], extra: ResultsEntry[], now?: number): ResultsEntry[] {
  const out = [...list];
  const keys = new Set(out.map(entryKey));
  const ids = new Set(out.map((e) => e.id));
  for (const e of extra) {
    const key = entryKey(e);
    if (keys.has(key)) continue;
    const id = ids.has(e.id) ? freshId(ids, now) : e.id;
    ids.add(id);
    keys.add(key);
    out.push(id === e.id ? e : { ...e, id });
  }
  return out.sort(byAddedAt);
}

function same(a: ResultsEntry, b: ResultsEntry): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * What a window keeps when its save met a newer document. `base` is the document
 * the window last saved or loaded, `local` its list now, `current` the backend's.
 * Removals and changes on either side since the base are both honoured; where both
 * sides changed an entry, the local change wins, but an entry the backend removed
 * stays removed.
 */
export function mergeOnConflict(
  base: ResultsEntry[],
  local: ResultsEntry[],
  current: ResultsEntry[],
  now?: number,
): ResultsEntry[] {
  const baseBy = new Map(base.map((e) => [entryKey(e), e]));
  const localBy = new Map(local.map((e) => [entryKey(e), e]));
  const currentKeys = new Set(current.map(entryKey));
  const kept: ResultsEntry[] = [];
  for (const c of current) {
    const key = entryKey(c);
    const before = baseBy.get(key);
    const mine = localBy.get(key);
    if (before && !mine) continue; // removed here since the base
    if (before && mine && !same(before, mine)) kept.push({ ...mine, id: c.id });
    else kept.push(c);
  }
  const added = local.filter((e) => !currentKeys.has(entryKey(e)) && !baseBy.has(entryKey(e)));
  return unionEntries(kept, added, now);
}

/**
 * The list shown after the first load: the backend's entries, less those removed here
 * before the load finished (all of them after a clear), plus entries only this window has.
 */
export function mergeOnLoad(
  backend: ResultsEntry[],
  local: ResultsEntry[],
  removedKeys: ReadonlySet<string>,
  cleared: boolean,
  now?: number,
): ResultsEntry[] {
  const kept = cleared ? [] : backend.filter((e) => !removedKeys.has(entryKey(e)));
  return unionEntries(kept, local, now);
}

/** An entry as this browser stored it: the fields every reader of an entry relies on are there. */
const isStoredEntry = (e: unknown): e is ResultsEntry =>
  isRecord(e) && typeof e.id === "number" && typeof e.addedAt === "number" && isRecord(e.table);

/** Reads stored entries, or null when the text is not a list of entries. */
export function parseEntries(text: string): ResultsEntry[] | null {
  try {
    const value: unknown = JSON.parse(text);
    const entries = recordOf(value).entries;
    if (!Array.isArray(entries)) return null;
    const kept = listOf(entries, isStoredEntry);
    return kept.length === entries.length ? kept : null;
  } catch {
    return null;
  }
}
