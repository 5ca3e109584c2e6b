import { useEffect, useEffectEvent, useRef, useState } from "react";
import { api, describeError, type BodyOf, type ReplyOf } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { correlationTable, crudeRateTable, formatBounded, formatP, MAX_CORRELATION_VARIABLES } from "../../../shared/stats/format";
import {
  ColumnSelect, ErrorBanner, numericRole, num, Requirement, ResultView, RunButton, two, useTestRun, type PanelColumn,
  type PanelContext, type TestReply,
} from "./panelKit";
import { keptReply, NO_DATASET, storedResult, storeResult } from "./statsSession";
import { blandAltmanCaption, blandAltmanSpec, type BlandAltman } from "./blandAltman";
import { ChartView } from "../../../shared/charts/ChartView";

type ScaleBody = BodyOf<"post", "/janitor/build-scale">;
type ScaleMethod = NonNullable<ScaleBody["method"]>;
type Missing = NonNullable<ScaleBody["missing"]>;
type IccDesign = NonNullable<BodyOf<"post", "/stats/icc">["design"]>;
const ICC_DESIGNS: readonly IccDesign[] = ["test_retest", "inter_rater"];
const methodOf = (value: string): ScaleMethod => (value === "sum" ? "sum" : "mean");
const missingOf = (value: string): Missing => (value === "prorated" ? "prorated" : "listwise");

type Reliability = TestReply<"/stats/reliability">;
type CorrelationMethod = NonNullable<BodyOf<"post", "/stats/correlate">["method"]>;
type CorrelationPair = TestReply<"/stats/correlate">["pairs"][number];
type FactorLoading = TestReply<"/stats/factor">["loadings"][number];
type PowerReply = ReplyOf<"post", "/stats/power">;
type BuiltScale = ReplyOf<"post", "/janitor/build-scale">;
const correlationMethodOf = (value: string): CorrelationMethod => (value === "spearman" ? "spearman" : "pearson");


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

/** The column names another panel handed over under `key`, when it handed a list. */
const prefillNames = (ctx: PanelContext, key: string): string[] | undefined => {
  const value = ctx.prefill?.[key];
  return Array.isArray(value) ? value.filter((n): n is string => typeof n === "string") : undefined;
};

const itemsOf = (ctx: PanelContext, offered: PanelColumn[], k: number) =>
  (prefillNames(ctx, "items") ?? offered.slice(0, k).map((c) => c.name)).filter((n) => offered.some((c) => c.name === n));

/** The note for scale items whose level is ordinal, declared in the file or inferred; null otherwise. */
export function ordinalItemsNote(ctx: Pick<PanelContext, "levels">, items: readonly string[]): string | null {
  const ordinal = items.filter((n) => ctx.levels[n]?.level === "ordinal");
  if (ordinal.length === 0) return null;
  const rest = "alpha and Pearson-based factor analysis treat them as interval. Spearman correlation is available.";
  const fromFile = ordinal.every((n) => !["user", "inferred"].includes(ctx.levels[n]?.source ?? "inferred"));
  return fromFile ? `Items are declared ordinal in the file; ${rest}` : `Items are ordinal; ${rest}`;
}

/** A question block's items that this panel offers, and the note for those it leaves out. */
export function blockItems(block: { columns?: string[] }, offered: readonly { name: string }[]): { items: string[]; note: string | null } {
  const members = block.columns ?? [];
  const items = members.filter((n) => offered.some((c) => c.name === n));
  const left = members.length - items.length;
  return { items, note: left > 0 ? `${left} of ${members.length} items in this block are not available here (they are not numeric scale variables), so they were left out.` : null };
}

const blockLabel = (cols: string[]) => (cols.length > 2 ? `${cols[0]} … ${cols[cols.length - 1]} (${cols.length} items)` : cols.join(", "));

function FillFromBlock({ ctx, offered, onFill }: { ctx: PanelContext; offered: PanelColumn[]; onFill: (items: string[]) => void }) {
  const blocks = (ctx.blocks ?? []).filter((b) => (b.columns ?? []).length > 0);
  const [note, setNote] = useState<string | null>(null);
  if (blocks.length === 0) return null;
  return (
    <>
      <label className="stats-field">
        <span>Fill the items from a block…</span>
        <select
          value=""
          onChange={(e) => {
            const block = blocks[Number(e.target.value)];
            if (!block) return;
            const got = blockItems(block, offered);
            onFill(got.items);
            setNote(got.note);
          }}
        >
          <option value="">Choose a question block</option>
          {blocks.map((b, i) => <option key={i} value={i}>{blockLabel(b.columns ?? [])}</option>)}
        </select>
      </label>
      {note && <p className="hint">{note}</p>}
    </>
  );
}

export function ReliabilityPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("reliability", ctx, () => ({ items: itemsOf(ctx, offered, offered.length) }), ["/stats/reliability"]);
  const [range, setRange] = useState({ min: "", max: "" });
  const [codeRange, setCodeRange] = useState({ min: "", max: "" });
  const [coding, setCoding] = useState(false);
  const [reversedRun, setReversedRun] = useState<Reliability | null>(null);
  const [reversing, setReversing] = useState(false);
  const [recodeNote, setRecodeNote] = useState<string | null>(null);
  const [recodeError, setRecodeError] = useState<string | null>(null);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to measure a scale's reliability. Encode the answers as numbers first if they are still text." />;
  const items = t.params.items;
  const r = reversedRun ?? t.result;
  const negative = (t.result?.negative_items ?? []).filter(Boolean);
  const steps = t.result?.reverse_steps ?? [];
  const run = () => {
    setReversedRun(null);
    setRecodeNote(null);
    void t.postTest("/stats/reliability", { item_cols: items }, "Reliability analysis failed.");
  };
  const stated = range.min !== "" && range.max !== "";
  const reverseAndRecompute = async () => {
    setReversing(true);
    try {
      const body = { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, item_cols: items, reverse_cols: negative, scale_min: stated ? Number(range.min) : null, scale_max: stated ? Number(range.max) : null };
      setReversedRun(await api.post("/stats/reliability", { body }));
    } catch (e) {
      setRecodeError(describeError(e, "Reliability analysis failed."));
    } finally {
      setReversing(false);
    }
  };
  const reverseCode = async () => {
    setRecodeError(null);
    setRecodeNote(null);
    const lo = codeRange.min.trim() === "" ? NaN : Number(codeRange.min);
    const hi = codeRange.max.trim() === "" ? NaN : Number(codeRange.max);
    if (!Number.isFinite(lo) || !Number.isFinite(hi) || hi <= lo) {
      setRecodeError("Enter the scale's printed minimum and maximum, for example 1 and 5. The maximum must be greater than the minimum.");
      return;
    }
    setCoding(true);
    const made: string[] = [];
    for (const item of negative) {
      try {
        const coded = await api.post("/janitor/reverse-code", { body: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, column: item, scale_min: lo, scale_max: hi } });
        made.push(coded.new_column ?? `${item}_rev`);
        ctx.refreshColumns?.();
      } catch (e) {
        // The first failure stops the loop; the columns already made stay.
        setRecodeError(`${item}: ${describeError(e, "Reverse-coding failed.")}`);
        break;
      }
    }
    setCoding(false);
    if (made.length > 0) setRecodeNote(`Added ${made.join(", ")}. Re-run reliability with the new variable to see the corrected alpha, or build a scale score below.`);
  };
  const ordinalNote = ordinalItemsNote(ctx, items);
  const alpha = formatBounded(r?.alpha) ?? "-";
  const ci = r?.alpha_ci;
  const sentence = r
    ? `Cronbach's alpha = ${alpha}, 95% CI (${formatBounded(ci?.[0]) ?? "-"}, ${formatBounded(ci?.[1]) ?? "-"}) (${r.alpha_label}), across ${r.n_items} items and ${r.n_observations} responses.`
    : "";
  const question = r ? `Explain this scale reliability result: Cronbach's alpha = ${alpha} (${r.alpha_label}), across ${r.n_items} items and ${r.n_observations} responses.` : undefined;
  const reversedItems = reversedRun?.reversed ?? [];
  // Items that disagree even once the found ones are reversed: the search's leftovers,
  // or what a reversed run still finds negative.
  const stillBefore = t.result?.still_disagree ?? [];
  const stillAfter = reversedRun ? [...new Set([...stillBefore, ...reversedRun.negative_items])] : [];
  const firstR = new Map(steps.map((s) => [s.item, num(s.item_rest_r)]));
  return (
    <div className="stats-panel">
      <p className="hint">Pick the variables that make up one scale, meaning the questions that add up to a single score. Cronbach&apos;s alpha reports how consistently they measure the same thing, and the per-item table shows which item is holding the scale back.</p>
      <FillFromBlock ctx={ctx} offered={offered} onFill={(v) => t.setParams({ items: v })} />
      <ItemPicker label="Scale items" columns={offered} value={items} onChange={(v) => t.setParams({ items: v })} />
      <RunButton label="Compute reliability" runningLabel="Computing…" running={t.status === "loading"} disabled={items.length < 2} onClick={run} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="scale reliability" assumptionsHeading="What alpha assumes" question={question}>
          {reversedRun && t.result && (
            <div className="stats-reversed">
              <p>Reversed {reversedItems.length} item(s): {reversedItems.join(", ")}.</p>
              <p>
                Alpha with these items reversed = {alpha}{alphaCi(reversedRun)}. Original alpha, as the items were scored = {formatBounded(t.result.alpha) ?? "-"}{alphaCi(t.result)}.{" "}
                <SecondaryButton size="sm" onClick={() => setReversedRun(null)}>Show the original, unreversed result</SecondaryButton>
              </p>
              <p className="hint">{rangesUsedText(reversedRun.rule, reversedRun.ranges)}</p>
              {stillAfter.length > 0 && <p className="warning">{stillDisagreeText(stillAfter)}</p>}
              <p className="hint">
                This reversal is for the reliability check only and does not change your data.{" "}
                {recodeNote ? "To build a score that keeps these reversals, use \"Score this scale\" below." : "To save reversed items as new columns, use \"Reverse-code selected items\" below."}
              </p>
            </div>
          )}
          {ordinalNote && <p className="hint">{ordinalNote}</p>}
          <p>{r.omega !== null && r.omega !== undefined ? `McDonald's omega total = ${formatBounded(r.omega)} (${r.omega_label ?? ""}).` : `Omega total: not computed. ${r.omega_refused ?? ""}`}</p>
          <table className="stats-table">
            <thead><tr><th>Item</th><th>Mean</th><th>Agreement with the rest</th><th>Alpha without this item</th></tr></thead>
            <tbody>
              {r.items.map((it) => {
                const ir = num(it.item_rest_r);
                return (
                  <tr key={it.item}>
                    <td>{it.item}</td>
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
                {negative.length} item(s) {negative.length === 1 ? "has" : "have"} a negative agreement with the rest: {negative.map((n) => `${n} (item-rest correlation ${formatFixed2(firstR.get(n) ?? null)})`).join(", ")}. If these were reversed, alpha would be {formatBounded(t.result?.alpha_if_reversed) ?? "-"}. Alpha as the items are scored now stays {formatBounded(t.result?.alpha) ?? "-"}, and both are shown after you reverse them. {t.result?.rule ?? ""}
              </p>
              <p className="hint">Found one item at a time, the most opposed first, until none disagreed. Alpha after each: {steps.map((s) => `${s.item} ${formatBounded(s.alpha) ?? "-"}`).join(", ")}.</p>
              {stillBefore.length > 0 && <p className="warning">{stillDisagreeText(stillBefore)}</p>}
              <p className="hint">Without a stated range, each item is reversed about the range its value labels declare, else the range shared by the items without labels, {rangeList(t.result?.offer_ranges ?? [])}. A stated range applies to every item.</p>
              <label className="stats-field"><span>Scale minimum (optional)</span><input type="number" value={range.min} onChange={(e) => setRange({ ...range, min: e.target.value })} /></label>
              <label className="stats-field"><span>Scale maximum (optional)</span><input type="number" value={range.max} onChange={(e) => setRange({ ...range, max: e.target.value })} /></label>
              <RunButton label={`Reverse these ${negative.length} item(s) and recompute`} runningLabel="Recomputing…" running={reversing} disabled={false} onClick={() => void reverseAndRecompute()} />
            </div>
          )}
          {negative.length > 0 && (
            <fieldset className="stats-field stats-optional">
              <legend>Reverse-code selected items</legend>
              <p className="hint">These items disagreed with the rest of the scale, which usually means they are worded in the opposite direction. Reverse-coding writes each one as a new variable and never changes the original. State the scale&apos;s printed minimum and maximum: ORVEN never guesses them.</p>
              <label className="stats-field"><span>Scale minimum</span><input type="number" value={codeRange.min} onChange={(e) => setCodeRange({ ...codeRange, min: e.target.value })} /></label>
              <label className="stats-field"><span>Scale maximum</span><input type="number" value={codeRange.max} onChange={(e) => setCodeRange({ ...codeRange, max: e.target.value })} /></label>
              <RunButton label="Reverse-code selected items" runningLabel="Reverse-coding…" running={coding} disabled={false} onClick={() => void reverseCode()} />
            </fieldset>
          )}
          <SecondaryButton size="sm" onClick={() => ctx.switchTest("scale_score", scorePrefill(items, negative, Boolean(reversedRun), reversedRun ? stillAfter : stillBefore))}>Score this scale</SecondaryButton>
          {recodeError && <p role="alert" className="banner error">{recodeError}</p>}
          {recodeNote && <p className="banner success">{recodeNote}</p>}
        </ResultView>
      )}
    </div>
  );
}

const formatFixed2 = (x: number | null) => (x === null ? "-" : x.toFixed(2));

export interface ReverseRange {
  item: string;
  min: number;
  max: number;
  basis: string;
}

const rangeList = (ranges: readonly ReverseRange[]) => ranges.map((g) => `${g.item}: ${g.min} to ${g.max} (${g.basis})`).join(", ");

/** The reversed result's account of how each item was turned round. */
export function rangesUsedText(rule: string, ranges: readonly ReverseRange[]): string {
  const observed = ranges.some((g) => g.basis.startsWith("lowest and highest"));
  const note = observed ? " The answers given may not reach the printed ends of the scale: state its range if it is wider." : "";
  return `Rule: ${rule.replace(/\.$/, "")}. Ranges used, ${rangeList(ranges)}.${note}`;
}

export function stillDisagreeText(items: readonly string[]): string {
  return `Some items still disagree after reversing these (${items.join(", ")}), so the list may need your judgement about how each question is worded. "Score this scale" will not tick these for you.`;
}

/**
 * What "Score this scale" hands over: the items, and the disagreeing ones ticked for
 * reversal with why. Items that still disagree once the others are reversed are left
 * unticked: their direction is the reader's call.
 */
export function scorePrefill(items: string[], negative: string[], reversedInCheck: boolean, still: readonly string[] = []): Record<string, unknown> {
  const ticked = negative.filter((n) => !still.includes(n));
  if (ticked.length === 0) return { items, reversed: [] };
  return {
    items,
    reversed: ticked,
    reversedNote: reversedInCheck
      ? "Ticked because you reversed these items in the reliability check, so the score matches the alpha you saw."
      : "Ticked from the reliability check: these are the items that still disagree with the rest of the scale after reversing one at a time. Untick any that are worded in the same direction as the others.",
  };
}

const alphaCi = (reply: Reliability) => {
  const c = reply.alpha_ci;
  return c ? `, 95% CI (${formatBounded(c[0]) ?? "-"}, ${formatBounded(c[1]) ?? "-"})` : "";
};

export function CorrelationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  // "Help me pick" hands over the two columns to relate; the matrix starts from them and
  // runs at once when both are numeric scale variables here.
  const picked = [ctx.prefill?.colA, ctx.prefill?.colB].filter((n): n is string => typeof n === "string" && n !== "");
  const missed = picked.filter((n) => !offered.some((c) => c.name === n));
  const prefillOk = picked.length === 2 && picked[0] !== picked[1] && missed.length === 0;
  const t = useTestRun("correlation", ctx, (): { columns: string[]; method: CorrelationMethod } => ({ columns: prefillOk ? picked : itemsOf(ctx, offered, 6), method: "pearson" }), ["/stats/correlate"]);
  const [pairs, setPairs] = useState(false);
  const compute = () => void t.postTest("/stats/correlate", { columns: t.params.columns, method: t.params.method }, "Correlation failed.");
  const prefilled = useRef(false);
  // Runs once, for the prefill the panel was opened with.
  const runPrefill = useEffectEvent(() => {
    if (prefilled.current || !prefillOk || offered.length < 2) return;
    prefilled.current = true;
    compute();
  });
  useEffect(() => {
    runPrefill();
  }, []);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables for a correlation matrix." />;
  const r = t.result;
  const list = (r?.pairs ?? []).filter((p): p is CorrelationPair & { r: number } => p.r !== null);
  const strongest = [...list].sort((a, b) => Math.abs(b.r) - Math.abs(a.r))[0];
  const sentence = strongest ? `r = ${formatBounded(strongest.r)} between ${strongest.a} and ${strongest.b}, p ${formatP(strongest.p)}.` : "No pair could be computed.";
  const names = r?.columns ?? [];
  const adjusted = new Map(list.map((p) => [`${p.a}|${p.b}`, num(p.p_adjusted)]));
  const described = new Map((r?.variables ?? []).map((v) => [v.column, v]));
  const apa = r
    ? correlationTable(
        {
          method: r.method === "spearman" ? "spearman" : "pearson",
          variables: names.map((n) => ({ name: n, mean: described.get(n)?.mean, sd: described.get(n)?.sd })),
          r: r.matrix,
          // the pairs are listed in the order of the columns, so the lower triangle reads them reversed
          p_adjusted: names.map((a, i) => names.map((b, j) => (j < i ? adjusted.get(`${b}|${a}`) ?? null : null))),
        },
        names.length > MAX_CORRELATION_VARIABLES ? `Showing the first ${MAX_CORRELATION_VARIABLES} of ${names.length} selected variables. The rest are not shown.` : null,
      )
    : null;
  return (
    <div className="stats-panel">
      {missed.length > 0 && <p className="hint">Help me pick could not preselect {missed.join(" and ")} here: this matrix lists numeric scale variables only. Pick the variables below.</p>}
      <ItemPicker label="Variables" columns={offered} value={t.params.columns} onChange={(v) => t.setParams((p) => ({ ...p, columns: v }))} />
      <label className="stats-field">
        <span>Method</span>
        <select value={t.params.method} onChange={(e) => t.setParams((p) => ({ ...p, method: correlationMethodOf(e.target.value) }))}>
          <option value="pearson">Pearson</option>
          <option value="spearman">Spearman</option>
        </select>
      </label>
      <RunButton label="Compute correlation matrix" runningLabel="Computing…" running={t.status === "loading"} disabled={t.params.columns.length < 2} onClick={compute} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={apa} testName="correlation" keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}>
          <p className="hint">{r.note}</p>
          <SecondaryButton size="sm" onClick={() => setPairs(!pairs)}>{pairs ? "Show the matrix instead" : "Show every pair with its confidence interval"}</SecondaryButton>
          {pairs ? (
            <ul className="stats-pairs">
              {list.map((p) => (
                <li key={`${p.a}-${p.b}`}>{p.a} and {p.b}: r {formatBounded(p.r)}{p.ci ? ` (${formatBounded(p.ci[0])}, ${formatBounded(p.ci[1])})` : ""}, p {formatP(p.p)} (n={String(p.n)})</li>
              ))}
            </ul>
          ) : (
            <table className="stats-table stats-matrix">
              <thead><tr><th />{names.map((n) => <th key={n}>{n}</th>)}</tr></thead>
              <tbody>
                {names.map((a, i) => (
                  <tr key={a}>
                    <th>{a}</th>
                    {names.map((b, j) => {
                      const v = num((r.matrix[i] ?? [])[j]);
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
  const t = useTestRun("icc", ctx, () => ({ items: itemsOf(ctx, offered, 2), design: ICC_DESIGNS[0] }), ["/stats/icc"]);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables: two trials, two occasions, or two raters' scores for the same subjects." />;
  const r = t.result;
  const ci = r?.ci;
  const sentence = r ? `ICC = ${formatBounded(r.icc)} (${r.icc_label}), 95% CI ${ci ? `${formatBounded(ci[0])} to ${formatBounded(ci[1])}` : "not computed"}, across ${r.n_subjects} subjects and ${r.k_raters} columns.` : "";
  const ba: BlandAltman | null | undefined = r?.bland_altman;
  const pair = ba?.columns ?? [];
  const baSpec = ba ? blandAltmanSpec(ba, String(pair[0] ?? ""), String(pair[1] ?? "")) : null;
  return (
    <div className="stats-panel">
      <p className="hint">Pick the variables that are REPEATS of the same measurement (not different questions: that is Cronbach&apos;s alpha, above). Two trials of the same test, the same instrument used twice, or the same subjects scored by different raters all fit here.</p>
      <ItemPicker label="Trials, occasions, or raters" columns={offered} value={t.params.items} onChange={(v) => t.setParams((p) => ({ ...p, items: v }))} />
      <label className="stats-field">
        <span>What are these variables repeats of?</span>
        <select value={t.params.design} onChange={(e) => t.setParams((p) => ({ ...p, design: ICC_DESIGNS.find((d) => d === e.target.value) ?? ICC_DESIGNS[0] }))}>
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
              {r.models.map((m) => {
                const c = m.ci;
                return <tr key={m.model}><td title={m.description}>{m.model}</td><td>{formatBounded(m.icc)}</td><td>{c ? `${formatBounded(c[0])} to ${formatBounded(c[1])}` : "not computed"}</td><td>{two(m.f)}</td></tr>;
              })}
            </tbody>
          </table>
          <p>SEM = {two(r.sem)}, MDC95 = {two(r.mdc95)} (Weir 2005), from the pooled SD.</p>
          {ba && (
            <div className="stats-bland-altman">
              <p>
                <strong>Bland-Altman limits of agreement</strong>: Bias = {two(ba.bias)}, 95% limits of agreement ({two(ba.lower)}, {two(ba.upper)}), n = {String(ba.n_pairs)} pairs.
              </p>
              {baSpec && <ChartView spec={baSpec} ariaLabel={blandAltmanCaption(ba)} minHeight={300} />}
              {baSpec && <p className="hint">{blandAltmanCaption(ba)}{ba.points?.note ? ` ${ba.points.note}` : ""}</p>}
            </div>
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

type PowerQuestion = "required_n" | "achieved";
const powerQuestionOf = (value: string): PowerQuestion => (value === "achieved" ? "achieved" : "required_n");

interface PowerInputs {
  mode: PowerQuestion;
  test: string;
  v: { effect: string; p1: string; p2: string; k: string; alpha: string; power: string; n: string };
}

/** Power planning reads no data: its last result is kept apart from any dataset and version. */
export function PowerPanel() {
  const kept = storedResult("power", NO_DATASET);
  // The kept entry was stored by this panel, below, from its own inputs and reply.
  const keptInputs = kept?.params as PowerInputs | undefined;
  const [mode, setMode] = useState<PowerQuestion>(keptInputs?.mode ?? "required_n");
  const [test, setTest] = useState(keptInputs?.test ?? "two_sample_ttest");
  const [v, setV] = useState(keptInputs?.v ?? { effect: "0.5", p1: "0.5", p2: "0.3", k: "3", alpha: "0.05", power: "0.8", n: "30" });
  const [reply, setReply] = useState<PowerReply | null>(keptReply(kept, "/stats/power"));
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
      const body: BodyOf<"post", "/stats/power"> = { test_type: test, alpha: Number(v.alpha) };
      if (mode === "required_n") body.power = Number(v.power);
      else body.n = Number(v.n);
      if (test === "proportions") Object.assign(body, { p1: Number(v.p1), p2: Number(v.p2) });
      else body.effect_size = Number(v.effect);
      if (test === "anova") body.k_groups = Number(v.k);
      const found = await api.post("/stats/power", { body });
      setReply(found);
      const inputs: PowerInputs = { mode, test, v };
      storeResult("power", NO_DATASET, { params: { ...inputs }, payload: { result: found }, error: null, version: "" });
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
          <select value={mode} onChange={(e) => setMode(powerQuestionOf(e.target.value))}>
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
          <p>{reply.interpretation}</p>
        </section>
      )}
    </div>
  );
}

export function EpiRatePanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("epi_rate", ctx, () => ({ count: "", population: "", per: "100000" }), ["/stats/epi-rate"]);
  if (offered.length < 2) return <Requirement text="This dataset needs at least two numeric variables: one for the count and one for the population." />;
  const r = t.result;
  const ci = r?.ci;
  const fmt = (x: unknown) => num(x)?.toLocaleString("en-US", { maximumFractionDigits: 2 }) ?? "-";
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
        <ResultView
          reply={r}
          sentence={`Rate per ${per}: ${fmt(r.rate)} (${fmt(ci?.[0])} to ${fmt(ci?.[1])}).`}
          table={crudeRateTable({ method: r.method, count: r.count, population: r.population, rate: r.rate, per: r.per, ci: ci ? { low: ci[0], high: ci[1] } : null })}
          testName="crude rate"
          keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}
        />
      )}
    </div>
  );
}

const RELATED_ROTATIONS = ["promax", "oblimin", "biquartimin"];

/** The items loading mainly on factor k, each reverse-keyed when that loading is negative. */
export function factorItems(loadings: readonly FactorLoading[], k: number): { column: string; reversed: boolean }[] {
  return loadings
    .filter((row) => row.primary_factor === k)
    .map((row) => ({ column: row.item, reversed: (num(row.loadings[k - 1]) ?? 0) < 0 }));
}

function BuildFactorScale({ ctx, k, items, onClose }: { ctx: PanelContext; k: number; items: { column: string; reversed: boolean }[]; onClose: () => void }) {
  const [v, setV] = useState<{ method: ScaleMethod; min: string; max: string; name: string }>({ method: "mean", min: "", max: "", name: `factor_${k}_scale` });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const build = async () => {
    setError(null);
    setDone(null);
    if (v.min.trim() === "" || v.max.trim() === "" || !(Number(v.max) > Number(v.min))) {
      setError("Enter the scale's printed minimum and maximum. The maximum must be greater than the minimum.");
      return;
    }
    setBusy(true);
    try {
      const built = await api.post("/janitor/build-scale", {
        body: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, items, method: v.method, scale_min: Number(v.min), scale_max: Number(v.max), name: v.name.trim(), missing: "listwise" },
      });
      const rel = reliabilityFigures(built.reliability);
      const alpha = num(rel?.alpha);
      ctx.refreshColumns?.();
      setDone(`Built '${built.name}' from ${items.length} items.${alpha !== null ? ` Cronbach's alpha for the new scale: ${alpha.toFixed(2)} (${rel?.alpha_label ?? ""}).` : ""}`);
    } catch (e) {
      setError(describeError(e, "Building the scale failed."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <fieldset className="stats-field stats-optional">
      <legend>Build Factor {k} as a scale</legend>
      <div className="stats-inputs">
        <label className="stats-field"><span>Combine using</span>
          <select value={v.method} onChange={(e) => setV({ ...v, method: methodOf(e.target.value) })}><option value="mean">Mean</option><option value="sum">Sum</option></select>
        </label>
        <label className="stats-field"><span>Scale minimum</span><input type="number" value={v.min} onChange={(e) => setV({ ...v, min: e.target.value })} /></label>
        <label className="stats-field"><span>Scale maximum</span><input type="number" value={v.max} onChange={(e) => setV({ ...v, max: e.target.value })} /></label>
        <label className="stats-field"><span>New variable name</span><input value={v.name} onChange={(e) => setV({ ...v, name: e.target.value })} /></label>
      </div>
      <RunButton label="Build" runningLabel="Building…" running={busy} disabled={!v.name.trim()} onClick={() => void build()} />{" "}
      <SecondaryButton size="sm" onClick={onClose}>Cancel</SecondaryButton>
      <ErrorBanner error={error} />
      {done && <p className="banner success">{done}</p>}
    </fieldset>
  );
}

export function FactorPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("factor", ctx, () => ({ items: itemsOf(ctx, offered, offered.length), rotation: "oblimin" }), ["/stats/factor"]);
  const [building, setBuilding] = useState<number | null>(null);
  if (offered.length < 3) return <Requirement text="This dataset needs at least 3 numeric items (for example, survey questions on the same scale)." />;
  const r = t.result;
  const k = num(r?.n_factors) ?? 0;
  const loadings = r?.loadings ?? [];
  const phi = r?.factor_correlation;
  const sentence = r ? `KMO = ${formatBounded(r.kmo)}, Bartlett's test: chi-square(${String(r.bartlett_df)}) = ${two(r.bartlett_chi2)}, p ${formatP(r.p_value)}.` : "";
  return (
    <div className="stats-panel">
      <p className="hint">Find out how many underlying scales a set of items actually measures, before checking each one&apos;s reliability. Checks whether the items are even suitable for this first (KMO and Bartlett&apos;s test), rather than showing a loadings table regardless.</p>
      <ItemPicker label="Items" columns={offered} value={t.params.items} onChange={(v) => t.setParams((p) => ({ ...p, items: v }))} />
      <label className="stats-field">
        <span>Rotation</span>
        <select value={t.params.rotation} onChange={(e) => t.setParams((p) => ({ ...p, rotation: e.target.value }))}>
          {["varimax", "quartimax", "equamax", "parsimax", "parsimony"].map((x) => <option key={x} value={x}>{x} (assume unrelated factors)</option>)}
          {RELATED_ROTATIONS.map((x) => <option key={x} value={x}>{x} (allow related factors)</option>)}
        </select>
      </label>
      {RELATED_ROTATIONS.includes(t.params.rotation) && <p className="hint">Rotated allowing the factors to be related, which is usual for attitude and behaviour scales. Switch to Varimax if you have a specific reason to expect unrelated factors.</p>}
      <RunButton label="Run factor analysis" running={t.status === "loading"} disabled={t.params.items.length < 3} onClick={() => { setBuilding(null); void t.postTest("/stats/factor", { item_cols: t.params.items, rotation: t.params.rotation }, "Factor analysis failed."); }} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="factor analysis">
          <table className="stats-table">
            <tbody>
              <tr><th>Kaiser rule (eigenvalue &gt; 1)</th><td>{String(r.kaiser_count)}</td></tr>
              <tr><th>Parallel analysis suggests</th><td>{String(r.parallel_count)}</td></tr>
              <tr><th>Factors extracted</th><td>{k}</td></tr>
              <tr><th>Cumulative variance explained</th><td>{formatBounded(r.cumulative_variance)}</td></tr>
              <tr><th>N for KMO and Bartlett (smallest paired N)</th><td>{String(r.rows_used)}</td></tr>
            </tbody>
          </table>
          <table className="stats-table">
            <thead><tr><th>Item</th>{Array.from({ length: k }, (_, i) => <th key={i}>Factor {i + 1}</th>)}<th>Communality</th></tr></thead>
            <tbody>
              {loadings.map((row) => {
                const k1 = num(row.primary_factor) ?? 0;
                const reversedItem = (num(row.loadings[k1 - 1]) ?? 0) < 0;
                return (
                  <tr key={row.item}>
                    <td>{row.item}{reversedItem ? " (reversed)" : ""}</td>
                    {row.shown.map((x, i) => <td key={i}>{x === null ? "·" : formatFixed2(x)}</td>)}
                    <td>{formatFixed2(num(row.communality))}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className="hint">Loadings below {String(r.blank_below)} are blanked (shown as &quot;·&quot;). Deletion method: {String(r.deletion)}.</p>
          {phi && phi.length > 1 && (
            <table className="stats-table" aria-label="Factor correlation">
              <caption>Factor correlation ({String(r.rotation)} rotation)</caption>
              <thead><tr><th />{phi.map((_, i) => <th key={i}>Factor {i + 1}</th>)}</tr></thead>
              <tbody>{phi.map((row, i) => <tr key={i}><th>Factor {i + 1}</th>{row.map((x, j) => <td key={j}>{formatFixed2(num(x))}</td>)}</tr>)}</tbody>
            </table>
          )}
          {Array.from({ length: k }, (_, i) => {
            const members = factorItems(loadings, i + 1);
            return (
              <p key={i}>
                <SecondaryButton size="sm" disabled={members.length < 2} onClick={() => ctx.switchTest("reliability", { items: members.map((m) => m.column) })}>
                  Check Factor {i + 1}&apos;s reliability
                </SecondaryButton>{" "}
                <SecondaryButton size="sm" disabled={members.length < 2} onClick={() => setBuilding(i + 1)}>
                  Build Factor {i + 1} as a scale
                </SecondaryButton>
              </p>
            );
          })}
          {building !== null && <BuildFactorScale key={building} ctx={ctx} k={building} items={factorItems(loadings, building)} onClose={() => setBuilding(null)} />}
        </ResultView>
      )}
    </div>
  );
}

const sig4 = (x: unknown) => {
  const n = num(x);
  return n === null ? "-" : Number(n.toPrecision(4)).toLocaleString("en-US", { maximumSignificantDigits: 4 });
};

export function CalibrationPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("calibration", ctx, () => ({ x: "", y: "", blank: "" }), ["/stats/calibration-lod-loq"]);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables (a concentration and a response) to run a calibration fit." />;
  const r = t.result;
  const blank = r?.blank;
  const formulas = r?.formulas;
  const sentence = r ? `${t.params.y} = ${sig4(r.intercept)} + ${sig4(r.slope)} * ${t.params.x} (R² = ${formatBounded(r.r_squared) ?? "-"}, n = ${String(r.n)}).` : "";
  return (
    <div className="stats-panel">
      <p className="hint">Fit a linear calibration curve (response on concentration) and report the limit of detection and limit of quantitation (ICH Q2(R2)).</p>
      <div className="stats-inputs">
        <ColumnSelect label="Concentration (x)" value={t.params.x} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, x: v }))} columns={offered} />
        <ColumnSelect label="Response (y)" value={t.params.y} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, y: v }))} columns={offered} />
        <ColumnSelect label="Blank replicates (optional)" value={t.params.blank} placeholder="None" onChange={(v) => t.setParams((p) => ({ ...p, blank: v }))} columns={offered} />
      </div>
      <p className="hint">A variable of separate zero-concentration blank readings. When given, ORVEN also reports the blank-based LOD/LOQ variant alongside the residual-SD one.</p>
      <RunButton label="Run calibration" runningLabel="Computing…" running={t.status === "loading"} disabled={!t.params.x || !t.params.y} onClick={() => void t.postTest("/stats/calibration-lod-loq", { x_col: t.params.x, y_col: t.params.y, blank_col: t.params.blank || null }, "Calibration LOD/LOQ failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="calibration">
          <table className="stats-table">
            <thead><tr><th>Method</th><th>σ</th><th>LOD</th><th>LOQ</th></tr></thead>
            <tbody>
              <tr><td>Residual-SD method (ICH Q2(R2))</td><td>{sig4(r.sigma)}</td><td>{sig4(r.lod)}</td><td>{sig4(r.loq)}</td></tr>
              {blank && <tr><td>Blank-based method (n = {String(blank.n_blank)})</td><td>{sig4(blank.sigma)}</td><td>{sig4(blank.lod)}</td><td>{sig4(blank.loq)}</td></tr>}
            </tbody>
          </table>
          {formulas && <p className="hint">{formulas.lod}; {formulas.loq}; {formulas.terms}.</p>}
        </ResultView>
      )}
    </div>
  );
}

const CURVE_MODELS: [string, string][] = [
  ["4pl", "4-parameter logistic (IC50/EC50)"],
  ["5pl", "5-parameter logistic (asymmetric curve)"],
  ["michaelis_menten", "Michaelis-Menten (Km, Vmax)"],
  ["hill", "Hill equation (EC50, Hill coefficient)"],
  ["exponential", "Exponential growth or decay"],
];

export function NonlinearPanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("nonlinear", ctx, () => ({ x: "", y: "", model: "4pl" }), ["/stats/nonlinear-fit"]);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables (a dose or concentration and a response) to fit a curve." />;
  const r = t.result;
  const params = r?.parameters ?? [];
  const label = CURVE_MODELS.find(([k]) => k === r?.model)?.[1] ?? r?.model ?? "";
  const r2 = formatBounded(r?.r_squared);
  const sentence = r ? `${label}: ${t.params.y} on ${t.params.x}, ${r2 === null ? "R² not computed" : `R² = ${r2}`}, n = ${String(r.n)}.` : "";
  return (
    <div className="stats-panel">
      <p className="hint">Fit a dose-response or enzyme-kinetics curve and get each parameter with a 95% confidence interval. ORVEN refuses, and says why, when there are too few points or the fit does not converge.</p>
      <div className="stats-inputs">
        <ColumnSelect label="Dose or concentration (x)" value={t.params.x} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, x: v }))} columns={offered} />
        <ColumnSelect label="Response" value={t.params.y} placeholder="Select a variable" onChange={(v) => t.setParams((p) => ({ ...p, y: v }))} columns={offered} />
        <label className="stats-field"><span>Model</span>
          <select value={t.params.model} onChange={(e) => t.setParams((p) => ({ ...p, model: e.target.value }))}>
            {CURVE_MODELS.map(([k, text]) => <option key={k} value={k}>{text}</option>)}
          </select>
        </label>
      </div>
      <RunButton label="Fit curve" runningLabel="Fitting…" running={t.status === "loading"} disabled={!t.params.x || !t.params.y} onClick={() => void t.postTest("/stats/nonlinear-fit", { x_col: t.params.x, y_col: t.params.y, model: t.params.model }, "Curve fit failed.")} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView reply={r} sentence={sentence} table={null} testName="nonlinear fit">
          <ul className="stats-pairs">
            {params.map((p) => (
              <li key={p.name}>{p.name} = {sig4(p.estimate)} (SE {sig4(p.se)}), 95% CI {sig4(p.ci[0])} to {sig4(p.ci[1])}</li>
            ))}
          </ul>
          <p className="hint">Residual SE {sig4(r.residual_se)} (descriptive only) · residual df = {String(r.df_resid)}</p>
        </ResultView>
      )}
    </div>
  );
}

/** A new scale's alpha and omega; null where too few rows answer every item to give them. */
function reliabilityFigures(rel: BuiltScale["reliability"]) {
  return "reason" in rel ? null : rel;
}

/** What a built scale's banner says of its reliability: alpha and omega, or why each is missing. */
export function builtReliabilityText(rel: BuiltScale["reliability"]): string {
  if ("reason" in rel) return ` Omega total not computed (${rel.reason}).`;
  const alpha = num(rel.alpha);
  const omega = num(rel.omega);
  const alphaText = alpha !== null ? ` Cronbach's alpha for the new scale: ${formatFixed2(alpha)} (${rel.alpha_label}).` : "";
  return alphaText + (omega !== null ? ` McDonald's omega total = ${formatFixed2(omega)}.` : ` Omega total not computed (${rel.omega_refused ?? "not available"}).`);
}

/** Why a scale cannot be built yet, or null when it can. */
export function scaleScoreProblem(items: readonly string[], v: { min: string; max: string; name: string; missing: string; minItems: string }): string | null {
  if (items.length < 2) return "A scale needs at least 2 items.";
  if (v.min.trim() === "" || v.max.trim() === "" || !(Number(v.max) > Number(v.min))) return "Enter the scale's printed minimum and maximum. The maximum must be greater than the minimum.";
  if (!v.name.trim()) return "Name the new scale-score variable.";
  if (v.missing === "prorated" && !/^\s*[1-9]\d*\s*$/.test(v.minItems)) return "Enter the minimum number of items someone must have answered.";
  return null;
}

export function ScaleScorePanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const [items, setItems] = useState<string[]>(itemsOf(ctx, offered, 0));
  const [reversed, setReversed] = useState<string[]>(prefillNames(ctx, "reversed") ?? []);
  const handedNote = ctx.prefill?.reversedNote;
  const tickedNote = typeof handedNote === "string" ? handedNote : prefillNames(ctx, "reversed")?.length ? "Ticked because you reversed these items in the reliability check, so the score matches the alpha you saw." : null;
  const [v, setV] = useState<{ method: ScaleMethod; min: string; max: string; name: string; missing: Missing; minItems: string }>({ method: "mean", min: "", max: "", name: "", missing: "listwise", minItems: "" });
  const [reply, setReply] = useState<BuiltScale | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  if (offered.length < 2) return <Requirement text="This dataset needs at least 2 numeric variables to score a scale. Encode the answers as numbers first if they are still text." />;
  const problem = scaleScoreProblem(items, v);
  const build = async () => {
    setTried(true);
    if (problem) return;
    setBusy(true);
    setError(null);
    setReply(null);
    try {
      const built = await api.post("/janitor/build-scale", {
        body: {
          dataset_name: ctx.dataset, dataset_id: ctx.datasetId,
          items: items.map((c) => ({ column: c, reversed: reversed.includes(c) })),
          method: v.method, scale_min: Number(v.min), scale_max: Number(v.max), name: v.name.trim(),
          missing: v.missing, min_items: v.missing === "prorated" ? Number(v.minItems) : null,
        },
      });
      setReply(built);
      ctx.refreshColumns?.();
    } catch (e) {
      setError(describeError(e, "Building the scale score failed."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="stats-panel">
      <p className="hint">Build one score across several items: pick the items, mark any that need reverse-coding first, and choose mean or sum. The original items are never changed.</p>
      <ItemPicker label="Items" columns={offered} value={items} onChange={setItems} />
      <ItemPicker label="Reverse-code before scoring" columns={offered.filter((c) => items.includes(c.name))} value={reversed} onChange={setReversed} />
      {tickedNote && reversed.length > 0 && <p className="hint">{tickedNote}</p>}
      <div className="stats-inputs">
        <label className="stats-field"><span>Combine using</span>
          <select value={v.method} onChange={(e) => setV({ ...v, method: methodOf(e.target.value) })}><option value="mean">Mean</option><option value="sum">Sum</option></select>
        </label>
        <label className="stats-field"><span>Scale minimum</span><input type="number" value={v.min} onChange={(e) => setV({ ...v, min: e.target.value })} /></label>
        <label className="stats-field"><span>Scale maximum</span><input type="number" value={v.max} onChange={(e) => setV({ ...v, max: e.target.value })} /></label>
        <label className="stats-field"><span>New variable name</span><input value={v.name} placeholder="scale_score" onChange={(e) => setV({ ...v, name: e.target.value })} /></label>
        <label className="stats-field"><span>If someone skipped an item</span>
          <select value={v.missing} onChange={(e) => setV({ ...v, missing: missingOf(e.target.value) })}>
            <option value="listwise">Leave their score blank</option>
            <option value="prorated">Average the items they did answer</option>
          </select>
        </label>
        {v.missing === "prorated" && <label className="stats-field"><span>Minimum items answered</span><input type="number" min={1} step={1} value={v.minItems} onChange={(e) => setV({ ...v, minItems: e.target.value })} /></label>}
      </div>
      <RunButton label="Build scale score" runningLabel="Building…" running={busy} disabled={false} onClick={() => void build()} />
      {tried && problem && <p role="alert" className="banner error">{problem}</p>}
      <ErrorBanner error={error} />
      {reply && (
        <p className="banner success">
          Built &apos;{reply.name}&apos; from {items.length} items.{builtReliabilityText(reply.reliability)}
        </p>
      )}
    </div>
  );
}

