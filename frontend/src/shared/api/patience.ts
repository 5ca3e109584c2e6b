import { API_BASE } from "./base";
import { abortError, withTimeout } from "./timeout";

/** How long the liveness probe that decides whether to go on waiting may take. */
const PROBE_TIMEOUT_MS = 4_000;

/** True when the engine answers its liveness probe. */
export async function engineAnswers(): Promise<boolean> {
  const { signal, cleanup } = withTimeout(PROBE_TIMEOUT_MS);
  try {
    return (await fetch(`${API_BASE}/health`, { signal })).ok;
  } catch {
    return false;
  } finally {
    cleanup();
  }
}

export interface Patience {
  /** The longest wait in all, however alive the engine is. */
  maxMs: number;
  parentSignal?: AbortSignal | null;
  /** Whether the engine is there at all (by default its liveness probe). */
  alive?: () => Promise<boolean>;
}

/**
 * An abort signal for a request that should fail when the engine is gone, but not
 * when it is only slow. Every `ms` without an answer the engine's liveness probe is
 * asked: while it answers, the request goes on waiting, up to `maxMs` in all. An
 * engine starting on a busy machine answers its probe seconds before its first other
 * reply (that one waits until the engine is built), and giving up after `ms` would
 * call a working engine unreachable. Callers must run `cleanup` once the work is over.
 */
export function withPatientTimeout(ms: number, { maxMs, parentSignal, alive = engineAnswers }: Patience) {
  const controller = new AbortController();
  const started = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let over = false;
  const giveUp = () => controller.abort(abortError());
  const arm = (wait: number) => {
    timer = setTimeout(ask, Math.max(0, wait));
  };
  const ask = () => {
    timer = undefined;
    const left = maxMs - (Date.now() - started);
    if (left <= 0) return giveUp();
    void alive().then(
      (yes) => {
        if (over || controller.signal.aborted) return;
        if (yes) arm(Math.min(ms, maxMs - (Date.now() - started)));
        else giveUp();
      },
      () => {
        if (!over) giveUp();
      },
    );
  };
  arm(Math.min(ms, maxMs));
  const onParentAbort = () => controller.abort(parentSignal?.reason ?? abortError());
  if (parentSignal) {
    if (parentSignal.aborted) onParentAbort();
    else parentSignal.addEventListener("abort", onParentAbort, { once: true });
  }
  const cleanup = () => {
    over = true;
    clearTimeout(timer);
    parentSignal?.removeEventListener("abort", onParentAbort);
  };
  return { signal: controller.signal, cleanup };
}
