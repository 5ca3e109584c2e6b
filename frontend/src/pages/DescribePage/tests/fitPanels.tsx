import { CartesianGrid, Line, LineChart, ReferenceLine, ResponsiveContainer, XAxis, YAxis } from "recharts";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { countRegressionTable, coxTable, formatCi, formatP, formatPBare, formatShare, interruptedTimeSeriesTable, moderatedMediationTable, moderationTable } from "../../../shared/stats/format";
import { predictorRole, storedAlpha, TooManyLevels } from "./modelPanels";
import { hierarchicalTable } from "./modelTables";
import { coxQuestion, hierarchicalLine, hierarchicalQuestion, hierarchicalSentence, runChartQuestion } from "./modelTexts";
import { three } from "./panelNumbers";
import { ReferenceLevelPickers, referenceLevelsBody } from "./referenceLevels";
import { ColumnSelect, dfText, ErrorBanner, groupRole, num, numericRole, Requirement, ResultView, RunButton, two, useGroupValues, useTestRun, type PanelColumn, type PanelContext, type TestReply } from "./panelKit";

type Cox = TestReply<"/stats/cox">;
type PhTest = Cox["proportional_hazards"]["terms"][number];
const NO_NAMES: string[] = [];
const NO_REFS: Record<string, string> = {};
const keep = (ctx: PanelContext) => ({ dataset: ctx.dataset, datasetId: ctx.datasetId });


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

export function ModerationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("moderation", ctx, () => ({ x: "", w: "", y: "" }), ["/stats/moderation"]);
  const p = t.params;
  if (offered.length < 3) return <Requirement text="This dataset needs at least 3 numeric variables (X, W and Y) to run a moderation model." />;
  const distinct = p.x && p.w && p.y && new Set([p.x, p.w, p.y]).size === 3;
  const r = t.result;
  const steer = ctx.clusterColumn ?? null;
  const groupCol = steer ?? r?.nesting_hint_column ?? null;
  const sentence = r
    ? `Interaction of ${p.x} and ${p.w} on ${p.y}: B = ${three(r.interaction_b)}, p ${formatP(r.interaction_p) ?? "= -"}` +
      (r.interaction_p < 0.05 ? " (statistically significant)." : " (not statistically significant).")
    : "";
  return (
    <div className="stats-panel">
      <p className="hint">Tests whether X&apos;s effect on Y changes depending on W, with simple slopes of X on Y at low, average and high W.</p>
      <ColumnSelect label="X" value={p.x} onChange={(v) => t.setParams((o) => ({ ...o, x: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="W" value={p.w} onChange={(v) => t.setParams((o) => ({ ...o, w: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Y" value={p.y} onChange={(v) => t.setParams((o) => ({ ...o, y: v }))} columns={offered} placeholder="Choose a variable" />
      {p.x && p.w && p.y && !distinct && <p className="warning">X, W and Y must be three different variables.</p>}
      <RunButton label="Run moderation model" running={t.status === "loading"} disabled={!distinct} onClick={() => void t.postTest("/stats/moderation", { x_col: p.x, w_col: p.w, y_col: p.y }, "Moderation analysis failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} testName="Moderation analysis"
          table={moderationTable({ x: p.x, y: p.y, w: p.w, interaction_b: r.interaction_b, p: r.interaction_p, r_squared: r.r2, f: r.f_stat, df_model: r.df_model, df_resid: r.df_resid, n: r.n_obs,
            levels: r.simple_slopes.map((s) => ({ level: `${s.level} (${two(s.w_value)})`, slope: s.slope, p: s.p_value })) }, "Ordinary least squares with X and W centred on their means; simple slopes with standard errors from the coefficient covariance.")} keep={keep(ctx)}>
          <p>n = {r.n_obs}, R² = {formatShare(r.r2, 3) ?? "-"}, F({dfText(r.df_model)}, {dfText(r.df_resid)}) = {two(r.f_stat)}, p {formatP(r.f_p_value) ?? "= -"}.</p>
          {steer
            ? <p className="hint">{`This model treats every row as independent, but the rows look grouped by ${steer}, so its p-values can be too small. For a continuous outcome, Grouped/clustered data (mixed model) accounts for the grouping: tick the two predictors and choose "Does one effect depend on another?".`}</p>
            : r.nesting_hint ? <p className="hint">{r.nesting_hint}</p> : null}
          {groupCol && (
            <SecondaryButton size="sm" onClick={() => ctx.switchTest("mixed", { outcome: p.y, groupCol, fixedEffects: [p.x, p.w], moderation: { focalCol: p.x, moderatorCol: p.w } })}>Open this in the mixed model</SecondaryButton>
          )}
          <table className="stats-table">
            <thead><tr><th>W level ({p.w})</th><th>Slope of {p.x}</th><th>SE</th><th>p</th></tr></thead>
            <tbody>
              {r.simple_slopes.map((s) => (
                <tr key={s.level}><td>{`${s.level} (${two(s.w_value)})`}</td><td>{three(s.slope)}</td><td>{three(s.se)}</td><td>{formatPBare(s.p_value) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
        </ResultView>
      )}
    </div>
  );
}


const PH_HOVER = "Whether this predictor's effect stays constant over follow-up (Grambsch-Therneau test, rank of time). If flagged, its hazard ratio is only an average over time.";

function phCell(test: PhTest | undefined) {
  if (!test || num(test.p_value) === null) return <td title={PH_HOVER}>Not tested</td>;
  return <td title={PH_HOVER} className={test.violated ? "warning" : undefined}>{`p ${formatPBare(test.p_value) ?? "-"}`}{test.violated ? " (effect changes over time)" : ""}</td>;
}

export function CoxPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const groups = groupRole(ctx);
  const t = useTestRun("cox", ctx, () => ({ duration: "", event: "", eventValue: "", covariates: NO_NAMES, refs: NO_REFS }), ["/stats/cox"]);
  const p = t.params;
  const values = useGroupValues(ctx, p.event);
  const predictors = predictorRole(ctx, p.duration).offered.filter((c) => c.name !== p.event);
  if (offered.length === 0 || groups.length === 0) return <Requirement text="This dataset needs a numeric duration, an event status variable and at least one numeric predictor." />;
  const categorical = p.covariates.filter((f) => predictors.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));
  const r = t.result;
  const sentence = r ? `n = ${r.n_obs}, ${r.n_events} events.${num(r.concordance) !== null ? ` Harrell's c = ${three(r.concordance)} (1 is perfect ranking, 0.5 is chance).` : ""}` : "";
  const ph = r?.proportional_hazards ?? null;
  // A category's coefficients share their predictor's test.
  const phOf = (term: string): PhTest | undefined => ph?.terms.find((x) => term === x.term || term.startsWith(`${x.term}[`));
  return (
    <div className="stats-panel">
      <p className="hint">Use this to ask what makes the event happen sooner or later, accounting for censoring. Reports hazard ratios beside the raw coefficients (B and its standard error), and checks whether each predictor&apos;s effect stays constant over time.</p>
      <ColumnSelect label="Duration (time to event or censoring)" value={p.duration} onChange={(v) => t.setParams((o) => ({ ...o, duration: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Event status variable" value={p.event} onChange={(v) => t.setParams((o) => ({ ...o, event: v, eventValue: "" }))} columns={groups} placeholder="Choose a variable" />
      {values === "error" && <p className="warning">Could not load values for this column.</p>}
      {p.event && values && values !== "error" && (
        <label className="stats-field">
          <span>Which value means the event happened?</span>
          <select value={p.eventValue} onChange={(e) => t.setParams((o) => ({ ...o, eventValue: e.target.value }))}>
            <option value="">Select a value…</option>
            {values.values.map((v, i) => <option key={String(v)} value={String(v)}>{`${String(v)} (n=${values.counts[i] ?? 0})`}</option>)}
            {(values.blank_count ?? 0) > 0 && <option disabled value={"\u0000"}>{`(blank) (n=${String(values.blank_count)}), left out of the analysis`}</option>}
          </select>
        </label>
      )}
      <Ticks label="Predictors" columns={predictors} picked={p.covariates} onChange={(v) => t.setParams((o) => ({ ...o, covariates: v }))} />
      <ReferenceLevelPickers ctx={ctx} categorical={categorical} involved={[p.duration, p.event, ...p.covariates].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={t.result} />
      <RunButton label="Run Cox regression" running={t.status === "loading"} disabled={!p.duration || !p.event || !p.eventValue || p.covariates.length === 0}
        onClick={() => void t.postTest("/stats/cox", { duration_col: p.duration, event_col: p.event, event_value: p.eventValue, covariate_cols: p.covariates, reference_levels: referenceLevelsBody(p.refs, categorical), categorical_cols: categorical.length ? categorical : undefined }, "Cox regression failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} testName="Cox regression" keep={keep(ctx)} question={coxQuestion(r)}
          table={coxTable({ duration: p.duration, n: r.n_obs, events: r.n_events, event_column: p.event, ties: "Efron", concordance: r.concordance,
            rows: r.coefficients.map((c) => {
              const test = phOf(c.term);
              return { predictor: c.term, b: c.coef, se: c.se, p: c.p_value, hr: c.hazard_ratio, hr_ci: { low: c.hr_ci_low, high: c.hr_ci_high },
                ph_check: test && num(test.p_value) !== null ? `p = ${formatPBare(test.p_value) ?? "-"}${test.violated ? " (violated)" : ""}` : null };
            }) }, ph ? `Proportional hazards: ${ph.method}.` : null)}>
          <table className="stats-table">
            <thead><tr><th>Predictor</th><th title="The log of the hazard ratio: the coefficient a paper reports for a Cox model. The hazard ratio is e to this power.">B</th><th>SE</th><th title="How much more or less likely the event is at any moment, per one-unit increase in this variable. Above 1 means sooner, below 1, later.">Hazard ratio</th><th>p</th><th>Proportional hazards</th></tr></thead>
            <tbody>
              {r.coefficients.map((c) => (
                <tr key={c.term}><td>{c.term}</td><td>{three(c.coef)}</td><td>{three(c.se)}</td><td>{`${two(c.hazard_ratio)} (${two(c.hr_ci_low)}, ${two(c.hr_ci_high)})`}</td><td>{formatPBare(c.p_value) ?? "-"}</td>{phCell(phOf(c.term))}</tr>
              ))}
            </tbody>
          </table>
          {ph && <p>Proportional hazards: {ph.method}; global p {formatPBare(ph.global.p_value) ?? "-"}.</p>}
          {r.blank_events_left_out ? <p className="hint">{r.blank_events_left_out} rows with a blank event status were left out of the analysis.</p> : null}
        </ResultView>
      )}
    </div>
  );
}

export function CountPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("count_glm", ctx, () => ({ target: "", features: NO_NAMES, exposure: "", refs: NO_REFS }), ["/stats/count-glm"]);
  const p = t.params;
  const predictors = predictorRole(ctx, p.target).offered.filter((c) => c.name !== p.exposure);
  if (offered.length < 2) return <Requirement text="This dataset needs a count outcome and at least 1 numeric predictor." />;
  const categorical = p.features.filter((f) => predictors.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));
  const r = t.result;
  return (
    <div className="stats-panel">
      <p className="hint">Predicts a count outcome (whole numbers, zero or greater: infection counts, incident reports, visit counts) from one or more predictors, reported as incidence-rate ratios. ORVEN checks for overdispersion automatically and switches to a negative binomial model when a plain Poisson model would understate the uncertainty.</p>
      <ColumnSelect label="Count outcome" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v, features: o.features.filter((f) => f !== v) }))} columns={offered} placeholder="Choose a variable" />
      <Ticks label="Predictor variables" columns={predictors} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, features: v }))} />
      <TooManyLevels ctx={ctx} outcome={p.target} />
      <p className="hint" title="How much more or less frequent the count is per one-unit increase in this variable. Above 1 means more frequent; below 1, less.">About incidence-rate ratios</p>
      {p.features.length === 0 && <p className="hint">Tick the predictor variables to run. None are ticked for you.</p>}
      <label className="stats-field">
        <span>Exposure</span>
        <select value={p.exposure} onChange={(e) => t.setParams((o) => ({ ...o, exposure: e.target.value }))}>
          <option value="">None (compare raw counts)</option>
          {offered.filter((c) => c.name !== p.target && !p.features.includes(c.name)).map((c) => <option key={c.name} value={c.name}>{c.display}</option>)}
        </select>
      </label>
      <p className="hint">If rows cover different time, population or area, name that variable to compare rates, not counts. Otherwise leave it blank.</p>
      <ReferenceLevelPickers ctx={ctx} categorical={categorical} involved={[p.target, p.exposure, ...p.features].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={t.result} />
      <RunButton label="Run count regression" running={t.status === "loading"} disabled={!p.target || p.features.length === 0}
        onClick={() => void t.postTest("/stats/count-glm", { target_col: p.target, feature_cols: p.features, exposure_col: p.exposure || null, alpha: storedAlpha(), reference_levels: referenceLevelsBody(p.refs, categorical), categorical_cols: categorical.length ? categorical : undefined }, "Count regression failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`${r.title}, n = ${r.n_obs}, deviance/df = ${two(r.fit_deviance_per_df)}.`} testName="Count regression"
          table={countRegressionTable({ outcome: p.target, family: r.family === "negative_binomial" ? "negative_binomial" : "poisson", se_type: r.se_type, n: r.n_obs,
            deviance_df: r.fit_deviance_per_df,
            rows: r.coefficients.filter((c) => c.term !== "const").map((c) => ({ predictor: c.term, estimate: c.irr, se: c.se, ci: { low: c.irr_ci_low, high: c.irr_ci_high }, p: c.p_value })) },
          null)} keep={keep(ctx)}>
          <table className="stats-table">
            <thead><tr><th>Predictor</th><th title="How much more or less frequent the count is per one-unit increase in this variable. Above 1 means more frequent; below 1, less.">IRR</th><th>95% CI</th><th>p</th></tr></thead>
            <tbody>
              {r.coefficients.filter((c) => c.term !== "const").map((c) => (
                <tr key={c.term}><td>{c.term}</td><td>{two(c.irr)}</td><td>{formatCi(c.irr_ci_low, c.irr_ci_high) ?? "-"}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
          {r.rows_dropped ? <p className="hint">{r.rows_dropped} rows with a blank value were left out.</p> : null}
        </ResultView>
      )}
    </div>
  );
}

export function HierarchicalPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("hierarchical_regression", ctx, () => ({ target: "", blocks: [NO_NAMES], refs: NO_REFS }), ["/stats/hierarchical-regression"]);
  const p = t.params;
  const predictors = predictorRole(ctx, p.target).offered;
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to run a hierarchical regression." />;
  const hierCats = p.blocks.flat().filter((f) => predictors.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));
  const setBlock = (i: number, v: string[]) => t.setParams((o) => ({ ...o, blocks: o.blocks.map((b, k) => (k === i ? v : b)) }));
  const r = t.result;
  const models = r?.models ?? [];
  const last = models[models.length - 1];
  return (
    <div className="stats-panel">
      <p className="hint">Enter predictors in ordered blocks (Model 1, Model 2, ...) and see how much additional variance each block explains over the one before it. To compare each group with itself instead (a school, a site, a year), use &quot;Regression with diagnostics&quot; and pick &quot;Compare within each&quot; there.</p>
      <ColumnSelect label="Outcome variable" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v }))} columns={offered} placeholder="Choose a variable" />
      {p.blocks.map((b, i) => (
        <div key={i} className="stats-block">
          <Ticks label={`Block ${i + 1} (Model ${i + 1})`} columns={predictors.filter((c) => !p.blocks.some((o, k) => k !== i && o.includes(c.name)))} picked={b} onChange={(v) => setBlock(i, v)} />
          {p.blocks.length > 1 && <button type="button" className="btn secondary size-sm" onClick={() => t.setParams((o) => ({ ...o, blocks: o.blocks.filter((_, k) => k !== i) }))}>Remove block</button>}
        </div>
      ))}
      <button type="button" className="btn secondary size-sm" onClick={() => t.setParams((o) => ({ ...o, blocks: [...o.blocks, []] }))}>Add block</button>
      <TooManyLevels ctx={ctx} outcome={p.target} />
      {/* The blocks' reply names no reference levels, so the choices stay those the data offers. */}
      <ReferenceLevelPickers ctx={ctx} categorical={hierCats} involved={[p.target, ...p.blocks.flat()].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={null} />
      <RunButton label="Run hierarchical regression" running={t.status === "loading"} disabled={!p.target || p.blocks.every((b) => b.length === 0)}
        onClick={() => void t.postTest("/stats/hierarchical-regression", { target_col: p.target, blocks: p.blocks.filter((b) => b.length > 0), reference_levels: referenceLevelsBody(p.refs, hierCats) }, "Hierarchical regression failed.")} />
      <ErrorBanner error={t.error} />
      {r && last && (
        <ResultView reply={r} sentence={hierarchicalSentence(last)} table={hierarchicalTable(p.target, r)} testName="hierarchical regression" keep={keep(ctx)} question={hierarchicalQuestion(last)}>
          {models.map((m) => (
            <p key={m.model}>
              <strong>Model {m.model}</strong>: {m.predictors.map((c) => (m.new.includes(c) ? `${c} (new)` : c)).join(", ")}. {hierarchicalLine(m)}
            </p>
          ))}
        </ResultView>
      )}
    </div>
  );
}

export function RunChartPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("run_chart", ctx, () => ({ measure: "", order: "" }), ["/stats/run-chart"]);
  const p = t.params;
  if (offered.length === 0 || ctx.columns.length < 2) return <Requirement text="This dataset needs a numeric measure variable and at least one other variable to order it by." />;
  const r = t.result;
  const points = (r?.points ?? []).map((pt, i) => ({ i: i + 1, value: pt.value }));
  const median = num(r?.median);
  return (
    <div className="stats-panel">
      <ColumnSelect label="Measure" value={p.measure} onChange={(v) => t.setParams((o) => ({ ...o, measure: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Order by" value={p.order} onChange={(v) => t.setParams((o) => ({ ...o, order: v }))} columns={ctx.columns.filter((c) => c.name !== p.measure)} placeholder="Choose a variable" />
      <RunButton label="Build run chart" runningLabel="Building chart…" running={t.status === "loading"} disabled={!p.measure || !p.order || p.measure === p.order}
        onClick={() => void t.postTest("/stats/run-chart", { measure_col: p.measure, order_col: p.order }, "Run chart failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`${p.measure} over ${p.order}, n = ${r.n_useful_observations}, median = ${two(r.median)}.`} table={null} testName="run chart" keep={keep(ctx)}
          question={runChartQuestion(p.measure, p.order, r)}>
          <figure className="stats-plot" aria-label={`Run chart of ${points.length} points with a median line at ${two(median)}.`}>
            <ResponsiveContainer width="100%" height={240}>
              <LineChart data={points} margin={{ top: 8, right: 16, bottom: 8, left: 8 }}>
                <CartesianGrid strokeDasharray="3 3" />
                <XAxis dataKey="i" />
                <YAxis domain={["auto", "auto"]} />
                {median !== null && <ReferenceLine y={median} strokeDasharray="6 4" label={`Median ${two(median)}`} />}
                <Line dataKey="value" isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          </figure>
          {r.rules_applied ? (
            r.signals.length ? r.signals.map((s) => <p key={`${s.kind}${s.start}`}>{s.sentence}</p>) : <p>No shift or trend found. This series looks like ordinary variation around the median.</p>
          ) : (
            <p className="warning">{r.why_not ?? ""}</p>
          )}
          {r.rules_applied && r.signals.length > 0 && r.n_useful_observations >= 16 && (
            <SecondaryButton size="sm" onClick={() => ctx.switchTest("its", { measure: p.measure, order: p.order, fromRunChart: true })}>Test the change</SecondaryButton>
          )}
          <section className="stats-assumed" aria-label="What this chart checks">
            <h4>What this chart checks</h4>
            <p>• Shift: 6 or more points in a row on one side of the median.</p>
            <p>• Trend: 5 or more points moving in the same direction, ignoring a point that repeats the one before it.</p>
            <p>• Points exactly on the median never count toward either rule.</p>
            <p className="hint">This is not a full SPC chart: it does not compute control limits, run the published crossings-count test, or flag an astronomical point. Treat a shift or trend as a reason to look closer, not as proof.</p>
          </section>
        </ResultView>
      )}
    </div>
  );
}

export function ModeratedMediationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("moderated_mediation", ctx, () => ({ x: "", m: "", y: "", w: "" }), ["/stats/moderated-mediation"]);
  const p = t.params;
  if (offered.length < 4) return <Requirement text="This dataset needs at least 4 numeric variables (X, M, Y and W) to run a moderated mediation model." />;
  const distinct = p.x && p.m && p.y && p.w && new Set([p.x, p.m, p.y, p.w]).size === 4;
  const r = t.result;
  const sentence = r
    ? `Index of moderated mediation (${p.w} moderating ${p.x} to ${p.y} through ${p.m}) = ${three(r.index)}, 95% CI [${three(r.index_ci_low)}, ${three(r.index_ci_high)}]` +
      (r.significant ? " (the interval does not contain zero)." : " (the interval contains zero: not significant).")
    : "";
  const pick = (key: "x" | "m" | "y" | "w", label: string) => (
    <ColumnSelect label={label} value={p[key]} onChange={(v) => t.setParams((o) => ({ ...o, [key]: v }))} columns={offered} placeholder="Choose a variable" />
  );
  return (
    <div className="stats-panel">
      <p className="hint">Tests whether W changes X&apos;s indirect effect on Y through M (first-stage moderated mediation), with a bootstrap confidence interval on the index of moderated mediation.</p>
      {pick("x", "X")}
      {pick("m", "M")}
      {pick("y", "Y")}
      {pick("w", "W")}
      {p.x && p.m && p.y && p.w && !distinct && <p className="warning">X, M, Y and W must be four different variables.</p>}
      <RunButton label="Run moderated mediation model" runningLabel="Running the bootstrap…" running={t.status === "loading"} disabled={!distinct}
        onClick={() => void t.postTest("/stats/moderated-mediation", { x_col: p.x, m_col: p.m, y_col: p.y, w_col: p.w }, "Moderated mediation analysis failed.")} />
      {t.status === "loading" && <p className="hint">Refitting the model over 5,000 bootstrap resamples. This can take a few seconds.</p>}
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} testName="moderated mediation" keep={keep(ctx)}
          table={moderatedMediationTable({ x: p.x, y: p.y, m: p.m, w: p.w, index: r.index, ci: { low: r.index_ci_low, high: r.index_ci_high }, resamples: r.n_boot_valid,
            levels: r.conditional_indirect.map((c) => ({ level: `${c.level} (${two(c.w_value)})`, effect: c.indirect, ci: { low: c.ci_low, high: c.ci_high } })) }, "Percentile bootstrap; significance is read from the interval, not from a p-value.")}>
          <p>n = {r.n_obs}, from {r.n_boot_valid} of {r.n_boot} bootstrap resamples</p>
          <ul>
            {r.conditional_indirect.map((c) => (
              <li key={c.level}>{`${p.w} ${c.level} (${two(c.w_value)}): indirect = ${three(c.indirect)}, 95% CI [${three(c.ci_low)}, ${three(c.ci_high)}]`}</li>
            ))}
          </ul>
        </ResultView>
      )}
    </div>
  );
}

const significance = (p: number | undefined) => (p !== undefined && p < 0.05 ? "statistically significant" : "not statistically significant");

export function ItsPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const fromRunChart = ctx.prefill?.fromRunChart === true;
  const t = useTestRun("its", ctx, () => ({
    measure: typeof ctx.prefill?.measure === "string" ? ctx.prefill.measure : "",
    order: typeof ctx.prefill?.order === "string" ? ctx.prefill.order : "",
    at: "",
  }), ["/stats/its"]);
  const p = t.params;
  if (offered.length === 0 || ctx.columns.length < 2) return <Requirement text="This dataset needs a numeric measure variable and at least one other variable to order it by." />;
  const r = t.result;
  const level = r?.coefficients.find((c) => c.term === "level change");
  const slope = r?.coefficients.find((c) => c.term === "slope change");
  const before = r?.n_before ?? 0;
  const fitted = r?.fitted ?? [];
  const counterfactual = r?.counterfactual ?? [];
  const points = (r?.points ?? []).map((pt, i) => ({
    i: i + 1, value: pt.value,
    before: i < before ? fitted[i] : null,
    after: i >= before ? fitted[i] : null,
    counterfactual: i >= before ? counterfactual[i] : null,
  }));
  const sentence = r
    ? `${p.measure} over ${p.order}: level change = ${three(level?.coef)} (${significance(level?.p_value)}), slope change = ${three(slope?.coef)} (${significance(slope?.p_value)})`
    : "";
  return (
    <div className="stats-panel">
      <p className="hint">Tests whether a process changed level or trend at a named point in time, rather than only showing it (the run chart, next to this entry). Needs at least 8 observations on each side of the intervention.</p>
      {fromRunChart && <p className="hint">Opened from your run chart with the same variables. Enter the point where the change was actually made. Picking it from where the chart seems to shift would make the test look more convincing than it is.</p>}
      <ColumnSelect label="Measure" value={p.measure} onChange={(v) => t.setParams((o) => ({ ...o, measure: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Time or order variable" value={p.order} onChange={(v) => t.setParams((o) => ({ ...o, order: v }))} columns={ctx.columns.filter((c) => c.name !== p.measure)} placeholder="Choose a variable" />
      <label className="stats-field">
        <span>Intervention point</span>
        <input value={p.at} onChange={(e) => t.setParams((o) => ({ ...o, at: e.target.value }))} placeholder="e.g. 37 or 2025-01-01" />
      </label>
      <RunButton label="Test the change" runningLabel="Fitting…" running={t.status === "loading"} disabled={!p.measure || !p.order || !p.at.trim()}
        onClick={() => void t.postTest("/stats/its", { measure_col: p.measure, order_col: p.order, intervention_value: p.at.trim() }, "Interrupted time series failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} testName="interrupted time series"
          table={interruptedTimeSeriesTable({ n: r.n_before + r.n_after, pre: r.n_before, post: r.n_after, r_squared: r.r2, durbin_watson: r.durbin_watson,
            terms: r.coefficients.map((c) => ({ predictor: c.term, b: c.coef, se: c.se, ci: { low: c.ci_low, high: c.ci_high }, p: c.p_value })) }, "Segmented least squares with time counted in points.")} keep={keep(ctx)}>
          <figure className="stats-plot" aria-label={`Interrupted time series over ${points.length} points, intervention at ${p.at.trim()}.`}>
            <ResponsiveContainer width="100%" height={240}>
              <LineChart data={points} margin={{ top: 8, right: 16, bottom: 8, left: 8 }}>
                <CartesianGrid strokeDasharray="3 3" />
                <XAxis dataKey="i" type="number" domain={["dataMin", "dataMax"]} />
                <YAxis domain={["auto", "auto"]} />
                <ReferenceLine x={before + 0.5} strokeDasharray="4 4" label="Intervention" />
                <Line dataKey="value" name="observed" isAnimationActive={false} />
                <Line dataKey="before" name="fitted (before)" dot={false} connectNulls={false} isAnimationActive={false} />
                <Line dataKey="after" name="fitted (after)" dot={false} connectNulls={false} isAnimationActive={false} />
                <Line dataKey="counterfactual" name="if nothing had changed" dot={false} strokeDasharray="6 3" isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          </figure>
          <table className="stats-table">
            <tbody>
              <tr><th>Pre-intervention slope</th><td>{three(r.pre_slope)}</td></tr>
              <tr><th>Level change</th><td>{`${three(level?.coef)} (p ${formatP(level?.p_value) ?? "= -"})`}</td></tr>
              <tr><th>Slope change</th><td>{`${three(slope?.coef)} (p ${formatP(slope?.p_value) ?? "= -"})`}</td></tr>
              <tr><th>Post-intervention slope</th><td>{three(r.post_slope)}</td></tr>
              <tr><th>N (before / after)</th><td>{`${r.n_before} / ${r.n_after}`}</td></tr>
              <tr><th>Durbin-Watson</th><td>{two(r.durbin_watson)}{r.autocorrelation_flag ? " (neighbouring points look correlated, so the p-values may be too small)" : ""}</td></tr>
            </tbody>
          </table>
          <section className="stats-assumed" aria-label="What this test assumed">
            <h4>What this test assumed</h4>
            <p>• A straight-line trend on each side of the intervention, fitted by least squares with the points in their order.</p>
            <p>• Errors independent from point to point (Durbin-Watson near 2); strongly correlated neighbours make the p-values too small.</p>
            <p>• Nothing else changed at the same point: the level and slope changes are credited to the intervention.</p>
          </section>
        </ResultView>
      )}
    </div>
  );
}

