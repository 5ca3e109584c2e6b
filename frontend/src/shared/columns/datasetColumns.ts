export interface MaybeDerived {
  name: string;
  derived?: boolean;
}

/**
 * Generated twins ("<name>_encoded" next to "<name>") are left out of lists the
 * user reads; a caller that knows better says so with `derived`.
 */
export function visibleColumns<T extends MaybeDerived>(columns: T[]) {
  const names = new Set(columns.map((c) => c.name));
  const isTwin = (c: T) =>
    typeof c.derived === "boolean" ? c.derived : c.name.endsWith("_encoded") && names.has(c.name.slice(0, -8));
  const visible = columns.filter((c) => !isTwin(c));
  return { visible, count: visible.length, derivedCount: columns.length - visible.length };
}
