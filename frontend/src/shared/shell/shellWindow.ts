import { bridge, settleUnlisten, type ShellWindowApi, type Unlisten } from "./bridge";

function api(): ShellWindowApi {
  const w = bridge()?.window;
  if (!w) throw new Error("not running inside the ORVEN shell");
  return w;
}

function call<T>(fn: (w: ShellWindowApi) => Promise<T>): Promise<T> {
  try {
    return fn(api());
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The frameless window's own controls, as the shell's bridge offers them. */
export const shellWindow = {
  minimize: () => call((w) => w.minimize()),
  toggleMaximize: () => call((w) => w.toggleMaximize()),
  close: () => call((w) => w.close()),
  startDragging: () => call((w) => w.startDragging()),
  isMaximized: () => call((w) => w.isMaximized()),
  isMinimized: () => call((w) => w.isMinimized()),
  isVisible: () => call((w) => w.isVisible()),
  isFocused: () => call((w) => w.isFocused()),
  setTitle: (title: string) => call((w) => w.setTitle(title)),
  onResized(cb: () => void): Unlisten {
    const w = bridge()?.window;
    return w ? settleUnlisten(w.onResized(() => cb())) : () => {};
  },
  onFocusChanged(cb: (focused: boolean) => void): Unlisten {
    const w = bridge()?.window;
    return w ? settleUnlisten(w.onFocusChanged((e) => cb(Boolean(e?.payload)))) : () => {};
  },
};
