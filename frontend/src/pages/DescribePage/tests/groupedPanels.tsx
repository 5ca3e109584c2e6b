import { useState } from "react";
import { apiJson } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { formatCi, formatP, formatPBare } from "../../../shared/stats/format";
import { predictorRole, storedAlpha } from "./modelPanels";
import { ColumnSelect, ErrorBanner, groupRole, num, numericRole, Requirement, ResultView, RunButton, two, useTestRun, type PanelColumn, type PanelContext } from "./panelKit";

type Row = Record<string, unknown>;
const rows = (x: unknown): Row[] => (Array.isArray(x) ? (x as Row[]) : []);
const three = (x: unknown): string => {
  const n = num(x);
  return n === null ? "-" : n.toFixed(3);
};
const keep = (ctx: PanelContext) => ({ dataset: ctx.dataset, datasetId: ctx.datasetId });
const catsOf = (picked: string[], offered: PanelColumn[]) => picked.filter((f) => offered.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));

export const GROUPED_TESTS = new Set(["ordinal", "multinomial", "mixed", "psm", "panel_regression", "did"]);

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

function RatioTable({ coefficients, ratio, label, hover }: { coefficients: Row[]; ratio: string; label: string; hover: string }) {
  return (
    <table className="stats-table">
      <thead><tr><th>Predictor</th><th title={hover}>{label}</th><th>95% CI</th><th>p</th></tr></thead>
      <tbody>
        {coefficients.filter((c) => c.term !== "const").map((c) => (
          <tr key={String(c.term)}><td>{String(c.term)}</td><td>{two(c[ratio])}</td><td>{formatCi(c[`${ratio}_ci_low`], c[`${ratio}_ci_high`]) ?? "-"}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>
        ))}
      </tbody>
    </table>
  );
}

function OrdinalPanel({ ctx }: { ctx: PanelContext }) {
  const outcomes = ctx.columns.filter((c) => c.unique !== null && c.unique >= 3 && c.unique <= 20);
  const t = useTestRun("ordinal", ctx, () => ({ outcome: "", features: [] as string[] }));
  const p = t.params;
  const [order, setOrder] = useState<string[]>([]);
  const predictors = predictorRole(ctx, p.outcome).offered;
  if (outcomes.length === 0 || predictors.length === 0) return <Requirement text="This dataset needs an outcome with ordered categories (such as a rating scale, or a variable whose level is set to Ordinal) and at least 1 numeric or categorical predictor." />;
  const detail = (t.errorDetail ?? null) as Row | null;
  const needsOrder = detail?.level_order_required === true ? (detail.distinct_values as unknown[]).map(String) : null;
  const cats = catsOf(p.features, predictors);
  const run = (levelOrder?: string[]) =>
    void t.postTest("/stats/ordinal", { outcome_col: p.outcome, feature_cols: p.features, ...(levelOrder ? { level_order: levelOrder } : {}), reference_levels: null, categorical_cols: cats.length ? cats : undefined }, "Ordinal regression failed.");
  const r = t.result;
  return (
    <div className="stats-panel">
      <ColumnSelect label="Outcome variable" value={p.outcome} onChange={(v) => t.setParams((o) => ({ ...o, outcome: v, features: o.features.filter((f) => f !== v) }))} columns={outcomes} placeholder="Choose an outcome" />
      <Ticks label="Predictor variables" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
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
        <ResultView reply={r} sentence={`Ordinal logistic regression predicting '${p.outcome}' (${(r.levels as string[]).join(" < ")})`} table={null} testName="ordinal regression" keep={keep(ctx)}>
          <RatioTable coefficients={rows(r.coefficients)} ratio="odds_ratio" label="Odds ratio" hover="An odds ratio above 1 multiplies the odds of a higher category; below 1, a lower one." />
          <p>Thresholds: {rows(r.thresholds).map((th) => `${String(th.between)} = ${three(th.value)}`).join("; ")}</p>
          <p>n per level: {Object.entries((r.n_per_level ?? {}) as Record<string, number>).map(([k, v]) => `${k} ${v}`).join(", ")} (n = {String(r.n_obs)}). Order from {String(r.order_source)}.</p>
        </ResultView>
      )}
    </div>
  );
}

function MultinomialPanel({ ctx }: { ctx: PanelContext }) {
  const outcomes = ctx.columns.filter((c) => c.unique !== null && c.unique >= 2 && c.unique <= 20);
  const t = useTestRun("multinomial", ctx, () => ({ target: "", features: [] as string[], reference: "" }));
  const p = t.params;
  const predictors = predictorRole(ctx, p.target).offered;
  if (outcomes.length === 0 || predictors.length === 0) return <Requirement text="This dataset needs an outcome variable and at least 1 numeric or categorical predictor." />;
  const cats = catsOf(p.features, predictors);
  const run = (reference: string) =>
    void t.postTest("/stats/multinomial", { target_col: p.target, feature_cols: p.features, ...(reference ? { reference_category: reference } : {}), alpha: storedAlpha(), reference_levels: null, categorical_cols: cats.length ? cats : undefined }, "Multinomial regression failed.");
  const r = t.result;
  const categories = r ? Object.keys((r.n_per_category ?? {}) as Record<string, number>) : [];
  return (
    <div className="stats-panel">
      <ColumnSelect label="Outcome variable" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v, reference: "", features: o.features.filter((f) => f !== v) }))} columns={outcomes} placeholder="Choose an outcome" />
      {r && (
        <label className="stats-field">
          <span>Reference category</span>
          <select value={p.reference || String(r.reference_category)} onChange={(e) => { t.setParams((o) => ({ ...o, reference: e.target.value })); run(e.target.value); }}>
            {categories.map((c) => <option key={c} value={c}>{c}</option>)}
          </select>
        </label>
      )}
      <Ticks label="Predictor variables" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <RunButton label="Run multinomial regression" running={t.status === "loading"} disabled={!p.target || p.features.length === 0} onClick={() => run(p.reference)} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Multinomial regression of ${p.target} against "${String(r.reference_category)}", n = ${String(r.n_obs)}, pseudo R² = ${three(r.pseudo_r2)}.`} table={null} testName="multinomial regression" keep={keep(ctx)}>
          {rows(r.contrasts).map((b) => (
            <div key={String(b.category)}>
              <h4>&quot;{String(b.category)}&quot; vs &quot;{String(b.reference)}&quot;</h4>
              <RatioTable coefficients={rows(b.coefficients)} ratio="rrr" label="RRR" hover="How much more or less likely this category is than the reference, per one-unit increase in this variable." />
            </div>
          ))}
        </ResultView>
      )}
    </div>
  );
}

function MixedPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const groups = ctx.columns.filter((c) => c.kind !== "numeric" || (c.unique !== null && c.unique < (c.count ?? 0)));
  const t = useTestRun("mixed", ctx, () => ({ outcome: "", group: "", features: [] as string[] }));
  const p = t.params;
  const predictors = predictorRole(ctx, p.outcome).offered.filter((c) => c.name !== p.group);
  if (offered.length === 0 || groups.length === 0) return <Requirement text="This dataset needs a numeric outcome and a grouping variable (for example, classroom or site)." />;
  const cats = catsOf(p.features, predictors);
  const r = t.result;
  const vc = (r?.variance_components ?? {}) as Row;
  return (
    <div className="stats-panel">
      <p className="hint">Use this when rows are grouped, such as students inside classrooms or patients inside clinics. A test that treats every row as independent will report a p-value that is too small; this model accounts for the grouping instead.</p>
      <ColumnSelect label="Outcome variable" value={p.outcome} onChange={(v) => t.setParams((o) => ({ ...o, outcome: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Grouping variable" value={p.group} onChange={(v) => t.setParams((o) => ({ ...o, group: v }))} columns={groups.filter((c) => c.name !== p.outcome)} placeholder="Choose a variable" />
      <Ticks label="Fixed-effect predictors (optional)" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <RunButton label="Run mixed model" running={t.status === "loading"} disabled={!p.outcome || !p.group || p.outcome === p.group}
        onClick={() => void t.postTest("/stats/mixed", { outcome_col: p.outcome, fixed_effect_cols: p.features, group_col: p.group, family: "gaussian", reference_levels: null, ...(cats.length ? { categorical_cols: cats } : {}) }, "Mixed model failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Mixed model: ${String(r.n_groups)} groups, n = ${String(r.n_obs)}; ICC = ${three(r.icc)}, design effect = ${two(r.design_effect)}.`} table={null} testName="mixed model" keep={keep(ctx)}>
          <table className="stats-table">
            <thead><tr><th>Term</th><th>B</th><th>SE</th><th title="The standard error a model that ignores the grouping would report.">Naive OLS SE</th><th>p</th></tr></thead>
            <tbody>
              {rows(r.coefficients).map((c) => (
                <tr key={String(c.term)}><td>{c.term === "const" ? "Intercept" : String(c.term)}</td><td>{three(c.coef)}</td><td>{three(c.se)}</td><td>{three(c.naive_se)}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
          <p>Random-effect variances: group {three(vc.group)}; residual {three(vc.residual)}.</p>
        </ResultView>
      )}
    </div>
  );
}

function PsmPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const groups = groupRole(ctx);
  const t = useTestRun("psm", ctx, () => ({ treatment: "", treated: "", outcome: "", covariates: [] as string[], method: "matching" }));
  const p = t.params;
  const [values, setValues] = useState<{ for: string; values: unknown[]; counts: number[] } | "error" | null>(null);
  const loadValues = (column: string) => {
    setValues(null);
    if (!column) return;
    const q = `dataset_name=${encodeURIComponent(ctx.dataset)}&group_column=${encodeURIComponent(column)}${ctx.datasetId ? `&dataset_id=${encodeURIComponent(ctx.datasetId)}` : ""}`;
    apiJson<{ values: unknown[]; counts: number[] }>(`/compare/group-values?${q}`)
      .then((e) => setValues({ for: column, values: e.data?.values ?? [], counts: e.data?.counts ?? [] }))
      .catch(() => setValues("error"));
  };
  if (offered.length < 2 || groups.length === 0) return <Requirement text="This dataset needs at least two numeric variables (an outcome and a covariate) and one categorical variable (the treatment/exposure) to run a matched comparison. An integer-coded variable may already hold the treatment/exposure you need: set its variable type to mark it as a category." />;
  const r = t.result;
  return (
    <div className="stats-panel">
      <p className="hint">For a retrospective two-arm comparison where treatment was not randomly assigned. Adjusts for the covariates you pick before comparing the outcome, rather than comparing the two groups as-is.</p>
      <ColumnSelect label="Treatment variable" value={p.treatment} onChange={(v) => { t.setParams((o) => ({ ...o, treatment: v, treated: "" })); loadValues(v); }} columns={groups} placeholder="Choose a variable" />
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
      <label className="stats-field">
        <span>Method</span>
        <select value={p.method} onChange={(e) => t.setParams((o) => ({ ...o, method: e.target.value }))}>
          <option value="matching">Nearest-neighbour matching</option>
          <option value="iptw">Inverse-probability weighting (IPTW)</option>
        </select>
      </label>
      <RunButton label="Run matched comparison" running={t.status === "loading"} disabled={!p.treatment || !p.treated || !p.outcome || p.covariates.length === 0}
        onClick={() => void t.postTest("/stats/psm", { treatment_col: p.treatment, treated_value: p.treated, outcome_col: p.outcome, covariate_cols: p.covariates, method: p.method }, "Propensity matching failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Estimate = ${three(r.estimate)}${r.p_value === null || r.p_value === undefined ? ", p-value withheld" : `, p ${formatP(r.p_value) ?? "= -"}`}.`} table={null} testName="propensity matching" keep={keep(ctx)}>
          {r.withheld_reason ? <p className="hint">{String(r.withheld_reason)}</p> : null}
          <table className="stats-table">
            <caption>Covariate balance (standardized mean difference)</caption>
            <thead><tr><th>Covariate</th><th>SMD before</th><th>SMD after</th></tr></thead>
            <tbody>
              {rows(r.balance).map((b) => {
                const after = num(b.smd_after);
                return (
                  <tr key={String(b.covariate)}><td>{String(b.covariate)}</td><td>{two(b.smd_before)}</td><td className={after !== null && Math.abs(after) <= 0.25 ? "success" : "warning"}>{two(b.smd_after)}</td></tr>
                );
              })}
            </tbody>
          </table>
          <p className="hint">{String(r.method_note ?? "")}</p>
        </ResultView>
      )}
    </div>
  );
}

function PanelRegressionPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("panel_regression", ctx, () => ({ target: "", features: [] as string[], entity: "", time: "", twoWay: false }));
  const p = t.params;
  if (offered.length < 2 || ctx.columns.length < 4) return <Requirement text="This dataset needs a numeric outcome, at least one numeric predictor, an entity variable and a time variable to run a panel regression." />;
  const same = p.entity && p.entity === p.time;
  const r = t.result;
  const model = (title: string, block: Row | undefined) =>
    block ? (
      <div>
        <h4>{title} (R² = {three(block.r2_within)})</h4>
        <table className="stats-table">
          <thead><tr><th>Term</th><th>Coefficient</th><th>p</th></tr></thead>
          <tbody>{rows(block.coefficients).map((c) => <tr key={String(c.term)}><td>{c.term === "const" ? "Intercept" : String(c.term)}</td><td>{three(c.coef)}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>)}</tbody>
        </table>
      </div>
    ) : null;
  const h = (r?.hausman ?? null) as Row | null;
  const re = (r?.random_effects ?? undefined) as Row | undefined;
  return (
    <div className="stats-panel">
      <p className="hint">For panel data: the same entities (people, firms, countries) observed over multiple time periods. Reports entity fixed effects, random effects, and a Hausman test naming which one to trust.</p>
      <ColumnSelect label="Outcome variable" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Entity variable" value={p.entity} onChange={(v) => t.setParams((o) => ({ ...o, entity: v }))} columns={ctx.columns} placeholder="Choose a variable" />
      <ColumnSelect label="Time variable" value={p.time} onChange={(v) => t.setParams((o) => ({ ...o, time: v }))} columns={ctx.columns} placeholder="Choose a variable" />
      {same && <p className="warning">The entity and time variables must be different columns.</p>}
      <Ticks label="Predictors" columns={offered.filter((c) => ![p.target, p.entity, p.time].includes(c.name))} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <label className="stats-check"><input type="checkbox" checked={p.twoWay} onChange={(e) => t.setParams((o) => ({ ...o, twoWay: e.target.checked }))} /> Also control for the time variable (two-way fixed effects)</label>
      <RunButton label="Run panel regression" running={t.status === "loading"} disabled={!p.target || !p.entity || !p.time || Boolean(same) || p.features.length === 0}
        onClick={() => void t.postTest("/stats/panel-regression", { target_col: p.target, feature_cols: p.features, entity_col: p.entity, time_col: p.time, reference_levels: null, time_effects: p.twoWay }, "Panel regression failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`${String(r.n_entities)} entities over ${String(r.n_periods)} periods, n = ${String(r.rows_used)} rows.`} table={null} testName="panel regression" keep={keep(ctx)}>
          {r.time_effects ? (
            <>
              {model("Two-way fixed effects (entity and period), clustered by entity", r.two_way as Row)}
              <p className="hint">Entity and period effects, standard errors clustered by entity.</p>
            </>
          ) : (
            <>
              {model("Fixed effects (within estimator)", r.fixed_effects as Row)}
              {model(`Random effects (Swamy-Arora, ρ = ${three(re?.rho)})`, re)}
              {h && <p>Hausman specification test χ²({String(h.df)}) = {two(h.chi2)}, p {formatP(h.p_value) ?? "= -"}. {String(h.recommendation ?? "")}</p>}
            </>
          )}
          {rows(r.absorbed).length > 0 && (
            <div>
              <p>Not estimated, absorbed by the entity and period effects:</p>
              <ul>{rows(r.absorbed).map((a) => <li key={String(a.predictor)}>• {String(a.predictor)}: {String(a.reason)}</li>)}</ul>
            </div>
          )}
        </ResultView>
      )}
    </div>
  );
}

function DidPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("did", ctx, () => ({ mode: "start", outcome: "", time: "", unit: "", group: "", treated: "", start: "", post: "", status: "" }));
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
  const cells = (r?.cell_means ?? {}) as Record<string, Row>;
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
      {r && (
        <ResultView reply={r} sentence={`Difference-in-differences estimate = ${three(r.estimate)} (SE ${three(r.se)}, 95% CI ${three(r.ci_low)} to ${three(r.ci_high)}, p ${formatP(r.p_value) ?? "= -"}).`} table={null} testName="difference-in-differences" keep={keep(ctx)}>
          <p>Standard errors: {r.se_kind === "clustered" ? `clustered (${String(r.n_clusters)} units)` : "robust (HC1)"}. Treated {String(r.n_treated)}, Control {String(r.n_control)}, rows used {String(r.rows_used)}, rows dropped (missing outcome) {String(r.rows_dropped ?? 0)}.</p>
          <table className="stats-table">
            <thead><tr><th>Cell</th><th>Mean</th><th>Rows</th></tr></thead>
            <tbody>
              {[["control_before", "Control, before"], ["control_after", "Control, after"], ["treated_before", "Treated, before"], ["treated_after", "Treated, after"]].map(([k, label]) => (
                <tr key={k}><td>{label}</td><td>{three(cells[k]?.mean)}</td><td>{String(cells[k]?.rows ?? "-")}</td></tr>
              ))}
            </tbody>
          </table>
          <p className="hint">{String(((r.pre_trend ?? {}) as Row).message ?? "")}</p>
        </ResultView>
      )}
    </div>
  );
}

export function GroupedPanel({ test, ctx }: { test: string; ctx: PanelContext }) {
  if (test === "ordinal") return <OrdinalPanel ctx={ctx} />;
  if (test === "multinomial") return <MultinomialPanel ctx={ctx} />;
  if (test === "mixed") return <MixedPanel ctx={ctx} />;
  if (test === "psm") return <PsmPanel ctx={ctx} />;
  if (test === "panel_regression") return <PanelRegressionPanel ctx={ctx} />;
  return <DidPanel ctx={ctx} />;
}
