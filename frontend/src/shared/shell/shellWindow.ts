import { invoke, isShell, listen, type Unlisten } from "./bridge";

/**
 * The frameless window's operations. The shell answers them as commands and
 * reports focus and size changes as events.
 */
export const shellWindow = {
  minimize: () => invoke<void>("window_minimize"),
  toggleMaximize: () => invoke<void>("window_toggle_maximize"),
  close: () => invoke<void>("window_close"),
  isMaximized: () => invoke<boolean>("window_is_maximized"),
  isMinimized: () => invoke<boolean>("window_is_minimized"),
  isVisible: () => invoke<boolean>("window_is_visible"),
  setTitle: (title: string) => invoke<void>("window_set_title", { title }),
  onResized: (cb: () => void): Unlisten => listen("window-resized", () => cb()),
  onFocusChanged: (cb: (focused: boolean) => void): Unlisten =>
    listen<boolean>("window-focus-changed", (focused) => cb(Boolean(focused))),
};

export { isShell };
