/** The role a column plays in analysis, as the backend stores it. */
export const COLUMN_ROLES = ["identifier", "outcome", "collected", "calculated", "missing_indicator", "unclassified"] as const;
export type ColumnRole = (typeof COLUMN_ROLES)[number];

export const ROLE_HELP: Record<ColumnRole, string> = {
  identifier: "A unique key or ID for each row. Excluded from modelling.",
  outcome: "The target variable you want to predict or explain.",
  collected: "A measured or observed feature used as a predictor.",
  calculated: "A derived or computed value. Excluded from modelling.",
  missing_indicator:
    "A \"did not answer\" column (Na, None, Not Sure). Hidden from Factor Finder and Patterns by default, and never shown as a compare-groups factor.",
  unclassified: "Not yet assigned a role.",
};

/** missing_indicator reads "Missing indicator". */
export function roleLabel(role: string): string {
  const text = role.replace(/_/g, " ");
  return text ? text[0].toUpperCase() + text.slice(1) : text;
}

/** Only the columns whose role was changed, as the batch save takes them. */
export function changedRoles(original: Record<string, string>, edited: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(edited).filter(([c, r]) => original[c] !== r));
}
