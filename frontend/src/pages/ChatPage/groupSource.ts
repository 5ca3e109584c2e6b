import type { ChatMessage } from "./answerRules";

export interface GroupSource {
  column: string;
  measure: string | null;
  fromTable: string | null;
}

const BARRED = /\b(WHERE|HAVING|LIMIT|JOIN|UNION|INTERSECT|EXCEPT|WITH|OVER|DISTINCT|QUALIFY|PIVOT|UNPIVOT)\b/i;
const MEASURED = /^(avg|sum|min|max|median)\s*\(\s*("(?:[^"]|"")+"|[A-Za-z_][\w]*)\s*\)$/i;
const unquote = (name: string) => (name.startsWith('"') ? name.slice(1, -1).replace(/""/g, '"') : name);

/** Splits a select list at top-level commas. */
function items(list: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const ch = list[i];
    if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === "(") depth++;
    else if (!quoted && ch === ")") depth--;
    else if (!quoted && depth === 0 && ch === ",") {
      out.push(list.slice(start, i).trim());
      start = i + 1;
    }
  }
  out.push(list.slice(start).trim());
  return out;
}

/** What a grouped SQL answer reads: its group column, measure and table, or null. */
export function readGroupSql(sql: string, firstColumn: string): GroupSource | null {
  const text = sql.replace(/'(?:[^']|'')*'/g, "''").trim().replace(/;\s*$/, "");
  if (BARRED.test(text) || /\(\s*SELECT\b/i.test(text)) return null;
  const m = /^SELECT\s+([\s\S]+?)\s+FROM\s+("(?:[^"]|"")+"|[\w.]+)\s+GROUP\s+BY\s+("(?:[^"]|"")+"|[\w]+)(?:\s+ORDER\s+BY\s+[\s\S]+)?$/i.exec(text);
  if (!m) return null;
  const [, list, table, group] = m;
  if (unquote(group).toLowerCase() !== firstColumn.toLowerCase()) return null;
  const parts = items(list);
  if (unquote(parts[0]).toLowerCase() !== firstColumn.toLowerCase()) return null;
  let measure: string | null = null;
  for (const part of parts.slice(1)) {
    const expr = part.replace(/\s+AS\s+("(?:[^"]|"")+"|\w+)$/i, "").trim();
    if (/^count\s*\(\s*\*\s*\)$/i.test(expr)) continue;
    const hit = MEASURED.exec(expr);
    if (!hit || measure !== null) return null;
    measure = unquote(hit[2]);
  }
  return { column: firstColumn, measure, fromTable: unquote(table) };
}

/** Whether an answer offers the rows behind each group's number, and how to ask for them. */
export function groupSource(m: ChatMessage, datasetId: string | null | undefined): GroupSource | null {
  const table = m.tableData;
  if (!table || m.scope || m.suppression?.applied || !datasetId) return null;
  const cols = table.columns;
  const rows = table.rows;
  if (cols.length < 2 || rows.length < 1 || rows.length > 25) return null;
  const last = cols[cols.length - 1].toLowerCase();
  if (last !== "n" && last !== "count") return null;
  if (m.routedTo === "group_comparison" && cols.length === 3 && cols[1].startsWith("avg_"))
    return { column: cols[0], measure: cols[1].slice(4), fromTable: null };
  return m.sqlUsed ? readGroupSql(m.sqlUsed, cols[0]) : null;
}

/** Rows whose group can be shown: a text or blank group, a whole count, an average when compared. */
export function qualifies(row: unknown[], comparison: boolean): boolean {
  const [value] = row;
  const count = row[row.length - 1];
  if (!(value === null || typeof value === "string")) return false;
  if (typeof count !== "number" || !Number.isInteger(count) || count < 0) return false;
  return !comparison || (row[1] !== null && row[1] !== undefined);
}
