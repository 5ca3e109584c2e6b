import { isRecord, listOf, recordOf } from "../../shared/api/checked";
import { csvCell } from "../../shared/format/csvExport";
import { type ChatMessage, factLines, scopeLine } from "./answerRules";

export type Paired =
  | { kind: "qa"; question: string; answer: ChatMessage }
  | { kind: "orphan_answer"; answer: ChatMessage }
  | { kind: "unanswered"; question: string; note: string | null }
  | { kind: "notice"; text: string };

/** The conversation walked in order into questions, answers, unanswered questions and notes. */
export function pairMessages(messages: ChatMessage[]): Paired[] {
  const out: Paired[] = [];
  for (let i = 0; i < messages.length; i++) {
    const m = messages[i];
    const next = messages[i + 1];
    if (m.role === "user") {
      if (next?.role === "assistant") {
        out.push({ kind: "qa", question: m.content, answer: next });
        i++;
      } else if (next?.role === "system_context") {
        const note = next.content.trim();
        out.push({ kind: "unanswered", question: m.content, note: note || null });
        if (note) i++;
      } else out.push({ kind: "unanswered", question: m.content, note: null });
    } else if (m.role === "assistant") out.push({ kind: "orphan_answer", answer: m });
    else if (m.content.trim()) out.push({ kind: "notice", text: m.content.trim() });
  }
  return out;
}

export const TABLE_ROWS = 100;
export const PARTIAL_NOTE = "This is a saved partial result. There were more rows originally than were saved.";
const ORPHAN_QUESTION = "The question this answer replied to is not in this transcript.";

function rowsOf(table: NonNullable<ChatMessage["tableData"]>): string[][] {
  const cols = table.columns;
  return table.rows.map((r) => {
    const cells: readonly unknown[] = Array.isArray(r) ? r : cols.map((c) => recordOf(r)[c]);
    return cols.map((_, j) => (cells[j] === null || cells[j] === undefined ? "" : String(cells[j])));
  });
}

export function tableNote(table: NonNullable<ChatMessage["tableData"]>, shown: number): string | null {
  if (table.truncated) return PARTIAL_NOTE;
  const total = table.rows.length;
  if (total > shown) {
    const omitted = total - shown;
    return `Showing the first ${shown.toLocaleString("en-US")} of ${total.toLocaleString("en-US")} rows. ${omitted.toLocaleString("en-US")} more row(s) are in this answer but were left out here to keep it readable. Export the chat as CSV, or the analysis session as JSON, for all of them.`;
  }
  return null;
}

/** The answer's scope sentence with its note, as the copied answer carries it. */
function scopeLines(a: ChatMessage): string[] {
  const line = scopeLine(a);
  return line ? [line + (a.scope?.note ? ` ${a.scope.note}` : "")] : [];
}

/** "Datasets this answer drew on: …" for an answer over more than its own dataset. */
export function datasetLinkLine(a: ChatMessage): string | null {
  const related = listOf(a.relatedDatasetIds, (id): id is string => typeof id === "string" && !!id);
  const linked = typeof a.linkedDatasetId === "string" && a.linkedDatasetId ? a.linkedDatasetId : null;
  const ids = linked ? [...related, linked] : related;
  if (!ids.length) return null;
  const names = recordOf(a.linkedDatasetNames);
  const named = ids.map((id) => `${typeof names[id] === "string" && names[id] ? names[id] : "Deleted dataset"} (${id})`);
  return `Datasets this answer drew on: ${named.join("; ")}.`;
}

function answerContent(a: ChatMessage): string {
  const tag = a.verified === true ? "[Verified: sourced from your data]" : a.verified === false ? "[Not independently verified]" : null;
  const parts: string[] = [tag ? `${tag}\n${a.content}` : a.content];
  const t = a.tableData;
  if (t && t.columns.length) {
    const rows = rowsOf(t);
    const shown = Math.min(rows.length, TABLE_ROWS);
    const lines = [t.columns.join(" | "), ...rows.slice(0, shown).map((r) => r.join(" | "))];
    const note = tableNote(t, shown);
    if (note) lines.push(note);
    parts.push(lines.join("\n"));
  }
  const facts = factLines(a).map((l) => l.text);
  if (facts.length) parts.push(facts.join("\n"));
  if (typeof a.suggestedQuestion === "string" && a.suggestedQuestion) parts.push(`Suggested next question: ${a.suggestedQuestion}`);
  const scope = scopeLines(a);
  if (scope.length) parts.push(scope.join("\n"));
  const link = datasetLinkLine(a);
  if (link) parts.push(link);
  const cites = (a.citations ?? []).map((c) => String(c.title ?? c.text ?? c.source ?? "")).filter(Boolean);
  if (cites.length) parts.push(["Sources:", ...cites.map((c) => `- ${c}`)].join("\n"));
  return parts.join("\n\n");
}

export function pdfSections(messages: ChatMessage[]): { title: string; content: string }[] {
  return pairMessages(messages).map((p) => {
    if (p.kind === "qa") return { title: p.question.trim() ? `Q: ${p.question}` : "Answer", content: answerContent(p.answer) };
    if (p.kind === "orphan_answer") return { title: `Q: ${ORPHAN_QUESTION}`, content: answerContent(p.answer) };
    if (p.kind === "unanswered") return { title: p.question.trim() ? `Q: ${p.question}` : "Unanswered question", content: p.note ?? "ORVEN did not answer this question in this session." };
    return { title: "Session note", content: p.text };
  });
}

export function transcriptCsv(messages: ChatMessage[]): string {
  const rows: unknown[][] = [["Role", "Message"]];
  for (const m of messages) {
    rows.push([m.role, m.content]);
    const t = m.role === "assistant" ? m.tableData : null;
    if (t && t.columns.length) {
      rows.push(["table columns", ...t.columns]);
      for (const r of rowsOf(t)) rows.push(["table row", ...r]);
      if (t.truncated) rows.push(["table note", PARTIAL_NOTE]);
    }
    if (m.role === "assistant") {
      for (const line of scopeLines(m)) rows.push(["scope", line]);
      const link = datasetLinkLine(m);
      if (link) rows.push(["dataset_link", link]);
    }
  }
  return rows.map((r) => r.map(csvCell).join(",")).join("\r\n") + "\r\n";
}

export function sessionTurns(messages: ChatMessage[]): Record<string, unknown>[] {
  return pairMessages(messages).map((p) => {
    if (p.kind === "notice") return { kind: "notice", text: p.text };
    if (p.kind === "unanswered") return { kind: "unanswered", question: p.question, note: p.note };
    const a = p.answer;
    return {
      kind: p.kind,
      question: p.kind === "qa" ? p.question : (a.askedQuestion ?? a.question ?? null),
      answer: a.content, verified: a.verified ?? null, routed_to: a.routedTo ?? null, sql_used: a.sqlUsed ?? null,
      sql_retry_used: a.sqlRetryUsed ?? null, citations: a.citations ?? [], provenance_claim: a.provenanceClaim ?? null,
      is_table_mode: a.isTableMode ?? false, table_data: a.tableData ?? null, answer_facts: a.answerFacts ?? null,
      suppression: a.suppression ?? null, scope: a.scope ?? null, decline_reason: a.declineReason ?? null,
      suggested_question: a.suggestedQuestion ?? null, linked_dataset_id: a.linkedDatasetId ?? null,
      related_dataset_ids: a.relatedDatasetIds ?? null,
    };
  });
}

export const exportFileBase = (dataset: string | null | undefined) => (dataset ? dataset.replace(/[^A-Za-z0-9_-]/g, "_") : "chat");

export interface SessionFile {
  dataset: { name?: string | null; id?: string | null } | null;
  turn_count: number;
  sql_verified_count: number;
  generated_at: string;
  turns: Record<string, unknown>[];
}

const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** An analysis session file read back, or the reason it cannot be verified. */
export function readSessionFile(text: string): { ok: true; session: SessionFile } | { ok: false; error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: "Could not read this file." };
  }
  if (!parsed || typeof parsed !== "object") return { ok: false, error: "Could not read this file." };
  const p = recordOf(parsed);
  if (typeof p.format !== "string" || !p.format.startsWith("orven.analysis_session/")) return { ok: false, error: "This does not look like a ORVEN Analysis Session export." };
  if (!Array.isArray(p.turns) || p.turns.length === 0) return { ok: false, error: "This export has no turns to verify." };
  return {
    ok: true,
    session: {
      dataset: isRecord(p.dataset) ? { name: textOrNull(p.dataset.name), id: textOrNull(p.dataset.id) } : null,
      turn_count: Number(p.turn_count ?? p.turns.length),
      sql_verified_count: Number(p.sql_verified_count ?? 0),
      generated_at: String(p.generated_at ?? ""),
      turns: listOf(p.turns, isRecord),
    },
  };
}

export const sessionHeading = (s: SessionFile) =>
  `${s.dataset?.name || "Unnamed dataset"} · ${s.turn_count} turn(s) · ${s.sql_verified_count} verified by SQL · exported ${s.generated_at}`;
