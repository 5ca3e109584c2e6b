/** What an answer offers to ask next: suggested questions, ways to ask again, other columns. */
import { listOf } from "../../shared/api/checked";
import { typeGroup } from "../../shared/columns/dtypes";
import { type ChatMessage, isActionAnswer, isClarification } from "./answerRules";

/** Follow-ups are hidden while streaming and when the page shows another dataset than the answered one. */
function followUpsAllowed(m: ChatMessage, pageDataset: string | null | undefined): boolean {
  if (m.isStreaming || isActionAnswer(m)) return false;
  return !m.answeredDataset || !pageDataset || m.answeredDataset === pageDataset;
}

/** Chips of questions to ask instead, shown under an answer that could not be verified. */
export function suggestedChips(m: ChatMessage, pageDataset: string | null | undefined): string[] {
  if (m.verified !== false || !followUpsAllowed(m, pageDataset)) return [];
  const texts = listOf(m.suggestedQuestions, (q): q is string => typeof q === "string" && !!q.trim());
  if (texts.length) return texts;
  return typeof m.suggestedQuestion === "string" && m.suggestedQuestion.trim() ? [m.suggestedQuestion] : [];
}

/**
 * The "Ways to ask again" buttons: each shows its label and sends its question.
 * A clarification (which is never verified either way) offers its readings the same way.
 */
export function waysToAskAgain(m: ChatMessage, pageDataset: string | null | undefined): { label: string; question: string }[] {
  if ((m.verified !== false && !isClarification(m)) || !followUpsAllowed(m, pageDataset)) return [];
  return (m.clarifyOptions ?? []).filter((o) => typeof o?.label === "string" && typeof o?.question === "string" && o.question.trim());
}

export type Aggregate = "AVG" | "SUM" | "MIN" | "MAX" | "MEDIAN";

const AGGREGATED = String.raw`SELECT\s+(AVG|SUM|MIN|MAX|MEDIAN)\s*\(\s*(?:""|CAST\s*\(\s*""\s+AS\s+DOUBLE\s*\))\s*\)`;
/** The single aggregate as written by hand: `... AS result FROM "<table>"`. */
const SHAPE = new RegExp(String.raw`^\s*${AGGREGATED}\s+AS\s+result\s+FROM\s+""\s*;?\s*$`, "i");
/** The same as chat's plans write it: the aggregate named after its column, with the count of that column beside it. */
const PLANNED = new RegExp(String.raw`^\s*${AGGREGATED}\s+AS\s+""\s*,\s*COUNT\s*\(\s*""\s*\)\s+AS\s+n\s+FROM\s+""\s*;?\s*$`, "i");

/** Every quoted name and literal emptied, or null when a quote does not close. */
function emptied(sql: string): string | null {
  let out = "";
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    if (c !== '"' && c !== "'") {
      out += c;
      i++;
      continue;
    }
    let j = i + 1;
    for (;;) {
      if (j >= sql.length) return null;
      if (sql[j] === c) {
        if (sql[j + 1] === c) {
          j += 2;
          continue;
        }
        break;
      }
      j++;
    }
    out += c + c;
    i = j + 1;
  }
  return out;
}

/**
 * The aggregate and column of a single aggregate over one column of a whole table,
 * or null for any other query (a WHERE clause, a GROUP BY, two columns, ...).
 */
export function singleAggregate(sql: string | null | undefined): { aggregate: Aggregate; column: string } | null {
  if (!sql) return null;
  const shape = emptied(sql);
  if (shape === null) return null;
  const plain = SHAPE.exec(shape);
  const planned = plain ? null : PLANNED.exec(shape);
  const hit = plain ?? planned;
  if (!hit) return null;
  const names = [...sql.matchAll(/"((?:[^"]|"")*)"/g)].map((m) => m[1].replace(/""/g, '"'));
  if (!names.length) return null;
  // A planned query counts the column it aggregates; a count of another column is another query.
  if (planned && names[2] !== names[0]) return null;
  return { aggregate: hit[1].toUpperCase() as Aggregate, column: names[0] };
}

const escaped = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** True when the question names the column as a whole word, "_" also read as a space. */
export function questionNamesColumn(question: string, column: string): boolean {
  const forms = new Set([column, column.replace(/_/g, " ")]);
  for (const form of forms) {
    if (!form.trim()) continue;
    if (new RegExp(`(^|[^\\p{L}\\p{N}_])${escaped(form)}($|[^\\p{L}\\p{N}_])`, "iu").test(question)) return true;
  }
  return false;
}

export interface ColumnEntry {
  column_name: string;
  dtype?: string | null;
  classification?: string | null;
  display_name?: string | null;
}

export interface DescribedColumn {
  name: string;
  summarised_as?: string | null;
  dtype?: string | null;
}

const text = (v: unknown) => (typeof v === "string" ? v : null);
/** A column of the describe summary, read for what the offer needs of it. */
export const describedColumn = (c: Record<string, unknown>): DescribedColumn => ({ name: String(c.name ?? ""), summarised_as: text(c.summarised_as), dtype: text(c.dtype) });

const WORDS: Record<Aggregate, string> = { AVG: "average", SUM: "total", MIN: "minimum", MAX: "maximum", MEDIAN: "median" };

/** Whether the other-column offer needs the dataset's describe summary. */
export const needsDescribe = (a: Aggregate) => a === "MEDIAN" || a === "MIN" || a === "MAX";

/**
 * The "Not this column?" chips: up to four other numeric columns, with the text shown and the
 * question sent. `described` is null when the describe summary could not be read.
 */
export function otherColumnChips(
  found: { aggregate: Aggregate; column: string },
  columns: ColumnEntry[],
  described: DescribedColumn[] | null,
): { text: string; wire: string }[] {
  const needs = needsDescribe(found.aggregate);
  if (needs && !described) return [];
  const excluded = new Set(
    (described ?? []).filter((d) => d.summarised_as === "binary" || typeGroup(d.dtype) === "bool").map((d) => d.name),
  );
  const chosen = columns.find((c) => c.column_name === found.column);
  const role = chosen?.classification || null;
  const picked = columns
    .filter(
      (c) =>
        c.column_name !== found.column &&
        typeGroup(c.dtype) === "numeric" &&
        !(needs && excluded.has(c.column_name)) &&
        (!role || c.classification === role),
    )
    .slice(0, 4);
  const word = WORDS[found.aggregate];
  const seen = new Set<string>();
  const out: { text: string; wire: string }[] = [];
  for (const c of picked) {
    const text = `${word} of ${c.display_name || c.column_name}`;
    if (seen.has(text)) continue;
    seen.add(text);
    out.push({ text, wire: `${word} of ${c.column_name}` });
  }
  return out;
}

/** Whether an answer is one that may offer other columns. */
export function offersOtherColumns(m: ChatMessage, pageDataset: string | null | undefined): { aggregate: Aggregate; column: string } | null {
  if (m.verified !== true || !followUpsAllowed(m, pageDataset)) return null;
  const found = singleAggregate(m.sqlUsed);
  if (!found) return null;
  const question = m.askedQuestion || m.question || "";
  return questionNamesColumn(question, found.column) ? null : found;
}
