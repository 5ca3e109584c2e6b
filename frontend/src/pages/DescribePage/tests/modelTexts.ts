// The sentences, questions and tables the model panels give their results, kept apart from the
// panels so that reading them loads neither the panels nor their charts.
import { formatP, kaplanMeierTable, ratioDecimals, type ApaTable } from "../../../shared/stats/format";
import { num, three, two } from "./panelNumbers";
import type { TestReply } from "./panelKit";

type Cox = TestReply<"/stats/cox">;
type HierarchicalModel = TestReply<"/stats/hierarchical-regression">["models"][number];
type RunChart = TestReply<"/stats/run-chart">;
type Mixed = TestReply<"/stats/mixed">;
/** The time x group shape, the one that carries each group's extra change. */
type TimeByGroup = Extract<Mixed, { group_changes: unknown }>;
type Logistic = TestReply<"/stats/logistic">;

/** The assistant's question about a Cox model: the term with the largest absolute log hazard ratio. */
export function coxQuestion(r: Pick<Cox, "n_obs" | "n_events"> & { coefficients: Pick<Cox["coefficients"][number], "term" | "coef" | "hazard_ratio" | "p_value">[] }): string {
  const terms = r.coefficients.filter((c) => num(c.coef) !== null);
  if (terms.length === 0) return `Explain this Cox regression result: n = ${r.n_obs}, ${r.n_events} events.`;
  const top = terms.reduce((a, b) => (Math.abs(b.coef) > Math.abs(a.coef) ? b : a));
  const hr = num(top.hazard_ratio);
  return `Explain this Cox regression result: hazard ratio ${hr === null ? "-" : hr.toFixed(ratioDecimals(hr))}, p ${formatP(top.p_value) ?? "= -"}, for the ${top.term} term.`;
}

type BlockFit = Pick<HierarchicalModel, "model" | "new" | "r2" | "adj_r2" | "delta_r2" | "df1" | "df2" | "f_change" | "p_value" | "significant">;

/** One block's fit and its change over the block before it. */
export function hierarchicalLine(m: BlockFit): string {
  return `R² = ${three(m.r2)} (adj. ${three(m.adj_r2)}). ΔR² = ${three(m.delta_r2)}, F(${m.df1}, ${m.df2}) = ${two(m.f_change)}, p ${formatP(m.p_value) ?? "= -"}${m.significant ? ". A significant improvement over the previous block." : ". Not a significant improvement over the previous block."}`;
}

/** The headline: the last block's model and its line. */
export function hierarchicalSentence(last: BlockFit): string {
  return `Model ${last.model}: ${hierarchicalLine(last)}`;
}

/** The assistant's question: what the last block added, its F test and the final fit. */
export function hierarchicalQuestion(last: BlockFit): string {
  const added = last.new.join(", ");
  return `Explain this hierarchical regression result: adding ${added} changed R² by ${three(last.delta_r2)} (F(${last.df1}, ${last.df2}) = ${two(last.f_change)}, p ${formatP(last.p_value) ?? "= -"}), for a final R² = ${three(last.r2)} (adj. ${three(last.adj_r2)}). This was ${last.significant ? "a significant improvement over the previous block" : "not a significant improvement over the previous block"}.`;
}

/** The assistant's question about a run chart, with the first signal's sentence. */
export function runChartQuestion(measure: string, order: string, r: Pick<RunChart, "n_useful_observations" | "median"> & { signals: Pick<RunChart["signals"][number], "sentence">[] }): string {
  const first = r.signals[0];
  const base = `Explain this run chart: ${measure} over ${order}, n = ${r.n_useful_observations}, median = ${two(r.median)}.`;
  return first ? `${base} ${first.sentence}` : base;
}

/** What the assistant's question reads of a mixed model, or of its time x group interaction. */
export type MixedAsked =
  | Pick<Mixed, "family" | "n_groups" | "n_obs">
  | (Pick<TimeByGroup, "n_groups" | "n_obs" | "outcome" | "time_col" | "between_col" | "group_changes"> & { interaction: Pick<NonNullable<TimeByGroup["interaction"]>, "chi2" | "df" | "p_value"> | null });

/** The assistant's question about a mixed model, or about its time x group interaction. */
export function mixedQuestion(r: MixedAsked): string {
  if ("group_changes" in r) {
    const it = r.interaction;
    const test = it === null || num(it.chi2) === null ? "" : `, chi-square(${it.df}) = ${two(it.chi2)}, p ${formatP(it.p_value) ?? "= -"}`;
    return `Explain this time x group interaction result: the change in ${r.outcome} over ${r.time_col} by ${r.between_col}${test}, ${r.n_groups} groups, n = ${r.n_obs}.`;
  }
  return `Explain this ${r.family} mixed model: ${r.n_groups} groups, n = ${r.n_obs}.`;
}

export const pText = (p: unknown) => (formatP(p) === null ? "p = -" : `p ${formatP(p)}`);

/** A ratio in a plain reading: whole from 10 upwards, else with the decimals a ratio needs. */
const readingRatio = (k: number) => (k >= 10 ? k.toFixed(0) : k.toFixed(ratioDecimals(k)));

/** The plain readings of a logistic model's odds ratios, one per term with an odds ratio. */
export function oddsReadings(r: Pick<Logistic, "positive_class" | "reference_levels"> & { categorical_cols?: string[]; coefficients: { term: string; odds_ratio: number | null }[] }, outcome: string): string[] {
  const event = r.positive_class;
  const categorical = new Set(r.categorical_cols ?? Object.keys(r.reference_levels));
  return r.coefficients.flatMap((c) => {
    const term = c.term;
    const k = num(c.odds_ratio);
    if (term === "const" || k === null || term.includes(" x ")) return [];
    const level = /^(.*)\[(.*)\]$/.exec(term);
    if (level && categorical.has(level[1])) return [`${level[2]}, compared with the reference group, goes with ${readingRatio(k)} times the odds of ${outcome} being ${event}.`];
    return [`Each extra unit of ${term} goes with ${readingRatio(k)} times the odds of ${outcome} being ${event}.`];
  });
}

/** Below this many rows still at risk, a median sits on too few rows to be trusted, the
 * same floor the run chart keeps before it reads any pattern. */
export const MEDIAN_AT_RISK_FLOOR = 10;

const fewAtRisk = (k: number | null) => k !== null && k < MEDIAN_AT_RISK_FLOOR;

export type KaplanMeier = TestReply<"/stats/kaplan-meier">;

export type SurvivalCurve = KaplanMeier["curves"][number];

export type SurvivalStep = SurvivalCurve["curve"][number];

/** What a median's text reads of a curve, or of the whole reply. */
export type MedianAtRisk = Pick<SurvivalCurve, "median_survival" | "at_risk_at_median">;

/** Rows at risk at a group's median when too few to trust it, else null. */
const unreliableAtRisk = (c: MedianAtRisk): number | null => {
  const k = num(c.at_risk_at_median);
  return num(c.median_survival) !== null && fewAtRisk(k) ? k : null;
};

/** A group's median survival: "Not reached", or the median, marked when few were still at risk. */
export function groupMedianText(c: MedianAtRisk): string {
  if (num(c.median_survival) === null) return "Not reached";
  const k = unreliableAtRisk(c);
  return k !== null ? `${two(c.median_survival)} (not reliable: ${k} at risk)` : two(c.median_survival);
}

/** The Kaplan-Meier APA table: the groups' medians marked as on the page, the log-rank test and
 * the reliability floor in the note. */
export function survivalApa(duration: string, r: Pick<KaplanMeier, "n_obs" | "n_events" | "n_censored"> & {
  logrank?: Pick<NonNullable<KaplanMeier["logrank"]>, "df" | "chi2" | "p_value"> | null;
  curves: readonly (MedianAtRisk & Pick<SurvivalCurve, "group" | "n" | "events" | "median_follow_up">)[];
}): ApaTable {
  const logrank = r.logrank ?? null;
  const groups = r.curves.map((c) => ({ group: c.group ?? "All rows", n: c.n, events: c.events, median: c.median_survival, median_follow_up: c.median_follow_up, unreliable_at_risk: unreliableAtRisk(c) }));
  const notes = [
    logrank ? `Log-rank test: chi2(${logrank.df}) = ${two(logrank.chi2)}, ${pText(logrank.p_value)}.` : null,
    groups.some((g) => g.unreliable_at_risk !== null) ? `A median marked not reliable rests on fewer than ${MEDIAN_AT_RISK_FLOOR} rows still at risk.` : null,
  ].filter((x): x is string => x !== null);
  return kaplanMeierTable({ duration, n: r.n_obs, events: r.n_events, censored: r.n_censored, groups }, notes.length ? notes.join(" ") : null);
}

/** The overall median line; `curve` (the overall step curve, when the reply has it) gives the
 * survival at the median. */
export function overallMedianText(r: MedianAtRisk & Pick<KaplanMeier, "median_ci_low" | "median_ci_high" | "n_obs">, curve: readonly SurvivalStep[] | null): string {
  const median = num(r.median_survival);
  if (median === null) return "Median survival not reached";
  const k = r.at_risk_at_median;
  const low = num(r.median_ci_low) === null ? "lower limit not estimable" : two(r.median_ci_low);
  const high = num(r.median_ci_high) === null ? "upper limit not estimable" : two(r.median_ci_high);
  let text = `Median survival = ${two(median)} (95% CI ${low} to ${high})`;
  if (fewAtRisk(k)) text += `, not reliable: only ${String(k)} of ${String(r.n_obs)} still at risk there`;
  const step = (curve ?? []).filter((pt) => pt.time <= median).pop();
  const survival = num(step?.survival);
  if (survival !== null && k !== null) text += `. Survival at ${two(median)} = ${survival.toFixed(3)} (${String(k)} still at risk)`;
  return text;
}
