export type FactorsTabId = "factors" | "segments" | "regression";

/** The tab the navigation state asks for, when it names a valid one. */
export function tabFromState(state: unknown): FactorsTabId | null {
  const tab = state && typeof state === "object" ? (state as { tab?: unknown }).tab : undefined;
  return tab === "factors" || tab === "segments" || tab === "regression" ? tab : null;
}
