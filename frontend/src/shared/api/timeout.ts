export const ABORT_MESSAGE = "The operation was aborted.";

export function abortError(): DOMException {
  return new DOMException(ABORT_MESSAGE, "AbortError");
}

/**
 * An abort signal that fires after `ms` milliseconds or when the parent fires.
 * Callers must run `cleanup` once the work is over so no timer outlives it.
 */
export function withTimeout(ms: number, parentSignal?: AbortSignal | null) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(abortError()), ms);
  const onParentAbort = () => controller.abort(parentSignal?.reason ?? abortError());
  if (parentSignal) {
    if (parentSignal.aborted) onParentAbort();
    else parentSignal.addEventListener("abort", onParentAbort, { once: true });
  }
  const cleanup = () => {
    clearTimeout(timer);
    parentSignal?.removeEventListener("abort", onParentAbort);
  };
  return { signal: controller.signal, cleanup };
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
