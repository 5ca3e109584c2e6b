import type { ApaTable } from "../format/apaTable";

export const PENDING_QUESTION_KEY = "orven-pending-question";
export const PENDING_ATTACHMENT_KEY = "orven-pending-attachment";

const MAX_COLUMNS = 20;
const MAX_ROWS = 2_000;
const MAX_TEXT = 400;

export interface AskScope {
  description?: string | null;
  n?: unknown;
  total_n?: unknown;
}

export interface PendingAttachment {
  question: string;
  result: {
    title: string | null;
    citation: string | null;
    columns: string[];
    rows: unknown[][];
    note: string | null;
    scope?: { label: string; n: number | null; total_n: number | null; excluded: number | null };
  };
}

const count = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);

/** The attachment chat may take with the question, or null when the table cannot travel. */
export function attachmentFor(question: string, table?: ApaTable | null, scope?: AskScope | null): PendingAttachment | null {
  if (!table) return null;
  const columns = table.columns ?? [];
  const rows = table.rows ?? [];
  if (columns.length < 1 || columns.length > MAX_COLUMNS || rows.length > MAX_ROWS) return null;
  if (columns.some((c) => typeof c !== "string" || c.length > MAX_TEXT)) return null;
  for (const row of rows) {
    if (!Array.isArray(row) || row.length !== columns.length) return null;
    if (row.some((cell) => typeof cell === "string" && cell.length > MAX_TEXT)) return null;
  }
  const result: PendingAttachment["result"] = {
    title: table.title ?? null,
    citation: table.citation ?? null,
    columns,
    rows,
    note: table.note ?? null,
  };
  const label = scope?.description?.trim();
  if (label) {
    const n = count(scope?.n);
    const total = count(scope?.total_n);
    const ok = n !== null && total !== null && n <= total;
    result.scope = { label, n: ok ? n : null, total_n: ok ? total : null, excluded: ok ? total - n : null };
  }
  return { question, result };
}

/** Stores the question (and the attachment, or removes a stale one) for chat to take. */
export function handOverToChat(question: string, table?: ApaTable | null, scope?: AskScope | null): void {
  try {
    sessionStorage.setItem(PENDING_QUESTION_KEY, question);
    const attachment = attachmentFor(question, table, scope);
    if (attachment) sessionStorage.setItem(PENDING_ATTACHMENT_KEY, JSON.stringify(attachment));
    else sessionStorage.removeItem(PENDING_ATTACHMENT_KEY);
  } catch {
    /* chat opens without the question */
  }
}
