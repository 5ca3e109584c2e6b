import { apiFetch } from "../../../shared/api";

/** A tool request's outcome as its card shows it: the reply's data, or its error text
 * and code (the code picks the hints a card adds). */
export interface ToolReply<T = Record<string, unknown>> {
  success: boolean;
  data?: T;
  error?: string;
  error_code?: string;
  status: number;
}

async function readToolReply<T>(sent: Promise<Response>): Promise<ToolReply<T>> {
  let res: Response;
  try {
    res = await sent;
  } catch (e) {
    return { success: false, error: e instanceof Error ? e.message : "The request failed.", status: 0 };
  }
  // An unreadable reply counts as an empty one: its status still says what happened.
  const reply = (await res.json().catch(() => ({}))) as { success?: boolean; data?: T; error?: unknown; error_code?: unknown };
  if (!res.ok || reply.success === false) {
    return {
      success: false,
      error: typeof reply.error === "string" && reply.error ? reply.error : `The request failed (${res.status}).`,
      error_code: typeof reply.error_code === "string" ? reply.error_code : undefined,
      status: res.status,
    };
  }
  return { success: true, data: (reply.data ?? reply) as T, status: res.status };
}

export function toolGet<T = Record<string, unknown>>(path: string): Promise<ToolReply<T>> {
  return readToolReply<T>(apiFetch(path));
}

export function toolPost<T = Record<string, unknown>>(path: string, body: Record<string, unknown>): Promise<ToolReply<T>> {
  return readToolReply<T>(apiFetch(path, { method: "POST", body: JSON.stringify(body) }));
}
