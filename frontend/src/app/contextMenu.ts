import { isShell } from "../shared/shell/bridge";

const TRUST_MS = 1_000;
const EDITABLE =
  'textarea, [contenteditable=""], [contenteditable="true"], input:not([type]), input[type="text"], input[type="search"], input[type="email"], input[type="url"], input[type="tel"], input[type="password"], input[type="number"]';

/** Whether a point lies on the current text selection. */
export function pointInSelection(x: number, y: number): boolean {
  const sel = window.getSelection();
  if (!sel || sel.isCollapsed || sel.rangeCount === 0) return false;
  for (let i = 0; i < sel.rangeCount; i++) {
    for (const r of Array.from(sel.getRangeAt(i).getClientRects?.() ?? [])) {
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return true;
    }
  }
  return false;
}

/**
 * Inside the shell the browser's own menu stays only where it helps: in
 * editable fields and over selected text. The press that opens the menu can
 * collapse the selection, so "over the selection" is decided at mouse-down
 * and trusted for a second.
 */
export function suppressBrowserContextMenu(): () => void {
  if (!isShell()) return () => {};
  let onSelectionAt = 0;
  const onDown = (e: MouseEvent) => {
    onSelectionAt = e.button === 2 && pointInSelection(e.clientX, e.clientY) ? Date.now() : 0;
  };
  const onKey = () => {
    onSelectionAt = 0;
  };
  const onMenu = (e: MouseEvent) => {
    if (e.defaultPrevented) return;
    if ((e.target as HTMLElement | null)?.closest?.(EDITABLE)) return;
    if (onSelectionAt && Date.now() - onSelectionAt <= TRUST_MS) return;
    e.preventDefault();
  };
  document.addEventListener("mousedown", onDown, true);
  document.addEventListener("keydown", onKey, true);
  document.addEventListener("contextmenu", onMenu);
  return () => {
    document.removeEventListener("mousedown", onDown, true);
    document.removeEventListener("keydown", onKey, true);
    document.removeEventListener("contextmenu", onMenu);
  };
}
