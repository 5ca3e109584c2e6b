import { isShell } from "../shared/shell/bridge";

function keepsNativeMenu(e: MouseEvent): boolean {
  const target = e.target as HTMLElement | null;
  if (target?.closest('input, textarea, [contenteditable=""], [contenteditable="true"]')) return true;
  const selection = window.getSelection();
  return Boolean(selection && !selection.isCollapsed && selection.toString().trim() !== "");
}

/**
 * Inside the shell the browser's own context menu only makes sense for editing
 * and for copying a selection; everywhere else the app offers its own menus.
 */
export function suppressBrowserContextMenu(): void {
  if (!isShell()) return;
  document.addEventListener("contextmenu", (e) => {
    if (e.defaultPrevented || keepsNativeMenu(e)) return;
    e.preventDefault();
  });
}
