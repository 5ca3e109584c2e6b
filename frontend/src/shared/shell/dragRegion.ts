import { isShell } from "./bridge";
import { shellWindow } from "./shellWindow";

const REGION = "[data-orven-drag-region]";
const NO_DRAG = 'button, a, input, select, textarea, label, [role="button"], [role="menuitem"], [contenteditable="true"], .no-drag';

/**
 * The frameless window moves when the user drags a marked region. With the
 * value "deep" the region's children drag too, except controls, which keep
 * their clicks. A double click toggles the maximized state, as on a title bar.
 */
export function installDragRegions(): () => void {
  if (!isShell()) return () => {};
  const regionOf = (e: MouseEvent): HTMLElement | null => {
    const target = e.target as HTMLElement | null;
    if (!target || target.closest(NO_DRAG)) return null;
    const region = target.closest<HTMLElement>(REGION);
    if (!region) return null;
    if (region !== target && region.dataset.orvenDragRegion !== "deep") return null;
    return region;
  };
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0 || e.detail > 1 || !regionOf(e)) return;
    e.preventDefault();
    // A drag the shell refuses leaves the window where it is, which the user
    // sees at once; there is nothing to add in words.
    void shellWindow.startDragging().catch(() => {});
  };
  const onDouble = (e: MouseEvent) => {
    if (e.button !== 0 || !regionOf(e)) return;
    // As with dragging, a refused toggle shows itself: the window keeps its size.
    void shellWindow.toggleMaximize().catch(() => {});
  };
  document.addEventListener("mousedown", onDown);
  document.addEventListener("dblclick", onDouble);
  return () => {
    document.removeEventListener("mousedown", onDown);
    document.removeEventListener("dblclick", onDouble);
  };
}
