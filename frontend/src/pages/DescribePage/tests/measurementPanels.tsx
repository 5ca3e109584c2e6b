import { useState } from "react";
import { apiJson, describeError } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { formatBounded, formatP } from "../../../shared/stats/format";
import {
  ColumnSelect, ErrorBanner, numericRole, num, Requirement, ResultView, RunButton, two, useTestRun, type PanelColumn,
  type PanelContext, type Reply,
} from "./panelKit";

type Row = Record<string, unknown>;

export const MEASUREMENT_TESTS = ["reliability", "factor", "correlation", "icc", "power", "epi_rate", "calibration", "nonlinear", "scale_score"];

/** Ticks for a list of columns. */
function ItemPicker({ label, columns, value, onChange }: { label: string; columns: PanelColumn[]; value: string[]; onChange: (v: string[]) => void }) {
  return (
    <fieldset className="stats-field stats-items">
      <legend>
        {label} ({value.length === 1 ? "1 item" : `${value.length} items`})
      </legend>
      {columns.map((c) => (
        <label key={c.name} className="stats-item">
          <input
            type="checkbox"
            checked={value.includes(c.name)}
            onChange={(e) => onChange(e.target.checked ? [...value, c.name] : value.filter((x) => x !== c.name))}
          />{" "}
          {c.display}
        </label>
      ))}
    </fieldset>
  );
}

const itemsOf = (ctx: PanelContext, offered: PanelColumn[], k: number) =>
  ((ctx.prefill?.items as string[] | undefined) ?? offered.slice(0, k).map((c) => c.name)).filter((n) => offered.some((c) => c.name === n));

export function ReliabilityPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("reliability", ctx, () => ({ items: itemsOf(ctx, offered, offered.length) }));
  const [range, setRange] = useState({ min: "", max: "" });
  const [reversedRun, setReversedRun] = useState<Reply | null>(null);
  const [reversing, setReversing] = useState(false);
  const [recodeNote, setRecodeNote] = useState<string | null>(null);
  const [recodeError, setRecodeError] = useState<string | null>(null);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to measure a scale's reliability. Encode the answers as numbers first if they are still text." />;
  const items = t.params.items;
  const r = reversedRun ?? t.result;
  const negative = ((t.result?.negative_items as string[] | undefined) ?? []).filter(Boolean);
  const steps = (t.result?.reverse_steps as Row[] | undefined) ?? [];
  const run = () => {
    setReversedRun(null);
    setRecodeNote(null);
    void t.postTest("/stats/reliability", { item_cols: items }, "Reliability analysis failed.");
  };
  const stated = range.min !== "" && range.max !== "";
  const reverseAndRecompute = async () => {
    setReversing(true);
    try {
      const env = await apiJson<Reply>("/stats/reliability", {
        method: "POST",
        body: JSON.stringify({ dataset_name: ctx.dataset, dataset_id: ctx.datasetId, item_cols: items, reverse_cols: negative, scale_min: stated ? Number(range.min) : null, scale_max: stated ? Number(range.max) : null }),
      });
      setReversedRun(env.data ?? null);
    } catch (e) {
      setRecodeError(describeError(e, "Reliability analysis failed."));
    } finally {
      setReversing(false);
    }
  };
  const reverseCode = async () => {
    setRecodeError(null);
    setRecodeNote(null);
    if (!stated || Number(range.max) <= Number(range.min)) {
      setRecodeError("Enter the scale's printed minimum and maximum, for example 1 and 5. The maximum must be greater than the minimum.");
      return;
    }
    const made: string[] = [];
    for (const item of negative) {
      try {
        const env = await apiJson<Row>("/janitor/reverse-code", {
          method: "POST",
          body: JSON.stringify({ dataset_name: ctx.dataset, dataset_id: ctx.datasetId, column: item, scale_min: Number(range.min), scale_max: Number(range.max) }),
        });
        made.push(String(env.data?.new_column ?? `${item}_rev`));
      } catch (e) {
        // The first failure stops the loop; the columns already made stay.
        setRecodeError(`${item}: ${describeError(e, "Reverse-coding failed.")}`);
        break;
      }
    }
    if (made.length > 0) setRecodeNote(`Added ${made.join(", ")}. Re-run reliability with the new variable to see the corrected alpha, or build a scale score below.`);
  };
  const alpha = formatBounded(r?.alpha) ?? "-";
  const ci = r?.alpha_ci as number[] | undefined;
  const sentence = r
    ? `Cronbach's alpha = ${alpha}, 95% CI (${formatBounded(ci?.[0]) ?? "-"}, ${formatBounded(ci?.[1]) ?? "-"}) (${String(r.alpha_label ?? "")}), across ${String(r.n_items)} items and ${String(r.n_observations)} responses.`
    : "";
  return (
    <div className="stats-panel">
      <p className="hint">Pick the variables that make up one scale, meaning the questions that add up to a single score. Cronbach&apos;s alpha reports how consistently they measure the same thing, and the per-item table shows which item is holding the scale back.</p>
      <ItemPicker label="Scale items" columns={offered} value={items} onChange={(v) => t.setParams({ items: v })} />
      <RunButton label="Compute reliability" runningLabel="Computing…" running={t.status === "loading"} disabled={items.length < 2} onClick={run} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="scale reliability">
          {reversedRun && t.result && (
            <p>
              Alpha with these items reversed = {alpha}. Original alpha, as the items were scored = {formatBounded(t.result.alpha) ?? "-"}.{" "}
              <SecondaryButton size="sm" onClick={() => setReversedRun(null)}>Show the original, unreversed result</SecondaryButton>
            </p>
          )}
          <p>{r.omega !== null && r.omega !== undefined ? `McDonald's omega total = ${formatBounded(r.omega)} (${String(r.omega_label ?? "")}).` : `Omega total: not computed. ${String(r.omega_refused ?? "")}`}</p>
          <table className="stats-table">
            <thead><tr><th>Item</th><th>Mean</th><th>Agreement with the rest</th><th>Alpha without this item</th></tr></thead>
            <tbody>
              {((r.items as Row[] | undefined) ?? []).map((it) => {
                const ir = num(it.item_rest_r);
                return (
                  <tr key={String(it.item)}>
                    <td>{String(it.item)}</td>
                    <td>{two(it.mean)}</td>
                    <td className={ir !== null && ir < 0 ? "danger" : ir !== null && ir < 0.3 ? "warning" : undefined}>{formatFixed2(ir)}</td>
                    <td>{formatFixed2(num(it.alpha_if_dropped))}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {!reversedRun && negative.length > 0 && (
            <div className="stats-reverse">
              <p>
                {negative.length} item(s) {negative.length === 1 ? "has" : "have"} a negative agreement with the rest: {negative.join(", ")}. If these were reversed, alpha would be {formatBounded(t.result?.alpha_if_reversed) ?? "-"}. Alpha as the items are scored now stays {formatBounded(t.result?.alpha) ?? "-"}, and both are shown after you reverse them.
              </p>
              <p className="hint">Found one item at a time, the most opposed first, until none disagreed. Alpha after each: {steps.map((s) => `${String(s.item)} ${formatBounded(s.alpha) ?? "-"}`).join(", ")}.</p>
              <label className="stats-field"><span>Scale minimum (optional)</span><input type="number" value={range.min} onChange={(e) => setRange({ ...range, min: e.target.value })} /></label>
              <label className="stats-field"><span>Scale maximum (optional)</span><input type="number" value={range.max} onChange={(e) => setRange({ ...range, max: e.target.value })} /></label>
              <RunButton label={`Reverse these ${negative.length} item(s) and recompute`} runningLabel="Recomputing…" running={reversing} disabled={false} onClick={() => void reverseAndRecompute()} />{" "}
              <SecondaryButton size="sm" onClick={() => void reverseCode()}>Reverse-code selected items</SecondaryButton>
            </div>
          )}
          <SecondaryButton size="sm" onClick={() => ctx.switchTest("scale_score", { items, reversed: reversedRun ? negative : [] })}>Score this scale</SecondaryButton>
          {recodeError && <p role="alert" className="banner error">{recodeError}</p>}
          {recodeNote && <p className="banner success">{recodeNote}</p>}
        </ResultView>
      )}
    </div>
  );
}

const formatFixed2 = (x: number | null) => (x === null ? "-" : x.toFixed(2));

export function CorrelationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("correlation", ctx, () => ({ columns: itemsOf(ctx, offered, 6), method: "pearson" }));
  const [pairs, setPairs] = useState(false);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables for a correlation matrix." />;
  const r = t.result;
  const list = ((r?.pairs as Row[] | undefined) ?? []).filter((p) => p.r !== null);
  const strongest = [...list].sort((a, b) => Math.abs(Number(b.r)) - Math.abs(Number(a.r)))[0];
  const sentence = strongest ? `r = ${formatBounded(strongest.r)} between ${String(strongest.a)} and ${String(strongest.b)}, p ${formatP(strongest.p)}.` : "No pair could be computed.";
  const names = (r?.columns as string[] | undefined) ?? [];
  const adjusted = new Map(list.map((p) => [`${String(p.a)}|${String(p.b)}`, num(p.p_adjusted)]));
  return (
    <div className="stats-panel">
      <ItemPicker label="Variables" columns={offered} value={t.params.columns} onChange={(v) => t.setParams((p) => ({ ...p, columns: v }))} />
      <label className="stats-field">
        <span>Method</span>
        <select value={t.params.method} onChange={(e) => t.setParams((p) => ({ ...p, method: e.target.value }))}>
          <option value="pearson">Pearson</option>
          <option value="spearman">Spearman</option>
        </select>
      </label>
      <RunButton label="Compute correlation matrix" runningLabel="Computing…" running={t.status === "loading"} disabled={t.params.columns.length < 2} onClick={() => void t.postTest("/stats/correlate", { columns: t.params.columns, method: t.params.method }, "Correlation failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="correlation">
          <p className="hint">{String(r.note ?? "")}</p>
          <SecondaryButton size="sm" onClick={() => setPairs(!pairs)}>{pairs ? "Show the matrix instead" : "Show every pair with its confidence interval"}</SecondaryButton>
          {pairs ? (
            <ul className="stats-pairs">
              {list.map((p) => {
                const ci = p.ci as number[] | null;
                return <li key={`${String(p.a)}-${String(p.b)}`}>{String(p.a)} and {String(p.b)}: r {formatBounded(p.r)}{ci ? ` (${formatBounded(ci[0])}, ${formatBounded(ci[1])})` : ""}, p {formatP(p.p)} (n={String(p.n)})</li>;
              })}
            </ul>
          ) : (
            <table className="stats-table stats-matrix">
              <thead><tr><th />{names.map((n) => <th key={n}>{n}</th>)}</tr></thead>
              <tbody>
                {names.map((a, i) => (
                  <tr key={a}>
                    <th>{a}</th>
                    {names.map((b, j) => {
                      const v = num(((r.matrix as unknown[][])[i] ?? [])[j]);
                      const q = i < j ? adjusted.get(`${a}|${b}`) : adjusted.get(`${b}|${a}`);
                      return <td key={b} className={i !== j && q !== undefined && q !== null && q < 0.05 ? "significant" : undefined}>{i === j ? "—" : v === null ? "-" : formatBounded(v)}</td>;
                    })}
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </ResultView>
      )}
    </div>
  );
}

export function IccPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("icc", ctx, () => ({ items: itemsOf(ctx, offered, 2), design: "test_retest" }));
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables: two trials, two occasions, or two raters' scores for the same subjects." />;
  const r = t.result;
  const ci = r?.ci as number[] | null | undefined;
  const sentence = r ? `ICC = ${formatBounded(r.icc)} (${String(r.icc_label)}), 95% CI ${ci ? `${formatBounded(ci[0])} to ${formatBounded(ci[1])}` : "not computed"}, across ${String(r.n_subjects)} subjects and ${String(r.k_raters)} columns.` : "";
  const ba = r?.bland_altman as Row | null | undefined;
  return (
    <div className="stats-panel">
      <p className="hint">Pick the variables that are REPEATS of the same measurement (not different questions: that is Cronbach&apos;s alpha, above). Two trials of the same test, the same instrument used twice, or the same subjects scored by different raters all fit here.</p>
      <ItemPicker label="Trials, occasions, or raters" columns={offered} value={t.params.items} onChange={(v) => t.setParams((p) => ({ ...p, items: v }))} />
      <label className="stats-field">
        <span>What are these variables repeats of?</span>
        <select value={t.params.design} onChange={(e) => t.setParams((p) => ({ ...p, design: e.target.value }))}>
          <option value="test_retest">Test-retest (same instrument or rater, repeated occasions)</option>
          <option value="inter_rater">Inter-rater (multiple judges or raters)</option>
        </select>
      </label>
      <RunButton label="Compute ICC" runningLabel="Computing…" running={t.status === "loading"} disabled={t.params.items.length < 2} onClick={() => void t.postTest("/stats/icc", { item_cols: t.params.items, design: t.params.design }, "ICC failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="ICC">
          <table className="stats-table">
            <thead><tr><th>Model</th><th>ICC</th><th>95% CI</th><th>F</th></tr></thead>
            <tbody>
              {((r.models as Row[] | undefined) ?? []).map((m) => {
                const c = m.ci as number[] | null;
                return <tr key={String(m.model)}><td title={String(m.description ?? "")}>{String(m.model)}</td><td>{formatBounded(m.icc)}</td><td>{c ? `${formatBounded(c[0])} to ${formatBounded(c[1])}` : "not computed"}</td><td>{two(m.f)}</td></tr>;
              })}
            </tbody>
          </table>
          <p>SEM = {two(r.sem)}, MDC95 = {two(r.mdc95)} (Weir 2005), from the pooled SD.</p>
          {ba && (
            <p>
              <strong>Bland-Altman limits of agreement</strong>: Bias = {two(ba.bias)}, 95% limits of agreement ({two(ba.lower)}, {two(ba.upper)}), n = {String(ba.n_pairs)} pairs.
            </p>
          )}
        </ResultView>
      )}
    </div>
  );
}

const POWER_TESTS: [string, string][] = [
  ["two_sample_ttest", "Two independent groups (t-test)"],
  ["paired_ttest", "Two related measurements (paired t-test)"],
  ["anova", "3+ groups (one-way ANOVA)"],
  ["correlation", "Correlation"],
  ["proportions", "Two proportions / rates"],
];

export function PowerPanel() {
  const [mode, setMode] = useState<"required_n" | "achieved">("required_n");
  const [test, setTest] = useState("two_sample_ttest");
  const [v, setV] = useState({ effect: "0.5", p1: "0.5", p2: "0.3", k: "3", alpha: "0.05", power: "0.8", n: "30" });
  const [reply, setReply] = useState<Row | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = (key: keyof typeof v, label: string) => (
    <label className="stats-field"><span>{label}</span><input type="number" value={v[key]} onChange={(e) => setV({ ...v, [key]: e.target.value })} /></label>
  );
  const compute = async () => {
    setBusy(true);
    setError(null);
    setReply(null);
    try {
      const body: Row = { test_type: test, alpha: Number(v.alpha) };
      if (mode === "required_n") body.power = Number(v.power);
      else body.n = Number(v.n);
      if (test === "proportions") Object.assign(body, { p1: Number(v.p1), p2: Number(v.p2) });
      else body.effect_size = Number(v.effect);
      if (test === "anova") body.k_groups = Number(v.k);
      const env = await apiJson<Row>("/stats/power", { method: "POST", body: JSON.stringify(body) });
      setReply(env.data ?? null);
    } catch (e) {
      setError(describeError(e, "Power analysis failed."));
    } finally {
      setBusy(false);
    }
  };
  const pct = num(reply?.achieved_power);
  return (
    <div className="stats-panel">
      <div className="stats-inputs">
        <label className="stats-field">
          <span>Question</span>
          <select value={mode} onChange={(e) => setMode(e.target.value as "required_n" | "achieved")}>
            <option value="required_n">How many do I need?</option>
            <option value="achieved">How much power do I have?</option>
          </select>
        </label>
        <label className="stats-field">
          <span>Test</span>
          <select value={test} onChange={(e) => setTest(e.target.value)}>
            {POWER_TESTS.map(([k, label]) => <option key={k} value={k}>{label}</option>)}
          </select>
        </label>
        {test === "proportions" ? (<>{field("p1", "Proportion 1")}{field("p2", "Proportion 2")}</>) : field("effect", test === "anova" ? "Effect size (Cohen's f)" : test === "correlation" ? "Correlation (r)" : "Effect size (Cohen's d)")}
        {test === "anova" && field("k", "Number of groups")}
        {field("alpha", "Alpha")}
        {mode === "required_n" ? field("power", "Target power") : field("n", "n per group")}
      </div>
      <RunButton label="Compute" runningLabel="Computing…" running={busy} disabled={false} onClick={() => void compute()} />
      <ErrorBanner error={error} />
      {reply && (
        <section className="stats-result" aria-label="Power result">
          {reply.mode === "required_n" ? (
            <table className="stats-table">
              <thead><tr><th>Per group</th><th>Required n</th><th>Total</th></tr></thead>
              <tbody><tr><td>{String(reply.n_per_group)}</td><td>{String(reply.n_per_group)}</td><td>{String(reply.n_total)}</td></tr></tbody>
            </table>
          ) : (
            <p>Power at that n: {pct === null ? "-" : `${Math.round(pct * 100)}%`} {pct !== null && pct >= 0.8 ? "· Adequate (≥80%)" : ""}</p>
          )}
          <p>{String(reply.interpretation ?? "")}</p>
        </section>
      )}
    </div>
  );
}

export function EpiRatePanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("epi_rate", ctx, () => ({ count: "", population: "", per: "100000" }));
  if (offered.length < 2) return <Requirement text="This dataset needs at least two numeric variables: one for the count and one for the population." />;
  const r = t.result;
  const ci = r?.ci as number[] | undefined;
  const fmt = (x: unknown) => (num(x) === null ? "-" : (x as number).toLocaleString("en-US", { maximumFractionDigits: 2 }));
  const per = Number(t.params.per).toLocaleString("en-US");
  return (
    <div className="stats-panel">
      <p className="hint">A crude rate (count divided by population) with an exact Poisson confidence interval. Name the variable that holds the count of events and the variable that holds the population it happened in -- ORVEN never guesses which is which.</p>
      <div className="stats-inputs">
        <ColumnSelect label="Count" value={t.params.count} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, count: v }))} columns={offered} />
        <ColumnSelect label="Population" value={t.params.population} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, population: v }))} columns={offered} />
        <label className="stats-field"><span>Rate per</span>
          <select value={t.params.per} onChange={(e) => t.setParams((p) => ({ ...p, per: e.target.value }))}>
            <option value="1000">1,000</option>
            <option value="100000">100,000</option>
          </select>
        </label>
      </div>
      <RunButton label="Compute rate" runningLabel="Computing…" running={t.status === "loading"} disabled={!t.params.count || !t.params.population} onClick={() => void t.postTest("/stats/epi-rate", { count_col: t.params.count, population_col: t.params.population, per: Number(t.params.per) }, "Could not compute this rate.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={`Rate per ${per}: ${fmt(r.rate)} (${fmt(ci?.[0])} to ${fmt(ci?.[1])}).`} table={null} testName="crude rate" />
      )}
    </div>
  );
}

export function FactorPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("factor", ctx, () => ({ items: itemsOf(ctx, offered, offered.length), rotation: "oblimin" }));
  if (offered.length < 3) return <Requirement text="This dataset needs at least 3 numeric items (for example, survey questions on the same scale)." />;
  const r = t.result;
  const k = num(r?.n_factors) ?? 0;
  const sentence = r ? `KMO = ${formatBounded(r.kmo)}, Bartlett's test: chi-square(${String(r.bartlett_df)}) = ${two(r.bartlett_chi2)}, p ${formatP(r.p_value)}.` : "";
  return (
    <div className="stats-panel">
      <ItemPicker label="Items" columns={offered} value={t.params.items} onChange={(v) => t.setParams((p) => ({ ...p, items: v }))} />
      <label className="stats-field">
        <span>Rotation</span>
        <select value={t.params.rotation} onChange={(e) => t.setParams((p) => ({ ...p, rotation: e.target.value }))}>
          {["varimax", "quartimax", "equamax", "parsimax", "parsimony"].map((x) => <option key={x} value={x}>{x} (assume unrelated factors)</option>)}
          {["promax", "oblimin", "biquartimin"].map((x) => <option key={x} value={x}>{x} (allow related factors)</option>)}
        </select>
      </label>
      <RunButton label="Run factor analysis" running={t.status === "loading"} disabled={t.params.items.length < 3} onClick={() => void t.postTest("/stats/factor", { item_cols: t.params.items, rotation: t.params.rotation }, "Factor analysis failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="factor analysis">
          <table className="stats-table">
            <tbody>
              <tr><th>Kaiser rule (eigenvalue &gt; 1)</th><td>{String(r.kaiser_count)}</td></tr>
              <tr><th>Parallel analysis suggests</th><td>{String(r.parallel_count)}</td></tr>
              <tr><th>Factors extracted</th><td>{k}</td></tr>
              <tr><th>Cumulative variance explained</th><td>{formatBounded(r.cumulative_variance)}</td></tr>
            </tbody>
          </table>
          <table className="stats-table">
            <thead><tr><th>Item</th>{Array.from({ length: k }, (_, i) => <th key={i}>Factor {i + 1}</th>)}<th>Communality</th></tr></thead>
            <tbody>
              {((r.loadings as Row[] | undefined) ?? []).map((row) => (
                <tr key={String(row.item)}>
                  <td>{String(row.item)}</td>
                  {((row.shown as (number | null)[]) ?? []).map((x, i) => <td key={i}>{x === null ? "·" : formatFixed2(x)}</td>)}
                  <td>{formatFixed2(num(row.communality))}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="hint">Loadings below {String(r.blank_below)} are blanked (shown as &quot;·&quot;). Deletion method: {String(r.deletion)}.</p>
          {Array.from({ length: k }, (_, i) => {
            const members = ((r.loadings as Row[] | undefined) ?? []).filter((row) => row.primary_factor === i + 1).map((row) => String(row.item));
            return (
              <SecondaryButton key={i} size="sm" disabled={members.length < 2} onClick={() => ctx.switchTest("reliability", { items: members })}>
                Check Factor {i + 1}&apos;s reliability
              </SecondaryButton>
            );
          })}
        </ResultView>
      )}
    </div>
  );
}

export function CalibrationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("calibration", ctx, () => ({ x: "", y: "", blank: "" }));
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables: the concentration and the response." />;
  const r = t.result;
  const sentence = r ? `LOD = ${two(r.lod)}, LOQ = ${two(r.loq)} (slope ${two(r.slope)}, R² = ${formatBounded(r.r_squared) ?? "-"}, σ from the ${String(r.sigma_basis)}).` : "";
  return (
    <div className="stats-panel">
      <div className="stats-inputs">
        <ColumnSelect label="Concentration" value={t.params.x} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, x: v }))} columns={offered} />
        <ColumnSelect label="Response" value={t.params.y} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, y: v }))} columns={offered} />
        <ColumnSelect label="Blank measurements (optional)" value={t.params.blank} placeholder="None" onChange={(v) => t.setParams((p) => ({ ...p, blank: v }))} columns={offered} />
      </div>
      <RunButton label="Compute LOD and LOQ" runningLabel="Computing…" running={t.status === "loading"} disabled={!t.params.x || !t.params.y} onClick={() => void t.postTest("/stats/calibration-lod-loq", { x_col: t.params.x, y_col: t.params.y, blank_col: t.params.blank || null }, "Calibration failed.")} />
      <ErrorBanner error={t.error} />
      {r && <ResultView reply={r} sentence={sentence} table={null} testName="calibration" />}
    </div>
  );
}

const CURVE_MODELS: [string, string][] = [["4pl", "4PL"], ["5pl", "5PL"], ["michaelis_menten", "Michaelis-Menten"], ["hill", "Hill"], ["exponential", "Exponential"]];

export function NonlinearPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("nonlinear", ctx, () => ({ x: "", y: "", model: "4pl" }));
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables: the predictor (for example the concentration) and the response." />;
  const r = t.result;
  const params = (r?.parameters as Row[] | undefined) ?? [];
  const sentence = r ? `${params.map((p) => `${String(p.name)} = ${two(p.estimate)} (SE ${two(p.se)})`).join(", ")}; residual SE ${two(r.residual_se)} on ${String(r.df_resid)} df.` : "";
  return (
    <div className="stats-panel">
      <div className="stats-inputs">
        <ColumnSelect label="Predictor (x)" value={t.params.x} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, x: v }))} columns={offered} />
        <ColumnSelect label="Response (y)" value={t.params.y} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, y: v }))} columns={offered} />
        <label className="stats-field"><span>Model</span>
          <select value={t.params.model} onChange={(e) => t.setParams((p) => ({ ...p, model: e.target.value }))}>
            {CURVE_MODELS.map(([k, label]) => <option key={k} value={k}>{label}</option>)}
          </select>
        </label>
      </div>
      <RunButton label="Fit curve" running={t.status === "loading"} disabled={!t.params.x || !t.params.y} onClick={() => void t.postTest("/stats/nonlinear-fit", { x_col: t.params.x, y_col: t.params.y, model: t.params.model }, "The curve fit failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="nonlinear fit">
          <table className="stats-table">
            <thead><tr><th>Parameter</th><th>Estimate</th><th>SE</th><th>95% CI</th></tr></thead>
            <tbody>
              {params.map((p) => {
                const ci = p.ci as number[];
                return <tr key={String(p.name)}><td>{String(p.name)}</td><td>{two(p.estimate)}</td><td>{two(p.se)}</td><td>{`${two(ci?.[0])} to ${two(ci?.[1])}`}</td></tr>;
              })}
            </tbody>
          </table>
        </ResultView>
      )}
    </div>
  );
}

export function ScaleScorePanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const [items, setItems] = useState<string[]>(itemsOf(ctx, offered, 0));
  const [reversed, setReversed] = useState<string[]>((ctx.prefill?.reversed as string[] | undefined) ?? []);
  const [v, setV] = useState({ method: "mean", min: "", max: "", name: "scale_score" });
  const [reply, setReply] = useState<Row | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to build a scale score." />;
  const build = async () => {
    setBusy(true);
    setError(null);
    setReply(null);
    try {
      const env = await apiJson<Row>("/janitor/build-scale", {
        method: "POST",
        body: JSON.stringify({ dataset_name: ctx.dataset, dataset_id: ctx.datasetId, items: items.map((c) => ({ column: c, reversed: reversed.includes(c) })), method: v.method, scale_min: v.min === "" ? null : Number(v.min), scale_max: v.max === "" ? null : Number(v.max), name: v.name.trim(), missing: "listwise" }),
      });
      setReply(env.data ?? null);
    } catch (e) {
      setError(describeError(e, "Building the scale failed."));
    } finally {
      setBusy(false);
    }
  };
  const rel = reply?.reliability as Row | undefined;
  return (
    <div className="stats-panel">
      <ItemPicker label="Items" columns={offered} value={items} onChange={setItems} />
      <ItemPicker label="Reverse-keyed items" columns={offered.filter((c) => items.includes(c.name))} value={reversed} onChange={setReversed} />
      <div className="stats-inputs">
        <label className="stats-field"><span>Combine using</span>
          <select value={v.method} onChange={(e) => setV({ ...v, method: e.target.value })}><option value="mean">Mean</option><option value="sum">Sum</option></select>
        </label>
        <label className="stats-field"><span>Scale minimum</span><input type="number" value={v.min} onChange={(e) => setV({ ...v, min: e.target.value })} /></label>
        <label className="stats-field"><span>Scale maximum</span><input type="number" value={v.max} onChange={(e) => setV({ ...v, max: e.target.value })} /></label>
        <label className="stats-field"><span>New variable name</span><input value={v.name} onChange={(e) => setV({ ...v, name: e.target.value })} /></label>
      </div>
      <RunButton label="Build" runningLabel="Building…" running={busy} disabled={items.length < 2 || !v.name.trim()} onClick={() => void build()} />
      <ErrorBanner error={error} />
      {reply && (
        <p className="banner success">
          Built &apos;{String(reply.name)}&apos; from {items.length} items.{rel && num(rel.alpha) !== null ? ` Cronbach's alpha for the new scale: ${formatFixed2(num(rel.alpha))} (${String(rel.alpha_label)}).` : ""}
        </p>
      )}
    </div>
  );
}

export function MeasurementPanel({ test, ctx }: { test: string; ctx: PanelContext }) {
  if (test === "calibration") return <CalibrationPanel ctx={ctx} />;
  if (test === "nonlinear") return <NonlinearPanel ctx={ctx} />;
  if (test === "scale_score") return <ScaleScorePanel ctx={ctx} />;
  if (test === "reliability") return <ReliabilityPanel ctx={ctx} />;
  if (test === "correlation") return <CorrelationPanel ctx={ctx} />;
  if (test === "icc") return <IccPanel ctx={ctx} />;
  if (test === "power") return <PowerPanel />;
  if (test === "epi_rate") return <EpiRatePanel ctx={ctx} />;
  if (test === "factor") return <FactorPanel ctx={ctx} />;
  return <p className="hint stats-unavailable">This analysis is not available on this page yet.</p>;
}
