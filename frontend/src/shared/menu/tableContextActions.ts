import { tsvRow } from "../shell/clipboard";

export type SortDirection = "asc" | "desc" | null;
export interface SortState {
  key: string | null;
  direction: SortDirection;
}

/** none → ascending → descending → none; another column starts ascending. */
export function nextSort(state: SortState, key: string): SortState {
  if (state.key !== key || state.direction === null) return { key, direction: "asc" };
  if (state.direction === "asc") return { key, direction: "desc" };
  return { key: null, direction: null };
}

export function ariaSort(state: SortState, key: string): "ascending" | "descending" | "none" {
  if (state.key !== key || state.direction === null) return "none";
  return state.direction === "asc" ? "ascending" : "descending";
}

/** Sorts a copy; missing values go last in both directions. */
export function sortRows<T extends Record<string, unknown>>(rows: T[], state: SortState): T[] {
  if (!state.key || !state.direction) return rows;
  const key = state.key;
  const sign = state.direction === "asc" ? 1 : -1;
  return [...rows].sort((a, b) => {
    const va = a[key];
    const vb = b[key];
    const na = va === null || va === undefined;
    const nb = vb === null || vb === undefined;
    if (na || nb) return na === nb ? 0 : na ? 1 : -1;
    if ((va as never) < (vb as never)) return -sign;
    if ((va as never) > (vb as never)) return sign;
    return 0;
  });
}

export interface MenuItem {
  id: string;
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  title?: string;
  danger?: boolean;
  icon?: React.ReactNode;
  dividerBefore?: boolean;
}

export function copyActions(a: {
  copy: (text: string) => void;
  selection?: { rows: number; cols: number; text: string } | null;
  cell?: unknown;
  row?: unknown[] | null;
  columnName?: string | null;
}): MenuItem[] {
  const items: MenuItem[] = [];
  if (a.selection) {
    const s = a.selection;
    items.push({ id: "copy-selection", label: `Copy selection (${s.rows}×${s.cols})`, onSelect: () => a.copy(s.text) });
  }
  if (a.cell !== undefined) items.push({ id: "copy-cell", label: "Copy cell", onSelect: () => a.copy(a.cell === null ? "" : String(a.cell)) });
  if (a.row) {
    const row = a.row;
    items.push({ id: "copy-row", label: "Copy row", onSelect: () => a.copy(tsvRow(row)) });
  }
  if (a.columnName) {
    const name = a.columnName;
    items.push({ id: "copy-column-name", label: "Copy column name", onSelect: () => a.copy(name) });
  }
  return items;
}

export function sortActions(state: SortState, key: string, apply: (s: SortState) => void): MenuItem[] {
  const current = state.key === key ? state.direction : null;
  return [
    { id: "sort-asc", label: "Sort ascending", disabled: current === "asc", onSelect: () => apply({ key, direction: "asc" }) },
    { id: "sort-desc", label: "Sort descending", disabled: current === "desc", onSelect: () => apply({ key, direction: "desc" }) },
    { id: "sort-clear", label: "Clear sort", disabled: current === null, onSelect: () => apply({ key: null, direction: null }) },
  ];
}
