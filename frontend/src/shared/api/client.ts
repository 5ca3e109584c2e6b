import { ApiError } from "./apiError";
import { API_BASE } from "./base";
import { isRecord } from "./checked";
import { serverFailureText } from "./errorMessages";
import { clearSessionToken, fetchSessionToken } from "./token";
import { sleep, withTimeout } from "./timeout";

export const ACTIVE_PROJECT_KEY = "orven-active-project";
export const TERMS_REQUIRED_EVENT = "orven:terms-required";
export const ENCODED_COPIES_FAILED_EVENT = "orven:encoded-copies-failed";

export type ApiOptions = RequestInit;

interface RetryMarks {
  token: boolean;
  stillUpdating: boolean;
}

function hasHeader(headers: Headers, name: string): boolean {
  // Headers compares names without regard to case.
  return headers.has(name);
}

function readActiveProject(): string | null {
  try {
    const id = localStorage.getItem(ACTIVE_PROJECT_KEY);
    return id ? id : null;
  } catch {
    return null;
  }
}

function isStream(body: unknown): boolean {
  return typeof ReadableStream !== "undefined" && body instanceof ReadableStream;
}

async function readJsonCopy(res: Response): Promise<Record<string, unknown> | null> {
  try {
    const body: unknown = await res.clone().json();
    return typeof body === "object" && body !== null ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function detailOf(body: Record<string, unknown> | null): Record<string, unknown> | null {
  const d = body?.detail;
  return isRecord(d) ? d : null;
}

/** How long to wait before retrying an edit the backend is still applying. */
export function stillUpdatingDelayMs(retryAfter: string | null): number {
  const n = retryAfter === null ? NaN : Number(retryAfter);
  const seconds = Number.isFinite(n) && n > 0 ? n : 2;
  return Math.min(5, Math.max(1, seconds)) * 1000;
}

function observe(res: Response): void {
  if (res.status !== 402 && res.status !== 409) return;
  void readJsonCopy(res).then((body) => {
    const detail = detailOf(body);
    if (!detail) return;
    if (res.status === 402 && detail.reason === "terms_required") {
      window.dispatchEvent(new Event(TERMS_REQUIRED_EVENT));
    } else if (
      res.status === 409 &&
      detail.error === "encoded_copies_failed" &&
      detail.dataset_id !== undefined &&
      detail.dataset_id !== null
    ) {
      window.dispatchEvent(
        new CustomEvent(ENCODED_COPIES_FAILED_EVENT, {
          detail: { datasetId: detail.dataset_id, reason: detail.reason },
        }),
      );
    }
  });
}

async function send(path: string, options: ApiOptions, marks: RetryMarks): Promise<Response> {
  const signal = options.signal ?? undefined;
  const token = await fetchSessionToken(signal);
  const headers = new Headers(options.headers);
  if (token) headers.set("X-ORVEN-Token", token);
  const project = readActiveProject();
  if (project && !hasHeader(headers, "x-orven-project")) headers.set("X-ORVEN-Project", project);
  const body = options.body;
  const multipart = typeof FormData !== "undefined" && body instanceof FormData;
  if (body !== undefined && body !== null && !multipart && !hasHeader(headers, "content-type")) {
    headers.set("Content-Type", "application/json");
  }

  const res = await fetch(API_BASE + path, { ...options, headers });

  if (res.status === 401 && !marks.token && !isStream(body)) {
    clearSessionToken();
    const fresh = await fetchSessionToken(signal);
    if (fresh && fresh !== token) {
      const again = await send(path, options, { ...marks, token: true });
      if (again.status === 401) {
        console.warn(
          `[apiFetch] ${path} 401'd again after the token self-heal retried with a refreshed token.`,
        );
      }
      return again;
    }
    console.warn(
      `[apiFetch] ${path} 401'd; the token self-heal did not retry (refreshed token was unchanged or unavailable).`,
    );
  }

  if (res.status === 409 && !marks.stillUpdating && !isStream(body)) {
    const detail = detailOf(await readJsonCopy(res));
    if (detail?.error === "edit_still_updating") {
      await sleep(stillUpdatingDelayMs(res.headers.get("Retry-After")));
      if (!signal?.aborted) return send(path, options, { ...marks, stillUpdating: true });
    }
  }

  observe(res);
  return res;
}

/** The raw backend request: token, project header, JSON content type and the 401/409/402 reactions. */
export function apiFetch(path: string, options: ApiOptions = {}): Promise<Response> {
  return send(path, options, { token: false, stillUpdating: false });
}

export interface Envelope<T = unknown> {
  success?: boolean;
  data?: T;
  error?: string;
  error_code?: string;
  [key: string]: unknown;
}

async function parseBody(res: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await res.json();
    return typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/**
 * The one error a failed reply turns into: its status, the backend's `error_code` and
 * its sentence (a 5xx without words of its own names the engine's failure).
 */
export function replyFailure(status: number, body: Record<string, unknown>, ok = status >= 200 && status < 300): ApiError {
  const detail = body.detail;
  const code = typeof body.error_code === "string" ? body.error_code : undefined;
  if (ok) {
    // A success status whose envelope says it failed.
    const error = typeof body.error === "string" ? body.error : undefined;
    return new ApiError(error || "Request failed", status, error, code, body);
  }
  let message = status >= 500 ? serverFailureText(status) : "Request failed. Try again in a moment.";
  if (typeof detail === "string" && detail !== "") message = detail;
  else if (detailOf(body) && typeof detailOf(body)!.reason === "string") message = detailOf(body)!.reason as string;
  else if (typeof body.error === "string" && body.error !== "") message = body.error;
  return new ApiError(message, status, detail, code, body);
}

/** Reads a reply as the backend's envelope, throwing `ApiError` for failures. */
export async function readEnvelope<T>(res: Response): Promise<Envelope<T>> {
  const body = await parseBody(res);
  if (!res.ok || body.success === false) throw replyFailure(res.status, body, res.ok);
  return body as Envelope<T>;
}

export async function apiJson<T = unknown>(path: string, options: ApiOptions = {}): Promise<Envelope<T>> {
  return readEnvelope<T>(await apiFetch(path, options));
}

/** Repeats a request until one attempt succeeds or the budget is spent. */
export async function retryUntil<T = unknown>(
  path: string,
  { tickTimeoutMs, budgetMs, opts = {} }: { tickTimeoutMs: number; budgetMs: number; opts?: ApiOptions },
): Promise<Envelope<T>> {
  const deadline = Date.now() + budgetMs;
  let lastError: unknown = undefined;
  let attempted = false;
  while (Date.now() < deadline) {
    attempted = true;
    const { signal, cleanup } = withTimeout(tickTimeoutMs, opts.signal);
    try {
      return await apiJson<T>(path, { ...opts, signal });
    } catch (e) {
      lastError = e;
    } finally {
      cleanup();
    }
    if (Date.now() < deadline) await sleep(500);
  }
  if (attempted) throw lastError;
  throw new Error(`${path} did not respond within ${budgetMs}ms`);
}

/** True when anything at all answers on the backend's address. */
export async function probeBackendReachable(): Promise<boolean> {
  const { signal, cleanup } = withTimeout(5_000);
  try {
    await fetch(`${API_BASE}/health`, { mode: "no-cors", signal });
    return true;
  } catch {
    return false;
  } finally {
    cleanup();
  }
}

/** A plain health request without token or project header. */
export function fetchHealth(signal?: AbortSignal): Promise<Response> {
  return fetch(`${API_BASE}/health`, { signal });
}
