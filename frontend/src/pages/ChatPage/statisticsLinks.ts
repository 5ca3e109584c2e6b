import { listOf, recordOf } from "../../shared/api/checked";

/** Where an answer's Statistics offer and Factor Finder link lead. */

export interface StatisticsPrefill {
  outcome?: string | null;
  group?: string | null;
  covariates?: string[] | null;
  model?: string | null;
}

/** The navigation state "Run this in Statistics" opens the Statistics page with, from the
 * prefill an answer carries (an open value, so each field is checked as it is read). */
export function statisticsOfferState(prefill: unknown): Record<string, unknown> {
  const p = recordOf(prefill);
  const outcome = textOf(p.outcome);
  const group = textOf(p.group);
  const covariates = listOf(p.covariates, (c): c is string => typeof c === "string" && c !== "");
  if (!outcome || !group || !covariates.length) return { tab: "tests" };
  if (p.model === "mixed") return { tab: "tests", testType: "mixed", prefill: { outcome, groupCol: covariates[0], fixedEffects: [group] } };
  return { tab: "regression", target: outcome, features: [group, ...covariates] };
}

export interface DriversTarget {
  column?: string | null;
  label?: string | null;
  dataset_id?: string | null;
}

const textOf = (v: unknown): string | null => (typeof v === "string" && v ? v : null);

/** The drivers link: null without a column, "other" when the answer was about another dataset. */
export function driversLink(target: unknown, pageDatasetId: string | null | undefined): { kind: "other" } | { kind: "link"; text: string; column: string } | null {
  const t = recordOf(target);
  const column = textOf(t.column);
  if (!column) return null;
  const datasetId = textOf(t.dataset_id);
  if (datasetId && datasetId !== pageDatasetId) return { kind: "other" };
  return { kind: "link", text: `Open ${textOf(t.label) ?? column} in Factor Finder`, column };
}
