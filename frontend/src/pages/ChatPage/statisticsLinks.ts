/** Where an answer's Statistics offer and Factor Finder link lead. */

export interface StatisticsPrefill {
  outcome?: string | null;
  group?: string | null;
  covariates?: string[] | null;
  model?: string | null;
}

/** The navigation state "Run this in Statistics" opens the Statistics page with. */
export function statisticsOfferState(prefill: StatisticsPrefill | null | undefined): Record<string, unknown> {
  const p = prefill ?? {};
  const covariates = (p.covariates ?? []).filter((c) => typeof c === "string" && c);
  if (!p.outcome || !p.group || !covariates.length) return { tab: "tests" };
  if (p.model === "mixed")
    return { tab: "tests", testType: "mixed", prefill: { outcome: p.outcome, groupCol: covariates[0], fixedEffects: [p.group] } };
  return { tab: "regression", target: p.outcome, features: [p.group, ...covariates] };
}

export interface DriversTarget {
  column?: string | null;
  label?: string | null;
  dataset_id?: string | null;
}

/** The drivers link: null without a column, "other" when the answer was about another dataset. */
export function driversLink(target: DriversTarget | null | undefined, pageDatasetId: string | null | undefined): { kind: "other" } | { kind: "link"; text: string; column: string } | null {
  if (!target?.column) return null;
  if (target.dataset_id && target.dataset_id !== pageDatasetId) return { kind: "other" };
  return { kind: "link", text: `Open ${target.label || target.column} in Factor Finder`, column: target.column };
}
