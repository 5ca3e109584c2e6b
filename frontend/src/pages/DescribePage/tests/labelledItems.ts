/** The labelled rating items a test cannot offer while they are read as categories. */

export interface BatteryGroup {
  columns?: string[];
  evidence?: string | null;
  value_order?: Array<{ label?: unknown; numeric_code?: unknown }> | null;
}

export interface ItemColumn {
  name: string;
  display: string;
  kind: string;
}

/** The tests whose panels need the items as numbers. */
export const NOTICE_TESTS = new Set([
  "correlation", "regression", "hierarchical_regression", "logistic", "mediation", "moderation", "moderated_mediation",
  "mixed", "factor", "reliability", "ttest", "icc", "panel_regression", "group_ttest", "anova", "ancova",
  "anova_factorial", "anova_blocked", "rmanova", "friedman", "pre_post_group", "psm", "count_glm", "ordinal",
  "multinomial", "scale_score", "cox", "did", "its",
]);

function ratingScale(order: BatteryGroup["value_order"]): boolean {
  const values = order ?? [];
  if (values.length >= 3) return true;
  if (values.length !== 2) return false;
  const codes = values.map((v) => v.numeric_code);
  if (!codes.every((c) => typeof c === "number" && Number.isInteger(c))) return false;
  const [lo, hi] = [Math.min(...(codes as number[])), Math.max(...(codes as number[]))];
  return lo >= 0 && hi - lo >= 4 && hi - lo <= 10;
}

export interface LabelledGroup {
  columns: ItemColumn[];
}

/**
 * Groups of 3+ columns sharing declared value labels on a rating scale, keeping the
 * columns that are categories with value labels and whose level nothing but
 * inference has set.
 */
export function labelledGroups(
  groups: BatteryGroup[],
  columns: ItemColumn[],
  levels: Record<string, { level?: string | null; source?: string | null }>,
  labelled: Set<string>,
): LabelledGroup[] {
  const byName = new Map(columns.map((c) => [c.name, c]));
  /** The column of this name when it is one to offer, else null. */
  const candidate = (name: string): ItemColumn | null => {
    const c = byName.get(name);
    if (!c || c.kind !== "categorical" || !labelled.has(name)) return null;
    const info = levels[name];
    return !info?.level || info.source === "inferred" ? c : null;
  };
  return groups
    .filter((g) => g.evidence === "declared_value_labels" && (g.columns ?? []).length >= 3 && ratingScale(g.value_order))
    .map((g) => ({ columns: (g.columns ?? []).map(candidate).filter((c): c is ItemColumn => c !== null) }))
    .filter((g) => g.columns.length > 0);
}

export function labelledNotice(groups: LabelledGroup[]): string | null {
  const k = groups.reduce((s, g) => s + g.columns.length, 0);
  if (k === 0) return null;
  return k === 1
    ? "1 labelled item is hidden because it is treated as categories. Treat them as rating scales to use them here. You can undo this for any item in Data details."
    : `${k} labelled items are hidden because they are treated as categories. Treat them as rating scales to use them here. You can undo this for any item in Data details.`;
}

export function groupText(group: LabelledGroup): string {
  return group.columns.length <= 12 ? group.columns.map((c) => c.display).join(", ") : `${group.columns.length} items sharing one answer scale`;
}
