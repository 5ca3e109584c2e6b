import { useEffect, useEffectEvent, useRef, useState } from "react";
import { api } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import {
  anovaSentence, caveatsBesides, chiSquareSentence, chiSquareTable, effectWithInterval, formatBounded, formatP, formatShare,
  independentTTestSentence, independentTTestTable, oneWayAnovaTable, pairedTTestSentence, pairedTTestTable, pairwiseCells, pairwiseColumns,
} from "../../../shared/stats/format";
import {
  ColumnSelect, ErrorBanner, followUp, groupRole, hiddenNotice, nominalCodes, numericRole, prefillName, Requirement, ResultView, RunButton,
  scaleFirst, smallGroupReason, dfText, two, useTestRun, type FollowUp, type PanelContext, type TestBody, type TestReply,
} from "./panelKit";
import { SensitivityRerun } from "./modelPanels";
import { zeroOneAids } from "./zeroOneAids";

type PostHocRoute = "/stats/tukey" | "/stats/sidak" | "/stats/dunnett" | "/stats/games-howell" | "/stats/dunn";
type PostHoc = TestReply<PostHocRoute>;
type PairwiseComparison = PostHoc["comparisons"][number];

function PairwiseTable({ reply, title }: { reply: PostHoc; title: string }) {
  const rows: PairwiseComparison[] = reply.comparisons;
  // Dunn's test compares mean ranks and names no statistic of its own.
  const columns = pairwiseColumns("statistic_name" in reply ? reply.statistic_name : null);
  return (
    <table className="stats-table">
      <caption>{title}</caption>
      <thead>
        <tr>
          {columns.map((c) => <th key={c}>{c}</th>)}
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr key={`${r.group_a}-${r.group_b}`} className={r.significant ? "significant" : undefined}>
            {pairwiseCells({ a: r.group_a, b: r.group_b, p: r.p_value, ...("mean_rank_diff" in r ? { mean_diff: r.mean_rank_diff } : { mean_diff: r.mean_diff, t: r.statistic, df: r.df }) }).map((c, i) => <td key={i}>{c}</td>)}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const POSTHOC_TITLES: Record<string, (k: number) => string> = {
  tukey: (k) => `Tukey's HSD pairwise comparisons across ${k} groups.`,
  sidak: (k) => `Sidak-adjusted pairwise comparisons across ${k} groups.`,
  dunnett: (k) => `Dunnett's comparisons against the control across ${k} groups.`,
  "games-howell": (k) => `Games-Howell pairwise comparisons across ${k} groups (variances not pooled).`,
  dunn: (k) => `Dunn's pairwise comparisons across ${k} groups (Bonferroni-adjusted).`,
};

const LEVENE_WARNING =
  "The groups’ variances differ significantly (Levene’s test): ANOVA assumes equal variances across groups, so this result may not be reliable. Kruskal-Wallis doesn’t make that assumption.";

type EpiDesign = NonNullable<TestBody<"/stats/epi2x2">["design"]>;
const EPI_DESIGNS: readonly EpiDesign[] = ["cohort", "cross_sectional", "case_control"];

const MASKED = "Not shown: this group has too few individuals, and this dataset is recorded as requiring aggregated results.";

export function AnovaPanel({ ctx }: { ctx: PanelContext }) {
  const { offered, hidden } = numericRole(ctx);
  const groups = groupRole(ctx);
  const defaults = () => ({
    numericCol: prefillName(ctx, "numericCol") ?? scaleFirst(ctx, offered)[0]?.name ?? "",
    groupCol: prefillName(ctx, "groupCol") ?? groups[0]?.name ?? "",
  });
  const t = useTestRun("anova", ctx, defaults, ["/stats/anova"]);
  const [post, setPost] = useState<({ kind: string } & FollowUp<PostHocRoute>) | null>(null);
  const [kw, setKw] = useState<FollowUp<"/stats/kruskal"> | null>(null);
  const [dunn, setDunn] = useState<FollowUp<"/stats/dunn"> | null>(null);
  const [control, setControl] = useState("");
  const prefilled = useRef(false);
  const ready = Boolean(t.params.numericCol && t.params.groupCol && t.params.numericCol !== t.params.groupCol);
  const runAnova = () => {
    setPost(null);
    setKw(null);
    setDunn(null);
    const body = { numeric_col: t.params.numericCol, group_col: t.params.groupCol };
    // Levene only adds a warning: without it the ANOVA stands on its own.
    const levene = api.post("/stats/levene", { body: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, ...body } }).catch(() => null);
    void t.postTest("/stats/anova", body, "ANOVA failed.", async (reply) => {
      const lev = await levene;
      const varianceViolated = lev?.significant === true;
      const merged = [...reply.caveats, ...(lev?.caveats ?? [])];
      // The unequal-variance warning is printed once, beside its switch to Kruskal-Wallis.
      reply.caveats = caveatsBesides(merged, varianceViolated && reply.test !== "Welch's ANOVA" ? [LEVENE_WARNING] : []);
      return { varianceViolated };
    });
  };
  // Runs once, for the prefill the panel was opened with.
  const runPrefill = useEffectEvent(() => {
    if (prefilled.current || !ctx.prefill?.numericCol || !ctx.prefill?.groupCol) return;
    prefilled.current = true;
    runAnova();
  });
  useEffect(() => {
    runPrefill();
  }, []);
  if (offered.length < 1 || groups.length < 1) return <Requirement text="This dataset needs a numeric variable and a categorical variable to run ANOVA." />;
  const r = t.result;
  const welch = r?.test === "Welch's ANOVA";
  const names = Object.keys(r?.group_means ?? {});
  const k = r?.n_groups ?? names.length;
  const suggested = r?.suggested_alternative_test;
  const varianceViolated = Boolean(t.extra.varianceViolated);
  const body = { numeric_col: t.params.numericCol, group_col: t.params.groupCol };
  const failed = "That post-hoc test could not be run.";
  const runPost = async (kind: string, request: Promise<FollowUp<PostHocRoute>>) => setPost({ kind, ...(await request) });
  const tukey = () => runPost("tukey", followUp(ctx, "/stats/tukey", body, failed, "tukey", t.params));
  const sidak = () => runPost("sidak", followUp(ctx, "/stats/sidak", body, failed, "sidak", t.params));
  const dunnett = () => runPost("dunnett", followUp(ctx, "/stats/dunnett", { ...body, control_group: control }, failed, "dunnett", t.params));
  const gamesHowell = () => runPost("games-howell", followUp(ctx, "/stats/games-howell", body, failed, "games_howell", t.params));
  const runKruskal = async () => setKw(await followUp(ctx, "/stats/kruskal", { numeric_col: t.params.numericCol, group_col: t.params.groupCol }, "Kruskal-Wallis failed.", "kruskal", t.params));
  const sentence = r
    ? anovaSentence({ outcome: t.params.numericCol, group: t.params.groupCol, df_between: r.df_between, df_within: r.df_within, f: r.f_stat, p: r.p_value, eta_squared: r.eta_squared, ci: { low: r.eta_squared_ci_low, high: r.eta_squared_ci_high }, welch, significant: r.significant })
    : "";
  const table = r
    ? oneWayAnovaTable({ outcome: t.params.numericCol, group: t.params.groupCol, welch, df_between: r.df_between, df_within: r.df_within, f: r.f_stat, p: r.p_value, eta_squared: r.eta_squared, ss_between: welch ? null : r.ss_between, ss_within: welch ? null : r.ss_within }, welch ? `Welch's ANOVA (Welch, 1951; unequal variances allowed, so the error df is fractional) across ${k} groups.` : `One-way ANOVA (scipy.stats.f_oneway) across ${k} groups.`)
    : null;
  return (
    <div className="stats-panel">
      {hiddenNotice(hidden)}
      <div className="stats-inputs">
        <ColumnSelect label="Numeric variable" value={t.params.numericCol} onChange={(v) => t.setParams((p) => ({ ...p, numericCol: v }))} columns={scaleFirst(ctx, offered)} />
        <ColumnSelect label="Group variable" value={t.params.groupCol} onChange={(v) => t.setParams((p) => ({ ...p, groupCol: v }))} columns={groups} />
      </div>
      <RunButton label="Run ANOVA" running={t.status === "loading"} disabled={!ready} onClick={runAnova} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }} reply={r} sentence={sentence} table={table} testName="ANOVA" welch={welch ? "anova" : null}>
          {varianceViolated && !welch ? (
            <p className="warning">
              {LEVENE_WARNING}{" "}
              <SecondaryButton size="sm" onClick={() => void runKruskal()}>Switch to Kruskal-Wallis</SecondaryButton>
            </p>
          ) : suggested?.available ? (
            <p className="hint">
              ORVEN can run the nonparametric alternative directly, over the same groups.{" "}
              <SecondaryButton size="sm" onClick={() => void runKruskal()}>Switch to Kruskal-Wallis</SecondaryButton>
            </p>
          ) : null}
          <p className="stats-headline">
            F = {two(r.f_stat)}, p {formatP(r.p_value)} {r.significant ? "(statistically significant)" : "(not statistically significant)"} ({k} groups).
          </p>
          <p>
            The groups differ by a {r.eta_squared_label} amount (η² = {formatShare(r.eta_squared) ?? "-"}, 95% CI {formatBounded(r.eta_squared_ci_low) ?? "-"} to {formatBounded(r.eta_squared_ci_high) ?? "-"}, ω² = {formatBounded(r.omega_squared) ?? "-"}).
            {welch && " The effect sizes come from the classic one-way ANOVA."}
          </p>
          <table className="stats-table">
            <thead>
              <tr><th>Group</th><th>N</th><th>Mean</th></tr>
            </thead>
            <tbody>
              {names.map((g) => {
                const mean = r.group_means[g];
                const n = r.group_sizes[g];
                return (
                  <tr key={g}>
                    <td>{g}</td>
                    <td title={n === null ? MASKED : undefined}>{n ?? "-"}</td>
                    <td title={mean === null ? MASKED : undefined}>{mean === null ? "-" : two(mean)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {r.significant && k === 2 && <p className="hint">With two groups, this test already compares them, so no follow-up comparison is needed.</p>}
          {r.significant && k > 2 && (
            <div className="stats-followups">
              {welch && (
                <p>
                  The variances differ, so compare each pair without pooling them. The tests below pool the variance and assume it is equal.{" "}
                  <SecondaryButton size="sm" onClick={() => void gamesHowell()}>Run Games-Howell post-hoc test</SecondaryButton>
                </p>
              )}
              <SecondaryButton size="sm" onClick={() => void tukey()}>Run Tukey post-hoc test</SecondaryButton>{" "}
              <SecondaryButton size="sm" onClick={() => void sidak()}>Run Sidak post-hoc test</SecondaryButton>{" "}
              <select aria-label="Control group" value={control} onChange={(e) => setControl(e.target.value)}>
                <option value="">Choose the control group…</option>
                {names.map((g) => <option key={g} value={g}>{g}</option>)}
              </select>{" "}
              <SecondaryButton size="sm" disabled={!control} onClick={() => void dunnett()}>Run Dunnett post-hoc test</SecondaryButton>{" "}
              {!welch && <SecondaryButton size="sm" onClick={() => void gamesHowell()}>Run Games-Howell post-hoc test</SecondaryButton>}
            </div>
          )}
          {post?.error && <p role="alert" className="banner error">{post.error}</p>}
          {post?.data && <PairwiseTable reply={post.data} title={POSTHOC_TITLES[post.kind](k)} />}
        </ResultView>
      )}
      {kw?.error && <p role="alert" className="banner error">{kw.error}</p>}
      {kw?.data && (
        <section className="stats-result" aria-label="Kruskal-Wallis result">
          <p className="stats-headline">
            Kruskal-Wallis H({kw.data.df}) = {two(kw.data.h_stat)}, p {formatP(kw.data.p_value)} {kw.data.significant ? "(statistically significant)" : "(not statistically significant)"} ({kw.data.n_groups} groups).
          </p>
          <p>The groups differ by a {kw.data.epsilon_squared_label} amount (epsilon-squared = {formatShare(kw.data.epsilon_squared) ?? "-"}).</p>
          <table className="stats-table">
            <thead><tr><th>Group</th><th>N</th></tr></thead>
            <tbody>
              {Object.entries(kw.data.group_sizes).map(([g, n]) => (
                <tr key={g}><td>{g}</td><td title={n === null ? MASKED : undefined}>{n ?? "-"}</td></tr>
              ))}
            </tbody>
          </table>
          {kw.data.significant && !dunn && (
            <SecondaryButton size="sm" onClick={() => void followUp(ctx, "/stats/dunn", { numeric_col: t.params.numericCol, group_col: t.params.groupCol, adjust: "bonferroni" }, "Dunn's test could not be run.", "dunn", t.params).then(setDunn)}>
              Run Dunn&apos;s post-hoc test
            </SecondaryButton>
          )}
          {dunn?.error && <p role="alert" className="banner error">{dunn.error}</p>}
          {dunn?.data && <PairwiseTable reply={dunn.data} title={POSTHOC_TITLES.dunn(kw.data.n_groups)} />}
        </section>
      )}
    </div>
  );
}

type Alternative = NonNullable<TestBody<"/stats/ttest">["alternative"]>;
const ALTERNATIVES: readonly Alternative[] = ["two-sided", "greater", "less"];
/** The hypothesis picked in the list, as the tests name it. */
export const alternativeOf = (value: string): Alternative => ALTERNATIVES.find((a) => a === value) ?? "two-sided";

/** One-sided alternatives already shown this session, per dataset and column pair. */
const earlierAlternatives = new Map<string, Set<string>>();

export function TTestPanel({ ctx }: { ctx: PanelContext }) {
  const { offered, hidden } = numericRole(ctx);
  const scale = offered.filter((c) => ctx.levels[c.name]?.level === "interval_ratio");
  const defaults = () => ({
    colA: scale[0]?.name ?? "",
    colB: scale[1]?.name ?? "",
    mode: ctx.prefill?.mode === "paired" ? "paired" : "independent",
    alternative: ALTERNATIVES[0],
  });
  const t = useTestRun("ttest", ctx, defaults, ["/stats/ttest", "/stats/paired-ttest"]);
  const [alt, setAlt] = useState<({ kind: "mannwhitney" } & FollowUp<"/stats/mannwhitney">) | ({ kind: "wilcoxon" } & FollowUp<"/stats/wilcoxon">) | null>(null);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to run a t-test." />;
  const same = t.params.colA !== "" && t.params.colA === t.params.colB;
  const ready = Boolean(t.params.colA && t.params.colB && !same);
  const r = t.result;
  // A result reads as the test that gave it, also once the design above is changed.
  const pr = r && "cohens_dz" in r ? r : null;
  const ir = r && !("cohens_dz" in r) ? r : null;
  const paired = r ? pr !== null : t.params.mode === "paired";
  const pairKey = `${ctx.dataset}::${t.params.colA}::${t.params.colB}`;
  const runTest = (mode = t.params.mode) => {
    setAlt(null);
    const body = { col_a: t.params.colA, col_b: t.params.colB, alternative: t.params.alternative };
    if (mode === "paired") {
      void t.postTest("/stats/paired-ttest", body, "Test failed.");
      return;
    }
    // A normality check that fails only leaves out the Mann-Whitney suggestion.
    const shapiro = (column: string) =>
      api.post("/stats/shapiro", { body: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, column } }).catch(() => null);
    const checks = Promise.all([shapiro(t.params.colA), shapiro(t.params.colB)]);
    void t.postTest("/stats/ttest", body, "Test failed.", async (reply) => {
      const found = await checks;
      const merged = [...reply.caveats];
      for (const s of found) for (const c of s?.caveats ?? []) if (!merged.includes(c)) merged.push(c);
      reply.caveats = merged;
      return { nonNormal: found.some((s) => s?.significant === true) };
    });
  };
  const earlier = earlierAlternatives.get(pairKey);
  const earlierNote = r && earlier ? [...earlier].find((a) => a !== r.alternative && a !== "two-sided") : undefined;
  if (r) earlierAlternatives.set(pairKey, new Set([...(earlier ?? []), r.alternative]));
  const sentence = pr
    ? pairedTTestSentence({ a: t.params.colA, b: t.params.colB, mean_diff: pr.mean_diff, sd_diff: pr.sd_diff, t: pr.t_stat, df: pr.df, p: pr.p_value, dz: pr.cohens_dz, ci: { low: pr.mean_diff_ci_low, high: pr.mean_diff_ci_high }, significant: pr.significant })
    : ir
      ? independentTTestSentence({ a: { name: t.params.colA, mean: ir.mean_a, sd: ir.sd_a }, b: { name: t.params.colB, mean: ir.mean_b, sd: ir.sd_b }, t: ir.t_stat, df: ir.df, p: ir.p_value, d: ir.cohens_d, ci: { low: ir.cohens_d_ci_low, high: ir.cohens_d_ci_high }, significant: ir.significant })
      : "";
  const hint = ir?.paired_hint;
  const normality = pr?.normality_hint;
  const pair = { col_a: t.params.colA, col_b: t.params.colB };
  const switchTo = async (kind: "mannwhitney" | "wilcoxon") =>
    setAlt(
      kind === "mannwhitney"
        ? { kind, ...(await followUp(ctx, "/stats/mannwhitney", pair, "Mann-Whitney U could not be run.", kind, t.params)) }
        : { kind, ...(await followUp(ctx, "/stats/wilcoxon", pair, "Wilcoxon signed-rank test could not be run.", kind, t.params)) },
    );
  return (
    <div className="stats-panel">
      {hiddenNotice(hidden)}
      <div className="stats-inputs">
        <ColumnSelect label="Variable A" value={t.params.colA} onChange={(v) => t.setParams((p) => ({ ...p, colA: v }))} columns={offered} placeholder="Choose a variable…" />
        <ColumnSelect label="Variable B" value={t.params.colB} onChange={(v) => t.setParams((p) => ({ ...p, colB: v }))} columns={offered} placeholder="Choose a variable…" />
        <label className="stats-field">
          <span>Design</span>
          <select value={t.params.mode} onChange={(e) => t.setParams((p) => ({ ...p, mode: e.target.value }))}>
            <option value="independent">Independent groups</option>
            <option value="paired">Paired / repeated measures</option>
          </select>
        </label>
        <label className="stats-field">
          <span>Hypothesis</span>
          <select value={t.params.alternative} onChange={(e) => t.setParams((p) => ({ ...p, alternative: alternativeOf(e.target.value) }))}>
            <option value="two-sided">Two-sided: A differs from B</option>
            <option value="greater">One-sided: A is greater than B</option>
            <option value="less">One-sided: A is less than B</option>
          </select>
        </label>
      </div>
      {same && <p className="warning">Choose two different variables to run this test.</p>}
      <RunButton label="Run test" running={t.status === "loading"} disabled={!ready} onClick={() => runTest()} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView
          keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}
          reply={r}
          sentence={sentence}
          testName={paired ? "paired t-test" : "t-test"}
          welch={paired ? null : "ttest"}
          blockedReason={ir ? smallGroupReason(ir.n_a, ir.n_b) : null}
          table={
            pr
              ? pairedTTestTable({ a: t.params.colA, b: t.params.colB, n_pairs: pr.n, mean_diff: pr.mean_diff, df: pr.df, t: pr.t_stat, p: pr.p_value, dz: pr.cohens_dz, ci: { low: pr.mean_diff_ci_low, high: pr.mean_diff_ci_high } })
              : ir
                ? independentTTestTable({ a: { name: t.params.colA, n: ir.n_a, mean: ir.mean_a, sd: ir.sd_a }, b: { name: t.params.colB, n: ir.n_b, mean: ir.mean_b, sd: ir.sd_b }, df: ir.df, t: ir.t_stat, p: ir.p_value, d: ir.cohens_d, ci: { low: ir.cohens_d_ci_low, high: ir.cohens_d_ci_high } }, "Welch's t-test (scipy.stats.ttest_ind, equal_var=False).")
                : null
          }
        >
          {r.hypothesis && <p className="stats-hypothesis">{r.hypothesis}</p>}
          {earlierNote && <p className="hint">A one-sided ({earlierNote}) result for this same comparison was shown earlier in this session.</p>}
          <p className="stats-headline">
            t({dfText(r.df)}) = {two(r.t_stat)}, p {formatP(r.p_value)} {r.significant ? "(statistically significant)" : "(not statistically significant)"}
            {pr ? ` (n = ${pr.n} pairs).` : ir ? ` (n = ${ir.n_a} vs n = ${ir.n_b}).` : ""}
          </p>
          <p>
            Mean A {two(r.mean_a)} · Mean B {two(r.mean_b)} · Mean difference ({t.params.colA} minus {t.params.colB}) {two(r.mean_diff)} ·{" "}
            {pr ? effectWithInterval("Cohen's d_z", pr.cohens_dz, pr.cohens_dz_ci_low, pr.cohens_dz_ci_high) : ir ? effectWithInterval("Cohen's d", ir.cohens_d, ir.cohens_d_ci_low, ir.cohens_d_ci_high) : null}
          </p>
          {!paired && hint?.looks_paired && hint.message && (
            <p className="warning">
              {hint.message} <SecondaryButton size="sm" onClick={() => { t.setParams((p) => ({ ...p, mode: "paired" })); runTest("paired"); }}>Switch to paired t-test</SecondaryButton>
            </p>
          )}
          {!paired && Boolean(t.extra.nonNormal) && (
            <p className="warning">
              One or both variables deviate from a normal distribution: the nonparametric Mann-Whitney U test doesn’t assume it.{" "}
              <SecondaryButton size="sm" onClick={() => void switchTo("mannwhitney")}>Switch to Mann-Whitney U test</SecondaryButton>
            </p>
          )}
          {paired && normality?.message && (
            <p className="warning">
              {normality.message} <SecondaryButton size="sm" onClick={() => void switchTo("wilcoxon")}>Switch to Wilcoxon signed-rank test</SecondaryButton>
            </p>
          )}
          {alt?.error && <p role="alert" className="banner error">{alt.error}</p>}
          {alt?.data && (
            <p className="stats-headline">
              {"u_stat" in alt.data ? `Mann-Whitney U = ${two(alt.data.u_stat)}` : `Wilcoxon W = ${two(alt.data.w_stat)}`}, p {formatP(alt.data.p_value)}. The pairs differ by a {alt.data.rank_biserial_label} amount (rank-biserial r = {formatBounded(alt.data.rank_biserial_r) ?? "-"}).
            </p>
          )}
          {!paired && (
            <SensitivityRerun
              ctx={ctx}
              testType="ttest"
              variants={[["nonparametric", "Try Mann-Whitney U instead"], ["exclude_outliers", "Exclude outliers and rerun"]]}
              params={{ col_a: t.params.colA, col_b: t.params.colB }}
            />
          )}
        </ResultView>
      )}
    </div>
  );
}

type PctView = "counts" | "row" | "col" | "total";
const VIEW_TEXT: Record<PctView, string> = {
  counts: "The smaller number under each count is what the test expected to see if the two were unrelated.",
  row: "Each row adds up to 100%: the percentage is this cell’s share of its own row.",
  col: "Each column adds up to 100%: the percentage is this cell’s share of its own column.",
  total: "The percentage is this cell’s share of every individual in the table.",
};

const MEASURE_LABELS: Record<string, string> = { odds_ratio: "Odds ratio", risk_ratio: "Risk ratio", risk_difference: "Risk difference", number_needed_to_treat: "Number needed to treat/harm" };

/** A risk difference's interval in percentage points; one without both ends says so rather than printing zeros. */
const pointsInterval = (low: number | null, high: number | null): string =>
  low === null || high === null ? "95% CI not available" : `95% CI ${(low * 100).toFixed(1)} to ${(high * 100).toFixed(1)}`;

const TIME_WORD = /(^|[^a-z])(year|yr|month|week|day|date|period|wave|time|quarter|semester)([^a-z]|$)/i;

export function Chi2Panel({ ctx }: { ctx: PanelContext }) {
  const offered = ctx.columns.filter((c) => ["categorical", "boolean", "binary"].includes(c.kind) || nominalCodes(ctx, c));
  const good = offered.filter((c) => ctx.levels[c.name]?.level !== "identifier" && !TIME_WORD.test(c.name) && !(c.unique !== null && c.count !== null && c.unique >= 0.95 * c.count) && (c.kind === "binary" || (c.unique !== null && c.unique >= 2 && c.unique <= 30)));
  const prefillOk = typeof ctx.prefill?.colA === "string" && typeof ctx.prefill?.colB === "string" && ctx.prefill.colA !== ctx.prefill.colB && offered.some((c) => c.name === ctx.prefill?.colA) && offered.some((c) => c.name === ctx.prefill?.colB);
  const defaults = () => ({
    colA: (prefillOk ? prefillName(ctx, "colA") : undefined) ?? good[0]?.name ?? "",
    colB: (prefillOk ? prefillName(ctx, "colB") : undefined) ?? good.find((c) => c.name !== good[0]?.name)?.name ?? "",
  });
  const t = useTestRun("chi2", ctx, defaults, ["/stats/chi2"]);
  const [view, setView] = useState<PctView>("counts");
  const [epi, setEpi] = useState<{ exposed: string; outcome: string; design: EpiDesign | "" } & FollowUp<"/stats/epi2x2">>({ exposed: "", outcome: "", design: "", data: null, error: null });
  const prefilled = useRef(false);
  const run = () => void t.postTest("/stats/chi2", { col_a: t.params.colA, col_b: t.params.colB }, "Chi-square test failed.");
  // Runs once, for the prefill the panel was opened with.
  const runPrefill = useEffectEvent(() => {
    if (prefilled.current || !prefillOk) return;
    prefilled.current = true;
    run();
  });
  useEffect(() => {
    runPrefill();
  }, []);
  if (offered.length < 2)
    return <Requirement text="This dataset needs at least 2 category variables to test whether two categories are related. An integer-coded variable (like a category number) may already be one: set its variable type to mark it as a category." />;
  const r = t.result;
  const rowsL = r?.row_labels ?? [];
  const colsL = r?.col_labels ?? [];
  type Grid = "observed" | "expected" | "adjusted_residuals" | "row_pct" | "col_pct" | "total_pct";
  const cell = (m: Grid, i: number, j: number): number | null => r?.[m][i]?.[j] ?? null;
  const mis = Boolean(ctx.prefill?.colA) && !prefillOk;
  return (
    <div className="stats-panel">
      {mis && <p className="hint">Help me pick could not preselect {String(ctx.prefill?.colA)} and {String(ctx.prefill?.colB)} here: this test lists category variables only. Pick them below.</p>}
      <div className="stats-inputs">
        <ColumnSelect label="First category" value={t.params.colA} onChange={(v) => t.setParams((p) => ({ ...p, colA: v }))} columns={offered} placeholder="Choose a variable…" />
        <ColumnSelect label="Second category" value={t.params.colB} onChange={(v) => t.setParams((p) => ({ ...p, colB: v }))} columns={offered} placeholder="Choose a variable…" />
      </div>
      <RunButton label="Run chi-square test" running={t.status === "loading"} disabled={!t.params.colA || !t.params.colB || t.params.colA === t.params.colB} onClick={run} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView
          keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}
          reply={r}
          sentence={chiSquareSentence({ a: t.params.colA, b: t.params.colB, dof: r.dof, n: r.n, chi2: r.chi2_stat, p: r.p_value, cramers_v: r.cramers_v, significant: r.significant })}
          table={chiSquareTable({ a: t.params.colA, b: t.params.colB, dof: r.dof, n: r.n, chi2: r.chi2_stat, p: r.p_value, cramers_v: r.cramers_v, row_levels: rowsL, col_levels: colsL, observed: r.observed, expected: r.expected }, "Pearson chi-square test of independence (scipy.stats.chi2_contingency, correction=False, so no continuity correction was applied to a 2x2 table).")}
          testName="chi-square"
        >
          <fieldset className="stats-views">
            <legend>Percentage view</legend>
            {(["counts", "row", "col", "total"] satisfies PctView[]).map((v) => (
              <label key={v}>
                <input type="radio" name="chi2-view" checked={view === v} onChange={() => setView(v)} /> {v === "counts" ? "Counts" : v === "row" ? "Row %" : v === "col" ? "Column %" : "Total %"}
              </label>
            ))}
          </fieldset>
          <table className="stats-table stats-contingency">
            <caption>Counts of {t.params.colA} by {t.params.colB}. {VIEW_TEXT[view]}</caption>
            <thead>
              <tr><th />{colsL.map((c) => <th key={c}>{c}</th>)}</tr>
            </thead>
            <tbody>
              {rowsL.map((rl, i) => (
                <tr key={rl}>
                  <th>{rl}</th>
                  {colsL.map((cl, j) => {
                    const res = cell("adjusted_residuals", i, j);
                    const shade = res !== null && Math.abs(res) > 2 ? (res > 0 ? "more" : "fewer") : undefined;
                    const obs = cell("observed", i, j);
                    const value = view === "counts" ? obs : cell(view === "row" ? "row_pct" : view === "col" ? "col_pct" : "total_pct", i, j);
                    return (
                      <td key={cl} className={shade} title={obs === null ? "Not shown: this cell has too few individuals, and this dataset is recorded as requiring aggregated results." : res === null ? undefined : `Adjusted standardized residual ${res > 0 ? "+" : ""}${res.toFixed(2)}. Past +/-2 this is the cell driving the chi-square result.`}>
                        {value === null ? "-" : view === "counts" ? String(value) : `${value.toFixed(1)}%`}
                        {view === "counts" && <small className="expected">{two(cell("expected", i, j))}</small>}
                      </td>
                    );
                  })}
                </tr>
              ))}
            </tbody>
          </table>
          <p className="hint">Shaded cells have an adjusted standardized residual past +/-2: more than expected in green, fewer than expected in red. That is the standard cutoff for &quot;this cell drove the result&quot;.</p>
          {r.cells_below_5 > 0 && <p className="warning">{r.cells_below_5} of {r.n_cells} cells expected fewer than 5 observations. Those are the highlighted numbers above.</p>}
          {r.fisher_exact ? <p>Fisher&apos;s exact test: p {formatP(r.fisher_exact.p_value)}.</p> : null}
          {rowsL.length === 2 && colsL.length === 2 && (
            <div className="stats-epi">
              <h4>Odds ratio, risk ratio and risk difference</h4>
              <label className="stats-field"><span>Which {t.params.colA} value is &quot;exposed&quot;?</span>
                <select value={epi.exposed} onChange={(e) => setEpi((s) => ({ ...s, exposed: e.target.value }))}><option value="">Choose…</option>{rowsL.map((v) => <option key={v}>{v}</option>)}</select></label>
              <label className="stats-field"><span>Which {t.params.colB} value is the outcome?</span>
                <select value={epi.outcome} onChange={(e) => setEpi((s) => ({ ...s, outcome: e.target.value }))}><option value="">Choose…</option>{colsL.map((v) => <option key={v}>{v}</option>)}</select></label>
              <label className="stats-field"><span>Study design</span>
                <select value={epi.design} onChange={(e) => setEpi((s) => ({ ...s, design: EPI_DESIGNS.find((d) => d === e.target.value) ?? "" }))}>
                  <option value="">Not stated</option>
                  <option value="cohort">Cohort (followed forward from exposure)</option>
                  <option value="cross_sectional">Cross-sectional (one point in time)</option>
                  <option value="case_control">Case-control (selected by outcome)</option>
                </select></label>
              <SecondaryButton size="sm" disabled={!epi.exposed || !epi.outcome} onClick={() => void followUp(ctx, "/stats/epi2x2", { col_a: t.params.colA, col_b: t.params.colB, exposed_value: epi.exposed, outcome_value: epi.outcome, design: epi.design || null }, "Could not compute the odds ratio and risk measures.", "epi2x2", { colA: t.params.colA, colB: t.params.colB }).then((res) => setEpi((s) => ({ ...s, ...res })))}>
                Compute
              </SecondaryButton>
              {epi.error && <p role="alert" className="banner error">{epi.error}</p>}
              {epi.data && (
                <ul>
                  {epi.data.measures.map((m) => {
                    const label = MEASURE_LABELS[m.name] ?? m.name;
                    if (m.value === null) return <li key={m.name}>{label}: {String(m.withheld_reason)}</li>;
                    if (m.name === "risk_difference") return <li key="rd">{label}: {(m.value * 100).toFixed(1)} percentage points ({pointsInterval(m.ci_low, m.ci_high)})</li>;
                    if (m.name === "number_needed_to_treat") return <li key="nnt">Number needed to treat/harm: {Math.abs(m.value).toFixed(1)}.</li>;
                    return <li key={m.name}>{label}: {two(m.value)} (95% CI {two(m.ci_low)} to {two(m.ci_high)})</li>;
                  })}
                </ul>
              )}
              {zeroOneAids(t.params.colA, t.params.colB, rowsL, colsL, r.observed)?.map((aid) => (
                <p key={aid.slice(0, 24)} className="hint stats-reading-aid">{aid}</p>
              ))}
            </div>
          )}
        </ResultView>
      )}
    </div>
  );
}
