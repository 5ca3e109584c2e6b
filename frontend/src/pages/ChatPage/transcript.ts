import type { ChatMessage } from "./answerRules";

export const MAX_MESSAGES = 200;
export const STORED_MESSAGES = 50;
export const TRIM_NOTICE_ID = "__messages_trimmed_notice__";
export const TRIM_NOTICE_TEXT =
  "Older messages were trimmed to keep this conversation responsive: export the chat to keep the full transcript.";
export const TRANSCRIPT_EVENT = "orven-chat-transcript-updated";

export function transcriptKey(project: string | null, dataset: string): string {
  return project ? `orven-messages-${project}::${dataset}` : `orven-messages-${dataset}`;
}

const newId = () => (typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `m-${Date.now()}-${Math.random()}`);

export function loadTranscript(key: string): ChatMessage[] {
  try {
    const raw = sessionStorage.getItem(key);
    const list: unknown = raw ? JSON.parse(raw) : [];
    if (!Array.isArray(list)) return [];
    return list.filter((m) => m && typeof m === "object").map((m) => ({ ...(m as ChatMessage), id: (m as ChatMessage).id || newId() }));
  } catch {
    return [];
  }
}

export function saveTranscript(key: string, messages: ChatMessage[]): void {
  try {
    sessionStorage.setItem(key, JSON.stringify(messages.slice(-STORED_MESSAGES)));
  } catch {
    // The conversation then lives in memory only.
  }
}

/** At most 200 messages: past that, the newest 199 behind one trim notice. */
export function trimMessages(messages: ChatMessage[]): ChatMessage[] {
  if (messages.length <= MAX_MESSAGES) return messages;
  const kept = messages.filter((m) => m.id !== TRIM_NOTICE_ID).slice(-(MAX_MESSAGES - 1));
  return [{ id: TRIM_NOTICE_ID, role: "system_context", content: TRIM_NOTICE_TEXT }, ...kept];
}

export { newId };
