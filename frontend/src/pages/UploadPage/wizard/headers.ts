const UNNAMED = /^__UNNAMED__\d+$/;

/** Spreadsheet letters of a zero-based column index: A … Z, AA, AB … */
export function columnLetters(index: number): string {
  let n = index + 1;
  let out = "";
  while (n > 0) {
    const r = (n - 1) % 26;
    out = String.fromCharCode(65 + r) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

/** Unnamed columns take the name of the nearest named column to their left. */
export function fillUnnamed(names: string[]): string[] {
  let last: string | null = null;
  return names.map((n) => {
    if (UNNAMED.test(n)) return last ?? n;
    last = n;
    return n;
  });
}

export interface HeaderConflict {
  name: string;
  letters: string[];
}

/** Names used by more than one column, each with the columns' letters, in order of first use. */
export function duplicateHeaders(names: string[]): HeaderConflict[] {
  const seen = new Map<string, number[]>();
  names.forEach((n, i) => seen.set(n, [...(seen.get(n) ?? []), i]));
  return [...seen.entries()]
    .filter(([, idx]) => idx.length > 1)
    .map(([name, idx]) => ({ name, letters: idx.map(columnLetters) }));
}

export function conflictLine(c: HeaderConflict): string {
  return `Columns ${c.letters.join(", ")} → all named "${c.name}"`;
}
