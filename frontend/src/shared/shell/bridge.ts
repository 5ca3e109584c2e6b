/**
 * The one place that knows how the desktop shell exposes itself to the page.
 * The shell injects a bridge object at document start; outside the shell
 * (a plain browser during development) it is absent and every caller takes
 * its browser fallback.
 */

export type Unlisten = () => void;

export interface ShellBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown> | ArrayBuffer, headers?: Record<string, string>): Promise<T>;
  listen<T = unknown>(event: string, cb: (payload: T) => void): Unlisten | Promise<Unlisten>;
  emit?(event: string, payload?: unknown): void;
}

export const BRIDGE_GLOBAL = "__ORVEN__";

function bridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const b = (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  return typeof b === "object" && b !== null ? (b as ShellBridge) : null;
}

/** True inside the desktop shell's window. */
export function isShell(): boolean {
  return bridge() !== null;
}

/** Calls a shell command; rejects outside the shell and with the shell's error text. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error("not running inside the ORVEN shell"));
  return b.invoke<T>(cmd, args);
}

/**
 * Sends a raw-body command. The body is always an ArrayBuffer: a Blob posted to
 * the shell's command scheme brings the web process down.
 */
export function invokeRaw<T = unknown>(cmd: string, body: ArrayBuffer, headers: Record<string, string>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error("not running inside the ORVEN shell"));
  return b.invoke<T>(cmd, body, headers);
}

/** Subscribes to a shell event; outside the shell nothing ever arrives. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): Unlisten {
  const b = bridge();
  if (!b) return () => {};
  let stop: Unlisten | null = null;
  let cancelled = false;
  const r = b.listen<T>(event, cb);
  if (typeof r === "function") return r;
  void Promise.resolve(r).then((fn) => {
    if (cancelled) fn();
    else stop = fn;
  });
  return () => {
    cancelled = true;
    stop?.();
  };
}

/** Events the page raises for itself (the title bar's engine indicator). */
export function emitLocal(event: string, payload?: unknown): void {
  const b = bridge();
  if (b?.emit) b.emit(event, payload);
  window.dispatchEvent(new CustomEvent(`orven-shell:${event}`, { detail: payload }));
}
