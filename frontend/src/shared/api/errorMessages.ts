export const ENGINE_UNREACHABLE_TEXT =
  "ORVEN's engine isn't responding. It may still be starting up: wait a moment and try again, or restart ORVEN if this keeps happening.";

export function isAbortError(error: unknown): boolean {
  return (
    typeof error === "object" &&
    error !== null &&
    (error as { name?: unknown }).name === "AbortError"
  );
}

/** A fetch that never reached the backend rejects with a TypeError. */
export function isNetworkError(error: unknown): boolean {
  return error instanceof TypeError;
}

export function describeError(error: unknown, fallback = "Something went wrong."): string {
  if (isNetworkError(error)) return ENGINE_UNREACHABLE_TEXT;
  if (isAbortError(error)) return fallback;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
