import { type ChatMessage, replyFields, withEmptyAnswerRule } from "./answerRules";
import type { ReplyOf } from "../../shared/api";
import { isRecord, listOf, recordOf } from "../../shared/api/checked";
import { columnKind } from "../../shared/columns/dtypes";

/* ---------- question-set offer ---------- */

export const QUESTION_SET_KEYS = 20;
export const OFFER_AT = 3;

export interface QuestionSetEntry {
  count: number;
  lastSeenAt: number;
  offered: boolean;
  suppressed: boolean;
}
export type QuestionSetLog = Record<string, QuestionSetEntry>;
export interface QuestionSetOffer {
  projectId: string;
  key: string;
  questions: string[];
}

export const questionSetLogKey = (project: string) => `orven-question-set-log-${project}`;
export const questionSetPendingKey = (project: string) => `orven-question-set-pending-${project}`;

export const normalizeQuestion = (q: string) => q.trim().toLowerCase().replace(/\s+/g, " ");

/** One saved session's questions counted in the log; the offer when this is the third time. */
export function recordQuestionSet(
  log: QuestionSetLog,
  projectId: string,
  questions: string[],
  now: number,
): { log: QuestionSetLog; offer: QuestionSetOffer | null } {
  const typed = new Map<string, string>();
  for (const q of questions) {
    const n = normalizeQuestion(q);
    if (n && !typed.has(n)) typed.set(n, q.trim());
  }
  if (typed.size < 2) return { log, offer: null };
  const key = [...typed.keys()].sort().join("||");
  const found = log[key];
  if (found?.suppressed) return { log, offer: null };
  const next: QuestionSetLog = { ...log };
  if (!found && Object.keys(next).length >= QUESTION_SET_KEYS) {
    const oldest = Object.entries(next).sort((a, b) => a[1].lastSeenAt - b[1].lastSeenAt)[0];
    if (oldest) delete next[oldest[0]];
  }
  const entry: QuestionSetEntry = { count: (found?.count ?? 0) + 1, lastSeenAt: now, offered: found?.offered ?? false, suppressed: false };
  let offer: QuestionSetOffer | null = null;
  if (entry.count >= OFFER_AT && !entry.offered) {
    entry.offered = true;
    offer = { projectId, key, questions: [...typed.values()] };
  }
  next[key] = entry;
  return { log: next, offer };
}

/** "Save" or "Not now": either way the key is never offered again. */
export function suppressQuestionSet(log: QuestionSetLog, key: string): QuestionSetLog {
  const found = log[key];
  return { ...log, [key]: { count: found?.count ?? 0, lastSeenAt: found?.lastSeenAt ?? Date.now(), offered: true, suppressed: true } };
}

export function readJson<T>(key: string, fallback: T): T {
  try {
    const raw = localStorage.getItem(key);
    return raw ? (JSON.parse(raw) as T) : fallback;
  } catch {
    return fallback;
  }
}

/* ---------- stored turns ---------- */

type Turn = ReplyOf<"get", "/chat/turns">["turns"][number];
/** A stored turn as these rules read it: its id, role and words, and an answer's fields beside them. */
export type StoredTurn = Pick<Turn, "id" | "role" | "content"> & Record<string, unknown>;

const isClarifyOption = (o: unknown): o is { label: string; question: string } =>
  isRecord(o) && typeof o.label === "string" && typeof o.question === "string";

export function turnMessage(turn: StoredTurn): ChatMessage {
  const base: ChatMessage = { id: `turn-${turn.id}`, role: turn.role, content: String(turn.content ?? "") };
  if (turn.role !== "assistant") return base;
  const fields = replyFields({ ...turn, answer: turn.content }, false);
  const options = Array.isArray(turn.clarify_options) ? listOf(turn.clarify_options, isClarifyOption) : undefined;
  const m: ChatMessage = { ...base, ...fields, id: base.id, role: "assistant" };
  if (options) m.clarifyOptions = options;
  if (turn.ollama_down === true) m.ollamaDown = true;
  if (typeof turn.decline_reason === "string" && turn.decline_reason) {
    m.isError = true;
    if (!m.content.trim()) m.content = turn.decline_reason;
  }
  return withEmptyAnswerRule(m);
}

/**
 * The stored conversation after the backend's turns arrive: replaced when empty; when it
 * ends in an unanswered question, replaced only when the turns extend it exactly (the
 * same question answered); else kept as it is.
 */
export function mergeStoredTurns(stored: ChatMessage[], turns: StoredTurn[]): ChatMessage[] | null {
  const fromTurns = turns.map(turnMessage);
  if (!stored.length) return fromTurns.length ? fromTurns : null;
  const last = stored[stored.length - 1];
  if (last.role !== "user") return null;
  let anchor = -1;
  for (let i = stored.length - 1; i >= 0; i--) {
    if (stored[i].id.startsWith("turn-")) {
      anchor = i;
      break;
    }
  }
  let at = -1;
  if (anchor >= 0) {
    at = fromTurns.findIndex((m) => m.id === stored[anchor].id);
    if (at < 0) return null;
  }
  const after = stored.length - 1 - anchor;
  if (fromTurns.length - 1 - at !== after + 1) return null;
  const [q, a] = fromTurns.slice(-2);
  if (!q || !a || q.role !== "user" || a.role !== "assistant") return null;
  if (q.content.trim() !== last.content.trim()) return null;
  return fromTurns;
}

/** "Questions you have asked about this data": newest first, each once, declined ones tagged. */
export function askedBefore(turns: StoredTurn[]): { question: string; declined: boolean }[] {
  const seen = new Set<string>();
  const out: { question: string; declined: boolean }[] = [];
  for (let i = turns.length - 1; i >= 0; i--) {
    const t = turns[i];
    if (t.role !== "user") continue;
    const key = normalizeQuestion(String(t.content ?? ""));
    if (!key || seen.has(key)) continue;
    seen.add(key);
    const next = turns[i + 1];
    out.push({ question: String(t.content).trim(), declined: next?.role === "assistant" && typeof next.decline_reason === "string" && next.decline_reason !== "" });
  }
  return out;
}

/* ---------- pins and rechecks ---------- */

export const PIN_LIMIT = 30;

export interface Pin {
  id: string;
  ts: number;
  datasetId: string;
  relatedDatasetIds: string[];
  content: string;
  sqlUsed: string | null;
  question: string | null;
  provenanceClaim: Record<string, unknown> | null;
  verified: boolean | null;
  confidence: unknown;
  routedTo: string | null;
  carriedFromRefresh: boolean;
  refreshedAt: string | null;
  scope: unknown;
  answerFacts: unknown;
  suppression: unknown;
}

export function pinFromBackend(p: Record<string, unknown>): Pin {
  const claim = p.provenance_claim;
  return {
    id: String(p.id),
    ts: Date.parse(String(p.pinned_at ?? "")) || 0,
    datasetId: String(p.dataset_id ?? ""),
    relatedDatasetIds: Array.isArray(p.related_dataset_ids) ? p.related_dataset_ids.map(String) : [],
    content: String(p.content ?? ""),
    sqlUsed: typeof p.sql_used === "string" ? p.sql_used : null,
    question: typeof p.question === "string" ? p.question : null,
    provenanceClaim: isRecord(claim) ? claim : null,
    verified: typeof p.verified === "boolean" ? p.verified : null,
    confidence: p.confidence ?? null,
    routedTo: typeof p.routed_to === "string" ? p.routed_to : null,
    carriedFromRefresh: p.carried_from_refresh === true,
    refreshedAt: typeof p.refreshed_at === "string" ? p.refreshed_at : null,
    scope: p.scope ?? null,
    answerFacts: p.answer_facts ?? null,
    suppression: p.suppression ?? null,
  };
}

const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const numberOrNull = (v: unknown): number | null => (typeof v === "number" ? v : null);

/** What a pinned answer kept of its suppression, read field by field. */
function suppressionOf(value: unknown): ChatMessage["suppression"] {
  if (!isRecord(value)) return null;
  const s: NonNullable<ChatMessage["suppression"]> = { message: textOrNull(value.message) };
  if (typeof value.applied === "boolean") s.applied = value.applied;
  if (typeof value.suppressed_count === "number") s.suppressed_count = value.suppressed_count;
  return s;
}

/** The rows a pinned answer was about, read field by field. */
function answerScopeOf(value: unknown): ChatMessage["scope"] {
  if (!isRecord(value)) return null;
  const s: NonNullable<ChatMessage["scope"]> = { n: numberOrNull(value.n), total_n: numberOrNull(value.total_n), note: textOrNull(value.note) };
  if (typeof value.description === "string") s.description = value.description;
  return s;
}

/** A pin read as the answer it was, so it takes the same trust label, caveats and scope line. */
export function pinAsAnswer(p: Pin): ChatMessage {
  const confidence = p.confidence === "high" || p.confidence === "medium" ? p.confidence : null;
  return {
    id: `pin-${p.id}`,
    role: "assistant",
    content: p.content,
    verified: p.verified,
    confidence,
    sqlUsed: p.sqlUsed,
    routedTo: p.routedTo,
    answerFacts: isRecord(p.answerFacts) ? p.answerFacts : null,
    suppression: suppressionOf(p.suppression),
    scope: answerScopeOf(p.scope),
  };
}

/** Unpinning at once; on failure the pin goes back where it was. */
export function withoutPin(pins: Pin[], id: string): { pins: Pin[]; restore: (current: Pin[]) => Pin[] } {
  const at = pins.findIndex((p) => p.id === id);
  const pin = pins[at];
  return {
    pins: pins.filter((p) => p.id !== id),
    restore: (current) => {
      if (!pin || current.some((p) => p.id === id)) return current;
      const next = [...current];
      next.splice(Math.min(at, next.length), 0, pin);
      return next;
    },
  };
}

const STATUS_LINES: Record<string, string> = {
  reproduced: "Reproduced: the data behind this has not changed.",
  changed: "Changed since this answer was given.",
  current_only: "Ran against today's data only.",
  cannot_rerun: "Could not be re-run.",
  not_reproducible: "Cannot be re-derived.",
};
export const recheckStatusLine = (status: string) => STATUS_LINES[status] ?? status;

export interface RecheckSide {
  scalar?: unknown;
  row_count?: number;
  truncated?: boolean;
}
export function recheckValue(side: RecheckSide | null | undefined): string {
  if (!side) return "n/a";
  if (side.scalar !== null && side.scalar !== undefined) return String(side.scalar);
  if (side.truncated) return `${side.row_count ?? 0}+ rows (too large to compare in full)`;
  return `${side.row_count ?? 0} row(s)`;
}

/* ---------- suggested prompts ---------- */

export interface Prompt {
  display: string;
  send: string;
}
export const SUMMARY_PROMPT = "Give me a summary of this dataset";
export const FIXED_PROMPTS: Prompt[] = [
  { display: SUMMARY_PROMPT, send: SUMMARY_PROMPT },
  { display: "What are the most common values?", send: "What are the most common values in this dataset?" },
  { display: "Show me potential outliers", send: "Show me potential outliers in this dataset" },
  { display: "What correlations exist?", send: "What columns are most correlated with each other?" },
];
export const promptsDismissedKey = (project: string | null, dataset: string) =>
  project ? `orven-prompts-dismissed-${project}::${dataset}` : `orven-prompts-dismissed-${dataset}`;

export function promptsFromBackend(questions: unknown[]): Prompt[] {
  const list = questions
    .map((q) => (typeof q === "string" ? { display: q, send: q } : isRecord(q) ? { display: String(q.display ?? ""), send: String(q.send ?? q.display ?? "") } : null))
    .filter((q): q is Prompt => !!q && !!q.send && q.send !== SUMMARY_PROMPT);
  if (!list.length) return [];
  return [...list.slice(0, 3), { display: SUMMARY_PROMPT, send: SUMMARY_PROMPT }];
}

type Column = ReplyOf<"get", "/janitor/columns">["columns"][number];
/** A column as the Clean page lists it, with what these rules read of it. */
export type ListedColumn = Pick<Column, "column_name"> & Partial<Pick<Column, "display_name" | "dtype" | "kind" | "classification" | "hidden">>;

const SHOWN_NAME_MAX = 25;
const GROUP_LEVELS = ["nominal", "ordinal"];
const shownName = (name: string) => (name.length > SHOWN_NAME_MAX ? `${name.slice(0, SHOWN_NAME_MAX)}…` : name);
const numberType = (c: ListedColumn) => columnKind(c) === "number";
const levelOf = (value: unknown): string | null => {
  const level = typeof value === "string" ? value : recordOf(value).level;
  return typeof level === "string" && level ? level : null;
};

/**
 * First prompts built from the dataset's columns and their measurement levels, for when
 * the backend offers none: the average of the first number column, the highest of the
 * second, then the above-average rows of the first number outcome or else the count per
 * the first grouping column, and the summary. Empty when no column gives a prompt.
 */
export function promptsFromColumns(columns: ListedColumn[], levels: Record<string, unknown>): Prompt[] {
  const visible = columns.filter((c) => c.column_name && !c.hidden);
  const level = (c: ListedColumn) => levelOf(levels[c.column_name]);
  const numeric = visible.filter((c) => numberType(c) && !GROUP_LEVELS.includes(level(c) ?? ""));
  const grouping = visible.filter((c) => {
    const l = level(c);
    return l ? GROUP_LEVELS.includes(l) : !numberType(c);
  });
  const made: Prompt[] = [];
  const add = (template: (name: string) => string, c: ListedColumn) => {
    const name = c.display_name || c.column_name;
    made.push({ display: template(shownName(name)), send: template(name) });
  };
  if (numeric[0]) add((n) => `What is the average ${n}?`, numeric[0]);
  if (numeric[1]) add((n) => `What is the highest ${n}?`, numeric[1]);
  const outcome = numeric.find((c) => c.classification === "outcome");
  if (outcome) add((n) => `Show me rows where ${n} is above average`, outcome);
  else if (grouping[0]) add((n) => `How many rows are there for each ${n}?`, grouping[0]);
  if (!made.length) return [];
  made.push({ display: SUMMARY_PROMPT, send: SUMMARY_PROMPT });
  return made.filter((p, i) => made.findIndex((q) => q.send === p.send) === i).slice(0, 4);
}

/** The latest change, among the pin's dataset and related datasets, made after the pin; null when none. */
export function pinChange(pin: Pick<Pin, "ts" | "datasetId" | "relatedDatasetIds">, changes: Record<string, { applied_at: string; sentence: string | null } | null>): { applied_at: string; sentence: string | null } | null {
  let latest: { applied_at: string; sentence: string | null } | null = null;
  let latestAt = -Infinity;
  for (const id of [pin.datasetId, ...pin.relatedDatasetIds]) {
    const change = changes[id];
    const at = change ? new Date(change.applied_at).getTime() : NaN;
    if (!change || Number.isNaN(at) || at <= pin.ts || at <= latestAt) continue;
    latest = change;
    latestAt = at;
  }
  return latest;
}
