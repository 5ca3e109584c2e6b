import { isRecord, listOf } from "../../shared/api/checked";

/** Where a suggested action leads: its route, button text and the hand-over it leaves. */

export interface SuggestedAction {
  type: string;
  params?: Record<string, unknown> | null;
  preview?: string | null;
  target_tab?: string | null;
  clarify?: { options?: string[]; id?: string; partial?: unknown; round?: number } | null;
}

export interface ActionLink {
  route: string;
  button: string;
  /** The pending action's payload; null leaves none. */
  payload: unknown;
}

const present = (v: unknown) => v !== undefined && v !== null && v !== "";

/** The link of a non-clarify action, or null for a type this page does not know. */
export function actionLink(action: SuggestedAction): ActionLink | null {
  const p = action.params ?? {};
  switch (action.type) {
    case "create_chart":
      return { route: "/charts", button: "Open in Charts", payload: present(p.config) ? p.config : null };
    case "run_factors":
      return { route: "/factors", button: "Open in Factor Finder", payload: present(p.target) ? { target: p.target } : null };
    case "run_deep":
      return { route: "/sandbox", button: "Open in Train", payload: present(p.target) ? { target: p.target, tier: p.tier } : null };
    case "show_health":
      return { route: "/schema?view=health", button: "Open Data health", payload: null };
    case "show_signal":
      return { route: "/signals", button: "Open Patterns", payload: null };
    default:
      return null;
  }
}

/** An action record from a reply, each field checked as it is read, or null when the field is absent or only names a clarification. */
export function suggestedAction(value: unknown): SuggestedAction | null {
  if (!isRecord(value) || typeof value.type !== "string") return null;
  const a: SuggestedAction = { type: value.type };
  if (isRecord(value.params) || value.params === null) a.params = value.params;
  for (const key of ["preview", "target_tab"] as const) {
    const v = value[key];
    if (typeof v === "string" || v === null) a[key] = v;
  }
  const clarify = value.clarify;
  if (isRecord(clarify)) {
    a.clarify = { partial: clarify.partial };
    if (Array.isArray(clarify.options)) a.clarify.options = listOf(clarify.options, (o): o is string => typeof o === "string");
    if (typeof clarify.id === "string") a.clarify.id = clarify.id;
    if (typeof clarify.round === "number") a.clarify.round = clarify.round;
  } else if (clarify === null) a.clarify = null;
  return a;
}

/** A clarify option as shown: text with white space as it is, a bare column name as its label. */
export function optionLabel(option: string, labels: Record<string, string>): string {
  return /\s/.test(option) ? option : (labels[option] ?? option);
}
