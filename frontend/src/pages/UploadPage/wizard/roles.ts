import { ROLE_LISTS, emptyRoles, type RoleList } from "./config";

export const ROLE_TAB_LABEL: Record<RoleList, string> = {
  identifier: "Identifier",
  outcomes: "Outcomes",
  collected: "Collected",
  calculated: "Calculated",
  missing_indicator: "Missing indicator",
};

/** Roles taken from the backend's suggestions; any other suggestion counts as collected. */
export function rolesFromSuggestions(columns: string[], suggested: Record<string, string> | undefined): Record<RoleList, string[]> {
  const out = emptyRoles();
  if (!suggested) return out;
  const listOf: Record<string, RoleList> = {
    identifier: "identifier",
    outcome: "outcomes",
    collected: "collected",
    calculated: "calculated",
    missing_indicator: "missing_indicator",
  };
  for (const c of columns) {
    const s = suggested[c];
    if (s === undefined) continue;
    out[listOf[s] ?? "collected"].push(c);
  }
  return out;
}

export function roleOf(roles: Record<RoleList, string[]>, column: string): RoleList | null {
  return ROLE_LISTS.find((r) => roles[r].includes(column)) ?? null;
}

export const hasAnyRole = (roles: Record<RoleList, string[]>) => ROLE_LISTS.some((r) => roles[r].length > 0);

export function unclassified(roles: Record<RoleList, string[]>, columns: string[]): string[] {
  return columns.filter((c) => roleOf(roles, c) === null);
}

/** Moves a column into a role (out of any other), or out of it. */
export function withRole(roles: Record<RoleList, string[]>, column: string, role: RoleList, on: boolean): Record<RoleList, string[]> {
  const out = emptyRoles();
  for (const r of ROLE_LISTS) out[r] = roles[r].filter((c) => c !== column);
  if (on) out[role] = [...out[role], column];
  return out;
}

export function roleSummary(roles: Record<RoleList, string[]>): string {
  if (!hasAnyRole(roles)) return "Nothing classified yet.";
  return `${roles.identifier.length} identifier(s), ${roles.outcomes.length} outcome(s), ${roles.collected.length} collected, ${roles.calculated.length} calculated, ${roles.missing_indicator.length} missing indicator(s)`;
}
