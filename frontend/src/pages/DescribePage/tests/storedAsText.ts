/** The columns the import kept as text although they look like numbers or yes/no values. */

/** One alert of the import record: each kind of alert carries fields of its own. */
export type ImportAlert = Readonly<Record<string, unknown>>;

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

interface ColumnKind {
  name: string;
  display: string;
  kind: string;
}

function joinNames(names: string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

/** One sentence per kind ("numbers", "yes_no") for the columns still present and still text. */
export function storedAsTextSentences(alerts: ImportAlert[], columns: ColumnKind[]): string[] {
  const byName = new Map(columns.map((c) => [c.name, c]));
  const found: Record<"numbers" | "yes_no", string[]> = { numbers: [], yes_no: [] };
  for (const a of alerts) {
    const column = text(a.column);
    if (a.check !== "VALUE_NOT_READ_AS_NUMBER" || a.severity !== "info" || !column) continue;
    const col = byName.get(column);
    if (!col) continue;
    const kept = text(a.kept_kind);
    const kind = kept === "yes_no" || kept === "numbers" ? kept : (text(a.message) ?? "").includes("are yes/no values") ? "yes_no" : "numbers";
    const counts = kind === "yes_no" ? col.kind === "categorical" : col.kind !== "numeric" && col.kind !== "binary";
    if (counts && !found[kind].includes(col.display)) found[kind].push(col.display);
  }
  const out: string[] = [];
  const plural = (n: string[]) => n.length > 1;
  if (found.numbers.length) {
    const n = found.numbers;
    out.push(`${joinNames(n)} ${plural(n) ? "are" : "is"} stored as text, because some entries are not numbers, so ${plural(n) ? "they are" : "it is"} not offered where a test needs numbers. To use ${plural(n) ? "them" : "it"}, open Clean and convert ${plural(n) ? "them" : "it"} to numbers there.`);
  }
  if (found.yes_no.length) {
    const n = found.yes_no;
    out.push(`${joinNames(n)} ${plural(n) ? "are" : "is"} stored as text, because some entries are not yes or no, so ${plural(n) ? "they are" : "it is"} not treated as a yes/no variable. To use ${plural(n) ? "them" : "it"} that way, open Clean and convert ${plural(n) ? "them" : "it"} to True/False there.`);
  }
  return out;
}
