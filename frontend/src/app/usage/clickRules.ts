import { isValidUsageName } from "../../shared/usage";

const INTERACTIVE = 'a,button,input,select,textarea,label,summary,option,[role="button"],[role="link"],[role="menuitem"],[role="option"],[role="tab"],[role="checkbox"],[role="switch"],[role="radio"],[role="combobox"],[role="slider"],[data-tel]';

export const RAGE_WINDOW_MS = 800;
export const RAGE_RADIUS_PX = 40;
export const RAGE_MIN_CLICKS = 3;
export const DEAD_CLICK_GAP_MS = 400;

export function isInteractive(target: Element | null): boolean {
  return Boolean(target?.closest(INTERACTIVE));
}

export interface Click {
  t: number;
  x: number;
  y: number;
}

/**
 * Tracks a series of clicks: three or more, each within 800 ms of the one
 * before, all within 40 px of the first, make a rage click.
 */
export class RageDetector {
  private series: Click[] = [];

  /** Returns the series when this click completes a rage click, and starts over. */
  add(c: Click): Click[] | null {
    const last = this.series[this.series.length - 1];
    const first = this.series[0];
    const continues =
      last !== undefined &&
      c.t - last.t <= RAGE_WINDOW_MS &&
      Math.hypot(c.x - first.x, c.y - first.y) <= RAGE_RADIUS_PX;
    this.series = continues ? [...this.series, c] : [c];
    if (this.series.length >= RAGE_MIN_CLICKS) {
      const done = this.series;
      this.series = [];
      return done;
    }
    return null;
  }
}

/** The action a click on a tracked element reports. */
export function uiActionFor(el: HTMLElement): string {
  const explicit = el.dataset.telAction;
  if (explicit) return explicit;
  const tag = el.tagName.toLowerCase();
  const role = el.getAttribute("role");
  if (tag === "a" || role === "link") return "click";
  if (tag === "select" || tag === "option" || role === "option" || role === "menuitem") return "select";
  const isCheck = (tag === "input" && ((el as HTMLInputElement).type === "checkbox")) || role === "switch" || role === "checkbox";
  if (isCheck) {
    const checked = tag === "input" ? (el as HTMLInputElement).checked : el.getAttribute("aria-checked") === "true";
    return checked ? "toggle_on" : "toggle_off";
  }
  if ((tag === "button" || tag === "input") && (el as HTMLButtonElement).type === "submit") return "submit";
  return "click";
}

export function telTarget(el: Element | null): string | null {
  const t = (el?.closest("[data-tel]") as HTMLElement | null)?.dataset.tel ?? null;
  return isValidUsageName(t) ? t : null;
}
