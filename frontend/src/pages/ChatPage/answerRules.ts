/** How one chat answer is labelled: trust, method, provenance and the shown SQL. */
import { isRecord, listOf, recordOf } from "../../shared/api/checked";
import { answerCsvName, csvCell, csvHeaderLines } from "../../shared/format/csvExport";
import { formatNumber } from "../../shared/format/numbers";
import { methodsParagraph } from "../../shared/format/reportText";

export interface TableData {
  columns: string[];
  rows: unknown[][];
  truncated?: boolean;
  row_count?: number;
  boolean_labels?: Record<string, unknown>;
  column_labels?: Record<string, string>;
  answer_headline?: string;
  n_label?: string[];
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant" | "system_context";
  content: string;
  citations?: Record<string, unknown>[];
  verified?: boolean | null;
  confidence?: "high" | "medium" | null;
  unauditable?: string | null;
  sqlUsed?: string | null;
  sqlRetryUsed?: string | null;
  escalated?: boolean;
  provenanceClaim?: unknown;
  vizColumn?: string | null;
  routedTo?: string | null;
  tps?: number | null;
  isTableMode?: boolean;
  tableData?: TableData | null;
  isColumnEdit?: boolean;
  /** "clarify" for a column clarification, or a suggested action record. */
  action?: string | Record<string, unknown> | null;
  clarifyOptions?: { label: string; question: string }[];
  answerFacts?: Record<string, unknown> | null;
  suppression?: { applied?: boolean; suppressed_count?: number; message?: string | null } | null;
  columnsUsed?: string[];
  scope?: { description?: string; n?: number | null; total_n?: number | null; note?: string | null } | null;
  question?: string;
  answeredDataset?: string;
  answeredDatasetId?: string | null;
  askedQuestion?: string;
  isStreaming?: boolean;
  auditPending?: boolean;
  auditSuggestions?: { dataset_name: string; column_name: string; column_label?: string | null }[];
  isError?: boolean;
  ollamaDown?: boolean;
  interrupted?: boolean;
  interruptNote?: "stopped" | "connection_lost" | null;
  is_clarifying_question?: boolean;
  [key: string]: unknown;
}

export const EMPTY_ANSWER_TEXT =
  "I could not find an answer to that in your data. Try rephrasing the question or naming a specific column.";

const BUCKETS: Record<string, string[]> = {
  sql_query: ["sql", "llm_sql", "llm_sql_unverified", "sql_unverified", "trend_delta", "aggregate_comparison", "dataset_shape"],
  metadata: [
    "column_existence", "column_edit", "dataset_history", "data_health_summary", "test_recommendation",
    "reliability_disambiguation", "linked_view", "linked_view_lookup_failed", "linked_view_unusable",
    "linked_view_hidden", "linked_view_stale",
  ],
  pipeline_logic: [
    "aggregate_unanswered", "factor_ranking_unavailable", "fallback", "llm_unavailable", "error",
    "vague_qualifier_clarify", "trend_delta_axis_clarify", "column_ambiguous", "multi_dataset_declined",
    "rows_barred_under_aggregation", "followup_unresolved", "within_unit_decline", "followup_superlative",
    "followup_ranking", "followup_explain",
  ],
  llm_assisted: ["advisor", "action"],
  attached_result: ["attached_result"],
};

export const BUCKET_SENTENCES: Record<string, string> = {
  sql_query: "Computed directly from your data with a database query.",
  metadata: "Answered directly from your dataset's own structure and metadata, with no language model involved.",
  pipeline_logic:
    "ORVEN chose this response (a clarification, decline or suggested next step); it is not a computed result from your data.",
  llm_assisted:
    "Suggested with help from the language model, from a bounded set of options; not a computed result from your data.",
  attached_result:
    "Restated from the Statistics result you attached. The numbers were copied from it, not recalculated, and no language model was involved.",
};

export function bucketOf(route: string | null | undefined): string | null {
  if (!route) return null;
  if (route.startsWith("task_shape_")) return "metadata";
  for (const [bucket, routes] of Object.entries(BUCKETS)) if (routes.includes(route)) return bucket;
  return null;
}

const METHOD_LABELS: Record<string, string> = {
  sql: "SQL", llm_sql: "SQL", llm_sql_unverified: "SQL", sql_unverified: "SQL", llm_sql_narrated: "SQL",
  group_comparison: "SQL", aggregate_comparison: "SQL", fallback: "SQL", deep_champion: "Model",
  rag: "Retrieved", rag_stream: "Retrieved", nlp: "Text", action: "Action", advisor: "Advisor",
  test_recommendation: "Test picker", reliability_disambiguation: "Note",
};

export function methodLabel(route: string | null | undefined, tps?: number | null): string | null {
  const label = route ? METHOD_LABELS[route] : undefined;
  if (!label) return null;
  if ((route === "rag" || route === "rag_stream") && typeof tps === "number") return `${label} · ~${Math.round(tps)} tok/s`;
  return label;
}

const ACTION_ROUTES = ["action", "advisor", "test_recommendation", "reliability_disambiguation"];
export const isActionAnswer = (m: ChatMessage) => !!m.routedTo && ACTION_ROUTES.includes(m.routedTo);

const hasSql = (m: ChatMessage) => !!(m.sqlUsed && m.sqlUsed.trim());

export function trustLabel(m: ChatMessage, tableMode = false): string | null {
  if (m.verified === null || m.verified === undefined) return null;
  const confidence = m.confidence ?? (tableMode && m.verified === true ? "high" : null);
  if (m.verified !== true && m.routedTo === "llm_sql_narrated") return "Model wording";
  if (m.verified !== true && m.unauditable === "aggregate") return "Not checked";
  if (m.verified === false && hasSql(m)) return "Unverified";
  if (m.verified === true) return confidence === "medium" ? "Estimated" : "Verified";
  return "Cannot answer";
}

export function trustSentence(m: ChatMessage): string {
  if (m.verified === true) {
    if (hasSql(m))
      return "A database query ran on your data and returned this result. The model wrote the SQL, and automatic checks found no sign it left out a filter or grouping you asked for. You can review the SQL.";
    if (m.routedTo === "deep_champion") return "Answered from a model trained on this dataset.";
    if (m.routedTo === "factor_ranking")
      return "Answered from your data’s precomputed correlation ranking: not a fitted model, so treat it as which columns move together, not proven cause and effect.";
    if (m.routedTo === "nlp") return "Computed from sentiment and keyword analysis of your text: a reproducible result.";
    return "Summarized from the most relevant rows. An automatic check compared the answer with those rows and found no mismatch. This is not a guarantee: check the rows shown.";
  }
  if (m.routedTo === "llm_sql_narrated")
    return "The rows behind this answer were computed directly from your data with SQL, but the sentence describing them was written by the language model. Check the rows and SQL shown if exactness matters.";
  if (m.unauditable === "aggregate")
    return "This looks like an average, count, or other whole-dataset calculation. I can only verify a claim against the specific rows I retrieved, not a calculation over your full data. Ask it as a direct question about a column and I will answer with a checked SQL query instead.";
  if (hasSql(m))
    return "Ran a database query, but couldn’t confirm it answers the exact question you asked. Double-check the result against the SQL shown.";
  return "Generated from retrieved rows but not grounded enough to verify. Treat it as a lead, not a fact.";
}

export function trustText(m: ChatMessage): string | null {
  const label = trustLabel(m);
  return label ? `${label}: ${trustSentence(m)}` : null;
}

export function provenanceSentence(m: ChatMessage): string {
  const route = m.routedTo ?? "";
  let text: string;
  if (route === "llm_sql_narrated")
    text = "The rows were computed directly from your data with a database query; the sentence describing them was written by the language model.";
  else if (!hasSql(m) && (route === "llm_sql_unverified" || route === "sql_unverified")) text = BUCKET_SENTENCES.pipeline_logic;
  else if (hasSql(m) || route === "sql" || route === "llm_sql") text = "Computed directly from your data with a database query.";
  else if (route === "group_comparison") text = "Computed group averages directly from your data, with a significance test.";
  else if (route === "survival_km")
    text = "Computed directly from your data with a Kaplan-Meier estimate, the same calculation as Statistics. No language model was involved.";
  else if (route === "deep_champion") text = "Answered from the trained prediction model for this dataset.";
  else if (route === "factor_ranking")
    text = "Answered from your data’s precomputed correlation ranking (Factor Finder): a correlation ranking, not a fitted model.";
  else if (route === "nlp") text = "Computed from sentiment and keyword analysis of your text (VADER + TF-IDF keywords): deterministic, not model-generated.";
  else if (route === "rag" || route === "rag_stream" || (m.citations?.length ?? 0) > 0)
    text = "Summarized from the most relevant rows retrieved from your dataset.";
  else {
    const bucket = bucketOf(route);
    text = bucket ? BUCKET_SENTENCES[bucket] : "Produced by ORVEN's answer pipeline.";
  }
  return text;
}

export const ESCALATION_SUFFIX =
  " The first attempt did not pass ORVEN's checks, so this answer came from a second, slower pass.";

/** The SQL as shown: the internal "p<hex>_" prefix of a dataset's view is dropped. */
export function displaySql(sql: string): string {
  return sql.replace(/"p[0-9a-fA-F]{7,8}_((?:[^"]|"")*)"/g, '"$1"');
}

/** An assistant message that says nothing gets the standard empty-answer text. */
export function withEmptyAnswerRule(m: ChatMessage): ChatMessage {
  if (m.role !== "assistant" || m.isError || m.isStreaming || m.isTableMode || m.isColumnEdit || m.verified === true) return m;
  if (m.content.trim()) return m;
  return { ...m, content: EMPTY_ANSWER_TEXT };
}

const REPLY_FIELDS: [string, string][] = [
  ["verified", "verified"], ["unauditable", "unauditable"], ["sql_used", "sqlUsed"], ["sql_retry_used", "sqlRetryUsed"],
  ["escalated", "escalated"], ["provenance_claim", "provenanceClaim"], ["viz_column", "vizColumn"], ["routed_to", "routedTo"],
  ["linked_dataset_id", "linkedDatasetId"], ["linked_dataset_names", "linkedDatasetNames"], ["tps", "tps"],
  ["is_table_mode", "isTableMode"], ["table_data", "tableData"], ["is_column_edit", "isColumnEdit"], ["action", "action"],
  ["advice", "advice"], ["test_recommendation", "testRecommendation"], ["statistics_offer", "statisticsOffer"],
  ["drivers_target", "driversTarget"], ["decline_reason", "declineReason"], ["suggested_question", "suggestedQuestion"],
  ["suggested_questions", "suggestedQuestions"], ["clarify_options", "clarifyOptions"], ["answer_facts", "answerFacts"],
  ["suppression", "suppression"], ["columns_used", "columnsUsed"], ["scope", "scope"],
];

/** A backend reply's fields as message fields; streamed replies name citations `sources`. */
export function replyFields(reply: Record<string, unknown>, streamed: boolean): Partial<ChatMessage> {
  const out: Partial<ChatMessage> = {};
  if (typeof reply.answer === "string") out.content = reply.answer;
  const citations = streamed ? reply.sources : reply.citations;
  out.citations = listOf(citations, isRecord);
  for (const [from, to] of REPLY_FIELDS) if (from in reply) (out as Record<string, unknown>)[to] = reply[from];
  const confidence = reply.confidence;
  out.confidence = confidence === "high" || confidence === "medium" ? confidence : streamed && reply.verified === true ? "high" : null;
  return out;
}

/**
 * The group list of a group-comparison answer replaced by "see the table below.",
 * or null when the text does not have the expected shape.
 */
export function groupComparisonText(text: string, rows: unknown[][]): string | null {
  if (!text.startsWith("Average ") || rows.length === 0) return null;
  const first = String(rows[0][0] ?? "(blank)");
  const start = text.indexOf(`: ${first} =`);
  if (start < 0) return null;
  let at = start + 2;
  for (let i = 0; i < rows.length; i++) {
    const label = String(rows[i][0] ?? "(blank)");
    if (!text.startsWith(`${label} = `, at)) return null;
    at += label.length + 3;
    const suppressed = /^\[suppressed: [^\]]*\]/.exec(text.slice(at));
    const value = /^-?[\d.,]+(?:e[-+]?\d+)? \(n=[^)]*\)/.exec(text.slice(at));
    const hit = suppressed ?? value;
    if (!hit) return null;
    at += hit[0].length;
    if (i < rows.length - 1) {
      if (!text.startsWith(", ", at)) return null;
      at += 2;
    }
  }
  if (text[at] !== ".") return null;
  return text.slice(0, start + 2) + "see the table below." + text.slice(at + 1);
}

/** Text cells cut at 32 characters; numbers in the shared format, never in exponent form. */
export function cellText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "number") return formatNumber(value);
  const s = String(value);
  return s.length > 32 ? s.slice(0, 32) + "…" : s;
}

/** A result column's header: the dataset's label for it when the answer carries one. */
export function columnHeader(table: TableData, column: string): string {
  const label = table.column_labels?.[column];
  return typeof label === "string" && label ? label : column;
}

/** One result cell as shown: the dataset's yes/no labels for a yes/no column, the shared
 * number format for numbers, other text cut at 32 characters. */
export function shownCell(table: TableData, column: string, value: unknown, cut = true): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "boolean") {
    const label = recordOf(table.boolean_labels?.[column])[String(value)];
    return typeof label === "string" && label ? label : value ? "Yes" : "No";
  }
  if (typeof value === "number") return formatNumber(value, { columnName: columnHeader(table, column) });
  const s = String(value);
  return cut && s.length > 32 ? s.slice(0, 32) + "…" : s;
}

export function moreRowsText(table: TableData, shown: number, tableMode: boolean): string | null {
  if (table.truncated) return "Showing a saved partial result. There were more rows originally than were saved.";
  const total = table.row_count ?? table.rows.length;
  if (total <= shown) return null;
  return `… and ${total - shown} more rows.` + (tableMode ? " Export as CSV to see all." : "");
}

/** The count line of the rows dialog. */
export function rowsDialogCountLine(table: TableData, kept: number): string {
  const n = table.row_count ?? table.rows.length;
  if (table.truncated || n > kept) {
    if (n > kept) return `The answer returned ${n} rows. This shows the first ${kept}; the rest were not kept.`;
    return `This shows the first ${kept} rows the answer returned. More were returned than could be kept.`;
  }
  return `${kept} row(s), exactly as the answer returned them.`;
}

/** Row links show when the answer has a dataset, SQL or citations, and every citation names that dataset. */
export function rowLinks(m: ChatMessage, dataset: string | null | undefined): "rows" | "check" | null {
  if (!dataset) return null;
  const citations = m.citations ?? [];
  if (!m.sqlUsed && citations.length === 0) return null;
  if (citations.some((c) => c.dataset_name !== undefined && c.dataset_name !== dataset)) return null;
  return m.sqlUsed && (m.tableData?.rows.length ?? 0) > 0 ? "rows" : "check";
}

export interface FactLine {
  text: string;
  hard?: boolean;
}

const whole = (n: number) => n.toLocaleString("en-US");

/** The answer facts as lines: how many rows it rests on, its caveats and any suppression. */
export function factLines(m: ChatMessage): FactLine[] {
  const facts = m.answerFacts as
    | { method_line?: string; rows_used?: number; rows_in_table?: number; filtered?: boolean; nulls_ignored?: number; caveats?: { text: string; severity?: string }[] }
    | null
    | undefined;
  const lines: FactLine[] = [];
  if (facts) {
    if (facts.method_line && facts.method_line.trim()) lines.push({ text: facts.method_line });
    else if (
      typeof facts.rows_used === "number" &&
      typeof facts.rows_in_table === "number" &&
      (facts.filtered || (facts.nulls_ignored ?? 0) > 0 || facts.rows_used < facts.rows_in_table)
    ) {
      const blanks = (facts.nulls_ignored ?? 0) > 0 ? `, ignoring ${whole(facts.nulls_ignored ?? 0)} blank(s)` : "";
      lines.push({ text: `Based on ${whole(facts.rows_used)} of ${whole(facts.rows_in_table)} rows${blanks}.` });
    }
    for (const c of facts.caveats ?? []) if (c.text && c.text.trim()) lines.push({ text: c.text, hard: c.severity === "hard" });
  }
  const s = m.suppression;
  if (s?.applied && s.suppressed_count)
    lines.push({
      text:
        (s.message || `${s.suppressed_count} group(s) suppressed.`) +
        " Primary suppression only: a suppressed value can be derived from the other groups shown and the total.",
    });
  return lines;
}

/** The scope sentence of an answer computed on filtered rows. */
export function scopeLine(m: ChatMessage): string | null {
  const scope = m.scope;
  if (!scope?.description) return null;
  const { n, total_n } = scope;
  return `Filtered to ${scope.description}` + (typeof n === "number" && typeof total_n === "number" ? ` (${whole(n)} of ${whole(total_n)} rows).` : ".");
}

/** The answer as Markdown for the clipboard. */
export function copyText(m: ChatMessage, showSql: boolean): string {
  const parts = [m.content];
  if (m.sqlUsed && showSql) parts.push("```sql\n" + displaySql(m.sqlUsed) + "\n```");
  const cites = (m.citations ?? []).map((c) => `- ${String(c.text ?? c.sql ?? c.snippet ?? JSON.stringify(c))}`);
  if (cites.length) parts.push(["Sources:", ...cites].join("\n"));
  const facts = factLines(m).map((l) => l.text);
  if (facts.length) parts.push(facts.join("\n"));
  const scope = scopeLine(m);
  if (scope) parts.push(scope + (m.scope?.note ? ` ${m.scope.note}` : ""));
  const trust = trustText(m);
  if (trust) parts.push(trust);
  return parts.join("\n\n");
}

export interface KeptTable {
  title: string;
  citation: string;
  columns: string[];
  rows: Array<Array<string | number | boolean | null>>;
  note: string;
}

/** A verified SQL answer's table as the Results document and dashboards keep it, or null. */
export function keptTable(m: ChatMessage): KeptTable | null {
  const table = m.tableData;
  if (m.isStreaming || isActionAnswer(m) || !m.sqlUsed || trustLabel(m) !== "Verified" || !table || !table.rows.length) return null;
  const kept = table.columns.map((c, i) => [c, i] as const).filter(([c]) => c !== "answer_headline" && c !== "n_label");
  const dataset = m.answeredDataset;
  const notes = [`A verified Chat answer${dataset ? ` on ${dataset}` : ""}: a database query ran on the data and returned these rows.`];
  if (table.truncated) notes.push("This is a saved partial result; more rows existed originally.");
  const scope = scopeLine(m);
  if (scope) notes.push(scope + (m.scope?.note ? ` ${m.scope.note}` : ""));
  return {
    title: m.question || m.askedQuestion || "Chat answer",
    citation: m.content,
    columns: kept.map(([c]) => columnHeader(table, c)),
    rows: table.rows.map((r) => kept.map(([c, i]) => shownCell(table, c, r[i], false))),
    note: notes.join(" "),
  };
}

/** The table answer as a CSV file: the shared comment lines (dataset, question, query,
 * verified, version, partial-result note), then the header and the rows, each cell
 * written by the shared CSV writer. */
export function tableAnswerCsv(m: ChatMessage, version: string | null, date: Date = new Date()): string {
  const table = m.tableData;
  const columns = (table?.columns ?? []).filter((c) => c !== "answer_headline" && c !== "n_label");
  const keep = (table?.columns ?? []).map((c, i) => (columns.includes(c) ? i : -1)).filter((i) => i >= 0);
  const lines = csvHeaderLines({
    datasetLabel: m.answeredDataset ?? null,
    question: m.askedQuestion || m.question || null,
    sql: m.sqlUsed ? displaySql(m.sqlUsed) : null,
    verified: m.verified === true,
    version,
    truncated: !!table?.truncated,
    date,
  });
  lines.push(columns.map((c) => csvCell(table ? columnHeader(table, c) : c)).join(","));
  for (const row of table?.rows ?? []) lines.push(keep.map((i) => csvCell(row[i])).join(","));
  return lines.join("\r\n") + "\r\n";
}

/** The file name of a table answer's CSV. */
export const tableAnswerCsvName = (m: ChatMessage, date: Date = new Date()) =>
  answerCsvName(m.answeredDataset ?? "", m.askedQuestion || m.question || "", date);

/** The Methods/Results paragraph of an answer: its text and the caveats of its facts and
 * suppression; empty when there is nothing to add to the text. */
export function draftParagraph(m: ChatMessage): string {
  const caveats = listOf(recordOf(m.answerFacts).caveats, isRecord).map((c) => (typeof c.text === "string" ? c.text : ""));
  const s = m.suppression;
  if (s?.applied && s.suppressed_count)
    caveats.push((s.message || `${s.suppressed_count} group(s) suppressed.`) + " Primary suppression only: a suppressed value can be derived from the other groups shown and the total.");
  return methodsParagraph(m.content, caveats);
}

/** True when a message asks the user to pick or name a column before it can answer. */
export function isClarification(m: ChatMessage | undefined): boolean {
  if (!m || m.role !== "assistant") return false;
  const action = m.action;
  return action === "clarify" || (typeof action === "object" && action !== null && action.type === "clarify");
}

/**
 * What an answer to a clarification carries back: the clarification's own id, the
 * partial question it kept and its round, else the message's id, nothing partial and
 * the first round.
 */
export function clarifyContextFor(m: ChatMessage, answer: string): { id: string; answer: string; partial: unknown; round: number } {
  const clarify = recordOf(recordOf(m.action).clarify);
  return {
    id: typeof clarify.id === "string" && clarify.id ? clarify.id : m.id,
    answer,
    partial: clarify.partial ?? null,
    round: typeof clarify.round === "number" ? clarify.round : 1,
  };
}
