/** Matching and ranking of the command palette: one pure function of the query and items. */

export type PaletteKind = "Go to" | "Do" | "Result" | "Dataset" | "Project";
export const KIND_ORDER: PaletteKind[] = ["Go to", "Do", "Result", "Dataset", "Project"];

export interface PaletteEntry {
  id: string;
  kind: PaletteKind;
  label: string;
  keywords?: string;
}

export interface Ranked<T extends PaletteEntry> {
  item: T;
  score: number;
  /** Matched positions in the label, for highlighting. */
  positions: number[];
}

const SEPARATORS = new Set([" ", "\t", "\n", "-", "_", "/", "(", ")", ",", ".", ":", "→"]);

function wordStart(label: string, i: number): boolean {
  return i === 0 || SEPARATORS.has(label[i - 1]) || /\s/.test(label[i - 1]);
}

/** The positions of the query in the label, or null when it does not match. */
export function matchPositions(query: string, label: string): number[] | null {
  const q = query.toLowerCase();
  const l = label.toLowerCase();
  if (!q) return [];
  const first = q[0];
  const candidates: number[] = [];
  for (let i = 0; i < l.length; i++) if (l[i] === first && wordStart(l, i)) candidates.push(i);
  const anywhere = l.indexOf(first);
  if (anywhere < 0) return null;
  if (candidates[0] !== anywhere && !candidates.includes(anywhere)) candidates.push(anywhere);
  for (const start of candidates) {
    const positions = [start];
    let at = start + 1;
    let ok = true;
    for (const ch of q.slice(1)) {
      const found = l.indexOf(ch, at);
      if (found < 0) {
        ok = false;
        break;
      }
      positions.push(found);
      at = found + 1;
    }
    if (ok) return positions;
  }
  return null;
}

/** The score of one item for a query, or null when neither label nor keywords match. */
export function scoreItem(query: string, item: PaletteEntry): Ranked<PaletteEntry> | null {
  const q = query.toLowerCase();
  const l = item.label.toLowerCase();
  const positions = matchPositions(q, l);
  if (positions) {
    let score = 0;
    positions.forEach((p, i) => {
      if (wordStart(l, p)) score += 10;
      if (i > 0 && p === positions[i - 1] + 1) score += 6;
    });
    score -= 0.5 * positions[0];
    score -= 0.05 * l.length;
    if (l.startsWith(q)) score += 100;
    else if (l.includes(q)) score += 40;
    return { item, score, positions };
  }
  if ((item.keywords ?? "").toLowerCase().includes(q)) return { item, score: 20 - q.length, positions: [] };
  return null;
}

/** The matching items, ranked within their groups, groups in the fixed order. */
export function rankPalette<T extends PaletteEntry>(query: string, items: T[]): { kind: PaletteKind; items: Ranked<T>[] }[] {
  const q = query.trim();
  return KIND_ORDER.map((kind) => {
    const ranked = items
      .filter((i) => i.kind === kind)
      .map((i) => (q ? (scoreItem(q, i) as Ranked<T> | null) : ({ item: i, score: 0, positions: [] } as Ranked<T>)))
      .filter((r): r is Ranked<T> => r !== null);
    if (q) {
      ranked.sort(
        (a, b) =>
          b.score - a.score ||
          a.item.label.length - b.item.label.length ||
          (a.item.label < b.item.label ? -1 : a.item.label > b.item.label ? 1 : 0),
      );
    }
    return { kind, items: ranked };
  }).filter((g) => g.items.length > 0);
}

export const RECENTS_KEY = "orven-command-recents";

/** Puts an id first in the recents list (five kept, no duplicates). */
export function pushRecent(list: string[], id: string): string[] {
  return [id, ...list.filter((x) => x !== id)].slice(0, 5);
}
