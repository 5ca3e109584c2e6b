import { API_BASE } from "./base";
import { recordOf } from "./checked";
import { withPatientTimeout } from "./patience";
import { abortError } from "./timeout";
import { clearedBetweenTests } from "../clearedBetweenTests";

const TOKEN_TIMEOUT_MS = 5_000;
/** The engine hands out the token once it is built, which a busy machine can take a minute over. */
const TOKEN_PATIENCE_MS = 60_000;

let cached: Promise<string | null> | null = null;

async function requestToken(): Promise<string | null> {
  const { signal, cleanup } = withPatientTimeout(TOKEN_TIMEOUT_MS, { maxMs: TOKEN_PATIENCE_MS });
  try {
    const res = await fetch(`${API_BASE}/system/token`, { signal });
    if (!res.ok) throw new Error("token fetch failed");
    const token = recordOf(recordOf(await res.json()).data).token;
    return typeof token === "string" ? token : null;
  } finally {
    cleanup();
  }
}

/**
 * The session token, fetched once per page load and shared by every request.
 * A failed fetch resolves to null and is forgotten, so the next request tries
 * again; a reply without a token stays cached until a 401 clears it.
 */
export function fetchSessionToken(signal?: AbortSignal | null): Promise<string | null> {
  if (!cached) {
    const p: Promise<string | null> = requestToken().catch(() => {
      if (cached === p) cached = null;
      return null;
    });
    cached = p;
  }
  const pending = cached;
  if (!signal) return pending;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    pending.then(
      (v) => {
        signal.removeEventListener("abort", onAbort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener("abort", onAbort);
        reject(e);
      },
    );
  });
}

export function clearSessionToken(): void {
  cached = null;
}
clearedBetweenTests(clearSessionToken);
