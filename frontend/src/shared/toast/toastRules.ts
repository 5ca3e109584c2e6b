export type ToastVariant = "info" | "success" | "warning" | "error" | "progress";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  variant?: ToastVariant;
  message?: string;
  duration?: number;
  scope?: string;
  action?: ToastAction;
  secondaryAction?: ToastAction;
  progress?: number;
}

export interface Toast extends ToastOptions {
  id: number;
  variant: ToastVariant;
  message: string;
  path: string;
  raisedAt: number;
}

export const PAGE_ERROR_NAV_GRACE_MS = 3_000;
export const VISIBLE_TOASTS = 3;

export function isPageError(t: Pick<Toast, "variant" | "scope">): boolean {
  return t.variant === "error" && t.scope !== "app";
}

/** How long a toast stays, in milliseconds; 0 keeps it until dismissed. */
export function toastLifetime(t: Pick<Toast, "variant" | "scope" | "duration" | "message" | "action">): number {
  if (t.duration !== undefined) return t.duration;
  if (t.variant === "progress") return 0;
  if (t.variant === "error") {
    return isPageError(t) ? Math.min(15_000, Math.max(6_000, 3_000 + 60 * t.message.length)) : 0;
  }
  if (t.action) return 8_000;
  return 4_000;
}

export function isStickyWarning(t: Toast): boolean {
  return t.variant === "warning" && t.duration === 0;
}

/** Which toasts the viewport shows: sticky warnings always, of the rest the newest three unless expanded. */
export function visibleToasts(toasts: Toast[], expanded: boolean): { shown: Toast[]; hidden: number } {
  const others = toasts.filter((t) => !isStickyWarning(t));
  if (expanded || others.length <= VISIBLE_TOASTS) return { shown: toasts, hidden: 0 };
  const keep = new Set(others.slice(-VISIBLE_TOASTS).map((t) => t.id));
  return {
    shown: toasts.filter((t) => isStickyWarning(t) || keep.has(t.id)),
    hidden: others.length - VISIBLE_TOASTS,
  };
}

/** Long identifiers get break opportunities after "_", "-" and ".". */
export function breakableText(message: string): string {
  return message.replace(/([_\-.])(?=\S)/g, "$1\u200b");
}
