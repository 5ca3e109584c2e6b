import { useEffect, useState } from "react";
import { api, invalidateApiCache, useApiQuery } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { differenceInDifferencesTable, formatCi, formatP, formatPBare, mixedModelTable, multinomialRegressionTable, ordinalRegressionTable, timeByGroupTable } from "../../../shared/stats/format";
import { predictorRole, storedAlpha, TooManyLevels, tooManyLevelsNotice } from "./modelPanels";
import { ReferenceLevelPickers, referenceLevelsBody } from "./referenceLevels";
import { panelTable, psmTable } from "./modelTables";
import { mixedQuestion } from "./modelTexts";
import { three } from "./panelNumbers";
import { ColumnSelect, ErrorBanner, groupRole, isRecord, num, numericRole, Requirement, ResultView, RunButton, two, useGroupValues, useTestRun, type PanelColumn, type PanelContext, type TestBody, type TestReply } from "./panelKit";
import { columnKind } from "../../../shared/columns/dtypes";

type Ordinal = TestReply<"/stats/ordinal">;
/** A ratio model's term: an odds ratio (ordinal) or a relative-risk ratio (multinomial), with its interval. */
interface RatioTerm {
  term: string;
  se: number;
  p_value: number;
  ratio: number | null;
  ratio_ci_low: number | null;
  ratio_ci_high: number | null;
  proportional_odds_violated?: boolean;
}
const ordinalTerms = (coefficients: Ordinal["coefficients"]): RatioTerm[] =>
  coefficients.map((c) => ({ ...c, ratio: c.odds_ratio, ratio_ci_low: c.odds_ratio_ci_low, ratio_ci_high: c.odds_ratio_ci_high }));
const multinomialTerms = (coefficients: TestReply<"/stats/multinomial">["contrasts"][number]["coefficients"]): RatioTerm[] =>
  coefficients.map((c) => ({ ...c, ratio: c.rrr, ratio_ci_low: c.rrr_ci_low, ratio_ci_high: c.rrr_ci_high }));
const NO_NAMES: string[] = [];
const NO_REFS: Record<string, string> = {};
const keep = (ctx: PanelContext) => ({ dataset: ctx.dataset, datasetId: ctx.datasetId });
const catsOf = (picked: string[], offered: PanelColumn[]) => picked.filter((f) => offered.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));


function Ticks({ columns, picked, onChange, label }: { columns: PanelColumn[]; picked: string[]; onChange: (v: string[]) => void; label: string }) {
  return (
    <fieldset className="stats-field stats-ticks">
      <legend>{label}</legend>
      {columns.map((c) => (
        <label key={c.name}>
          <input type="checkbox" checked={picked.includes(c.name)} onChange={(e) => onChange(e.target.checked ? [...picked, c.name] : picked.filter((p) => p !== c.name))} /> {c.display}
        </label>
      ))}
    </fieldset>
  );
}

function RatioTable({ coefficients, label, hover }: { coefficients: RatioTerm[]; label: string; hover: string }) {
  return (
    <table className="stats-table">
      <thead><tr><th>Predictor</th><th title={hover}>{label}</th><th>95% CI</th><th>p</th></tr></thead>
      <tbody>
        {coefficients.filter((c) => c.term !== "const").map((c) => (
          <tr key={c.term}><td>{c.term}{c.proportional_odds_violated === true && <span className="warning"> Proportional-odds assumption looks violated for this predictor</span>}</td><td>{two(c.ratio)}</td><td>{formatCi(c.ratio_ci_low, c.ratio_ci_high) ?? "-"}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>
        ))}
      </tbody>
    </table>
  );
}

const ratioRows = (coefficients: RatioTerm[]) =>
  coefficients.filter((c) => c.term !== "const").map((c) => ({ predictor: c.term, estimate: c.ratio, se: c.se, ci: { low: c.ratio_ci_low, high: c.ratio_ci_high }, p: c.p_value }));

function brantText(r: Ordinal) {
  const b = r.brant;
  if (!b) return r.brant_reason ? <p className="hint">Brant test not run: {r.brant_reason}</p> : null;
  const all = b.omnibus;
  return <p>Brant test of proportional odds: chi-square({all.df}) = {two(all.chi2)}, p {formatPBare(all.p_value) ?? "-"}{all.violated ? " (the assumption looks violated)." : " (no evidence against the assumption)."}</p>;
}

export function OrdinalPanel({ ctx }: { ctx: PanelContext }) {
  const outcomes = ctx.columns.filter((c) => c.unique !== null && c.unique >= 3 && c.unique <= 20);
  const t = useTestRun("ordinal", ctx, () => ({ outcome: "", features: NO_NAMES, refs: NO_REFS }), ["/stats/ordinal"]);
  const p = t.params;
  const [order, setOrder] = useState<string[]>([]);
  const predictors = predictorRole(ctx, p.outcome).offered;
  if (outcomes.length === 0 || predictors.length === 0) return <Requirement text="This dataset needs an outcome with ordered categories (such as a rating scale, or a variable whose level is set to Ordinal) and at least 1 numeric or categorical predictor." />;
  const detail = t.errorDetail;
  const needsOrder = detail?.level_order_required === true && Array.isArray(detail.distinct_values) ? detail.distinct_values.map(String) : null;
  const cats = catsOf(p.features, predictors);
  const run = (levelOrder?: string[]) =>
    void t.postTest("/stats/ordinal", { outcome_col: p.outcome, feature_cols: p.features, ...(levelOrder ? { level_order: levelOrder } : {}), reference_levels: referenceLevelsBody(p.refs, cats), categorical_cols: cats.length ? cats : undefined }, "Ordinal regression failed.");
  const r = t.result;
  return (
    <div className="stats-panel">
      <ColumnSelect label="Outcome variable" value={p.outcome} onChange={(v) => t.setParams((o) => ({ ...o, outcome: v, features: o.features.filter((f) => f !== v) }))} columns={outcomes} placeholder="Choose an outcome" />
      <Ticks label="Predictor variables" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <p className="hint">Variables used to predict the outcome. An odds ratio above 1 multiplies the odds of a higher category; below 1, a lower one.</p>
      <TooManyLevels ctx={ctx} outcome={p.outcome} />
      {p.features.length === 0 && <p className="hint">Tick the feature variables to run. None are ticked for you.</p>}
      <ReferenceLevelPickers ctx={ctx} categorical={cats} involved={[p.outcome, ...p.features].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={t.result} />
      <RunButton label="Run ordinal regression" running={t.status === "loading"} disabled={!p.outcome || p.features.length === 0} onClick={() => { setOrder([]); run(); }} />
      {needsOrder ? (
        <div className="stats-needs-order">
          <p>ORVEN could not recognise the order of &apos;{p.outcome}&apos;&apos;s values. Click them below, lowest to highest, then run again.</p>
          <p>
            {needsOrder.map((v) => (
              <SecondaryButton key={v} size="sm" disabled={order.includes(v)} onClick={() => setOrder([...order, v])}>{v}</SecondaryButton>
            ))}
          </p>
          <p>{order.join(" < ")}</p>
          <SecondaryButton size="sm" disabled={order.length !== needsOrder.length} onClick={() => run(order)}>Run with this order</SecondaryButton>{" "}
          <SecondaryButton size="sm" onClick={() => setOrder([])}>Reset</SecondaryButton>
        </div>
      ) : (
        <ErrorBanner error={t.error} />
      )}
      {r && (
        <ResultView reply={r} sentence={`Ordinal logistic regression predicting '${p.outcome}' (${r.levels.join(" < ")})`} testName="ordinal regression"
          table={ordinalRegressionTable({ outcome: p.outcome, pseudo_r2: r.pseudo_r2, n: r.n_obs, rows: ratioRows(ordinalTerms(r.coefficients)) }, "Proportional-odds logistic regression (statsmodels OrderedModel, logit link).")} keep={keep(ctx)}>
          <RatioTable coefficients={ordinalTerms(r.coefficients)} label="Odds ratio" hover="An odds ratio above 1 multiplies the odds of a higher category; below 1, a lower one." />
          {brantText(r)}
          <p>Thresholds: {r.thresholds.map((th) => `${th.between} = ${three(th.value)}`).join("; ")}</p>
          <p>n per level: {Object.entries(r.n_per_level).map(([k, v]) => `${k} ${v}`).join(", ")} (n = {r.n_obs}). Order from {r.order_source}.</p>
        </ResultView>
      )}
    </div>
  );
}

export function MultinomialPanel({ ctx }: { ctx: PanelContext }) {
  const outcomes = ctx.columns.filter((c) => c.unique !== null && c.unique >= 2 && c.unique <= 20);
  const t = useTestRun("multinomial", ctx, () => ({ target: "", features: NO_NAMES, reference: "", refs: NO_REFS }), ["/stats/multinomial"]);
  const p = t.params;
  const predictors = predictorRole(ctx, p.target).offered;
  if (outcomes.length === 0 || predictors.length === 0) return <Requirement text="This dataset needs an outcome variable and at least 1 numeric or categorical predictor." />;
  const cats = catsOf(p.features, predictors);
  const run = (reference: string) =>
    void t.postTest("/stats/multinomial", { target_col: p.target, feature_cols: p.features, ...(reference ? { reference_category: reference } : {}), alpha: storedAlpha(), reference_levels: referenceLevelsBody(p.refs, cats), categorical_cols: cats.length ? cats : undefined }, "Multinomial regression failed.");
  const r = t.result;
  const categories = r ? Object.keys(r.n_per_category) : [];
  return (
    <div className="stats-panel">
      <ColumnSelect label="Outcome variable" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v, reference: "", features: o.features.filter((f) => f !== v) }))} columns={outcomes} placeholder="Choose an outcome" />
      {r && (
        <label className="stats-field">
          <span>Reference category</span>
          <select value={p.reference || r.reference_category} onChange={(e) => { t.setParams((o) => ({ ...o, reference: e.target.value })); run(e.target.value); }}>
            {categories.map((c) => <option key={c} value={c}>{c}</option>)}
          </select>
          {!p.reference && <span className="hint"> (chosen automatically; pick another above)</span>}
        </label>
      )}
      <p className="hint">Predictors of the outcome. A ratio above 1 makes a category more likely than the reference; below 1, less likely.</p>
      <Ticks label="Predictor variables" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <TooManyLevels ctx={ctx} outcome={p.target} />
      {p.features.length === 0 && <p className="hint">Tick the feature variables to run. None are ticked for you.</p>}
      {/* Each contrast lists the same predictor terms; together they name every level the model compared. */}
      <ReferenceLevelPickers ctx={ctx} categorical={cats} involved={[p.target, ...p.features].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))}
        result={t.result ? { reference_levels: t.result.reference_levels, coefficients: t.result.contrasts.flatMap((b) => b.coefficients) } : null} />
      <RunButton label="Run multinomial regression" running={t.status === "loading"} disabled={!p.target || p.features.length === 0} onClick={() => run(p.reference)} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Multinomial regression of ${p.target} against "${r.reference_category}", n = ${r.n_obs}, pseudo R² = ${three(r.pseudo_r2)}.`} testName="multinomial regression"
          table={multinomialRegressionTable({ outcome: p.target, reference: r.reference_category, pseudo_r2: r.pseudo_r2, n: r.n_obs,
            rows: r.contrasts.flatMap((b) => ratioRows(multinomialTerms(b.coefficients)).map((x) => ({ ...x, category: b.category }))) }, "Multinomial logistic regression (statsmodels MNLogit).")} keep={keep(ctx)}>
          {r.contrasts.map((b) => (
            <div key={b.category}>
              <h4>&quot;{b.category}&quot; vs &quot;{b.reference}&quot;</h4>
              <RatioTable coefficients={multinomialTerms(b.coefficients)} label="RRR" hover="How much more or less likely this category is than the reference, per one-unit increase in this variable." />
            </div>
          ))}
        </ResultView>
      )}
    </div>
  );
}

const FAMILY_RATIO: Record<string, { key: "odds_ratio" | "irr"; label: string } | undefined> = {
  binomial: { key: "odds_ratio", label: "Odds ratio" },
  poisson: { key: "irr", label: "IRR" },
};

type Mixed = TestReply<"/stats/mixed">;
type MixedCoefficient = Mixed["coefficients"][number];

/** A binomial coefficient's odds ratio or a Poisson one's rate ratio, with its interval. */
function ratioOf(c: MixedCoefficient, key: "odds_ratio" | "irr") {
  return key === "odds_ratio"
    ? { ratio: c.odds_ratio, ratio_ci: { low: c.odds_ratio_ci_low, high: c.odds_ratio_ci_high } }
    : { ratio: c.irr, ratio_ci: { low: c.irr_ci_low, high: c.irr_ci_high } };
}

function mixedApa(r: Mixed) {
  if ("group_changes" in r) {
    const it = r.interaction;
    return timeByGroupTable({ outcome: r.outcome, time_kind: r.time_linear ? "continuous" : "categorical", overall_df: it?.df, overall_chi2: it?.chi2, overall_p: it?.p_value, n: r.n_obs, k: r.n_groups,
      rows: r.group_changes.map((c) => ({ predictor: c.term, b: c.coef, se: c.se, p: c.p_value })) }, r.method);
  }
  const ratio = FAMILY_RATIO[r.family]?.key;
  const fixed = r.coefficients.map((c) => ({
    predictor: c.term === "const" ? "Intercept" : c.term, b: c.coef, se: c.se, ci: { low: c.ci_low, high: c.ci_high }, p: c.p_value, naive_se: c.naive_se,
    ...(ratio ? ratioOf(c, ratio) : {}),
  }));
  const latent = "icc_scale" in r && r.icc_scale === "latent";
  return mixedModelTable({ outcome: r.outcome, group: r.group_col, family: r.family, design_effect: r.design_effect, icc_label: latent ? "ICC (latent scale)" : null, icc: r.icc, n: r.n_obs, k: r.n_groups, rows: fixed }, r.method);
}

type Did = TestReply<"/stats/did">;

const DID_CELLS: readonly [keyof Did["cell_means"], string][] = [["control_before", "Control, before"], ["control_after", "Control, after"], ["treated_before", "Treated, before"], ["treated_after", "Treated, after"]];

function didApa(r: Did) {
  const cells = r.cell_means;
  return differenceInDifferencesTable({ did: r.estimate, se: r.se, ci: { low: r.ci_low, high: r.ci_high }, p: r.p_value, n: r.rows_used,
    control_before: cells.control_before, control_after: cells.control_after, treated_before: cells.treated_before, treated_after: cells.treated_after },
  r.se_kind === "clustered" ? `Standard errors clustered by unit (${String(r.n_clusters)} units).` : "Heteroskedasticity-robust (HC1) standard errors.");
}

/** The ticked predictors that are no longer on offer (removed, or now the outcome or the group). */
export function unavailable(picked: readonly string[], offered: readonly PanelColumn[]): string[] {
  return picked.filter((f) => !offered.some((c) => c.name === f));
}

type MixedBody = TestBody<"/stats/mixed">;
const FAMILIES: readonly NonNullable<MixedBody["family"]>[] = ["gaussian", "binomial", "poisson"];
const CENTERINGS: readonly NonNullable<MixedBody["centering"]>[] = ["grand", "within"];

export function MixedPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const groups = ctx.columns.filter((c) => c.kind !== "numeric" || (c.unique !== null && c.unique < (c.count ?? 0)));
  const pre = ctx.prefill ?? {};
  // Another page may hand over a moderation question: the effect to examine and what it may depend on.
  const preModeration = isRecord(pre.moderation) ? pre.moderation : null;
  const named = (x: unknown) => (typeof x === "string" ? x : "");
  const t = useTestRun("mixed", ctx, () => ({
    outcome: typeof pre.outcome === "string" ? pre.outcome : "", group: typeof pre.groupCol === "string" ? pre.groupCol : "",
    features: Array.isArray(pre.fixedEffects) ? pre.fixedEffects.map(String) : NO_NAMES, family: FAMILIES[0], slopeCol: "",
    moderate: Boolean(preModeration), focal: named(preModeration?.focalCol), moderator: named(preModeration?.moderatorCol), centering: CENTERINGS[0], differ: "decide",
    overTime: false, timeCol: "", betweenCol: "", timeLinear: false, ownSlope: false, outer: "", refs: NO_REFS,
  }), ["/stats/mixed"]);
  const p = t.params;
  const family = p.family ?? "gaussian";
  const predictors = predictorRole(ctx, p.outcome).offered.filter((c) => c.name !== p.group);
  const [dropped, setDropped] = useState<string[]>([]);
  useEffect(() => setDropped([]), [ctx.dataset, ctx.datasetId]);
  const gone = ctx.columns.length > 0 ? unavailable(p.features, predictors) : [];
  // Dropped features are compared by name: the list is computed afresh on every render.
  const goneKey = gone.join("\u0000");
  const { setParams } = t;
  useEffect(() => {
    if (!goneKey) return;
    const names = goneKey.split("\u0000");
    setDropped(names);
    setParams((o) => ({ ...o, features: o.features.filter((f) => !names.includes(f)) }));
  }, [goneKey, setParams]);
  // A 0/1 outcome is nominal by nature, so the yes/no family offers it whatever its level.
  const yesNo = ctx.columns.filter((c) => (c.kind === "binary" || c.kind === "numeric") && c.unique === 2);
  if ((offered.length === 0 && yesNo.length === 0) || groups.length === 0) return <Requirement text="This dataset needs a numeric outcome and a grouping variable (for example, classroom or site)." />;
  const outcomesOf = (f: string) => (f === "binomial" ? yesNo : offered);
  const outcomes = outcomesOf(family);
  const cats = catsOf(p.features, predictors);
  const slopeChoices = p.features.filter((f) => !cats.includes(f));
  const slopeCol = family === "gaussian" && p.slopeCol && slopeChoices.includes(p.slopeCol) ? p.slopeCol : null;
  const canModerate = family === "gaussian" && p.features.length >= 2;
  const moderationReady = canModerate && p.moderate === true && Boolean(p.focal) && Boolean(p.moderator) && p.focal !== p.moderator && p.features.includes(p.focal ?? "") && p.features.includes(p.moderator ?? "");
  const overTimeOn = family === "gaussian" && p.overTime === true;
  const overTimeReady = overTimeOn && Boolean(p.timeCol) && Boolean(p.betweenCol) && p.timeCol !== p.betweenCol;
  const outer = family === "gaussian" && p.outer && p.outer !== p.group ? p.outer : null;
  const extra: Partial<TestBody<"/stats/mixed">> = moderationReady
    ? { interaction_cols: [p.focal, p.moderator], centering: p.centering ?? "grand", ...(p.differ === "allow" ? { random_slope: true } : p.differ === "assume" ? { random_slope: false } : {}) }
    : overTimeReady
      ? { time_col: p.timeCol, between_col: p.betweenCol, time_linear: p.timeLinear === true, ...(p.timeLinear ? { random_slope: p.ownSlope === true } : {}) }
      : outer ? { outer_group_col: outer } : slopeCol ? { random_slope_col: slopeCol } : {};
  const outerLeftOut = outer && (moderationReady || overTimeReady);
  const r = t.result;
  // The shapes a mixed model answers in, told apart by what only they carry.
  const linear = r && "interaction" in r ? r : null;
  const changes = r && "group_changes" in r ? r : null;
  const nested = r && "outer_group_col" in r ? r : null;
  const it = linear?.interaction ?? null;
  const vc = r?.variance_components;
  const ratio = FAMILY_RATIO[r?.family ?? "gaussian"];
  const measured = (x: unknown) => (num(x) === null ? "not measured" : three(x));
  return (
    <div className="stats-panel">
      <p className="hint">Use this when rows are grouped, such as students inside classrooms or patients inside clinics. A test that treats every row as independent will report a p-value that is too small; this model accounts for the grouping instead.</p>
      <label className="stats-field">
        <span>Outcome type</span>
        <select value={family} onChange={(e) => { const v = FAMILIES.find((f) => f === e.target.value) ?? "gaussian"; t.setParams((o) => ({ ...o, family: v, outcome: outcomesOf(v).some((c) => c.name === o.outcome) ? o.outcome : "" })); }}>
          <option value="gaussian">Continuous</option>
          <option value="binomial">Yes/no (binomial)</option>
          <option value="poisson">Count (Poisson)</option>
        </select>
      </label>
      <p className="hint">Continuous uses a REML mixed model. Yes/no and count outcomes use a binomial or Poisson generalised mixed model instead.</p>
      <ColumnSelect label="Outcome variable" value={p.outcome} onChange={(v) => t.setParams((o) => ({ ...o, outcome: v }))} columns={outcomes} placeholder="Choose a variable" />
      <ColumnSelect label="Grouping variable" value={p.group} onChange={(v) => t.setParams((o) => ({ ...o, group: v }))} columns={groups.filter((c) => c.name !== p.outcome)} placeholder="Choose a variable" />
      <Ticks label="Fixed-effect predictors (optional)" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <p className="hint">Numeric or category variables assumed to affect every group the same way. Leave empty to measure only how much the grouping matters.</p>
      <TooManyLevels ctx={ctx} outcome={p.outcome} />
      {dropped.length > 0 && <p className="hint">{`Dropped ${dropped.join(", ")}: no longer available`}</p>}
      {family === "gaussian" && (
        <label className="stats-field">
          <span>Grouped within (outer level)</span>
          <select value={p.outer ?? ""} disabled={Boolean(slopeCol)} onChange={(e) => t.setParams((o) => ({ ...o, outer: e.target.value }))}>
            <option value="">None</option>
            {groups.filter((c) => c.name !== p.group && c.name !== p.outcome).map((c) => <option key={c.name} value={c.name}>{c.display}</option>)}
          </select>
        </label>
      )}
      {family === "gaussian" && (
        <label className="stats-field">
          <input type="checkbox" checked={p.overTime === true} onChange={(e) => t.setParams((o) => ({ ...o, overTime: e.target.checked }))} /> Did the change over time differ between groups?
        </label>
      )}
      {overTimeOn && (
        <>
          <ColumnSelect label="Time or occasion" value={p.timeCol ?? ""} onChange={(v) => t.setParams((o) => ({ ...o, timeCol: v }))} columns={ctx.columns.filter((c) => c.name !== p.outcome && c.name !== p.group)} placeholder="Choose a variable" />
          <ColumnSelect label="Groups to compare" value={p.betweenCol ?? ""} onChange={(v) => t.setParams((o) => ({ ...o, betweenCol: v }))} columns={groups.filter((c) => c.name !== p.outcome && c.name !== p.group && c.name !== p.timeCol)} placeholder="Choose a variable" />
          <label className="stats-field">
            <input type="checkbox" checked={p.timeLinear === true} onChange={(e) => t.setParams((o) => ({ ...o, timeLinear: e.target.checked }))} /> Treat time as a number (linear trend)
          </label>
          <p className="hint">Reports one slope: how much more each group changed per occasion than the reference group.</p>
          {p.timeLinear === true && (
            <>
              <label className="stats-field">
                <input type="checkbox" checked={p.ownSlope === true} onChange={(e) => t.setParams((o) => ({ ...o, ownSlope: e.target.checked }))} /> Let each person have their own slope
              </label>
              <p className="hint">Lets each person&apos;s rate of change differ, not just their starting point. Falls back to one shared slope if that cannot be estimated.</p>
            </>
          )}
        </>
      )}
      {outerLeftOut && <p className="warning">{`The interaction options fit one grouping level, so ${outer} is left out of this model: only ${p.group} gets a random intercept. Turn the interaction off to keep both levels.`}</p>}
      {family === "gaussian" && slopeChoices.length > 0 && (
        <label className="stats-field">
          <span>Let this predictor&apos;s effect vary by group</span>
          <select value={slopeCol ?? ""} disabled={Boolean(outer)} onChange={(e) => t.setParams((o) => ({ ...o, slopeCol: e.target.value }))}>
            <option value="">None</option>
            {slopeChoices.map((f) => <option key={f} value={f}>{f}</option>)}
          </select>
        </label>
      )}
      {family === "gaussian" && slopeChoices.length > 0 && <p className="hint">Lets one numeric predictor have its own effect in each group. Falls back to one shared effect if that cannot be estimated.</p>}
      {family === "gaussian" && (
        <label className="stats-field">
          <input type="checkbox" checked={p.moderate === true} disabled={!canModerate} onChange={(e) => t.setParams((o) => ({ ...o, moderate: e.target.checked }))} /> Does one effect depend on another?
        </label>
      )}
      {canModerate && p.moderate === true && (
        <>
          <label className="stats-field"><span>Effect to examine</span>
            <select value={p.focal ?? ""} onChange={(e) => t.setParams((o) => ({ ...o, focal: e.target.value }))}>
              <option value="">Choose a variable</option>
              {p.features.map((f) => <option key={f} value={f}>{f}</option>)}
            </select>
          </label>
          <label className="stats-field"><span>May depend on</span>
            <select value={p.moderator ?? ""} onChange={(e) => t.setParams((o) => ({ ...o, moderator: e.target.value }))}>
              <option value="">Choose a variable</option>
              {p.features.filter((f) => f !== p.focal).map((f) => <option key={f} value={f}>{f}</option>)}
            </select>
          </label>
          <label className="stats-field"><span>Centre numbers on</span>
            <select value={p.centering ?? "grand"} onChange={(e) => t.setParams((o) => ({ ...o, centering: CENTERINGS.find((c) => c === e.target.value) ?? "grand" }))}>
              <option value="grand">The overall mean</option>
              <option value="within">Each group&apos;s own mean</option>
            </select>
          </label>
          <label className="stats-field"><span>Does the effect differ between groups?</span>
            <select value={p.differ ?? "decide"} onChange={(e) => t.setParams((o) => ({ ...o, differ: e.target.value }))}>
              <option value="decide">Recommended: decide for me</option>
              <option value="allow">Allow it to differ between groups</option>
              <option value="assume">Assume the same effect in every group</option>
            </select>
          </label>
        </>
      )}
      <ReferenceLevelPickers ctx={ctx} categorical={cats} involved={[p.outcome, p.group, ...p.features].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={t.result} />
      <RunButton label="Run mixed model" running={t.status === "loading"} disabled={!p.outcome || !p.group || p.outcome === p.group}
        onClick={() => void t.postTest("/stats/mixed", { outcome_col: p.outcome, fixed_effect_cols: p.features, group_col: p.group, family, reference_levels: referenceLevelsBody(p.refs, cats), ...(cats.length ? { categorical_cols: cats } : {}), ...extra }, "Mixed model failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Mixed model: ${r.n_groups} groups, n = ${r.n_obs}; ICC = ${three(r.icc)}, design effect = ${two(r.design_effect)}.`} table={mixedApa(r)} testName="mixed model" keep={keep(ctx)} question={mixedQuestion(r)}>
          <table className="stats-table">
            <thead><tr><th>Term</th><th>B</th><th>SE</th>{ratio && <th>{ratio.label}</th>}<th title="The standard error a model that ignores the grouping would report.">{ratio ? "Naive SE" : "Naive OLS SE"}</th><th>p</th></tr></thead>
            <tbody>
              {r.coefficients.map((c) => (
                <tr key={c.term}><td>{c.term === "const" ? "Intercept" : c.term}</td><td>{three(c.coef)}</td><td>{three(c.se)}</td>{ratio && <td>{c.term === "const" ? "-" : ratio.key === "odds_ratio" ? `${two(c.odds_ratio)} ${formatCi(c.odds_ratio_ci_low, c.odds_ratio_ci_high) ?? ""}` : `${two(c.irr)} ${formatCi(c.irr_ci_low, c.irr_ci_high) ?? ""}`}</td>}<td>{three(c.naive_se)}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
          {vc?.slope !== undefined
            ? <p>Random-effect variances: group {three(vc.group)}; {String(linear?.random_slope_col)} slope {three(vc.slope)}; residual {measured(vc.residual)}.</p>
            : vc?.outer !== undefined
              ? <p>Random-effect variances: {String(nested?.outer_group_col)} {three(vc.outer)}; {r.group_col} {three(vc.group)}; residual {measured(vc.residual)}.</p>
              : <p>Random-effect variances: group {three(vc?.group)}; residual {measured(vc?.residual)}.</p>}
          {changes && (
            <div>
              <h4>Time x group interaction in {changes.outcome}</h4>
              {it && <p>chi-square({it.df}) = {two(it.chi2)}, p {formatPBare(it.p_value) ?? "-"}</p>}
              <table className="stats-table">
                <thead><tr><th>Term</th><th>{changes.group_changes[0]?.label ?? "Extra change"}</th><th>SE</th><th>p</th></tr></thead>
                <tbody>{changes.group_changes.map((c) => <tr key={c.term}><td>{c.term}</td><td>{three(c.coef)}</td><td>{three(c.se)}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>)}</tbody>
              </table>
            </div>
          )}
          {it && !changes && <p>Interaction {it.terms.join(", ")}: chi-square({it.df}) = {two(it.chi2)}, p {formatPBare(it.p_value) ?? "-"}{it.p_value < 0.05 ? " (the effect depends on the other variable)." : " (no clear dependence)."}</p>}
          {linear?.random_slope_note ? <p className="warning">{linear.random_slope_note}</p> : null}
          {r.icc_note ? <p className="hint">{r.icc_note}</p> : null}
        </ResultView>
      )}
    </div>
  );
}

type PsmMethod = NonNullable<TestBody<"/stats/psm">["method"]>;
const PSM_METHODS: readonly PsmMethod[] = ["matching", "iptw"];

export function PsmPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const groups = groupRole(ctx);
  const t = useTestRun("psm", ctx, () => ({ treatment: "", treated: "", outcome: "", covariates: NO_NAMES, method: PSM_METHODS[0] }), ["/stats/psm"]);
  const p = t.params;
  const values = useGroupValues(ctx, p.treatment);
  if (offered.length < 2 || groups.length === 0) return <Requirement text="This dataset needs at least two numeric variables (an outcome and a covariate) and one categorical variable (the treatment/exposure) to run a matched comparison. An integer-coded variable may already hold the treatment/exposure you need: set its variable type to mark it as a category." />;
  const r = t.result;
  return (
    <div className="stats-panel">
      <p className="hint">For a retrospective two-arm comparison where treatment was not randomly assigned. Adjusts for the covariates you pick before comparing the outcome, rather than comparing the two groups as-is.</p>
      <ColumnSelect label="Treatment variable" value={p.treatment} onChange={(v) => { t.setParams((o) => ({ ...o, treatment: v, treated: "" })) }} columns={groups} placeholder="Choose a variable" />
      {values === "error" && <p className="warning">Could not load values for this variable.</p>}
      {p.treatment && values === null && <p className="hint">Loading values…</p>}
      {values && values !== "error" && (
        <label className="stats-field">
          <span>Which value received the treatment?</span>
          <select value={p.treated} onChange={(e) => t.setParams((o) => ({ ...o, treated: e.target.value }))}>
            <option value="">Select a value…</option>
            {values.values.map((v, i) => <option key={String(v)} value={String(v)}>{`${String(v)} (n=${values.counts[i] ?? 0})`}</option>)}
          </select>
        </label>
      )}
      <ColumnSelect label="Outcome" value={p.outcome} onChange={(v) => t.setParams((o) => ({ ...o, outcome: v }))} columns={offered} placeholder="Choose a variable" />
      <Ticks label="Covariates to adjust for" columns={offered.filter((c) => c.name !== p.outcome)} picked={p.covariates} onChange={(v) => t.setParams((o) => ({ ...o, covariates: v }))} />
      <p className="hint">Variables that plausibly affect both treatment and outcome. ORVEN fits a propensity model on these and checks they&apos;re balanced afterward.</p>
      <label className="stats-field">
        <span>Method</span>
        <select value={p.method} onChange={(e) => t.setParams((o) => ({ ...o, method: PSM_METHODS.find((m) => m === e.target.value) ?? "matching" }))}>
          <option value="matching">Nearest-neighbour matching</option>
          <option value="iptw">Inverse-probability weighting (IPTW)</option>
        </select>
      </label>
      <RunButton label="Run matched comparison" running={t.status === "loading"} disabled={!p.treatment || !p.treated || !p.outcome || p.covariates.length === 0}
        onClick={() => void t.postTest("/stats/psm", { treatment_col: p.treatment, treated_value: p.treated, outcome_col: p.outcome, covariate_cols: p.covariates, method: p.method }, "Propensity matching failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Estimate = ${three(r.estimate)}${r.p_value === null || r.p_value === undefined ? ", p-value withheld" : `, p ${formatP(r.p_value) ?? "= -"}`}.`} table={psmTable(r)} testName="propensity matching" keep={keep(ctx)}>
          {"withheld_reason" in r && r.withheld_reason ? <p className="hint">{r.withheld_reason}</p> : null}
          <table className="stats-table">
            <caption>Covariate balance (standardized mean difference)</caption>
            <thead><tr><th>Covariate</th><th>SMD before</th><th>SMD after</th></tr></thead>
            <tbody>
              {r.balance.map((b) => {
                const after = num(b.smd_after);
                return (
                  <tr key={b.covariate}><td>{b.covariate}</td><td>{two(b.smd_before)}</td><td className={after !== null && Math.abs(after) <= 0.25 ? "success" : "warning"}>{two(b.smd_after)}</td></tr>
                );
              })}
            </tbody>
          </table>
          <p className="hint">{r.method_note}</p>
        </ResultView>
      )}
    </div>
  );
}

type PanelRegression = TestReply<"/stats/panel-regression">;
/** One of a panel regression's fits: within, random effects or two-way. */
type PanelFit = {
  // The random-effects fit reports none.
  r2_within?: number | null;
  coefficients: Pick<NonNullable<PanelRegression["fixed_effects"]>["coefficients"][number], "term" | "coef" | "p_value" | "withheld">[];
};

export function PanelRegressionPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("panel_regression", ctx, () => ({ target: "", features: NO_NAMES, entity: "", time: "", twoWay: false, refs: NO_REFS }), ["/stats/panel-regression"]);
  const p = t.params;
  const { offered: predictorsOffered, tooMany } = predictorRole(ctx, p.target);
  const predictors = predictorsOffered.filter((c) => c.name !== p.entity && c.name !== p.time);
  const picked = p.features.filter((f) => predictors.some((c) => c.name === f));
  const cats = catsOf(picked, predictors);
  const fitted = t.result?.fixed_effects ?? t.result?.two_way ?? null;
  if (offered.length < 2 || ctx.columns.length < 4) return <Requirement text="This dataset needs a numeric outcome, at least one numeric predictor, an entity variable and a time variable to run a panel regression." />;
  const same = p.entity && p.entity === p.time;
  const r = t.result;
  const model = (title: string, block: PanelFit | undefined) =>
    block ? (
      <div>
        <h4>{title} (R² = {three(block.r2_within)})</h4>
        <table className="stats-table">
          <thead><tr><th>Term</th><th>Coefficient</th><th>p</th></tr></thead>
          <tbody>{block.coefficients.map((c) => {
            const hidden = c.withheld ? "Not shown (too few people in this category)" : undefined;
            return <tr key={c.term}><td>{c.term === "const" ? "Intercept" : c.term}</td><td title={hidden}>{three(c.coef)}</td><td title={hidden}>{formatPBare(c.p_value) ?? "-"}</td></tr>;
          })}</tbody>
        </table>
      </div>
    ) : null;
  const h = r?.hausman ?? null;
  const re = r?.random_effects;
  return (
    <div className="stats-panel">
      <p className="hint">For panel data: the same entities (people, firms, countries) observed over multiple time periods. Reports entity fixed effects, random effects, and a Hausman test naming which one to trust.</p>
      <ColumnSelect label="Outcome variable" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Entity variable" value={p.entity} onChange={(v) => t.setParams((o) => ({ ...o, entity: v }))} columns={ctx.columns} placeholder="Choose a variable" />
      <p className="hint">The variable identifying which unit each row belongs to, such as a person, firm or country.</p>
      <ColumnSelect label="Time variable" value={p.time} onChange={(v) => t.setParams((o) => ({ ...o, time: v }))} columns={ctx.columns} placeholder="Choose a variable" />
      <p className="hint">The variable identifying which period each row belongs to, such as a year, wave or quarter.</p>
      {same && <p className="warning">The entity and time variables must be different columns.</p>}
      <Ticks label="Predictors" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      {tooManyLevelsNotice(tooMany).map((l) => <p key={l} className="hint">{l}</p>)}
      {picked.length === 0 && <p className="hint">Tick at least one predictor to run.</p>}
      <ReferenceLevelPickers ctx={ctx} categorical={cats} involved={[p.target, p.entity, p.time, ...picked].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))}
        result={t.result ? { reference_levels: t.result.reference_levels, coefficients: fitted?.coefficients ?? [] } : null} />
      {!p.entity && <p className="hint">Pick an entity variable to run.</p>}
      <label className="stats-check"><input type="checkbox" checked={p.twoWay} onChange={(e) => t.setParams((o) => ({ ...o, twoWay: e.target.checked }))} /> Also control for the time variable (two-way fixed effects)</label>
      <p className="hint">Adds a level for each period as well as each entity, with errors clustered by entity. No random effects or Hausman test.</p>
      <RunButton label="Run panel regression" running={t.status === "loading"} disabled={!p.target || !p.entity || !p.time || Boolean(same) || picked.length === 0}
        onClick={() => void t.postTest("/stats/panel-regression", { target_col: p.target, feature_cols: picked, entity_col: p.entity, time_col: p.time, reference_levels: referenceLevelsBody(p.refs, cats), time_effects: p.twoWay, ...(cats.length ? { categorical_cols: cats } : {}) }, "Panel regression failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`${r.n_entities} entities over ${r.n_periods} periods, n = ${r.rows_used} rows.`} table={panelTable(r)} testName="panel regression" keep={keep(ctx)}>
          {r.time_effects ? (
            <>
              {model("Two-way fixed effects (entity and period), clustered by entity", r.two_way)}
              <p className="hint">Entity and period effects, standard errors clustered by entity.</p>
            </>
          ) : (
            <>
              {model("Fixed effects (within estimator)", r.fixed_effects)}
              {model(`Random effects (Swamy-Arora, ρ = ${three(re?.rho)})`, re)}
              {h && <p>Hausman specification test χ²({h.df}) = {two(h.chi2)}, p {formatP(h.p_value) ?? "= -"}. {h.recommendation}</p>}
            </>
          )}
          {r.absorbed.length > 0 && (
            <div>
              <p>Not estimated, absorbed by the entity and period effects:</p>
              <ul>{r.absorbed.map((a) => <li key={a.predictor}>• {a.predictor}: {a.reason}</li>)}</ul>
            </div>
          )}
        </ResultView>
      )}
    </div>
  );
}

const SWITCH_OFF_NOTE = "These units were in a Difference-in-differences refusal: their treatment switches from treated back to untreated.";

/** The outcomes the dataset's schema holds as numbers; null until it has answered. */
function useSchemaOutcomes(ctx: PanelContext): PanelColumn[] | null {
  // Without the schema the panel keeps the numeric columns it already knows.
  const schema = useApiQuery("/janitor/schema", { params: { query: { dataset: ctx.dataset, dataset_id: ctx.datasetId ?? undefined } } }).data;
  const names = schema ? Object.entries(schema.columns).filter(([name, dtype]) => columnKind({ kind: schema.kinds?.[name], dtype }) === "number").map(([name]) => name) : null;
  if (names === null) return null;
  return names.map((name) => ctx.columns.find((c) => c.name === name) ?? { name, display: name, kind: "numeric" as const, count: null, unique: null });
}

function SwitchOffFilter({ ctx, unitCol, detail }: { ctx: PanelContext; unitCol: string; detail: Record<string, unknown> }) {
  const units: unknown[] = Array.isArray(detail.switch_off_units) ? detail.switch_off_units : [];
  const total = num(detail.switch_off_total) ?? units.length;
  const [state, setState] = useState<{ n: number } | "error" | null>(null);
  if (units.length === 0 || !unitCol) return null;
  const apply = () => {
    api.put("/scope/{dataset}", {
      params: { path: { dataset: ctx.dataset } },
      body: { dataset_id: ctx.datasetId, conditions: [{ column: unitCol, op: "in", value: units }], note: SWITCH_OFF_NOTE },
    }).then(
      (scope) => {
        invalidateApiCache(`/scope/${encodeURIComponent(ctx.dataset)}`);
        setState({ n: scope.n ?? 0 });
      },
      () => setState("error"),
    );
  };
  const one = units.length === 1;
  return (
    <div>
      {total > units.length && <p className="hint">Showing the first {units.length} units of the ones affected.</p>}
      <SecondaryButton onClick={apply}>{one ? "Show the rows of this unit" : `Show the rows of these ${units.length} units`}</SecondaryButton>
      {state === "error" && <p className="warning">Could not filter to these units. Please try again.</p>}
      {state && state !== "error" && <p>Your rows are now filtered to {one ? "this unit" : "these units"} ({state.n} rows). Clear the filter in the filter bar to analyse every row again.</p>}
    </div>
  );
}

function preTrendText(pre: Did["pre_trend"]): string {
  if (!pre.available) return `Pre-trend check: ${pre.message}`;
  return `Pre-trend check: ${pre.diverging ? "groups were already diverging" : "no divergence found"} (statistic ${two(pre.statistic)}, p ${formatPBare(pre.p_value) ?? "-"}, ${pre.n_leads} leads).`;
}

/** What the estimate rests on, with the parts this fit checked or chose named. */
export function didAssumptions(r: Did): string[] {
  const pre = r.pre_trend;
  const trends = pre.available
    ? pre.diverging
      ? "Parallel trends: without the treatment, both groups would have changed alike. The leads suggest the groups were already diverging, so the estimate may carry that divergence."
      : "Parallel trends: without the treatment, both groups would have changed alike. The leads found no divergence before the start, which supports this but cannot prove it."
    : "Parallel trends: without the treatment, both groups would have changed alike. This could not be checked here, so it rests on what you know of the groups.";
  return [
    trends,
    "Nothing else that affects the outcome changed for only one group at the same time, and the treatment did not change before it started (no anticipation).",
    "The groups keep the same make-up from before to after, and treating one group did not change the other.",
    r.se_kind === "clustered"
      ? `Rows of the same unit are related and rows of different units are not: the standard errors are clustered by unit (${String(r.n_clusters)} units); with few units they can be too small.`
      : "Rows are independent of each other: the standard errors are robust (HC1) to unequal spread but not to repeated rows of the same unit. Name the unit variable to cluster by it.",
  ];
}

export function DidPanel({ ctx }: { ctx: PanelContext }) {
  const known = numericRole(ctx).offered;
  const schemaOutcomes = useSchemaOutcomes(ctx);
  const offered = schemaOutcomes ?? known;
  const t = useTestRun("did", ctx, () => ({ mode: "start", outcome: "", time: "", unit: "", group: "", treated: "", start: "", post: "", status: "" }), ["/stats/did"]);
  const p = t.params;
  if (offered.length === 0 || ctx.columns.length < 3) return <Requirement text="This dataset needs a numeric outcome plus a time variable and a group variable." />;
  const role = p.mode === "status" ? p.status : p.group;
  const ready = p.outcome && p.time && p.outcome !== p.time && role && role !== p.outcome && role !== p.time &&
    (p.mode === "status" ? Boolean(p.unit) : Boolean(p.treated) && (p.mode === "start" ? Boolean(p.start) : Boolean(p.post)));
  const typed = (v: string) => (v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : v);
  const body = {
    outcome_col: p.outcome, time_col: p.time, unit_col: p.unit || null,
    ...(p.mode === "status" ? { status_col: p.status } : { group_col: p.group, treated_value: typed(p.treated) }),
    ...(p.mode === "start" ? { start_value: typed(p.start) } : p.mode === "post" ? { post_col: p.post } : {}),
  };
  const r = t.result;
  const cells = r?.cell_means;
  return (
    <div className="stats-panel">
      <p className="hint">Compares how much a treated group changed from before to after treatment with how much a comparison group changed over the same time. Needs every group-by-period cell to have rows.</p>
      <label className="stats-field">
        <span>How is treatment defined?</span>
        <select value={p.mode} onChange={(e) => t.setParams((o) => ({ ...o, mode: e.target.value }))}>
          <option value="start">Treated group, treatment start on the time axis</option>
          <option value="post">Treated group, 0/1 post-period variable</option>
          <option value="status">Treatment-status variable (needs a unit variable)</option>
        </select>
      </label>
      <ColumnSelect label="Outcome" value={p.outcome} onChange={(v) => t.setParams((o) => ({ ...o, outcome: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Time variable" value={p.time} onChange={(v) => t.setParams((o) => ({ ...o, time: v }))} columns={ctx.columns} placeholder="Choose a variable" />
      {p.mode === "status" ? (
        <ColumnSelect label="Treatment-status variable" value={p.status} onChange={(v) => t.setParams((o) => ({ ...o, status: v }))} columns={ctx.columns} placeholder="Choose a variable" />
      ) : (
        <>
          <ColumnSelect label="Treated-group variable" value={p.group} onChange={(v) => t.setParams((o) => ({ ...o, group: v }))} columns={ctx.columns} placeholder="Choose a variable" />
          <label className="stats-field"><span>Treated value</span><input value={p.treated} placeholder="e.g. NJ" onChange={(e) => t.setParams((o) => ({ ...o, treated: e.target.value }))} /></label>
          {p.mode === "start" ? (
            <label className="stats-field"><span>Treatment start</span><input value={p.start} placeholder="e.g. 1 or 2025-01-01" onChange={(e) => t.setParams((o) => ({ ...o, start: e.target.value }))} /></label>
          ) : (
            <ColumnSelect label="Post-period variable" value={p.post} onChange={(v) => t.setParams((o) => ({ ...o, post: v }))} columns={ctx.columns} placeholder="Choose a variable" />
          )}
        </>
      )}
      <ColumnSelect label={p.mode === "status" ? "Unit variable" : "Unit variable (optional)"} value={p.unit} onChange={(v) => t.setParams((o) => ({ ...o, unit: v }))} columns={ctx.columns} placeholder="None" />
      <RunButton label="Estimate the effect" runningLabel="Fitting…" running={t.status === "loading"} disabled={!ready} onClick={() => void t.postTest("/stats/did", body, "Difference-in-differences failed.")} />
      <ErrorBanner error={t.error} />
      {t.errorDetail && Array.isArray(t.errorDetail.switch_off_units) ? <SwitchOffFilter key={JSON.stringify(t.errorDetail.switch_off_units)} ctx={ctx} unitCol={p.unit} detail={t.errorDetail} /> : null}
      {r && (
        <ResultView table={didApa(r)} reply={r} sentence={`Difference-in-differences estimate = ${three(r.estimate)} (SE ${three(r.se)}, 95% CI ${three(r.ci_low)} to ${three(r.ci_high)}, p ${formatP(r.p_value) ?? "= -"}).`} testName="difference-in-differences" keep={keep(ctx)}>
          <table className="stats-table">
            <tbody>
              <tr><th>DiD estimate</th><td>{three(r.estimate)}</td></tr>
              <tr><th>Standard error</th><td>{three(r.se)}</td></tr>
              <tr><th>95% CI</th><td>{`${three(r.ci_low)} to ${three(r.ci_high)}`}</td></tr>
              <tr><th>Standard errors</th><td>{r.se_kind === "clustered" ? `clustered (${String(r.n_clusters)} units)` : "robust (HC1)"}</td></tr>
              <tr><th>Treated</th><td>{String(r.n_treated ?? "-")}</td></tr>
              <tr><th>Control</th><td>{String(r.n_control ?? "-")}</td></tr>
              <tr><th>Rows used</th><td>{String(r.rows_used ?? "-")}</td></tr>
              <tr><th>Rows dropped (missing outcome)</th><td>{String(r.rows_dropped ?? 0)}</td></tr>
            </tbody>
          </table>
          <table className="stats-table">
            <thead><tr><th>Cell</th><th>Mean</th><th>Rows</th></tr></thead>
            <tbody>
              {DID_CELLS.map(([k, label]) => (
                <tr key={k}><td>{label}</td><td>{three(cells?.[k].mean)}</td><td>{cells?.[k].rows ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
          <p>{preTrendText(r.pre_trend)}</p>
          <section className="stats-assumed" aria-label="What this test assumed">
            <h4>What this test assumed</h4>
            {didAssumptions(r).map((a) => <p key={a}>• {a}</p>)}
          </section>
        </ResultView>
      )}
    </div>
  );
}

