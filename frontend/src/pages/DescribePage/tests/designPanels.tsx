import { useState } from "react";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { effectWithInterval, formatBounded, formatP, formatPBare, formatShare, independentTTestTable, twoGroupTTestSentence } from "../../../shared/stats/format";
import {
  ColumnSelect, ErrorBanner, followUp, groupRole, hiddenNotice, numericRole, prefillName, prefillNames, Requirement, ResultView, RunButton,
  smallGroupReason, dfText, two, useGroupValues, useTestRun, type FollowUp, type PanelContext, type TestBody,
} from "./panelKit";
import { alternativeOf } from "./groupPanels";

const sig = (r: { significant: boolean }) => (r.significant ? "(statistically significant)" : "(not statistically significant)");

/** One effect's row of an F table, its error df beside its own whichever way the test names them. */
interface EffectRow {
  source: string;
  f_stat: number;
  df: number;
  df_error: number;
  p_value: number | null;
  partial_eta_squared: number | null;
  partial_eta_squared_ci_low: number | null;
  partial_eta_squared_ci_high: number | null;
}

function EffectsTable({ rows, caption }: { rows: EffectRow[]; caption: string }) {
  return (
    <table className="stats-table">
      <caption>{caption}</caption>
      <thead>
        <tr><th>Source</th><th>F</th><th>df</th><th>p</th><th>partial η²</th><th>95% CI</th></tr>
      </thead>
      <tbody>
        {rows.map((e) => (
          <tr key={e.source}>
            <td>{e.source}</td>
            <td>{two(e.f_stat)}</td>
            <td>{`${dfText(e.df)}, ${dfText(e.df_error)}`}</td>
            <td>{formatPBare(e.p_value) ?? "-"}</td>
            <td>{formatBounded(e.partial_eta_squared) ?? "-"}</td>
            <td>{`${formatBounded(e.partial_eta_squared_ci_low) ?? "-"} to ${formatBounded(e.partial_eta_squared_ci_high) ?? "-"}`}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function GroupTTestPanel({ ctx }: { ctx: PanelContext }) {
  const { offered, hidden } = numericRole(ctx);
  const groups = groupRole(ctx);
  const t = useTestRun("group_ttest", ctx, () => ({
    numericCol: prefillName(ctx, "numericCol") ?? offered[0]?.name ?? "",
    groupCol: prefillName(ctx, "groupCol") ?? groups[0]?.name ?? "",
    groupA: "",
    groupB: "",
    alternative: alternativeOf("two-sided"),
  }), ["/stats/group-ttest"]);
  // A failed read shows "Could not load values for this variable." below.
  const values = useGroupValues(ctx, t.params.groupCol);
  const [mw, setMw] = useState<FollowUp<"/stats/mannwhitney-grouped"> | null>(null);
  if (offered.length < 1 || groups.length < 1) return <Requirement text="This dataset needs a numeric variable and a categorical variable to run this test." />;
  const list = values && values !== "error" ? values.values.map((v, i) => ({ value: String(v), n: values.counts[i] })) : [];
  const r = t.result;
  const ready = t.params.numericCol && t.params.groupA && t.params.groupB && t.params.groupA !== t.params.groupB;
  return (
    <div className="stats-panel">
      {hiddenNotice(hidden)}
      <div className="stats-inputs">
        <ColumnSelect label="Number to compare" value={t.params.numericCol} onChange={(v) => t.setParams((p) => ({ ...p, numericCol: v }))} columns={offered} />
        <ColumnSelect label="Group variable" value={t.params.groupCol} onChange={(v) => t.setParams((p) => ({ ...p, groupCol: v, groupA: "", groupB: "" }))} columns={groups} />
        {values === null && <p className="hint">Loading values…</p>}
        {values === "error" && <p className="warning">Could not load values for this variable.</p>}
        {values && values !== "error" && list.length < 2 && <p className="warning">{t.params.groupCol} does not have two real values to compare.</p>}
        {list.length >= 2 &&
          (["groupA", "groupB"] as const).map((k) => (
            <label key={k} className="stats-field">
              <span>{k === "groupA" ? "Group A" : "Group B"}</span>
              <select value={t.params[k]} onChange={(e) => t.setParams((p) => ({ ...p, [k]: e.target.value }))}>
                <option value="">Choose…</option>
                {list.map((v) => <option key={v.value} value={v.value}>{`${v.value} (n=${v.n})`}</option>)}
              </select>
            </label>
          ))}
      </div>
      {list.length > 2 && <p className="hint">{t.params.groupCol} has {list.length} values. Pick any two above, or switch to Compare 3+ groups (ANOVA) to test all of them at once.</p>}
      {!ready && list.length >= 2 && <p className="hint">Choose Group A and Group B to run the test.</p>}
      <RunButton label="Run test" running={t.status === "loading"} disabled={!ready}
        onClick={() => { setMw(null); void t.postTest("/stats/group-ttest", { numeric_col: t.params.numericCol, group_col: t.params.groupCol, group_a: t.params.groupA, group_b: t.params.groupB, alternative: t.params.alternative }, "Test failed."); }} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }} reply={r} testName="two-group t-test" welch="ttest" blockedReason={smallGroupReason(r.n_a, r.n_b)}
          table={independentTTestTable({ outcome: t.params.numericCol, group: t.params.groupCol, a: { name: r.group_a, n: r.n_a, mean: r.mean_a, sd: r.sd_a }, b: { name: r.group_b, n: r.n_b, mean: r.mean_b, sd: r.sd_b }, df: r.df, t: r.t_stat, p: r.p_value, d: r.cohens_d, ci: { low: r.cohens_d_ci_low, high: r.cohens_d_ci_high } }, "Welch's t-test (scipy.stats.ttest_ind, equal_var=False).")}
          sentence={twoGroupTTestSentence({ outcome: t.params.numericCol, a: { name: r.group_a, mean: r.mean_a, sd: r.sd_a }, b: { name: r.group_b, mean: r.mean_b, sd: r.sd_b }, t: r.t_stat, df: r.df, p: r.p_value, d: r.cohens_d, ci: { low: r.cohens_d_ci_low, high: r.cohens_d_ci_high }, significant: r.significant })}>
          <p className="stats-headline">t({dfText(r.df)}) = {two(r.t_stat)}, p {formatP(r.p_value)} {sig(r)} ({r.group_a}: n = {r.n_a} vs {r.group_b}: n = {r.n_b}).</p>
          <p>{effectWithInterval("Cohen's d", r.cohens_d, r.cohens_d_ci_low, r.cohens_d_ci_high)}</p>
          <p className="hint">ORVEN can run that nonparametric alternative directly, over the same two groups.{" "}
            <SecondaryButton size="sm" onClick={() => void followUp(ctx, "/stats/mannwhitney-grouped", { numeric_col: t.params.numericCol, group_col: t.params.groupCol, group_a: t.params.groupA, group_b: t.params.groupB }, "Mann-Whitney U could not be run.", "mannwhitney_grouped", t.params).then(setMw)}>Run Mann-Whitney U instead</SecondaryButton>
          </p>
          {mw?.error && <p role="alert" className="banner error">{mw.error}</p>}
          {mw?.data && <p className="stats-headline">Mann-Whitney U = {two(mw.data.u_stat)}, p {formatP(mw.data.p_value)} (rank-biserial r = {formatBounded(mw.data.rank_biserial_r) ?? "-"}).</p>}
        </ResultView>
      )}
    </div>
  );
}

export function ConditionsPanel({ ctx, test }: { ctx: PanelContext; test: "rmanova" | "friedman" }) {
  const { offered, hidden } = numericRole(ctx);
  const prefilled = prefillNames(ctx, "conditionCols");
  const t = useTestRun(test, ctx, () => ({ selected: prefilled.filter((n) => offered.some((c) => c.name === n)) }), ["/stats/rm-anova", "/stats/friedman"]);
  if (offered.length < 3) return <Requirement text="This dataset needs at least 3 numeric variables holding the same measurement on different occasions." />;
  const r = t.result;
  const rm = r && "mauchly" in r ? r : null;
  const friedman = r && "kendalls_w" in r ? r : null;
  const toggle = (n: string) => t.setParams((p) => ({ selected: p.selected.includes(n) ? p.selected.filter((x) => x !== n) : [...p.selected, n] }));
  const mauchly = rm?.mauchly;
  return (
    <div className="stats-panel">
      {hiddenNotice(hidden)}
      <p className="hint">{test === "friedman"
        ? "Pick 3 or more variables holding the same measurement taken on different occasions or under different conditions, with one row per person. This is the fallback for repeated-measures ANOVA when the data does not look normally distributed: it ranks the conditions within each person instead of assuming a scale. For exactly two occasions, use the Wilcoxon signed-rank test instead."
        : "Pick 3 or more variables holding the same measurement taken on different occasions or under different conditions, with one row per person. For exactly two occasions, use the paired t-test instead."}</p>
      {prefilled.length > 0 && prefilled.some((n) => !offered.some((c) => c.name === n)) && (
        <p className="hint">Help me pick could not preselect {prefilled.filter((n) => !offered.some((c) => c.name === n)).join(", ")} here (not a numeric scale variable).</p>
      )}
      <fieldset className="stats-conditions">
        <legend>Conditions</legend>
        {offered.map((c) => (
          <label key={c.name}><input type="checkbox" checked={t.params.selected.includes(c.name)} onChange={() => toggle(c.name)} /> {c.display}</label>
        ))}
      </fieldset>
      <RunButton label={test === "friedman" ? "Run Friedman test" : "Run repeated-measures ANOVA"} running={t.status === "loading"} disabled={t.params.selected.length < 3}
        onClick={() => void t.postTest(test === "friedman" ? "/stats/friedman" : "/stats/rm-anova", { condition_cols: t.params.selected }, test === "friedman" ? "Friedman test failed." : "Repeated-measures ANOVA failed.")} />
      <ErrorBanner error={t.error} />
      {rm && test === "rmanova" && (
        <ResultView keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }} reply={rm} testName="repeated-measures ANOVA" table={null}
          sentence={`F(${dfText(rm.df_conditions)}, ${dfText(rm.df_error)}) = ${two(rm.f_stat)}, p ${formatP(rm.recommended_p)} across ${rm.n_conditions} conditions on ${rm.n_subjects} subjects.`}>
          <p>{mauchly ? `Mauchly's test: W = ${two(mauchly.w)}, chi-square(${mauchly.df}) = ${two(mauchly.chi2)}, p ${formatP(mauchly.p_value)} ${rm.sphericity_violated ? "(sphericity is violated)." : "(no evidence against sphericity)."}` : "This check could not be run on this data."}</p>
          {rm.sphericity_violated && <p className="warning">Sphericity is violated, so the statistic below already reports the {rm.recommended_label} F, df and p.</p>}
          <p className="stats-headline">F({dfText(rm.df_conditions)}, {dfText(rm.df_error)}) = {two(rm.f_stat)}, p {formatP(rm.recommended_p)} across {rm.n_conditions} conditions on {rm.n_subjects} subjects.</p>
          <p>Partial η² = {formatShare(rm.partial_eta_squared) ?? "-"} (95% CI {formatBounded(rm.partial_eta_squared_ci_low) ?? "-"} to {formatBounded(rm.partial_eta_squared_ci_high) ?? "-"}).</p>
          {rm.non_normal && (
            <p className="warning">
              The measurements don&apos;t look normally distributed, and Friedman&apos;s test doesn&apos;t assume that. Pick it from the test list above, over the same conditions.
            </p>
          )}
        </ResultView>
      )}
      {friedman && test === "friedman" && (
        <ResultView keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }} reply={friedman} testName="Friedman" table={null}
          sentence={`Friedman chi2(${friedman.df}) = ${two(friedman.chi2_stat)}, p ${formatP(friedman.p_value)} ${sig(friedman)} across ${friedman.n_conditions} conditions on ${friedman.n_subjects} subjects.`}>
          <p>Agreement across subjects&apos; rankings is {friedman.kendalls_w_label} (Kendall&apos;s W = {formatBounded(friedman.kendalls_w) ?? "-"}).</p>
          <table className="stats-table">
            <caption>Durbin-Conover pairwise comparisons (Holm-adjusted)</caption>
            <thead><tr><th>Group A</th><th>Group B</th><th>p</th></tr></thead>
            <tbody>
              {friedman.pairwise.comparisons.map((p) => (
                <tr key={`${p.group_a}-${p.group_b}`} className={p.significant ? "significant" : undefined}><td>{p.group_a}</td><td>{p.group_b}</td><td>{formatPBare(p.p_value) ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
        </ResultView>
      )}
    </div>
  );
}

const NO_EXCLUSIONS: Record<string, string[]> = {};
type SiteEffect = NonNullable<TestBody<"/stats/anova-blocked">["site_effect"]>;
const SITE_EFFECTS: readonly SiteEffect[] = ["fixed", "random"];

export function ModelPanel({ ctx, test }: { ctx: PanelContext; test: "ancova" | "anova_factorial" | "anova_blocked" | "pre_post_group" }) {
  const { offered, hidden } = numericRole(ctx);
  const groups = groupRole(ctx);
  const t = useTestRun(test, ctx, () => ({ a: offered[0]?.name ?? "", b: test === "pre_post_group" ? (offered[1]?.name ?? "") : (groups[0]?.name ?? ""), c: test === "ancova" ? (offered[1]?.name ?? "") : test === "anova_factorial" ? (groups[1]?.name ?? "") : "", d: "", siteEffect: SITE_EFFECTS[0], perSite: false, exclude: NO_EXCLUSIONS }), ["/stats/ancova", "/stats/anova-factorial", "/stats/anova-blocked", "/stats/pre-post-group"]);
  const p = t.params;
  const spec = {
    ancova: { need: offered.length >= 2 && groups.length >= 1, requirement: "This dataset needs at least two numeric variables (an outcome and a covariate) and one categorical variable to run ANCOVA. An integer-coded variable may already hold the group you need: set its variable type to mark it as a category.", run: "Run ANCOVA", endpoint: "/stats/ancova" as const, fail: "ANCOVA failed.", body: { outcome_col: p.a, factor_col: p.b, covariate_cols: [p.c] }, ok: p.a && p.b && p.c && p.a !== p.c, clash: p.a && p.a === p.c ? "The outcome and the covariate must be two different variables." : null },
    anova_factorial: { need: offered.length >= 1 && groups.length >= 2, requirement: "This dataset needs a numeric variable and at least two categorical variables to run a factorial ANOVA.", run: "Run factorial ANOVA", endpoint: "/stats/anova-factorial" as const, fail: "Factorial ANOVA failed.", body: { outcome_col: p.a, factor_a: p.b, factor_b: p.c, ...(Object.keys(p.exclude).length ? { exclude_levels: p.exclude } : {}) }, ok: p.a && p.b && p.c && p.b !== p.c, clash: p.b && p.b === p.c ? "Factor A and Factor B must be two different variables." : null },
    anova_blocked: { need: offered.length >= 1 && groups.length >= 2, requirement: "This dataset needs a numeric variable, a treatment variable and a block variable to run a blocked ANOVA.", run: "Run blocked ANOVA", endpoint: "/stats/anova-blocked" as const, fail: "Blocked ANOVA failed.", body: { outcome_col: p.a, treatment_col: p.b, block_col: p.c, ...(p.d ? { site_col: p.d, site_effect: p.siteEffect, per_site: p.perSite } : {}) }, ok: p.a && p.b && p.c && new Set([p.a, p.b, p.c, p.d].filter(Boolean)).size === [p.a, p.b, p.c, p.d].filter(Boolean).length, clash: null },
    pre_post_group: { need: offered.length >= 2, requirement: "This dataset needs at least 2 numeric variables: one for the before measurement, one for after.", run: "Run pre/post comparison", endpoint: "/stats/pre-post-group" as const, fail: "The pre/post comparison failed.", body: { col_before: p.a, col_after: p.b, group_col: p.c || null, participant_col: p.d || null }, ok: p.a && p.b && p.a !== p.b, clash: null },
  }[test];
  const variables: Record<string, unknown> = {
    ancova: { outcomeCol: p.a, factorCol: p.b, covariateCol: p.c },
    anova_factorial: { outcomeCol: p.a, factorA: p.b, factorB: p.c },
    anova_blocked: { outcomeCol: p.a, treatmentCol: p.b, blockCol: p.c, siteCol: p.d },
    pre_post_group: { colBefore: p.a, colAfter: p.b, groupCol: p.c, participantCol: p.d },
  }[test];
  if (!spec.need) return <Requirement text={spec.requirement} />;
  // A new factor starts with all its levels again.
  const set = (k: string) => (v: string) => t.setParams((o) => ({ ...o, [k]: v, ...(k === "b" || k === "c" ? { exclude: {} } : {}) }));
  const r = t.result;
  // Each design's reply, told apart by what only it carries.
  const ancova = r && "adjusted_means" in r ? r : null;
  const factorial = r && "cell_means" in r ? r : null;
  const blocked = r && "treatment_means" in r ? r : null;
  const prePost = r && "group_means" in r ? r : null;
  // ANCOVA gives the error df once for the model, pre/post names its two df apart.
  const effects: EffectRow[] = ancova
    ? ancova.table.map((e) => ({ ...e, df_error: ancova.df_error }))
    : prePost
      ? prePost.effects.map((e) => ({ ...e, df: e.df1, df_error: e.df2 }))
      : (factorial?.effects ?? []);
  return (
    <div className="stats-panel">
      {hiddenNotice(hidden)}
      {test === "anova_blocked" && <p className="hint">For a field trial where treatments were randomised inside blocks (an RCBD), at one site or several. The block is taken out of the error, so treatments are tested against the variation that is left.</p>}
      {test === "pre_post_group" && <p className="hint">Pick the same measurement taken before and after, with one row per person. Add a group to ask whether the change differed between groups; leave it blank for a plain before/after comparison.</p>}
      <div className="stats-inputs">
        <ColumnSelect label={test === "pre_post_group" ? "Measurement before" : "Outcome (numeric)"} value={p.a} onChange={set("a")} columns={offered} />
        {test === "pre_post_group" ? <ColumnSelect label="Measurement after" value={p.b} onChange={set("b")} columns={offered} />
          : <ColumnSelect label={test === "ancova" ? "Group (factor)" : test === "anova_blocked" ? "Treatment" : "Factor A"} value={p.b} onChange={set("b")} columns={groups} />}
        {test === "ancova" && <ColumnSelect label="Covariate to adjust for (e.g. a pretest)" value={p.c} onChange={set("c")} columns={offered} />}
        {test === "anova_factorial" && <ColumnSelect label="Factor B" value={p.c} onChange={set("c")} columns={groups} />}
        {test === "anova_blocked" && <ColumnSelect label="Block" value={p.c} onChange={set("c")} columns={ctx.columns} placeholder="Choose a variable…" />}
        {test === "anova_blocked" && <ColumnSelect label="Site (optional)" value={p.d} onChange={set("d")} columns={ctx.columns} placeholder="One site only" />}
        {test === "anova_blocked" && p.d && (
          <>
            <label className="stats-field"><span>Treat sites as</span>
              <select value={p.siteEffect} onChange={(e) => t.setParams((o) => ({ ...o, siteEffect: SITE_EFFECTS.find((v) => v === e.target.value) ?? "fixed" }))}>
                <option value="fixed">The sites of interest (fixed)</option>
                <option value="random">A sample of possible sites (random)</option>
              </select></label>
            <label><input type="checkbox" checked={p.perSite} onChange={(e) => t.setParams((o) => ({ ...o, perSite: e.target.checked }))} /> Also analyse each site on its own, with Tukey letters</label>
          </>
        )}
        {test === "pre_post_group" && <ColumnSelect label="Group (optional)" value={p.c} onChange={set("c")} columns={groups} placeholder="None" />}
        {test === "pre_post_group" && <ColumnSelect label="Participant key (optional)" value={p.d} onChange={set("d")} columns={ctx.columns} placeholder="None" />}
      </div>
      {spec.clash && <p className="warning">{spec.clash}</p>}
      <RunButton label={spec.run} running={t.status === "loading"} disabled={!spec.ok} onClick={() => void t.postTest(spec.endpoint, spec.body, spec.fail, undefined, variables)} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }} reply={r} testName={test === "ancova" ? "ANCOVA" : test === "pre_post_group" ? "pre/post comparison" : test === "anova_blocked" ? "blocked ANOVA" : "factorial ANOVA"} table={null}
          sentence={prePost ? prePost.sentence : ancova
            ? `ANCOVA of ${p.a} by ${p.b}, adjusting for ${p.c} F = ${two(ancova.f_stat)}, p ${formatP(ancova.p_value)}, η²p = ${formatBounded(ancova.partial_eta_squared) ?? "-"} (95% CI ${formatBounded(ancova.partial_eta_squared_ci_low) ?? "-"} to ${formatBounded(ancova.partial_eta_squared_ci_high) ?? "-"}) ${sig(ancova)}.`
            : factorial ? `Factorial ANOVA of ${p.a} by ${p.b} × ${p.c} ${factorial.balanced ? "(balanced design)." : "(unbalanced design)."}`
              : blocked ? `Treatment: F(${dfText(blocked.df_treatment)}, ${dfText(blocked.df_error)}) = ${two(blocked.f_stat)}, p ${formatP(blocked.p_value)} (${blocked.n_blocks} blocks, ${blocked.n_obs} plots).` : ""}>
          {!blocked && <EffectsTable rows={effects} caption={ancova ? `ANCOVA of ${p.a} by ${p.b}` : "Effects"} />}
          {blocked && (
            <table className="stats-table">
              <thead><tr><th>Source</th><th>Sum of squares</th><th>F (df, error df)</th><th>p</th><th>Tested against</th></tr></thead>
              <tbody>{blocked.table.map((e) => <tr key={e.source}><td>{e.source}</td><td>{two(e.sum_sq)}</td><td>{e.f_stat == null ? "" : `${two(e.f_stat)} (${dfText(e.df)}, ${dfText(e.df_error)})`}</td><td>{formatPBare(e.p_value) ?? ""}</td><td>{e.tested_against ?? ""}</td></tr>)}</tbody>
            </table>
          )}
          {ancova && (
            <>
              <table className="stats-table">
                <thead><tr><th>Group</th><th>Raw mean</th><th>Adjusted mean</th><th>95% CI</th></tr></thead>
                <tbody>{ancova.adjusted_means.map((m) => <tr key={m.group}><td>{m.group}</td><td>{two(m.raw_mean)}</td><td>{two(m.adjusted_mean)}</td><td>[{two(m.ci_low)}, {two(m.ci_high)}]</td></tr>)}</tbody>
              </table>
              <p>Missing data: {ancova.missing_data_method} ({ancova.n_obs} of {ancova.rows_in_table} rows used). Sums of squares: Type {ancova.sum_sq_type}.</p>
            </>
          )}
          {factorial && (
            <p className="stats-exclude">
              {([["a", p.b], ["b", p.c]] as const).flatMap(([key, factor]) =>
                [...new Set(factorial.cell_means.map((m) => m[key]))].map((level) => (
                  <SecondaryButton key={`${factor}-${level}`} size="sm" onClick={() => {
                    const exclude = { ...p.exclude, [factor]: [...(p.exclude[factor] ?? []), level] };
                    t.setParams((o) => ({ ...o, exclude }));
                    void t.postTest("/stats/anova-factorial", { outcome_col: p.a, factor_a: p.b, factor_b: p.c, exclude_levels: exclude }, spec.fail, undefined, variables);
                  }}>
                    Exclude &quot;{level}&quot; from {factor} and re-run
                  </SecondaryButton>
                )),
              )}
            </p>
          )}
          {factorial && (
            <table className="stats-table">
              <caption>Cell means</caption>
              <thead><tr><th>{p.b}</th><th>{p.c}</th><th>n</th><th>Mean</th></tr></thead>
              <tbody>{factorial.cell_means.map((m) => <tr key={`${m.a}-${m.b}`}><td>{m.a}</td><td>{m.b}</td><td>{m.n}</td><td>{two(m.mean)}</td></tr>)}</tbody>
            </table>
          )}
          {blocked && (() => {
            const pw = blocked.pairwise;
            const pairs = pw.comparisons;
            const letters = pw.letters;
            return (
              <>
                <table className="stats-table">
                  <caption>{Object.keys(letters).length > 0 ? "Treatment means with Tukey letters" : "Treatment means"}</caption>
                  <thead><tr><th>Treatment</th><th>Mean</th><th>Letters</th></tr></thead>
                  <tbody>{Object.entries(blocked.treatment_means).map(([k, v]) => <tr key={k}><td>{k}</td><td>{two(v)}</td><td>{letters[k] ?? ""}</td></tr>)}</tbody>
                </table>
                {pairs.length === 0 ? (
                  pw.refused ? <p className="warning stats-refused">{pw.refused}</p> : null
                ) : (
                  <details open={pairs.length <= 12}>
                    <summary>{pw.method}: {pairs.length} comparisons, {pw.n_significant} differ at the 5% level</summary>
                    <table className="stats-table">
                      <thead><tr><th>Comparison</th><th>Difference</th></tr></thead>
                      <tbody>{pairs.map((c) => <tr key={c.comparison} className={c.significant ? "significant" : undefined}><td>{c.comparison}</td><td>{two(c.difference)}</td></tr>)}</tbody>
                    </table>
                  </details>
                )}
                <p>Compared on the error term &quot;{blocked.error_term}&quot; ({dfText(blocked.df_error)} df).</p>
                {blocked.per_site && (
                  <>
                    <p>Each site analysed on its own, with its blocks only. Treatments that share a letter are not separated by Tukey&apos;s HSD at the 5% level.</p>
                    <ul>
                      {blocked.per_site.map((site) => (
                        <li key={site.site}>
                          {site.site}: Treatment: F({dfText(site.df_treatment)}, {dfText(site.df_error)}) = {two(site.f_stat)}, p {formatP(site.p_value)} ({site.n_blocks} blocks, {site.n_obs} plots).{" "}
                          {Object.entries(site.letters).map(([k, v]) => `${k} ${v}`).join(" · ")}
                        </li>
                      ))}
                    </ul>
                  </>
                )}
              </>
            );
          })()}
          {prePost && <p>{prePost.rows_used} of {prePost.rows_in_table} rows used (listwise deletion).</p>}
        </ResultView>
      )}
    </div>
  );
}

/** The panels of the comparison designs; other catalogue entries say their panel is not here yet. */
