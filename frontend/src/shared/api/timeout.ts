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

/** Waits `ms` milliseconds; a signal that fires first rejects with an AbortError and clears the timer. */
export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortError());
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", stop);
      resolve();
    }, ms);
    function stop() {
      clearTimeout(timer);
      reject(abortError());
    }
    signal?.addEventListener("abort", stop, { once: true });
  });
}
