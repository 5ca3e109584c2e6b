import { useQuery } from "@tanstack/react-query";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { Link } from "react-router";
import { CartesianGrid, Line, LineChart, ReferenceLine, ResponsiveContainer, Scatter, ScatterChart, Tooltip, XAxis, YAxis } from "recharts";
import { api, queryClient, type BodyOf } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { formatCi, formatP, formatPBare, mediationTable } from "../../../shared/stats/format";
import { afterTicks, InteractionInputs, interactionBody, interactionLine, NO_INTERACTION } from "./interactionInputs";
import { diagonalSegment, logisticTable, regressionTable } from "./modelTables";
import { groupMedianText, oddsReadings, overallMedianText, pText, survivalApa } from "./modelTexts";
import { three } from "./panelNumbers";
import { ReferenceLevelPickers, referenceLevelsBody, useColumnLevels } from "./referenceLevels";
import {
  ColumnSelect, defaultOutcome, dfText, ErrorBanner, followUp, groupRole, hiddenNotice, num, numericRole, prefillName, Requirement, ResultView, RunButton,
  scaleFirst, two, useGroupValues, useTestRun, type FollowUp, type PanelColumn, type PanelContext, type TestBody, type TestReply,
} from "./panelKit";

type Row = Record<string, unknown>;
type Ols = TestReply<"/stats/ols">;
type OlsDiagnostics = TestReply<"/stats/ols-diagnostics">;
type Logistic = TestReply<"/stats/logistic">;
const NO_NAMES: string[] = [];
const NO_REFS: Record<string, string> = {};
const four = (x: unknown): string => {
  const n = num(x);
  return n === null ? "-" : n.toFixed(4);
};

/** The significance level the factor finder keeps: 0.05 when missing or invalid. */
export function storedAlpha(): number {
  try {
    const v = Number(localStorage.getItem("orven-factors-alpha"));
    return Number.isFinite(v) && v > 0 && v < 1 ? v : 0.05;
  } catch {
    return 0.05;
  }
}

/** Predictors offered: numbers, and categories with at most 20 levels. */
export function predictorRole(ctx: PanelContext, outcome: string): { offered: PanelColumn[]; tooMany: PanelColumn[] } {
  const { offered } = numericRole(ctx);
  const cats = ctx.columns.filter((c) => (c.kind === "categorical" || c.kind === "boolean") && !offered.includes(c));
  const tooMany = cats.filter((c) => c.unique !== null && c.unique > 20);
  return { offered: [...offered, ...cats.filter((c) => !tooMany.includes(c))].filter((c) => c.name !== outcome), tooMany };
}

export function tooManyLevelsNotice(tooMany: PanelColumn[]): string[] {
  const lines = tooMany.slice(0, 5).map((c) => `Not offered as a predictor: ${c.display} has ${c.unique} levels (more than 20). Use a mixed model with it as the group, or compare within each group.`);
  if (tooMany.length > 5) lines.push(`${tooMany.length - 5} more variables are left out for the same reason.`);
  return lines;
}

/** The 20-level notice under a panel's predictor ticks. */
export function TooManyLevels({ ctx, outcome }: { ctx: PanelContext; outcome: string }) {
  return <>{tooManyLevelsNotice(predictorRole(ctx, outcome).tooMany).map((l) => <p key={l} className="hint">{l}</p>)}</>;
}

function Ticks({ columns, picked, onChange, label }: { columns: PanelColumn[]; picked: string[]; onChange: (v: string[]) => void; label: string }) {
  return (
    <fieldset className="stats-field stats-ticks">
      <legend>{label}</legend>
      {columns.map((c) => (
        <label key={c.name}>
          <input
            type="checkbox"
            checked={picked.includes(c.name)}
            onChange={(e) => onChange(e.target.checked ? [...picked, c.name] : picked.filter((p) => p !== c.name))}
          />{" "}
          {c.display}
        </label>
      ))}
    </fieldset>
  );
}

const CLUSTER_HINT = "Pick the variable identifying each group of related rows, like a classroom or repeated participant. This corrects standard errors for rows in the same group.";

type SeType = NonNullable<BodyOf<"post", "/stats/ols-diagnostics">["se_type"]>;
const CLASSICAL: SeType = "classical";
const SE_CHOICES: Array<[SeType, string]> = [
  ["classical", "Classical (default)"],
  ["hc1", "Robust (HC1)"],
  ["hc3", "Robust (HC3, better for small samples)"],
  ["cluster", "Cluster-robust"],
  ["hac", "Time-series (HAC, Newey-West)"],
];
const seTypeOf = (value: string): SeType => SE_CHOICES.find(([v]) => v === value)?.[0] ?? CLASSICAL;

function CoefficientTable({ reply }: { reply: Ols }) {
  return (
    <table className="stats-table">
      <caption>Coefficients</caption>
      <thead>
        <tr><th>Term</th><th>B</th><th>SE</th><th>t</th><th>p</th><th>95% CI</th><th>Beta</th></tr>
      </thead>
      <tbody>
        {reply.coefficients.map((c) => (
          <tr key={c.term}>
            <td>{c.term === "const" ? "Intercept" : c.term}</td>
            {c.withheld ? (
              <td colSpan={6} title="Not shown (too few people in this category)">-</td>
            ) : (
              <>
                <td>{three(c.coef)}</td>
                <td>{three(c.se)}</td>
                <td>{two(c.t)}</td>
                <td>{formatPBare(c.p_value) ?? "-"}</td>
                <td>{formatCi(c.ci_low, c.ci_high, { coef: true, digits: 3 }) ?? "-"}</td>
                <td>{c.beta === null ? "-" : three(c.beta)}</td>
              </>
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Plot({ heading, title, description, points, x, y, xLabel, yLabel, diagonal }: { heading: string; title: string; description: string; points: Row[]; x: string; y: string; xLabel: string; yLabel: string; diagonal?: boolean }) {
  const segment = diagonal ? diagonalSegment(points, x, y) : null;
  return (
    <figure className="stats-plot" aria-label={title}>
      <h5>{heading}</h5>
      <ResponsiveContainer width="100%" height={260}>
        <ScatterChart margin={{ top: 8, right: 16, bottom: 28, left: 24 }}>
          <CartesianGrid strokeDasharray="3 3" />
          <XAxis type="number" dataKey={x} name={xLabel} label={{ value: xLabel, position: "insideBottom", offset: -16 }} domain={["auto", "auto"]} />
          <YAxis type="number" dataKey={y} name={yLabel} width={56} label={{ value: yLabel, angle: -90, position: "left", offset: 6, style: { textAnchor: "middle" } }} domain={["auto", "auto"]} />
          <Tooltip />
          {segment ? (
            <ReferenceLine segment={segment} stroke="currentColor" ifOverflow="extendDomain" data-testid="qq-line" />
          ) : diagonal ? null : (
            <ReferenceLine y={0} stroke="currentColor" />
          )}
          <Scatter data={points} fill="var(--accent, #3b6ea5)" isAnimationActive={false} />
        </ScatterChart>
      </ResponsiveContainer>
      <figcaption className="hint">{description}</figcaption>
    </figure>
  );
}

function InfluentialRows({ ctx, diag, outcome, features }: { ctx: PanelContext; diag: OlsDiagnostics; outcome: string; features: string[] }) {
  const listed = diag.influential_rows;
  const total = diag.n_influential;
  const [open, setOpen] = useState(false);
  const [values, setValues] = useState<Record<number, Row | null>>({});
  if (total === 0) return null;
  const toggle = () => {
    setOpen(!open);
    if (open || Object.keys(values).length > 0) return;
    void Promise.all(
      listed.map(async (r) => {
        const index = num(r.row_index);
        if (index === null) return [r.position, null] as const;
        try {
          const read = await api.get("/janitor/rows", { params: { query: { dataset_name: ctx.dataset, limit: 1, offset: index } } });
          const cells = read.rows[0];
          const names = read.columns;
          return [index, cells ? Object.fromEntries(names.map((n, i) => [n, cells[i]])) : null] as const;
        } catch {
          return [index, null] as const;
        }
      }),
    ).then((found) => setValues(Object.fromEntries(found.map(([k, v]) => [Number(k), v]))));
  };
  return (
    <div className="stats-influence">
      <p>
        {total === 1 ? "1 row has unusually high influence. " : `${total} rows have unusually high influence. `}
        <SecondaryButton size="sm" onClick={toggle}>{open ? "Hide them." : "Show them."}</SecondaryButton>
      </p>
      {open && (
        <ul>
          {listed.map((r) => {
            const index = num(r.row_index);
            const found = index === null ? null : values[index];
            return (
              <li key={String(r.position)}>
                {index === null ? "Row unavailable." : `Row #${index + 1}`} · Cook&apos;s D {four(r.cooks_d)} · leverage {four(r.leverage)}
                {found ? <span className="hint"> {[outcome, ...features].map((c) => `${c}: ${String(found[c] ?? "")}`).join(", ")}</span> : index !== null && index in values ? <span className="hint"> Row unavailable.</span> : null}
              </li>
            );
          })}
          {total > listed.length && <li className="hint">Showing the {listed.length} most influential of {total}.</li>}
          <li className="hint">{outcome} was the outcome; {features.join(", ")} were the predictors.</li>
        </ul>
      )}
    </div>
  );
}

function Diagnostics({ ctx, diag, outcome, features }: { ctx: PanelContext; diag: OlsDiagnostics; outcome: string; features: string[] }) {
  const bp = diag.breusch_pagan;
  const total = diag.n_influential;
  const residual = diag.residual_label;
  return (
    <section className="stats-diagnostics" aria-label="Regression diagnostics">
      <h4>Diagnostics</h4>
      <p>
        Breusch-Pagan (equal spread of residuals): {pText(bp.p_value)}
        {bp.met === false ? " (the spread changes with the fitted values)" : ""}{" "}
        {total > 0 ? `· ${total} high-influence row(s) flagged` : "· no high-influence rows flagged"}
      </p>
      {diag.vif.length > 0 && (
        <p>
          VIF:{" "}
          {diag.vif.map((v, i) => {
            const x = num(v.vif);
            const cls = x !== null && x >= 10 ? "danger" : x !== null && x >= 5 ? "warning" : undefined;
            return (
              <span key={v.term} className={cls}>
                {i > 0 ? ", " : ""}
                {v.term} {two(v.vif)}
              </span>
            );
          })}
        </p>
      )}
      <InfluentialRows ctx={ctx} diag={diag} outcome={outcome} features={features} />
      <div className="stats-plots">
        <Plot
          heading="Residuals vs fitted"
          title="Scatter plot of residuals against fitted values, with a reference line at zero"
          description="Each dot is one row. A good fit looks like a shapeless cloud around the line. A funnel or a curve means the model is missing something."
          points={diag.residuals_vs_fitted} x="fitted" y="residual" xLabel="Fitted value" yLabel={residual}
        />
        <Plot
          heading="Q-Q plot"
          title="Q-Q plot of the residuals against a normal distribution, with a 45 degree reference line"
          description="If the dots follow the line, the leftover error is close to a normal shape, which is what this model's p-values assume."
          points={diag.qq} x="theoretical" y="sample" xLabel="Normal quantile" yLabel={`${residual} (standardised)`} diagonal
        />
      </div>
    </section>
  );
}

/** Rerun with one alternate model; serves the regression and the t-test. */
export function SensitivityRerun({ ctx, testType, variants, params, dropChoices }: {
  ctx: PanelContext;
  testType: TestBody<"/stats/sensitivity">["test_type"];
  variants: Array<[string, string]>;
  params: Record<string, unknown>;
  dropChoices?: PanelColumn[];
}) {
  const [variant, setVariant] = useState(variants[0][0]);
  const [drop, setDrop] = useState(dropChoices?.[0]?.name ?? "");
  const [running, setRunning] = useState(false);
  const [out, setOut] = useState<FollowUp<"/stats/sensitivity"> | null>(null);
  const run = async () => {
    setRunning(true);
    const body = { test_type: testType, variant, params: variant === "drop_covariate" ? { ...params, drop_column: drop } : params };
    setOut(await followUp(ctx, "/stats/sensitivity", body, "Sensitivity rerun failed.", "sensitivity", body));
    setRunning(false);
  };
  const side = (p: number, significant: boolean, effect: number) => (
    <div>
      <div>{formatP(p) === null ? "p = -" : `p ${formatP(p)} (${significant ? "significant" : "not significant"})`}</div>
      <div>effect = {three(effect)}</div>
    </div>
  );
  return (
    <section className="stats-sensitivity" aria-label="Sensitivity analysis">
      <h4>Sensitivity analysis: rerun with an alternate specification</h4>
      {variants.length > 1 && (
        <label className="stats-field">
          <span>Alternate specification</span>
          <select value={variant} onChange={(e) => setVariant(e.target.value)}>
            {variants.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
      )}
      {variant === "drop_covariate" && dropChoices && <ColumnSelect label="Variable to drop" value={drop} onChange={setDrop} columns={dropChoices} />}
      <RunButton label={variants.length > 1 ? "Run" : variants[0][1]} running={running} disabled={running || (variant === "drop_covariate" && !drop)} onClick={() => void run()} />
      {out?.error && <ErrorBanner error={out.error} />}
      {out?.data && (
        <>
          <p className={out.data.conclusion_changed ? "warning" : undefined}>{out.data.summary}</p>
          <div className="stats-sensitivity-columns">
            <div><h5>Original</h5>{side(out.data.headline.p_value_original, out.data.headline.significant_original, out.data.headline.effect_original)}</div>
            <div><h5>Rerun</h5>{side(out.data.headline.p_value_rerun, out.data.headline.significant_rerun, out.data.headline.effect_rerun)}</div>
          </div>
        </>
      )}
    </section>
  );
}

export function RegressionPanel({ ctx }: { ctx: PanelContext }) {
  const { offered: numbers, hidden } = numericRole(ctx);
  const t = useTestRun("regression", ctx, () => ({
    target: prefillName(ctx, "target") ?? defaultOutcome(scaleFirst(ctx, numbers)),
    features: Array.isArray(ctx.prefill?.features) ? ctx.prefill.features.map(String) : NO_NAMES,
    seType: CLASSICAL,
    clusterCol: "",
    orderColumn: "",
    absorbCol: "",
    ...NO_INTERACTION,
    refs: NO_REFS,
  }), ["/stats/ols"], { diagnostics: "/stats/ols-diagnostics" });
  const p = t.params;
  const { offered, tooMany } = predictorRole(ctx, p.target);
  const groups = groupRole(ctx);
  const categorical = p.features.filter((f) => offered.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));
  const interaction = interactionBody(p, p.features);
  const display = (n: string) => ctx.columns.find((c) => c.name === n)?.display ?? n;
  const previewing = !!p.absorbCol && p.seType === "classical";
  const previewBody = { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, absorb_col: p.absorbCol, se_type: p.seType, target_col: p.target || null, feature_cols: p.features };
  // The preview is a read the backend answers to a POST; a failed one shows no label.
  const previewed = useQuery(
    { queryKey: ["se-preview", previewBody], queryFn: ({ signal }) => api.post("/stats/se-preview", { body: previewBody, signal }), enabled: previewing },
    queryClient,
  );
  const preview = previewing ? (previewed.data?.label ?? null) : null;
  const body = {
    target_col: p.target,
    feature_cols: p.features,
    alpha: storedAlpha(),
    se_type: p.seType,
    cluster_col: p.seType === "cluster" ? p.clusterCol || null : null,
    order_column: p.seType === "hac" ? p.orderColumn || null : null,
    reference_levels: referenceLevelsBody(p.refs, categorical),
    categorical_cols: categorical.length ? categorical : undefined,
    interaction,
    absorb_col: p.absorbCol || null,
  };
  const run = () => {
    const diagnostics = p.absorbCol
      ? Promise.resolve(null)
      : api.post("/stats/ols-diagnostics", { body: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, ...body } })
          // A failed diagnostics reply is left out: the coefficients stand without it.
          .catch(() => null);
    void t.postTest("/stats/ols", body, "Regression failed.", async () => ({ diagnostics: await diagnostics }));
  };
  const prefilled = useRef(false);
  // A prefill with an outcome and features runs once, as soon as the panel opens.
  const runPrefill = useEffectEvent(() => {
    if (prefilled.current) return;
    prefilled.current = true;
    if (typeof ctx.prefill?.target === "string" && Array.isArray(ctx.prefill?.features) && ctx.prefill.features.length > 0) run();
  });
  useEffect(() => {
    runPrefill();
  }, []);
  if (numbers.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to run a regression." />;
  const r = t.result;
  // The diagnostics this panel's run kept beside the result, when they came.
  const diag = t.extra.diagnostics ?? null;
  const headline = r
    ? `${r.r2_label} = ${three(r.r2)}, residual SE = ${three(r.residual_se)}, F(${dfText(r.df_model)}, ${dfText(r.df_resid)}) = ${two(r.f_stat)}, p ${formatP(r.f_p_value) ?? "= -"} ` +
      `${r.significant ? "(model is statistically significant)" : "(model is not statistically significant)"}` +
      ` (n = ${r.n_obs} of ${r.rows_in_table} rows).`
    : "";
  const it = r?.interaction_test ?? null;
  return (
    <div className="stats-panel">
      {hiddenNotice(hidden)}
      <ColumnSelect label="Outcome variable" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v, features: o.features.filter((f) => f !== v) }))} columns={numbers} />
      <p className="hint">Numbers or categories to predict with. Each category is compared against its most common value; ORVEN also checks how much predictors overlap.</p>
      {tooManyLevelsNotice(tooMany).map((l) => <p key={l} className="hint">{l}</p>)}
      <Ticks label="Feature variables" columns={offered} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, ...afterTicks(o, v, display), features: v }))} />
      <ReferenceLevelPickers ctx={ctx} categorical={categorical} involved={[p.target, ...p.features].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={r} />
      {p.features.length === 0 && <p className="hint">Tick the feature variables to run. None are ticked for you.</p>}
      <label className="stats-field">
        <span>Standard errors</span>
        <select value={p.seType} onChange={(e) => t.setParams((o) => ({ ...o, seType: seTypeOf(e.target.value) }))}>
          {SE_CHOICES.map(([v, l]) => <option key={v} value={v}>{v === "classical" && ctx.weightColumn ? "Robust (HC1), because the data is weighted" : l}</option>)}
        </select>
        {preview && <span className="hint"> {preview}</span>}
      </label>
      {p.seType === "cluster" && (
        <>
          <ColumnSelect label="Cluster by" value={p.clusterCol} onChange={(v) => t.setParams((o) => ({ ...o, clusterCol: v }))} columns={ctx.columns} placeholder="Choose a variable" />
          <p className="hint">{CLUSTER_HINT}</p>
        </>
      )}
      {p.seType === "hac" && (
        <>
          <ColumnSelect label="Order rows by" value={p.orderColumn} onChange={(v) => t.setParams((o) => ({ ...o, orderColumn: v }))} columns={ctx.columns} placeholder="Automatic (the date variable)" />
          <p className="hint">Puts the rows in time order. Automatic uses the dataset&apos;s one date variable; pick another variable if there is none or several.</p>
        </>
      )}
      <label className="stats-field">
        <span>Compare within groups</span>
        <select value={p.absorbCol} onChange={(e) => t.setParams((o) => ({ ...o, absorbCol: e.target.value }))}>
          <option value="">Don&apos;t compare within groups (default)</option>
          {groups.filter((g) => g.name !== p.target && !p.features.includes(g.name)).map((g) => <option key={g.name} value={g.name}>Compare within each {g.display}</option>)}
        </select>
      </label>
      <p className="hint">Compares rows only within the same group, so group differences cannot drive the results. No group coefficients are shown.</p>
      {p.absorbCol && (
        <p className="hint">
          Standard errors are cluster-robust by this group when it has 20 or more groups (with fewer, HC1 is used instead) unless you choose another type below. If the groups are a sample of a larger population, use the mixed model test instead.
        </p>
      )}
      <InteractionInputs value={p} onChange={(v) => t.setParams((o) => ({ ...o, ...v }))} predictors={offered.filter((c) => p.features.includes(c.name))} />
      <RunButton label="Run regression" running={t.status === "loading"} disabled={!p.target || p.features.length === 0} onClick={run} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={headline} table={regressionTable(p.target, r, diag)} testName="Linear regression" keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}>
          <p>Standard errors: {r.se_label}</p>
          {it && <p>{interactionLine(it)}</p>}
          <CoefficientTable reply={r} />
          {r.beta_note ? <p className="hint">{r.beta_note}</p> : null}
          {r.unweighted && r.unweighted.coefficients.length > 0 && <UnweightedFit reply={r} unweighted={r.unweighted} />}
          {diag && <Diagnostics ctx={ctx} diag={diag} outcome={p.target} features={p.features} />}
          {p.features.length >= 2 && (
            <SensitivityRerun
              ctx={ctx}
              testType="regression"
              variants={[["drop_covariate", "Drop this covariate and rerun"]]}
              params={{ target_col: p.target, feature_cols: p.features, focal_col: p.features[0], categorical_cols: body.categorical_cols ?? null, reference_levels: body.reference_levels, se_type: p.seType, cluster_col: body.cluster_col, order_column: body.order_column, apply_weight: true }}
              dropChoices={offered.filter((c) => p.features.slice(1).includes(c.name))}
            />
          )}
          <section className="stats-whatif" aria-label="Explore what-if scenarios">
            <h4>Explore what-if scenarios</h4>
            <p className="hint">
              What-if exploration now lives in Predict, with real observed-range sliders. Open a model for {p.target} there to try it. <Link to="/sandbox">Open Predict</Link>
            </p>
          </section>
        </ResultView>
      )}
    </div>
  );
}

/** A weighted fit's coefficients beside the unweighted ones on the same rows. */
function UnweightedFit({ reply, unweighted }: { reply: Ols; unweighted: NonNullable<Ols["unweighted"]> }) {
  const plain = new Map(unweighted.coefficients.map((c) => [c.term, c.coef]));
  return (
    <table className="stats-table">
      <caption>The unweighted fit on the same rows, for comparison:</caption>
      <thead><tr><th>Term</th><th>Weighted coefficient</th><th>Unweighted coefficient</th></tr></thead>
      <tbody>
        {reply.coefficients.map((c) => (
          <tr key={c.term}><td>{c.term === "const" ? "Intercept" : c.term}</td><td>{three(c.coef)}</td><td>{three(plain.get(c.term))}</td></tr>
        ))}
      </tbody>
    </table>
  );
}

type LogisticSe = Logistic["se_type"];
const LOGISTIC_SE: readonly LogisticSe[] = ["classical", "hc1", "cluster"];

export function LogisticPanel({ ctx }: { ctx: PanelContext }) {
  const outcomes = ctx.columns.filter((c) => c.unique === 2);
  const t = useTestRun("logistic", ctx, () => ({
    target: typeof ctx.prefill?.target === "string" ? ctx.prefill.target : "", features: NO_NAMES, seType: LOGISTIC_SE[0], clusterCol: "", cutoff: "", event: "",
    refs: NO_REFS, ...NO_INTERACTION,
  }), ["/stats/logistic"]);
  const p = t.params;
  const display = (n: string) => ctx.columns.find((c) => c.name === n)?.display ?? n;
  const eventLevels = useColumnLevels(ctx, p.target);
  const { offered } = predictorRole(ctx, p.target);
  const cutoff = p.cutoff.trim() === "" ? null : Number(p.cutoff);
  const badCutoff = cutoff !== null && !(cutoff > 0 && cutoff < 1);
  if (outcomes.length === 0 || offered.length === 0) return <Requirement text="This dataset needs an outcome variable and at least 1 numeric or categorical predictor." />;
  const categorical = p.features.filter((f) => offered.find((c) => c.name === f && c.kind !== "numeric" && c.kind !== "binary"));
  const run = () =>
    void t.postTest("/stats/logistic", {
      target_col: p.target, feature_cols: p.features, alpha: storedAlpha(), se_type: p.seType, cluster_col: p.seType === "cluster" ? p.clusterCol || null : null,
      reference_levels: referenceLevelsBody(p.refs, categorical), categorical_cols: categorical.length ? categorical : undefined, interaction: interactionBody(p, p.features),
      positive_class: p.event || null, classification_cutoff: cutoff,
    }, "Logistic regression failed.");
  const r = t.result;
  const k = r?.classification;
  const rule = r?.event_rule === "chosen" ? `You chose "${r.positive_class}" as the event (vs "${r.negative_class}").`
    : r?.event_rule === "higher_code" ? `The higher code is the event: "${r.positive_class}" (vs "${r.negative_class}").`
    : `The alphabetically later value is the event: "${String(r?.positive_class)}" (vs "${String(r?.negative_class)}").`;
  const sentence = r
    ? `Predicting "${r.positive_class}" (vs "${r.negative_class}"), pseudo R² = ${three(r.pseudo_r2)}, n = ${r.n_obs} of ${r.rows_in_table} rows (${r.n_positive} / ${r.n_negative}).`
    : "";
  const ruleShort = `event "${String(r?.positive_class)}" (${r?.event_rule === "chosen" ? "chosen" : r?.event_rule === "higher_code" ? "the higher code" : "the alphabetically later value"})`;
  const accuracy = Math.round((k?.accuracy ?? 0) * 100);
  const classification = r && k
    ? `${accuracy}% classified correctly at a ${r.classification_cutoff} cut-off (sensitivity ${two(k.sensitivity)}, specificity ${two(k.specificity)}); the outcome's base rate is ${two(k.base_rate)}` +
      (r.cutoff_optimistic ? "; the cut-off was chosen on this same data, so the accuracy is likely optimistic" : "")
    : "";
  return (
    <div className="stats-panel">
      <ColumnSelect label="Outcome variable (must have exactly 2 values)" value={p.target} onChange={(v) => t.setParams((o) => ({ ...o, target: v, features: o.features.filter((f) => f !== v) }))} columns={outcomes} placeholder="Choose an outcome" />
      <p className="hint">Numeric variables used to predict the outcome. Odds ratios above 1 increase the odds of the outcome; below 1 decrease it.</p>
      <Ticks label="Predictor variables" columns={offered} picked={p.features} onChange={(v) => t.setParams((o) => ({ ...o, ...afterTicks(o, v, display), features: v }))} />
      <TooManyLevels ctx={ctx} outcome={p.target} />
      {p.features.length === 0 && <p className="hint">Tick the feature variables to run. None are ticked for you.</p>}
      <ReferenceLevelPickers ctx={ctx} categorical={categorical} involved={[p.target, ...p.features].filter(Boolean)} chosen={p.refs ?? {}} onChange={(v) => t.setParams((o) => ({ ...o, refs: v }))} result={t.result} />
      {p.target && Array.isArray(eventLevels) && (
        <label className="stats-field">
          <span>Event level (the odds ratios are for this level)</span>
          <select value={p.event ?? ""} onChange={(e) => t.setParams((o) => ({ ...o, event: e.target.value }))}>
            <option value="">Automatic (the rule is stated in the result)</option>
            {eventLevels.map((v) => <option key={v} value={v}>{v}</option>)}
          </select>
        </label>
      )}
      <label className="stats-field">
        <span>Standard errors</span>
        <select value={p.seType} onChange={(e) => t.setParams((o) => ({ ...o, seType: LOGISTIC_SE.find((v) => v === e.target.value) ?? "classical" }))}>
          <option value="classical">{ctx.weightColumn ? "Robust (HC0), because the data is weighted" : "Classical (default)"}</option>
          <option value="hc1">Robust (HC0)</option>
          <option value="cluster">Cluster-robust</option>
        </select>
      </label>
      {p.seType === "cluster" && (
        <>
          <ColumnSelect label="Cluster by" value={p.clusterCol} onChange={(v) => t.setParams((o) => ({ ...o, clusterCol: v }))} columns={ctx.columns.filter((c) => c.name !== p.target)} placeholder="Choose a variable" />
          <p className="hint">{CLUSTER_HINT}</p>
        </>
      )}
      <InteractionInputs value={p} onChange={(v) => t.setParams((o) => ({ ...o, ...v }))} predictors={offered.filter((c) => p.features.includes(c.name))} />
      <label className="stats-field">
        <span>Classification cut-off (predicted probability, default 0.5)</span>
        <input type="number" step={0.05} min={0.01} max={0.99} placeholder="0.5" value={p.cutoff} onChange={(e) => t.setParams((o) => ({ ...o, cutoff: e.target.value }))} />
      </label>
      {badCutoff && <p className="warning">Enter a number between 0 and 1 (for example 0.5).</p>}
      {!badCutoff && cutoff !== null && cutoff !== 0.5 && <p className="hint">A cut-off chosen on this same data makes the accuracy look better than it will be on new data.</p>}
      <RunButton label="Run logistic regression" running={t.status === "loading"} disabled={!p.target || p.features.length === 0 || badCutoff || (p.seType === "cluster" && !p.clusterCol)} onClick={run} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={logisticTable(p.target, r, ruleShort, `${accuracy}% correct at a ${r.classification_cutoff} cut-off`)} testName="Logistic regression" keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}>
          <p>AUC = {three(r.auc)} (95% CI {three(r.auc_ci_low)}-{three(r.auc_ci_high)}), {r.auc_band}.</p>
          <p>{rule}</p>
          <p>Standard errors: {r.se_label}</p>
          {r.interaction_test ? <p>{interactionLine(r.interaction_test)}</p> : null}
          <table className="stats-table">
            <thead><tr><th>Predictor</th><th title="How much more or less likely the outcome is per one-unit increase in this variable. Above 1 means more likely, below 1, less.">Odds ratio</th><th>95% CI</th><th>p</th></tr></thead>
            <tbody>
              {r.coefficients.filter((c) => c.term !== "const").map((c) => (
                <tr key={c.term}><td>{c.term}</td><td>{two(c.odds_ratio)}</td><td>{formatCi(c.or_ci_low, c.or_ci_high) ?? "-"}</td><td>{formatPBare(c.p_value) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
          {oddsReadings(r, p.target).map((line) => <p key={line}>{line}</p>)}
          <figure className="stats-plot" aria-label="ROC curve">
            <ResponsiveContainer width="100%" height={240}>
              <LineChart data={r.roc} margin={{ top: 8, right: 16, bottom: 24, left: 8 }}>
                <CartesianGrid strokeDasharray="3 3" />
                <XAxis type="number" dataKey="fpr" domain={[0, 1]} label={{ value: "False positive rate", position: "insideBottom", offset: -12 }} />
                <YAxis type="number" domain={[0, 1]} label={{ value: "True positive rate", angle: -90, position: "insideLeft" }} />
                <ReferenceLine segment={[{ x: 0, y: 0 }, { x: 1, y: 1 }]} strokeDasharray="4 4" label="No discrimination" />
                <Line type="stepAfter" dataKey="tpr" dot={false} isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
            <figcaption className="hint">Youden-optimal cutoff: predicted probability &gt;= {three(r.youden_cutoff)}</figcaption>
          </figure>
          <SecondaryButton size="sm" onClick={() => t.setParams((o) => ({ ...o, cutoff: r.youden_cutoff.toFixed(2) }))}>
            Use the best cut-off from the ROC curve ({two(r.youden_cutoff)})
          </SecondaryButton>
          <p>
            Classification counts: Predicted positive {r.classification.true_positive + r.classification.false_positive}, Predicted negative {r.classification.true_negative + r.classification.false_negative}.{" "}
            {classification}.
          </p>
          <p>Nagelkerke R² = {three(r.nagelkerke_r2)}</p>
        </ResultView>
      )}
    </div>
  );
}

export function MediationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("mediation", ctx, () => ({ x: "", m: "", y: "" }), ["/stats/mediation"]);
  const p = t.params;
  if (offered.length < 3) return <Requirement text="This dataset needs at least 3 numeric variables (X, M and Y) to run a mediation model." />;
  const distinct = p.x && p.m && p.y && new Set([p.x, p.m, p.y]).size === 3;
  const r = t.result;
  const sentence = r
    ? `Indirect effect of ${p.x} on ${p.y} through ${p.m}: ab = ${three(r.indirect_effect)}, 95% CI [${three(r.indirect_ci_low)}, ${three(r.indirect_ci_high)}]` +
      (r.ci_excludes_zero ? " (the interval does not contain zero)." : " (the interval contains zero: not significant).")
    : "";
  return (
    <div className="stats-panel">
      <p className="hint">Tests whether X&apos;s effect on Y runs (at least partly) through M, with a bootstrap confidence interval on the indirect effect.</p>
      <ColumnSelect label="X" value={p.x} onChange={(v) => t.setParams((o) => ({ ...o, x: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="M" value={p.m} onChange={(v) => t.setParams((o) => ({ ...o, m: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Y" value={p.y} onChange={(v) => t.setParams((o) => ({ ...o, y: v }))} columns={offered} placeholder="Choose a variable" />
      {p.x && p.m && p.y && !distinct && <p className="warning">X, M and Y must be three different variables.</p>}
      <RunButton label="Run mediation model" runningLabel="Running the bootstrap…" running={t.status === "loading"} disabled={!distinct} onClick={() => void t.postTest("/stats/mediation", { x_col: p.x, m_col: p.m, y_col: p.y }, "Mediation analysis failed.")} />
      {t.status === "loading" && <p className="hint">Refitting the model over 5,000 bootstrap resamples. This can take a few seconds.</p>}
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} testName="Mediation analysis"
          table={mediationTable({ x: p.x, y: p.y, m: p.m, indirect: r.indirect_effect, ci: { low: r.indirect_ci_low, high: r.indirect_ci_high }, resamples: r.n_boot_valid,
            paths: r.paths.map((e) => ({ path: e.label, b: e.estimate, p: e.p_value })) }, r.method_note || null)} keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}>
          <p>n = {r.n_obs}, from {r.n_boot_valid} of {r.n_boot} bootstrap resamples</p>
          <table className="stats-table">
            <thead><tr><th>Path</th><th>Estimate</th><th>SE</th><th>p</th><th>95% CI</th></tr></thead>
            <tbody>
              {r.paths.map((e) => (
                <tr key={e.path}><td>{e.label}</td><td>{three(e.estimate)}</td><td>{three(e.se)}</td><td>{formatPBare(e.p_value) ?? "-"}</td><td>{formatCi(e.ci_low, e.ci_high, { coef: true, digits: 3 }) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
        </ResultView>
      )}
    </div>
  );
}

export function KaplanMeierPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const groups = groupRole(ctx);
  const t = useTestRun("kaplan_meier", ctx, () => ({ duration: "", event: "", eventValue: "", group: "" }), ["/stats/kaplan-meier"]);
  const p = t.params;
  const values = useGroupValues(ctx, p.event);
  if (offered.length === 0 || groups.length === 0) return <Requirement text="This dataset needs a numeric duration and a variable marking whether the event happened." />;
  const r = t.result;
  const curves = r?.curves ?? [];
  const logrank = r?.logrank ?? null;
  const overall = r ? overallMedianText(r, curves.length === 1 && curves[0].group === null ? curves[0].curve : null) : "";
  const sentence = r ? `n = ${String(r.n_obs)} (${String(r.n_events)} events, ${String(r.n_censored)} censored). ${overall}.` : "";
  const times = Array.from(new Set(curves.flatMap((c) => c.curve.map((pt) => pt.time)))).sort((a, b) => a - b);
  const chart = times.map((time) => {
    const point: Record<string, number> = { time };
    for (const c of curves) {
      const last = c.curve.filter((pt) => pt.time <= time).pop();
      point[String(c.group ?? "All rows")] = last ? last.survival : 1;
    }
    return point;
  });
  return (
    <div className="stats-panel">
      <p className="hint">Use this for &quot;how long until X happens&quot; questions (time to graduation, time to placement, time to reoffence). Rows still event-free at the end of follow-up are censored, not excluded.</p>
      <ColumnSelect label="Duration (time to event or censoring)" value={p.duration} onChange={(v) => t.setParams((o) => ({ ...o, duration: v }))} columns={offered} placeholder="Choose a variable" />
      <ColumnSelect label="Event status variable" value={p.event} onChange={(v) => t.setParams((o) => ({ ...o, event: v, eventValue: "" }))} columns={groups} placeholder="Choose a variable" />
      {values === "error" && <p className="warning">Could not load values for this variable.</p>}
      {p.event && values && values !== "error" && (
        <label className="stats-field">
          <span>Which value means the event happened?</span>
          <select value={p.eventValue} onChange={(e) => t.setParams((o) => ({ ...o, eventValue: e.target.value }))}>
            <option value="">Select a value…</option>
            {values.values.map((v, i) => <option key={String(v)} value={String(v)}>{`${String(v)} (n=${values.counts[i] ?? 0})`}</option>)}
          </select>
        </label>
      )}
      <label className="stats-field">
        <span>Compare groups (optional)</span>
        <select value={p.group} onChange={(e) => t.setParams((o) => ({ ...o, group: e.target.value }))}>
          <option value="">None</option>
          {groups.filter((g) => g.name !== p.event).map((g) => <option key={g.name} value={g.name}>{g.display}</option>)}
        </select>
      </label>
      <RunButton label="Run Kaplan-Meier" running={t.status === "loading"} disabled={!p.duration || !p.event || !p.eventValue} onClick={() => void t.postTest("/stats/kaplan-meier", { duration_col: p.duration, event_col: p.event, event_value: p.eventValue, group_col: p.group || null }, "Kaplan-Meier failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} testName="Kaplan-Meier survival"
          table={survivalApa(p.duration, r)} keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}>
          {logrank && (
            <p>
              Log-rank test: chi-square({logrank.df}) = {two(logrank.chi2)}, {pText(logrank.p_value)}
              {logrank.significant ? " (a statistically significant difference between groups)." : " (no statistically significant difference between groups)."}
            </p>
          )}
          <figure className="stats-plot" aria-label="Kaplan-Meier survival curve">
            <ResponsiveContainer width="100%" height={260}>
              <LineChart data={chart} margin={{ top: 8, right: 16, bottom: 24, left: 8 }}>
                <CartesianGrid strokeDasharray="3 3" />
                <XAxis type="number" dataKey="time" domain={["auto", "auto"]} label={{ value: p.duration, position: "insideBottom", offset: -12 }} />
                <YAxis domain={[0, 1]} label={{ value: "Survival", angle: -90, position: "insideLeft" }} />
                <Tooltip />
                {curves.map((c, i) => (
                  <Line key={String(c.group)} type="stepAfter" dataKey={String(c.group ?? "All rows")} dot={false} isAnimationActive={false} stroke={["#3b6ea5", "#c0504d", "#9bbb59", "#8064a2"][i % 4]} />
                ))}
              </LineChart>
            </ResponsiveContainer>
            <figcaption className="hint">Kaplan-Meier survival curve</figcaption>
          </figure>
          <p>
            Number at risk at {r.at_risk_times.length ? r.at_risk_times.map((x) => two(x)).join(", ") : "-"}:{" "}
            {curves.map((c) => `${c.group ?? "All rows"} ${c.at_risk.join(", ")}`).join("; ")}
          </p>
          <table className="stats-table">
            <thead><tr><th>Group</th><th>n</th><th>Events</th><th>Median survival</th><th>Median follow-up</th></tr></thead>
            <tbody>
              {curves.map((c) => (
                <tr key={String(c.group)}>
                  <td>{c.group ?? "All rows"}</td><td>{c.n}</td><td>{c.events}</td>
                  <td>{groupMedianText(c)}</td>
                  <td>{num(c.median_follow_up) === null ? "Not reached" : two(c.median_follow_up)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p>{num(r.median_follow_up) === null ? "Median follow-up (reverse Kaplan-Meier) not reached" : `Median follow-up (reverse Kaplan-Meier) = ${two(r.median_follow_up)}`}</p>
          <p className="hint">Median survival is the first time the curve reaches 0.5 or below; where it sits at exactly 0.5 over an interval, it is the midpoint of that interval. Median follow-up is the reverse Kaplan-Meier median (event and censoring swapped).</p>
        </ResultView>
      )}
    </div>
  );
}

