import { BRIDGE_GLOBAL, type ShellBridge, type ShellEvent, type ShellWindowApi } from "../shared/shell/bridge";

export interface Invocation {
  cmd: string;
  args: unknown;
  headers?: Record<string, string>;
}

type Answer = (args: unknown) => unknown;

/**
 * A stand-in for the shell's bridge object: records every command (window
 * controls included, as "plugin:window|<name>"), answers from a table, and
 * lets a test raise shell events.
 */
export class FakeBridge implements ShellBridge {
  readonly invocations: Invocation[] = [];
  readonly emitted: Array<{ event: string; payload: unknown }> = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<string, Set<(e: ShellEvent<unknown>) => void>>();
  readonly window: ShellWindowApi;

  constructor() {
    const win = (name: string, args?: Record<string, unknown>) => this.invoke(`plugin:window|${name}`, args);
    this.window = {
      minimize: () => win("minimize"),
      toggleMaximize: () => win("toggle_maximize"),
      close: () => win("close"),
      startDragging: () => win("start_dragging"),
      setTitle: (title: string) => win("set_title", { value: title }),
      isMaximized: () => win("is_maximized") as Promise<boolean>,
      isMinimized: () => win("is_minimized") as Promise<boolean>,
      isVisible: () => win("is_visible") as Promise<boolean>,
      isFocused: () => win("is_focused") as Promise<boolean>,
      onResized: (cb) => Promise.resolve(this.listen("orven://resized", cb)),
      onFocusChanged: (cb) => Promise.resolve(this.listen<boolean>("orven://focus-changed", cb)),
    };
    this.answer("plugin:window|is_maximized", false)
      .answer("plugin:window|is_minimized", false)
      .answer("plugin:window|is_visible", true)
      .answer("plugin:window|is_focused", true);
  }

  /** Sets the answer of a command: a value, or a function of the arguments (throw to reject). */
  answer(cmd: string, fn: Answer | unknown): this {
    this.answers.set(cmd, typeof fn === "function" ? (fn as Answer) : () => fn);
    return this;
  }

  /** Makes a command reject with the shell's error text. */
  reject(cmd: string, text: string): this {
    this.answers.set(cmd, () => {
      throw text;
    });
    return this;
  }

  invoke<T>(cmd: string, args?: Record<string, unknown> | ArrayBuffer, options?: { headers?: Record<string, string> }): Promise<T> {
    this.invocations.push({ cmd, args, headers: options?.headers });
    const a = this.answers.get(cmd);
    try {
      return Promise.resolve((a ? a(args) : null) as T);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen<T>(event: string, cb: (e: ShellEvent<T>) => void) {
    const set = this.listeners.get(event) ?? new Set();
    set.add(cb as (e: ShellEvent<unknown>) => void);
    this.listeners.set(event, set);
    return () => {
      set.delete(cb as (e: ShellEvent<unknown>) => void);
    };
  }

  emit(event: string, payload?: unknown): Promise<unknown> {
    this.emitted.push({ event, payload });
    return Promise.resolve(null);
  }

  /** Raises a shell event towards the page. */
  fire(event: string, payload?: unknown): void {
    for (const cb of [...(this.listeners.get(event) ?? [])]) cb({ event, payload });
  }

  listening(event: string): boolean {
    return (this.listeners.get(event)?.size ?? 0) > 0;
  }

  commands(): string[] {
    return this.invocations.map((i) => i.cmd);
  }

  calls(cmd: string): Invocation[] {
    return this.invocations.filter((i) => i.cmd === cmd);
  }

  install(): this {
    (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL] = this;
    return this;
  }
}

export function installFakeBridge(): FakeBridge {
  return new FakeBridge().install();
}
