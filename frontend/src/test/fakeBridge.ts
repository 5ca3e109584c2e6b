import { BRIDGE_GLOBAL, type ShellBridge } from "../shared/shell/bridge";

export interface Invocation {
  cmd: string;
  args: unknown;
  headers?: Record<string, string>;
}

/**
 * A stand-in for the shell's bridge object: records every command, answers
 * from a table, and lets a test raise shell events.
 */
export class FakeBridge implements ShellBridge {
  readonly invocations: Invocation[] = [];
  readonly emitted: Array<{ event: string; payload: unknown }> = [];
  private answers = new Map<string, (args: unknown) => unknown>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  answer(cmd: string, fn: ((args: unknown) => unknown) | unknown): this {
    this.answers.set(cmd, typeof fn === "function" ? (fn as (a: unknown) => unknown) : () => fn);
    return this;
  }

  invoke<T>(cmd: string, args?: Record<string, unknown> | ArrayBuffer, headers?: Record<string, string>): Promise<T> {
    this.invocations.push({ cmd, args, headers });
    const a = this.answers.get(cmd);
    try {
      return Promise.resolve((a ? a(args) : null) as T);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen<T>(event: string, cb: (payload: T) => void) {
    const set = this.listeners.get(event) ?? new Set();
    set.add(cb as (p: unknown) => void);
    this.listeners.set(event, set);
    return () => {
      set.delete(cb as (p: unknown) => void);
    };
  }

  emit(event: string, payload?: unknown): void {
    this.emitted.push({ event, payload });
  }

  /** Raises a shell event towards the page. */
  fire(event: string, payload?: unknown): void {
    for (const cb of [...(this.listeners.get(event) ?? [])]) cb(payload);
  }

  commands(): string[] {
    return this.invocations.map((i) => i.cmd);
  }

  install(): this {
    (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL] = this;
    return this;
  }
}
