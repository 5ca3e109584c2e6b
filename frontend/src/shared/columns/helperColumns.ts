/**
 * Generated twin columns (an encoded copy next to its source) are helpers: they are
 * left out of previews, column pickers and lists so users see each column once.
 */
export function isHelperColumn(
  name: string,
  allColumns: Iterable<string>,
  { helpers, derived }: { helpers?: Iterable<string> | null; derived?: boolean } = {},
): boolean {
  if (helpers) return new Set(helpers).has(name);
  const all = allColumns instanceof Set ? (allColumns as Set<string>) : new Set(allColumns);
  if (name.endsWith("_encoded_encoded") && all.has(name.slice(0, -"_encoded".length))) return true;
  if (derived !== undefined) return derived;
  return name.endsWith("_encoded") && all.has(name.slice(0, -"_encoded".length));
}

/** The columns without their helpers, in their order. */
export function withoutHelperColumns<T extends string | { name: string; derived?: boolean }>(
  columns: T[],
  helpers?: Iterable<string> | null,
): T[] {
  const nameOf = (c: T) => (typeof c === "string" ? c : c.name);
  const all = new Set(columns.map(nameOf));
  return columns.filter(
    (c) => !isHelperColumn(nameOf(c), all, { helpers, derived: typeof c === "string" ? undefined : c.derived }),
  );
}

/** A feature list without the columns a reply says were withheld. */
export function dropWithheldColumns(features: string[], reply: { withheld_columns?: string[] | null } | null | undefined): string[] {
  const withheld = new Set(reply?.withheld_columns ?? []);
  return withheld.size ? features.filter((f) => !withheld.has(f)) : features;
}
