import { composeNote, formatFixed, formatPBare, hierarchicalRegressionTable, linearRegressionTable, logisticRegressionTable, panelRegressionTable, propensityBalanceTable, type ApaTable } from "../../../shared/stats/format";
import type { TestReply } from "./panelKit";

type Ols = TestReply<"/stats/ols">;
type Diagnostics = TestReply<"/stats/ols-diagnostics">;
type Logistic = TestReply<"/stats/logistic">;
type Hierarchical = TestReply<"/stats/hierarchical-regression">;
type HierarchicalModel = Hierarchical["models"][number];
type PanelRegression = TestReply<"/stats/panel-regression">;
type PanelCoefficient = NonNullable<PanelRegression["fixed_effects"]>["coefficients"][number];
type Psm = TestReply<"/stats/psm">;

const n = (x: unknown): number | null => (typeof x === "number" && Number.isFinite(x) ? x : null);

/** What the diagnostics flag, each item a sentence; empty when nothing is flagged. */
export function diagnosticItems(diag: Pick<Diagnostics, "breusch_pagan" | "vif" | "n_influential"> | null): string[] {
  if (!diag) return [];
  const items: string[] = [];
  const bp = diag.breusch_pagan;
  if (bp.met === false) items.push(`Breusch-Pagan p = ${formatPBare(bp.p_value) ?? "-"}: the spread of the residuals changes with the fitted values.`);
  for (const v of diag.vif) {
    // Only a finite VIF of 5 or more is flagged.
    const x = n(v.vif);
    if (x !== null && x >= 5) items.push(`${v.term} has VIF = ${formatFixed(x, 2)}.`);
  }
  const k = diag.n_influential;
  if (k > 0) items.push(k === 1 ? "1 row has unusually high influence." : `${k} rows have unusually high influence.`);
  return items;
}

function seSentence(r: Pick<Ols, "se_type" | "cluster_col" | "coef_df" | "se_label">): string {
  if (r.se_type === "cluster") {
    return `Cluster-robust standard errors (clustered by ${String(r.cluster_col)}; p-values and intervals use t on ${String(r.coef_df)} df, clusters - 1).`;
  }
  if (r.se_type === "hc1") return "Heteroskedasticity-robust (HC1) standard errors.";
  return `Standard errors: ${r.se_label}.`;
}

type LinearFit = Pick<Ols, "estimator" | "se_type" | "cluster_col" | "coef_df" | "se_label" | "beta_note" | "coefficients" | "r2" | "adj_r2" | "f_stat" | "f_p_value" | "df_model" | "df_resid" | "residual_se" | "weighted" | "absorb_col">;

/** The linear regression's APA table: its note names the estimator, the standard errors,
 * the beta note and what the diagnostics flag. */
export function regressionTable(outcome: string, r: LinearFit, diag: Parameters<typeof diagnosticItems>[0]): ApaTable {
  const items = diagnosticItems(diag);
  const method = [
    `Estimated by ${r.estimator}.`,
    seSentence(r),
    r.beta_note,
    items.length ? `Diagnostics: ${items.join(" ")} Check these diagnostics before reporting these coefficients.` : null,
  ].filter(Boolean).join(" ");
  const coefficients = r.coefficients.map((c) => ({
    predictor: c.term === "const" ? "Intercept" : c.term,
    b: c.coef, se: c.se, ci: { low: c.ci_low, high: c.ci_high }, beta: c.beta,
    beta_note: c.beta === null ? "none" : null,
    t: c.t, p: c.p_value, suppressed: c.withheld,
  }));
  const fit = {
    r_squared: r.r2, adj_r_squared: r.adj_r2, f: r.f_stat, p: r.f_p_value, df_model: r.df_model, df_resid: r.df_resid,
    residual_se: r.residual_se, weighted: r.weighted, absorbed: r.absorb_col ? { r_squared_kind: "within" } : null,
  };
  return linearRegressionTable(outcome, fit, coefficients, composeNote({ method }));
}

type LogisticFit = Pick<Logistic, "positive_class" | "pseudo_r2" | "auc" | "auc_ci_low" | "auc_ci_high" | "n_obs" | "coefficients" | "se_label">;

/** The logistic regression's APA table of odds ratios. */
export function logisticTable(outcome: string, r: LogisticFit, rule: string, classification: string): ApaTable {
  return logisticRegressionTable({
    outcome, event: r.positive_class, pseudo_r2: r.pseudo_r2, event_rule: rule, classification, auc: r.auc,
    auc_ci: { low: r.auc_ci_low, high: r.auc_ci_high }, n: r.n_obs,
    rows: r.coefficients.filter((c) => c.term !== "const").map((c) => ({
      predictor: c.term, estimate: c.odds_ratio, se: c.se, ci: { low: c.or_ci_low, high: c.or_ci_high }, p: c.p_value,
    })),
  }, composeNote({ method: `Logistic regression by maximum likelihood (statsmodels Logit). Standard errors: ${r.se_label}.` }));
}

const term = (t: string) => (t === "const" ? "Intercept" : t);

/** The blocks of a hierarchical regression as the table reads them. */
export type HierarchicalFit = Pick<Hierarchical, "n_obs"> & {
  models: (Pick<HierarchicalModel, "model" | "r2" | "adj_r2" | "delta_r2"> & { coefficients: Pick<HierarchicalModel["coefficients"][number], "term" | "coef" | "se" | "t" | "p_value" | "beta">[] })[];
};

/** The hierarchical regression's APA table: every model's coefficients, the final model's fit. */
export function hierarchicalTable(outcome: string, r: HierarchicalFit): ApaTable | null {
  const models = r.models;
  const last = models[models.length - 1];
  if (!last) return null;
  return hierarchicalRegressionTable({
    outcome, r_squared: last.r2, adj_r_squared: last.adj_r2, r_squared_change: last.delta_r2, n: r.n_obs,
    rows: models.flatMap((m) => m.coefficients.map((c) => ({
      model: `Model ${m.model}`, predictor: term(c.term), b: c.coef, se: c.se, t: c.t, p: c.p_value,
      beta: c.beta, beta_note: c.term !== "const" && c.beta === null ? "none" : null,
    }))),
  }, composeNote({ method: "Nested ordinary least squares models on the rows complete for every block; each change in R2 is tested with an F test against the model before it." }));
}

type PanelBlock = { coefficients: Pick<PanelCoefficient, "term" | "coef" | "se" | "t" | "p_value">[] };

/** A panel regression as the table reads it: the one-way models with their Hausman test, or the two-way model. */
export type PanelFit = Pick<PanelRegression, "n_entities" | "n_periods" | "rows_used" | "time_effects" | "absorbed"> & {
  fixed_effects?: PanelBlock;
  random_effects?: PanelBlock;
  hausman?: Pick<NonNullable<PanelRegression["hausman"]>, "df" | "chi2" | "p_value">;
  two_way?: PanelBlock & Pick<NonNullable<PanelRegression["two_way"]>, "n_clusters">;
};

/** The panel regression's APA table: fixed and random effects with the Hausman test, or the two-way model. */
export function panelTable(r: PanelFit): ApaTable {
  const coefs = (model: string, b: PanelBlock | undefined) => (b?.coefficients ?? []).map((c) => ({ model, predictor: term(c.term), b: c.coef, se: c.se, t: c.t, p: c.p_value }));
  const h = r.hausman;
  const twoWay = r.time_effects;
  return panelRegressionTable({
    entities: r.n_entities, periods: r.n_periods, rows_used: r.rows_used,
    clusters: twoWay ? r.two_way?.n_clusters : null,
    test: twoWay ? null : "Hausman", test_df: h?.df, test_chi2: h?.chi2, test_p: h?.p_value,
    rows: twoWay
      ? coefs("Two-way fixed effects", r.two_way)
      : [...coefs("Fixed effects", r.fixed_effects), ...coefs("Random effects", r.random_effects)],
  }, composeNote({
    method: twoWay
      ? "Entity and period fixed effects; standard errors clustered by entity."
      : "Fixed effects by the within estimator; random effects by the Swamy-Arora estimator.",
    caveats: r.absorbed.map((a) => `${a.predictor} was not estimated: ${a.reason}.`),
  }));
}

/** A matched comparison as the table reads it: only matching gives a reason for withholding its p-value. */
export type PsmFit = Pick<Psm, "method" | "estimate" | "p_value" | "balance" | "method_note" | "withheld_reason">;

/** The matched comparison's APA table of covariate balance. */
export function psmTable(r: PsmFit): ApaTable {
  return propensityBalanceTable({
    method: r.method === "iptw" ? "weighting" : "matching", estimate: r.estimate, p: r.p_value,
    p_withheld: r.p_value === null,
    covariates: r.balance.map((b) => ({ covariate: b.covariate, smd_before: b.smd_before, smd_after: b.smd_after })),
  }, composeNote({ method: r.method_note || null, caveats: r.withheld_reason ? [r.withheld_reason] : [] }));
}

/** The ends of the y = x line over the range both axes cover, so the reference line is drawn where the dots are. */
export function diagonalSegment(points: readonly Record<string, unknown>[], x: string, y: string): [{ x: number; y: number }, { x: number; y: number }] | null {
  const values = points.flatMap((p) => [n(p[x]), n(p[y])]).filter((v): v is number => v !== null);
  if (values.length === 0) return null;
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  return lo === hi ? null : [{ x: lo, y: lo }, { x: hi, y: hi }];
}
