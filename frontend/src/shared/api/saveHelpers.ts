import { errorText } from "./apiError";
import { recordOf } from "./checked";
import { apiFetch, type ApiOptions } from "./client";
import { ENGINE_UNREACHABLE_TEXT } from "./errorMessages";

export interface MutationResult<T = unknown> {
  ok: boolean;
  data: T | null;
  error: string | null;
}

async function readMaybeJson(res: Response): Promise<{ parsed: boolean; body: unknown }> {
  try {
    return { parsed: true, body: await res.json() };
  } catch {
    return { parsed: false, body: null };
  }
}

function dataOf(body: unknown): unknown {
  return recordOf(body).data ?? null;
}

function succeeded(body: unknown): boolean {
  return recordOf(body).success !== false;
}

/** Writes a setting and answers with a result instead of throwing. */
export async function saveSetting<T = unknown>(
  path: string,
  body: unknown,
  { method = "POST" }: { method?: string } = {},
): Promise<MutationResult<T>> {
  let res: Response;
  try {
    res = await apiFetch(path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch {
    return { ok: false, data: null, error: ENGINE_UNREACHABLE_TEXT };
  }
  const { parsed, body: reply } = await readMaybeJson(res);
  if (res.ok && parsed && succeeded(reply)) return { ok: true, data: dataOf(reply) as T, error: null };
  return { ok: false, data: null, error: errorText(reply, "Save failed. Try again in a moment.") };
}

/** Any change request; an OK reply without a readable body still counts as done. */
export async function apiMutate<T = unknown>(
  path: string,
  options: ApiOptions,
  fallbackText: string,
): Promise<MutationResult<T>> {
  let res: Response;
  try {
    res = await apiFetch(path, options);
  } catch {
    return { ok: false, data: null, error: ENGINE_UNREACHABLE_TEXT };
  }
  const { parsed, body: reply } = await readMaybeJson(res);
  if (res.ok && (!parsed || succeeded(reply))) {
    return { ok: true, data: parsed ? (dataOf(reply) as T) : null, error: null };
  }
  return { ok: false, data: null, error: errorText(reply, fallbackText) };
}
