const NUMERIC_PREFIXES = [
  "BIGINT", "INTEGER", "INT", "DOUBLE", "FLOAT", "DECIMAL", "HUGEINT", "SMALLINT", "TINYINT",
  "UBIGINT", "UINTEGER", "USMALLINT", "UTINYINT", "UINT", "REAL", "NUMERIC",
];

export type TypeGroup = "numeric" | "bool" | "date" | "text";

export function isNumericType(type: string | null | undefined): boolean {
  const t = (type ?? "").toUpperCase();
  return NUMERIC_PREFIXES.some((p) => t.startsWith(p));
}

export function typeGroup(type: string | null | undefined): TypeGroup {
  const t = (type ?? "").toUpperCase();
  if (isNumericType(t)) return "numeric";
  if (t.startsWith("BOOL")) return "bool";
  if (t.includes("DATE") || t.includes("TIME")) return "date";
  return "text";
}

/** Numbers and yes/no columns can both take part in numeric analysis. */
export function isNumericLike(type: string | null | undefined): boolean {
  return isNumericType(type) || (type ?? "").toUpperCase().startsWith("BOOL");
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Natural order (col2 before col10), ties broken by plain code-point order. */
export function compareNames(a: string, b: string): number {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

export interface ColumnInfo {
  name: string;
  type?: string | null;
  role?: string | null;
  missing_pct?: number | null;
  hidden?: boolean;
}

export interface ColumnFilter {
  search?: string;
  classFilter?: string;
  typeFilter?: string;
  showHidden?: boolean;
  sort?: "default" | "name" | "type" | "class" | "missing";
}

const roleOf = (c: ColumnInfo) => c.role || "unclassified";

/** The column list's search, class and type filters and its sort, in that order. */
export function filterAndSortColumns<T extends ColumnInfo>(columns: T[], f: ColumnFilter): T[] {
  const q = (f.search ?? "").toLowerCase();
  let out = columns.filter((c) => {
    if (q && !c.name.toLowerCase().includes(q)) return false;
    if (f.classFilter && f.classFilter !== "all" && roleOf(c) !== f.classFilter) return false;
    if (f.typeFilter && f.typeFilter !== "all") {
      if (f.typeFilter === "missing") {
        if (!((c.missing_pct ?? 0) > 0)) return false;
      } else if (typeGroup(c.type) !== f.typeFilter) return false;
    }
    if (c.hidden && !f.showHidden) return false;
    return true;
  });
  switch (f.sort) {
    case "name":
      out = [...out].sort((a, b) => compareNames(a.name, b.name));
      break;
    case "type":
      out = [...out].sort((a, b) => typeGroup(a.type).localeCompare(typeGroup(b.type)) || compareNames(a.name, b.name));
      break;
    case "class":
      out = [...out].sort((a, b) => roleOf(a).localeCompare(roleOf(b)) || compareNames(a.name, b.name));
      break;
    case "missing":
      out = [...out].sort((a, b) => (b.missing_pct ?? 0) - (a.missing_pct ?? 0));
      break;
    default:
      break;
  }
  return out;
}
