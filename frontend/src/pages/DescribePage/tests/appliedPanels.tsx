import { useState } from "react";
import { api, describeError, type ReplyOf } from "../../../shared/api";
import { formatBounded, wwcAttritionTable } from "../../../shared/stats/format";
import { ColumnSelect, ErrorBanner, groupRole, num, numericRole, ResultView, RunButton, useTestRun, type PanelContext, type TestReply } from "./panelKit";


const COUNT_FIELDS: [string, string][] = [
  ["n_randomized_t", "Randomized (treatment)"],
  ["n_analyzed_t", "Analyzed (treatment)"],
  ["n_randomized_c", "Randomized (comparison)"],
  ["n_analyzed_c", "Analyzed (comparison)"],
];

const oneDecimal = (x: unknown) => {
  const n = num(x);
  return n === null ? "-" : n.toLocaleString("en-US", { maximumFractionDigits: 1 });
};

/** A whole number of 0 or more typed into a count box; anything else is not a count. */
export const countValue = (text: string): number | null => (/^\s*\d+\s*$/.test(text) ? Number(text) : null);

type Prefill = ReplyOf<"post", "/stats/wwc-prefill">;
type GroupCount = Prefill["groups"][number];

/** The groups of a variable, counted by the backend, for the treatment and comparison choice. */
function loadGroups(ctx: PanelContext, groupCol: string, outcomeCol: string, pair?: { t: string; c: string }): Promise<Prefill> {
  return api.post("/stats/wwc-prefill", {
    body: {
      dataset_name: ctx.dataset,
      dataset_id: ctx.datasetId,
      group_col: groupCol,
      outcome_col: outcomeCol,
      ...(pair ? { group_t_value: pair.t, group_c_value: pair.c } : {}),
    },
  });
}

function PairPicker({ groups, t, c, onChange }: { groups: GroupCount[]; t: string; c: string; onChange: (t: string, c: string) => void }) {
  return (
    <>
      {groups.length > 2 && <p className="hint">{groups.length} groups. Pick the two to compare; rows in the others are left out.</p>}
      <p className="hint">Choose which group is the treatment group and which is the comparison group. ORVEN does not guess: the choice decides how differential attrition is read.</p>
      <div className="stats-inputs">
        <label className="stats-field">
          <span>Treatment group</span>
          <select value={t} onChange={(e) => onChange(e.target.value, c)}>
            <option value="">Choose a group</option>
            {groups.map((g) => <option key={g.value} value={g.value}>{g.value}</option>)}
          </select>
        </label>
        <label className="stats-field">
          <span>Comparison group</span>
          <select value={c} onChange={(e) => onChange(t, e.target.value)}>
            <option value="">Choose a group</option>
            {groups.map((g) => <option key={g.value} value={g.value}>{g.value}</option>)}
          </select>
        </label>
      </div>
    </>
  );
}

type Boundary = TestReply<"/stats/wwc-check">["boundary"];

/** One boundary's reading: low or high attrition, and what differential it allows at this overall rate. */
export function boundaryLine(b: Boundary["boundaries"][number]): string {
  const allowed = b.max_differential_points === null || b.max_differential_points === undefined
    ? " (no differential attrition is low at this overall rate)"
    : ` (up to ${b.max_differential_points.toFixed(1)} points of differential attrition allowed at this overall rate)`;
  return `${b.label}: ${b.attrition} attrition${allowed}.`;
}

const boundaryNote = (b: Boundary) => `${b.region} Source: ${b.source}`;

function BoundaryView({ boundary }: { boundary: Boundary }) {
  return (
    <div className="stats-boundary">
      <p>{boundary.region}</p>
      <ul>
        {boundary.boundaries.map((b) => <li key={b.boundary}>{boundaryLine(b)}</li>)}
      </ul>
      <p className="hint">Read at the {boundary.table_row_overall_pct}% row of overall attrition. Source: {boundary.source}</p>
    </div>
  );
}

const NO_COUNTS: Record<string, string> = { n_randomized_t: "", n_analyzed_t: "", n_randomized_c: "", n_analyzed_c: "" };

export function WwcPanel({ ctx }: { ctx: PanelContext }) {
  const groupsOffered = groupRole(ctx);
  const { offered: numeric } = numericRole(ctx);
  const t = useTestRun("wwc_check", ctx, () => ({
    counts: NO_COUNTS,
    labelT: "intervention",
    labelC: "comparison",
    pre: "",
    baseGroup: "",
    baseT: "",
    baseC: "",
  }), ["/stats/wwc-check"]);
  const p = t.params;
  const [fill, setFill] = useState({ group: "", outcome: "", t: "", c: "" });
  const [fillGroups, setFillGroups] = useState<GroupCount[] | null>(null);
  const [fillError, setFillError] = useState<string | null>(null);
  const [filling, setFilling] = useState(false);
  const [baseGroups, setBaseGroups] = useState<GroupCount[] | null>(null);
  const [baseError, setBaseError] = useState<string | null>(null);

  const setCount = (k: string, v: string) => t.setParams((o) => ({ ...o, counts: { ...o.counts, [k]: v } }));
  const counts = COUNT_FIELDS.map(([k]) => countValue(p.counts[k] ?? ""));
  const countsReady = counts.every((n) => n !== null);

  const listFillGroups = async (group: string, outcome: string) => {
    setFill({ group, outcome, t: "", c: "" });
    setFillGroups(null);
    setFillError(null);
    if (!group || !outcome) return;
    try {
      const data = await loadGroups(ctx, group, outcome);
      setFillGroups(data.groups ?? []);
    } catch (e) {
      setFillError(describeError(e, "Could not load the groups of this variable."));
    }
  };
  const fillCounts = async (tv: string, cv: string) => {
    setFill((f) => ({ ...f, t: tv, c: cv }));
    setFillError(null);
    if (!tv || !cv) return;
    if (tv === cv) {
      setFillError("Choose two different groups: one treatment and one comparison group.");
      return;
    }
    setFilling(true);
    try {
      const data = await loadGroups(ctx, fill.group, fill.outcome, { t: tv, c: cv });
      const found: Record<string, unknown> = data.counts ?? {};
      t.setParams((o) => ({
        ...o,
        labelT: tv,
        labelC: cv,
        counts: Object.fromEntries(COUNT_FIELDS.map(([k]) => [k, String(found[k] ?? "")])),
      }));
    } catch (e) {
      setFillError(describeError(e, "Could not count rows for this pair."));
    } finally {
      setFilling(false);
    }
  };
  const listBaseGroups = async (group: string) => {
    t.setParams((o) => ({ ...o, baseGroup: group, baseT: "", baseC: "" }));
    setBaseGroups(null);
    setBaseError(null);
    if (!group || !p.pre) return;
    try {
      const data = await loadGroups(ctx, group, p.pre);
      setBaseGroups(data.groups ?? []);
    } catch (e) {
      setBaseError(describeError(e, "Could not load the groups of this variable."));
    }
  };

  const baselineAsked = [p.pre, p.baseGroup, p.baseT, p.baseC].some(Boolean);
  const baselineReady = [p.pre, p.baseGroup, p.baseT, p.baseC].every(Boolean) && p.baseT !== p.baseC;
  const check = () => {
    const [nRandomizedT, nAnalyzedT, nRandomizedC, nAnalyzedC] = counts;
    // The button waits for all four counts.
    if (nRandomizedT === null || nAnalyzedT === null || nRandomizedC === null || nAnalyzedC === null) return;
    void t.postTest("/stats/wwc-check", {
      n_randomized_t: nRandomizedT, n_analyzed_t: nAnalyzedT, n_randomized_c: nRandomizedC, n_analyzed_c: nAnalyzedC,
      group_t_label: p.labelT.trim() || "intervention",
      group_c_label: p.labelC.trim() || "comparison",
      ...(baselineReady ? { pre_col: p.pre, group_col: p.baseGroup, group_t_value: p.baseT, group_c_value: p.baseC } : {}),
    }, "The attrition check failed.");
  };

  const r = t.result;
  const base = r?.baseline;
  const sentence = r
    ? `${r.group_t_label} vs ${r.group_c_label}: overall attrition = ${oneDecimal(r.overall_attrition_pct)}%, differential = ${oneDecimal(r.differential_attrition_points)} percentage points.`
    : "";
  return (
    <div className="stats-panel">
      <p className="hint">
        Enter (or fill from the data, below) how many people were randomized and how many are in the analysis for each group. ORVEN reports overall and differential attrition against the What Works Clearinghouse&apos;s published boundary, and never claims a study &quot;meets WWC standards&quot;: it reports the computed figures against the cited thresholds.
      </p>
      <div className="stats-inputs">
        <label className="stats-field"><span>Treatment group label</span><input value={p.labelT} onChange={(e) => t.setParams((o) => ({ ...o, labelT: e.target.value }))} /></label>
        <label className="stats-field"><span>Comparison group label</span><input value={p.labelC} onChange={(e) => t.setParams((o) => ({ ...o, labelC: e.target.value }))} /></label>
        {COUNT_FIELDS.map(([k, label]) => (
          <label key={k} className="stats-field">
            <span>{label}</span>
            <input type="number" min={0} step={1} value={p.counts[k] ?? ""} onChange={(e) => setCount(k, e.target.value)} />
          </label>
        ))}
      </div>
      <fieldset className="stats-field stats-optional">
        <legend>Fill the counts from the data</legend>
        <p className="hint">Optional. Fill the counts from the data: pick the group variable and the outcome variable. If it has more than two groups, choose which two to compare. You can still edit every number before checking.</p>
        <div className="stats-inputs">
          <ColumnSelect label="Group variable" value={fill.group} placeholder="Select a variable" columns={groupsOffered} onChange={(v) => void listFillGroups(v, fill.outcome)} />
          <ColumnSelect label="Outcome variable (for counts)" value={fill.outcome} placeholder="Select a variable" columns={ctx.columns.filter((c) => c.name !== fill.group)} onChange={(v) => void listFillGroups(fill.group, v)} />
        </div>
        {fillGroups && <PairPicker groups={fillGroups} t={fill.t} c={fill.c} onChange={(a, b) => void fillCounts(a, b)} />}
        {filling && <p className="hint">Counting rows…</p>}
        <ErrorBanner error={fillError} />
      </fieldset>
      <fieldset className="stats-field stats-optional">
        <legend>Baseline equivalence</legend>
        {numeric.length === 0 || groupsOffered.length === 0 ? (
          <p className="hint">This dataset has no numeric + categorical pair to check baseline equivalence with.</p>
        ) : (
          <>
            <p className="hint">Optional. Pick a pre-test measure and the group variable to check whether the two groups started out alike.</p>
            <div className="stats-inputs">
              <ColumnSelect label="Pre-test measure" value={p.pre} placeholder="None" columns={numeric} onChange={(v) => { t.setParams((o) => ({ ...o, pre: v, baseGroup: "", baseT: "", baseC: "" })); setBaseGroups(null); }} />
              <ColumnSelect label="Group variable (baseline)" value={p.baseGroup} placeholder="Select a variable" columns={groupsOffered} onChange={(v) => void listBaseGroups(v)} />
            </div>
            {baseGroups && <PairPicker groups={baseGroups} t={p.baseT} c={p.baseC} onChange={(a, b) => t.setParams((o) => ({ ...o, baseT: a, baseC: b }))} />}
            {baselineAsked && !baselineReady && <p className="hint warning">Choose all four of the pre-test, the group variable, the treatment value and the comparison value, the two values different.</p>}
            <ErrorBanner error={baseError} />
          </>
        )}
      </fieldset>
      <RunButton label="Check attrition" runningLabel="Checking…" running={t.status === "loading"} disabled={!countsReady || (baselineAsked && !baselineReady)} onClick={check} />
      {!countsReady && <p className="hint">Enter all four counts as whole numbers, 0 or more.</p>}
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView
          reply={r}
          sentence={sentence}
          table={wwcAttritionTable({
            overall_pct: r.overall_attrition_pct,
            differential_points: r.differential_attrition_points,
            groups: [
              { group: r.group_t_label, randomized: counts[0], analyzed: counts[1], attrition_pct: r.attrition_t * 100 },
              { group: r.group_c_label, randomized: counts[2], analyzed: counts[3], attrition_pct: r.attrition_c * 100 },
            ],
          }, boundaryNote(r.boundary))}
          testName="attrition check"
          keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}
        >
          <BoundaryView boundary={r.boundary} />
          <p>
            {r.group_t_label}: {oneDecimal(r.attrition_t * 100)}% lost; {r.group_c_label}: {oneDecimal(r.attrition_c * 100)}% lost.
          </p>
          {base?.computed ? (
            <p>Baseline equivalence: Hedges&apos; g = {formatBounded(base.hedges_g) ?? "-"} ({base.band}).</p>
          ) : (
            <p className="hint">Baseline equivalence not computed: {base?.reason ?? "no pre-test measure was chosen."}</p>
          )}
        </ResultView>
      )}
    </div>
  );
}


const countText = (x: unknown) => (num(x) === null ? "withheld" : Number(x).toLocaleString("en-US"));

export function ParticipantFlowPanel({ ctx }: { ctx: PanelContext }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [flow, setFlow] = useState<ReplyOf<"get", "/stats/participant-flow"> | null>(null);
  const build = async () => {
    setBusy(true);
    setError(null);
    setFlow(null);
    try {
      setFlow((await api.get("/stats/participant-flow", { params: { query: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId ?? undefined } } })) ?? null);
    } catch (e) {
      setError(describeError(e, "Could not build the participant-flow ladder."));
    } finally {
      setBusy(false);
    }
  };
  const steps = flow?.steps ?? [];
  const excluded = steps.reduce((s, x) => s + (num(x.removed) ?? 0), 0);
  return (
    <div className="stats-panel">
      <p className="hint">
        A CONSORT/STROBE-shape record of how many rows started eligible and how many were analysed, with a reason for every row-removing step in between (CONSORT 2010 item 13, STROBE item 13, APA JARS Participant Flow). Built entirely from row-removing steps already recorded for this dataset: nothing new is excluded here.
      </p>
      <RunButton label="Build participant-flow record" runningLabel="Building…" running={busy} disabled={false} onClick={() => void build()} />
      <ErrorBanner error={error} />
      {flow && (
        <section className="stats-result" aria-label="participant flow result">
          <p className="stats-sentence">
            {countText(flow.imported)} eligible, {excluded.toLocaleString("en-US")} excluded across {steps.length} step(s), {countText(flow.analysed)} analysed.
          </p>
          <ol className="stats-flow">
            <li>Eligible: {countText(flow.imported)}</li>
            {steps.map((s, i) => (
              <li key={s.op_id ?? `filter-${i}`}>
                {s.label}: {countText(s.removed)} removed{s.sentence ? ` (${s.sentence})` : ""}, {countText(s.remaining)} remaining
              </li>
            ))}
            <li>Analysed: {countText(flow.analysed)}</li>
          </ol>
          {num(flow.rows_added) !== null && Number(flow.rows_added) > 0 && <p className="hint">{Number(flow.rows_added).toLocaleString("en-US")} row(s) were added by recorded steps.</p>}
          {flow.balances === false && <p role="alert" className="banner warning">The counts above do not add up. Treat this ladder as unverified until the underlying history is checked.</p>}
        </section>
      )}
    </div>
  );
}

