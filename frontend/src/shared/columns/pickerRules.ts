import { columnDisplayName } from "../format/columnNames";

export interface PickerColumnMeta {
  displayName?: string;
  classification?: string | null;
  /** Columns sharing a family are the options of one multiple-choice question. */
  indicatorFamily?: string | null;
  familyLabel?: string | null;
  hidden?: boolean;
}

export interface PickerFamily {
  family: string;
  label: string;
  members: string[];
}

export interface PickerGroups {
  /** Identifier and response-option columns, listed apart. */
  roleHidden: string[];
  /** Columns the user hid from view, listed apart. */
  viewHidden: string[];
  families: PickerFamily[];
  plain: string[];
}

const SET_APART = new Set(["identifier", "missing_indicator"]);

/** Display labels that tell every column apart: a repeated label gets its column name added. */
export function pickerLabels(columns: string[], meta: Record<string, PickerColumnMeta> = {}): Record<string, string> {
  const shown = columns.map((c) => meta[c]?.displayName || columnDisplayName(c));
  const counts = new Map<string, number>();
  for (const s of shown) counts.set(s, (counts.get(s) ?? 0) + 1);
  return Object.fromEntries(columns.map((c, i) => [c, (counts.get(shown[i]) ?? 0) > 1 ? `${shown[i]} (${c})` : shown[i]]));
}

export function matchesFilter(column: string, label: string, filter: string): boolean {
  const q = filter.trim().toLowerCase();
  return !q || column.toLowerCase().includes(q) || label.toLowerCase().includes(q);
}

/** The picker's sections, each holding only the columns that match the filter. */
export function pickerGroups(
  columns: string[],
  selected: string[],
  { meta = {}, labels = pickerLabels(columns, meta), filter = "" }: { meta?: Record<string, PickerColumnMeta>; labels?: Record<string, string>; filter?: string } = {},
): PickerGroups {
  const roleHidden: string[] = [];
  const viewHidden: string[] = [];
  const rest: string[] = [];
  for (const c of columns) {
    const m = meta[c];
    if (SET_APART.has(m?.classification ?? "")) roleHidden.push(c);
    else if (m?.hidden) viewHidden.push(c);
    else rest.push(c);
  }
  const byFamily = new Map<string, string[]>();
  for (const c of rest) {
    const f = meta[c]?.indicatorFamily;
    if (f) byFamily.set(f, [...(byFamily.get(f) ?? []), c]);
  }
  const inFamily = new Set<string>();
  const families: PickerFamily[] = [];
  for (const [family, members] of byFamily) {
    if (members.length < 2) continue;
    members.forEach((m) => inFamily.add(m));
    const label = meta[members[0]]?.familyLabel || columnDisplayName(family);
    const shown = members.filter((m) => matchesFilter(m, labels[m], filter) || matchesFilter(family, label, filter));
    if (shown.length) families.push({ family, label, members: shown });
  }
  families.sort((a, b) => a.label.localeCompare(b.label));
  const isSelected = new Set(selected);
  const keep = (c: string) => matchesFilter(c, labels[c], filter);
  const plain = rest
    .filter((c) => !inFamily.has(c) && keep(c))
    .sort((a, b) => Number(isSelected.has(b)) - Number(isSelected.has(a)) || labels[a].localeCompare(labels[b]));
  return { roleHidden: roleHidden.filter(keep), viewHidden: viewHidden.filter(keep), families, plain };
}

/**
 * What "Select all" adds: while filtering, every matching column in any section;
 * otherwise every column. Columns kept out of "Select all" are never added by it.
 */
export function selectAllColumns(columns: string[], groups: PickerGroups, filtering: boolean, keptOut: string[] = []): string[] {
  const out = new Set(keptOut);
  const pool = filtering
    ? [...groups.plain, ...groups.families.flatMap((f) => f.members), ...groups.roleHidden, ...groups.viewHidden]
    : columns;
  return pool.filter((c) => !out.has(c));
}

/** Too many inputs for the rows: more than 10 % of them, or more than 50 when the count is unknown. */
export function tooManyInputs(selectedCount: number, rowCount: number | null | undefined): boolean {
  return rowCount == null || !Number.isFinite(rowCount) ? selectedCount > 50 : selectedCount > 0.1 * rowCount;
}

export function differsFromSuggestion(curated: string[] | null | undefined, selected: string[], total: number): boolean {
  if (!curated || curated.length === 0 || curated.length >= total) return false;
  const a = new Set(curated);
  return a.size !== new Set(selected).size || selected.some((c) => !a.has(c));
}
