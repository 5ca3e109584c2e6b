/** The frame's own focus targets as a screen opens: the main region and the route's container. */
const FRAME_TARGET = "route-container";

/**
 * Moves focus to `target` (the main region or the route's container) as a screen opens,
 * unless the page has already put it on something of its own inside: a page that is
 * rendered with the route (its module already loaded) runs its effects before the frame's.
 */
export function focusOpenedScreen(target: HTMLElement | null): void {
  if (!target) return;
  const held = target.ownerDocument.activeElement;
  const pageOwn = held instanceof HTMLElement && held !== target && target.contains(held) && !held.classList.contains(FRAME_TARGET);
  if (!pageOwn) target.focus({ preventScroll: true });
}
