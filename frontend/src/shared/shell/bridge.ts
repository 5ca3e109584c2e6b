/**
 * The one place that knows how the desktop shell exposes itself to the page.
 * The shell injects a bridge object at document start; outside the shell
 * (a plain browser during development) it is absent and every caller takes
 * its browser fallback.
 */

export type Unlisten = () => void;

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  id?: number;
}

export interface ShellWindowApi {
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  close(): Promise<unknown>;
  startDragging(): Promise<unknown>;
  setTitle(title: string): Promise<unknown>;
  isMaximized(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  onResized(cb: (e: ShellEvent) => void): Promise<Unlisten>;
  onFocusChanged(cb: (e: ShellEvent<boolean>) => void): Promise<Unlisten>;
}

export interface ShellBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown> | ArrayBuffer, options?: { headers?: Record<string, string> }): Promise<T>;
  listen<T = unknown>(event: string, cb: (e: ShellEvent<T>) => void): Promise<Unlisten> | Unlisten;
  emit?(event: string, payload?: unknown): Promise<unknown> | void;
  window?: ShellWindowApi;
}

export const BRIDGE_GLOBAL = "__ORVEN__";

export function bridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const b = (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  return typeof b === "object" && b !== null ? (b as ShellBridge) : null;
}

/** True inside the desktop shell's window. */
export function isShell(): boolean {
  return bridge() !== null;
}

const NOT_IN_SHELL = "not running inside the ORVEN shell";

/** Calls a shell command; rejects outside the shell and with the shell's error text. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(NOT_IN_SHELL));
  return b.invoke<T>(cmd, args);
}

/**
 * Sends a raw-body command. The body is always an ArrayBuffer: a Blob posted to
 * the shell's command scheme brings the web process down.
 */
export function invokeRaw<T = unknown>(cmd: string, body: ArrayBuffer, headers: Record<string, string>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(NOT_IN_SHELL));
  return b.invoke<T>(cmd, body, { headers });
}

/** Adapts an unlisten that may arrive later into one that can be called at once. */
export function settleUnlisten(r: Promise<Unlisten> | Unlisten): Unlisten {
  if (typeof r === "function") return r;
  let stop: Unlisten | null = null;
  // The subscription's own unlisten arrives later: one asked for before then runs on arrival.
  let unlistenAsked = false;
  void Promise.resolve(r).then(
    (fn) => {
      if (unlistenAsked) fn();
      else stop = fn;
    },
    () => {},
  );
  return () => {
    unlistenAsked = true;
    stop?.();
  };
}

/** Subscribes to a shell event's payload; outside the shell nothing ever arrives. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): Unlisten {
  const b = bridge();
  if (!b) return () => {};
  return settleUnlisten(b.listen<T>(event, (e) => cb(e?.payload as T)));
}

/** Events the page raises for itself (the title bar's engine indicator), also sent to the shell. */
export function emitLocal(event: string, payload?: unknown): void {
  const b = bridge();
  // The shell's copy is informational; the page's own listeners get the window event below either way.
  if (b?.emit) void Promise.resolve(b.emit(event, payload)).catch(() => {});
  window.dispatchEvent(new CustomEvent(`orven-shell:${event}`, { detail: payload }));
}
