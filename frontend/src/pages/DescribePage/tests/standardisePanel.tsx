import { describeError, useApiQuery } from "../../../shared/api";
import { standardisedRateTable } from "../../../shared/stats/format";
import { ColumnSelect, ErrorBanner, num, numericRole, Requirement, ResultView, RunButton, useTestRun, type PanelContext, type TestBody } from "./panelKit";

type StandardiseBody = TestBody<"/stats/epi-standardize">;

// An alias, not an interface: a run's inputs must fit the record of values the run keeps.
type StandardiseInputs = {
  form: string;
  band: string;
  count: string;
  population: string;
  outcome: string;
  weight: string;
  reference: string;
  mode: string;
  per: string;
  source: string;
  /** The ages each band covers, as typed where the label cannot be read. */
  ages: Record<string, { from: string; to: string }>;
  /** Each band's share of the user's own standard, as typed. */
  shares: Record<string, string>;
};

const REFERENCES: [string, string][] = [
  ["us_2000", "2000 U.S. Standard Population (19 age groups)"],
  ["who_2000_2025", "WHO World Standard Population 2000-2025 (21 age groups)"],
];

/** The ages an age-band label covers ("18-24", "25 to 34", "65+", "85 and over", "0"); null when it cannot be read. */
export function parseAgeBand(label: string): { from: number; to: number | null } | null {
  const t = label.trim().toLowerCase();
  let m = /^(\d{1,3})$/.exec(t);
  if (m) return { from: Number(m[1]), to: Number(m[1]) };
  m = /^(\d{1,3})\s*(?:-|–|to)\s*(\d{1,3})$/.exec(t);
  if (m) return Number(m[2]) >= Number(m[1]) ? { from: Number(m[1]), to: Number(m[2]) } : null;
  m = /^(\d{1,3})\s*(?:\+|plus|and over|and older|or over|or older)$/.exec(t);
  if (m) return { from: Number(m[1]), to: null };
  return null;
}

/** A typed proportion: a number of 0 or more, else null. */
const proportion = (text: string): number | null => {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : null;
};

const fmt = (x: unknown, digits = 2) => num(x)?.toLocaleString("en-US", { maximumFractionDigits: digits }) ?? "-";

/** The reference population as the result names it: its label, and its source where there is one. */
const referenceText = (ref: { label: string; source: string | null }) => (ref.source ? `${ref.label} (${ref.source})` : ref.label);

export function EpiStandardizePanel({ ctx }: { ctx: PanelContext }) {
  const { offered } = numericRole(ctx);
  const t = useTestRun("epi_standardize", ctx, (): StandardiseInputs => ({
    form: "counts", band: "", count: "", population: "", outcome: "", weight: "", reference: "us_2000", mode: "shipped", per: "100000", source: "",
    ages: {}, shares: {},
  }), ["/stats/epi-standardize"]);
  const p = t.params;
  const needBands = p.form === "respondents" && p.mode !== "shipped" && p.band !== "";
  const banded = useApiQuery("/janitor/column-values", {
    params: { query: { column: p.band, dataset_name: ctx.dataset, dataset_id: ctx.datasetId ?? undefined } },
    enabled: needBands,
  });
  const bands = needBands ? (banded.data?.values ?? null) : null;
  const bandsError = needBands && banded.error ? describeError(banded.error, "Could not load the age bands.") : null;

  if (offered.length < 1 || (p.form === "counts" && offered.length < 2)) {
    return <Requirement text="This dataset needs an age-band variable plus two numeric variables: one for the count and one for the population." />;
  }
  const set = (patch: Partial<typeof p>) => t.setParams((o) => ({ ...o, ...patch }));
  const unreadable = (bands ?? []).filter((b) => parseAgeBand(b) === null);
  const agesOf = (b: string) => {
    const typed = p.ages[b];
    if (typed) return { from: typed.from.trim() === "" ? null : Number(typed.from), to: typed.to.trim() === "" ? null : Number(typed.to) };
    const read = parseAgeBand(b);
    return read ? { from: read.from, to: read.to } : { from: null, to: null };
  };
  const shares = (bands ?? []).map((b) => ({ band: b, proportion: proportion(p.shares[b] ?? "") }));
  const collapsed = (bands ?? []).map((b) => ({ band: b, from_age: agesOf(b).from, to_age: agesOf(b).to }));
  let problem: string | null = null;
  if (!p.band) problem = "Choose the age-band variable.";
  else if (p.form === "counts" && (!p.count || !p.population)) problem = "Choose the count and the population variables.";
  else if (p.form === "respondents" && !p.outcome) problem = "Choose the outcome variable.";
  else if (needBands && bands !== null && p.mode === "own") {
    const bad = shares.find((s) => s.proportion === null);
    if (bad !== undefined) problem = `Enter a proportion (0 or more) for ${bad.band}.`;
    else if (shares.every((s) => s.proportion === 0)) problem = "At least one proportion must be above 0.";
  } else if (needBands && bands !== null && p.mode === "collapse") {
    const bad = bands.find((b) => agesOf(b).from === null || !Number.isInteger(agesOf(b).from));
    if (bad !== undefined) problem = `Enter the first age that ${bad} covers.`;
  }

  // The button is off while a share or a first age is missing, so the lists sent are whole.
  const run = () => {
    const shared = { band_col: p.band, per: Number(p.per) };
    const body: StandardiseBody = p.form === "counts"
      ? { ...shared, count_col: p.count, population_col: p.population, reference: p.reference }
      : {
          ...shared, outcome_col: p.outcome, weight_col: p.weight || null,
          reference: p.mode === "own" ? { label: "Your own standard population", source: p.source.trim() || null, bands: shares.filter((s): s is typeof s & { proportion: number } => s.proportion !== null) } : p.reference,
          ...(p.mode === "collapse" ? { reference_collapse: collapsed.filter((c): c is typeof c & { from_age: number } => c.from_age !== null) } : {}),
        };
    void t.postTest("/stats/epi-standardize", body, "Could not standardise this rate.");
  };

  const r = t.result;
  const per = Number(r?.per ?? p.per).toLocaleString("en-US");
  const ci = r?.ci;
  const sentence = r ? `Standardised rate = ${fmt(r.rate)} per ${per}${ci ? ` (95% CI ${fmt(ci[0])} to ${fmt(ci[1])})` : ""}.` : "";
  return (
    <div className="stats-panel">
      <p className="hint">Age-standardises a set of stratified counts against a named reference population, so rates are comparable across groups with different age structures. Pick how your rows are laid out, the age-band variable, and the reference population.</p>
      <div className="stats-inputs">
        <label className="stats-field">
          <span>Each row is</span>
          <select value={p.form} onChange={(e) => set({ form: e.target.value })}>
            <option value="counts">An age band with its count and population</option>
            <option value="respondents">One person (survey or study rows)</option>
          </select>
        </label>
        <ColumnSelect label="Age band" value={p.band} placeholder="Select a variable" columns={ctx.columns} onChange={(v) => set({ band: v })} />
        {p.form === "counts" ? (
          <>
            <ColumnSelect label="Count" value={p.count} placeholder="Select a variable" columns={offered} onChange={(v) => set({ count: v })} />
            <ColumnSelect label="Population" value={p.population} placeholder="Select a variable" columns={offered} onChange={(v) => set({ population: v })} />
          </>
        ) : (
          <>
            <ColumnSelect label="Outcome (0 = no, 1 = yes)" value={p.outcome} placeholder="Select a variable" columns={offered} onChange={(v) => set({ outcome: v })} />
            <ColumnSelect label="Survey weight" value={p.weight} placeholder="No weight (each person counts once)" columns={offered.filter((c) => c.name !== p.outcome)} onChange={(v) => set({ weight: v })} />
            <label className="stats-field">
              <span>Standard</span>
              <select value={p.mode} onChange={(e) => set({ mode: e.target.value })}>
                <option value="shipped">The standard&apos;s own age groups</option>
                <option value="collapse">The standard, collapsed to my age bands</option>
                <option value="own">My own proportions</option>
              </select>
            </label>
          </>
        )}
        {(p.form === "counts" || p.mode !== "own") && (
          <label className="stats-field">
            <span>Choose a reference population</span>
            <select value={p.reference} onChange={(e) => set({ reference: e.target.value })}>
              {REFERENCES.map(([k, label]) => <option key={k} value={k}>{label}</option>)}
            </select>
          </label>
        )}
        <label className="stats-field">
          <span>Rate per</span>
          <select value={p.per} onChange={(e) => set({ per: e.target.value })}>
            <option value="1000">1,000</option>
            <option value="100000">100,000</option>
          </select>
        </label>
      </div>
      {p.form === "respondents" && <p className="hint">Each row is one person. The rate in each age band is the share of people with the outcome (weighted if you pick a weight), averaged over the standard population. This gives a point estimate only: ORVEN does not model a survey design, so no standard error or interval is reported.</p>}
      {needBands && bands === null && !bandsError && <p className="hint">Loading the age bands from your data.</p>}
      <ErrorBanner error={bandsError} />
      {needBands && bands !== null && p.mode === "collapse" && (
        <fieldset className="stats-field">
          <legend>Ages in each band</legend>
          {unreadable.length > 0 && <p className="hint warning">Cannot read these age bands as ages: {unreadable.join(", ")}. Enter the ages each one covers below, or use your own proportions.</p>}
          <p className="hint">ORVEN cannot tell which ages these labels cover. Enter them (leave &quot;to age&quot; empty for &quot;and over&quot;).</p>
          {bands.map((b) => {
            const a = agesOf(b);
            const typed = p.ages[b] ?? { from: a.from === null ? "" : String(a.from), to: a.to === null ? "" : String(a.to) };
            return (
              <div key={b} className="stats-inputs">
                <span>{b}</span>
                <label className="stats-field"><span>{b}: from age</span><input type="number" min={0} value={typed.from} onChange={(e) => set({ ages: { ...p.ages, [b]: { ...typed, from: e.target.value } } })} /></label>
                <label className="stats-field"><span>{b}: to age</span><input type="number" min={0} value={typed.to} onChange={(e) => set({ ages: { ...p.ages, [b]: { ...typed, to: e.target.value } } })} /></label>
              </div>
            );
          })}
        </fieldset>
      )}
      {needBands && bands !== null && p.mode === "own" && (
        <fieldset className="stats-field">
          <legend>Standard population shares</legend>
          <p className="hint">Enter the standard population&apos;s share for each age band (counts or proportions; they are scaled to add to 1).</p>
          {bands.map((b) => (
            <label key={b} className="stats-field"><span>{b}</span><input type="number" min={0} value={p.shares[b] ?? ""} onChange={(e) => set({ shares: { ...p.shares, [b]: e.target.value } })} /></label>
          ))}
          <label className="stats-field"><span>Source of these proportions (for your citation, optional)</span><input value={p.source} onChange={(e) => set({ source: e.target.value })} /></label>
        </fieldset>
      )}
      {problem && p.band && <p className="hint warning">{problem}</p>}
      <RunButton label="Compute standardised rate" runningLabel="Standardising…" running={t.status === "loading"} disabled={problem !== null || (needBands && bands === null)} onClick={run} />
      <ErrorBanner error={t.error} />
      {r && (
        <ResultView
          reply={r}
          sentence={sentence}
          table={standardisedRateTable({ rate: r.rate, per: r.per, ci: ci ? { low: ci[0], high: ci[1] } : null, per_person: r.form === "respondents", bands: r.bands }, `${r.method}. Reference population: ${referenceText(r.reference)}.`)}
          testName="standardised rate"
          keep={{ dataset: ctx.dataset, datasetId: ctx.datasetId }}
        >
          <p className="hint">Reference population: {referenceText(r.reference)}</p>
        </ResultView>
      )}
    </div>
  );
}
