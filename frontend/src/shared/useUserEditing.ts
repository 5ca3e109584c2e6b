import { useEffect, useState } from "react";

/**
 * Whether the user is typing: a key pressed inside an input, text area, select or
 * editable element within the last 2.5 s, or a grid cell editor open. Dialogs that
 * would interrupt (a schema question) wait while this is true.
 */
export const TYPING_WINDOW_MS = 2_500;
export const LONGEST_EDIT_MS = 600_000;

let cellEditorOpen = false;
let editStartedAt = 0;
let lastKeyAt = -Infinity;
let typingStartedAt = 0;
const listeners = new Set<() => void>();

function notify() {
  for (const l of listeners) l();
}

function isEditable(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable;
}

/** Sets the page-wide "a grid cell editor is open" flag. */
export function setCellEditorOpen(open: boolean, now = Date.now()): void {
  if (open && !cellEditorOpen) editStartedAt = now;
  cellEditorOpen = open;
  notify();
}

/** Notes a key press (exported for the document listener and tests). */
export function noteKeyPress(target: EventTarget | null, now = Date.now()): void {
  if (!isEditable(target)) return;
  if (now - lastKeyAt > TYPING_WINDOW_MS) typingStartedAt = now;
  lastKeyAt = now;
  notify();
}

/** The rule itself: editing, unless the stretch has lasted past the longest edit. */
export function isUserEditing(now = Date.now()): boolean {
  const typing = now - lastKeyAt <= TYPING_WINDOW_MS && now - typingStartedAt <= LONGEST_EDIT_MS;
  const editor = cellEditorOpen && now - editStartedAt <= LONGEST_EDIT_MS;
  return typing || editor;
}

/** Resets the module's state (tests). */
export function resetUserEditing(): void {
  cellEditorOpen = false;
  editStartedAt = typingStartedAt = 0;
  lastKeyAt = -Infinity;
  notify();
}

interface CommandServiceLike {
  onCommandExecuted: (fn: (info: { id: string; params?: unknown }) => void) => { dispose: () => void } | (() => void);
}

/** Follows a grid's cell editor: `sheet.operation.set-cell-edit-visible` sets the flag; disposing clears it. */
export function followCellEditor(commands: CommandServiceLike): () => void {
  const sub = commands.onCommandExecuted((info) => {
    if (info.id !== "sheet.operation.set-cell-edit-visible") return;
    const visible = (info.params as { visible?: boolean } | undefined)?.visible;
    setCellEditorOpen(Boolean(visible));
  });
  return () => {
    if (typeof sub === "function") sub();
    else sub.dispose();
    setCellEditorOpen(false);
  };
}

let installed = 0;
function onKey(e: KeyboardEvent) {
  noteKeyPress(e.target);
}

export function useUserEditing(): boolean {
  const [, setTick] = useState(0);
  useEffect(() => {
    const bump = () => setTick((t) => t + 1);
    listeners.add(bump);
    if (installed++ === 0) document.addEventListener("keydown", onKey, true);
    // Typing ends by the clock, not by an event: look again every half second.
    const timer = window.setInterval(bump, 500);
    return () => {
      listeners.delete(bump);
      window.clearInterval(timer);
      if (--installed === 0) document.removeEventListener("keydown", onKey, true);
    };
  }, []);
  return isUserEditing();
}
