import { useEffect, useRef, useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { datasetBody, datasetParams } from "../activeDataset";
import { plural, shown } from "./CalculateTool";
import { ColumnSelect } from "./ColumnChecks";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";
import { isBooleanType, isNumericType, isVarcharType } from "../../../shared/columns/dtypes";

export const isNumberColumn = (dtype: string | undefined) => isNumericType(dtype);
export const isTextColumn = (dtype: string | undefined) => isVarcharType(dtype);
export const isBoolColumn = (dtype: string | undefined) => isBooleanType(dtype);

export type RuleOp = "lt" | "lte" | "gt" | "gte" | "eq" | "ne";
export interface Rule {
  op: RuleOp;
  value: string;
  label: string;
}

const NUMBER_OPS: Array<[RuleOp, string]> = [
  ["lt", "is less than"],
  ["lte", "is at most"],
  ["gt", "is greater than"],
  ["gte", "is at least"],
  ["eq", "equals"],
  ["ne", "does not equal"],
];
const TEXT_OPS = NUMBER_OPS.filter(([op]) => op === "eq" || op === "ne");

/** What a tool that adds columns answers: the columns it wrote, or (asked to preview) their first rows. */
type AddedColumns = ReplyOf<"post", "/janitor/bin-column">;

/** A tool's last outcome under its card: what it added, or the sentence that stopped it. */
type Outcome = { done: string } | { failed: string } | null;

/** Asks a tool what it would write: the sample it shows, or the error that stops it. */
async function previewTool<T>(send: () => Promise<AddedColumns>, pick: (reply: AddedColumns) => T[], setBusy: (busy: "" | "preview") => void, setSample: (sample: T[] | null) => void, setOutcome: (outcome: Outcome) => void) {
  setBusy("preview");
  try {
    setSample(pick(await send()));
    setOutcome(null);
  } catch (e) {
    setSample(null);
    setOutcome({ failed: describeError(e) });
  } finally {
    setBusy("");
  }
}

/** The rules as sent: numbers for a number source; text (any operator but `ne` as `eq`)
 * for a text or yes/no source. */
export function rulesToSend(rules: Rule[], numeric: boolean): Array<{ op: RuleOp; value: string | number; label: string }> {
  return rules.map((r) =>
    numeric ? { op: r.op, value: Number(r.value), label: r.label.trim() } : { op: r.op === "ne" ? "ne" : "eq", value: r.value, label: r.label.trim() },
  );
}

export type Levels = ReplyOf<"post", "/janitor/bin-levels">;

/** Whether a Top N answer still belongs to the form as it is now. */
export const levelsStillCurrent = (asked: { source: string; n: number; mode: string }, now: { source: string; n: number; mode: string }) =>
  asked.source === now.source && asked.n === now.n && asked.mode === now.mode;

function Result({ outcome }: { outcome: Outcome }) {
  if (!outcome) return null;
  if ("failed" in outcome)
    return (
      <p role="alert" className="janitor-error">
        {outcome.failed}
      </p>
    );
  return <p className="janitor-resolved">{outcome.done}</p>;
}

/** The name of the column a tool added, from its reply. */
const addedName = (r: AddedColumns) => ("new_col_name" in r ? r.new_col_name : "");

/** The source a grid selection gives a tool: the selected column when the tool takes
 * it and its source is empty or was itself filled from the grid; a source the user
 * picked is never replaced. Null when nothing changes. */
export function gridSource(selected: string | null | undefined, accepted: string[], source: string, fromGrid: boolean): string | null {
  if (!selected || selected === source || !accepted.includes(selected)) return null;
  if (source && !fromGrid) return null;
  return selected;
}

/** Follows the grid's selected column into a tool's source; returns the user's own pick. */
function useGridSource(ctx: ToolContext, accepted: string[], source: string, take: (c: string) => void): (c: string) => void {
  const fromGrid = useRef(false);
  const latest = useRef({ accepted, source, take });
  latest.current = { accepted, source, take };
  useEffect(() => {
    const now = latest.current;
    const next = gridSource(ctx.selectedColumn, now.accepted, now.source, fromGrid.current);
    if (next === null) return;
    fromGrid.current = true;
    now.take(next);
  }, [ctx.selectedColumn]);
  return (c: string) => {
    fromGrid.current = false;
    take(c);
  };
}

export function RecodeTool({ ctx }: { ctx: ToolContext }) {
  const sources = ctx.columns.filter((c) => isNumberColumn(ctx.dtypes[c]) || isTextColumn(ctx.dtypes[c]) || isBoolColumn(ctx.dtypes[c]));
  const [name, setName] = useState("");
  const [source, setSource] = useState("");
  const [mode, setMode] = useState<"rules" | "topn" | "map">("rules");
  const [rules, setRules] = useState<Rule[]>([{ op: "lt", value: "", label: "" }]);
  const [elseLabel, setElseLabel] = useState("");
  const [blankToElse, setBlankToElse] = useState(false);
  const [n, setN] = useState("5");
  const [levels, setLevels] = useState<Levels | null>(null);
  const [counting, setCounting] = useState(false);
  const [sample, setSample] = useState<unknown[] | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState<"" | "preview" | "write">("");
  const numeric = isNumberColumn(ctx.dtypes[source]);
  const formNow = useRef({ source, n: Number(n), mode: mode as string });
  formNow.current = { source, n: Number(n), mode };
  const drop = () => {
    setSample(null);
    setOutcome(null);
  };
  const showGroups = async () => {
    const asked = { source, n: Number(n), mode: mode as string };
    setCounting(true);
    let got: Levels;
    try {
      got = await api.post("/janitor/bin-levels", { body: datasetBody(ctx.ds, { column: source, n: Number(n) }) });
    } catch (e) {
      if (levelsStillCurrent(asked, formNow.current)) setOutcome({ failed: describeError(e) });
      return;
    } finally {
      setCounting(false);
    }
    if (!levelsStillCurrent(asked, formNow.current)) return;
    setLevels(got);
    setRules(got.kept.map((k) => ({ op: "eq", value: String(k.value), label: String(k.value) })));
    setElseLabel(got.else_label || "Other");
  };
  const body = () =>
    datasetBody(ctx.ds, {
      new_col_name: name.trim(),
      source_column: source,
      rules: rulesToSend(rules, numeric),
      else_label: elseLabel.trim() || null,
      keep_empty: !blankToElse,
    });
  const pickSource = useGridSource(ctx, sources, source, (c) => (setSource(c), setLevels(null), drop()));
  const ready = name.trim() && source && rules.length > 0 && rules.every((r) => r.label.trim() && r.value !== "") && (mode !== "topn" || levels);
  return (
    <ToolCard
      id="janitor-recode-card"
      title="Recode into Groups"
      description="Turn a number, text or yes/no column into named groups, like SPSS Recode or a nested IF"
      help="Use this to turn a column into a small number of named groups before a disaggregated report or a group comparison, for example age into '18-24', '25-34', '35-44', '45+', or a diagnosis code into 'Diabetes' and 'Other' with an 'equals' rule. Rules are checked in order; the first one that matches wins. Empty cells stay empty unless you tick the box that puts blank values in Everything else."
    >
      <input className="janitor-input" aria-label="New column name" placeholder="New column name" value={name} onChange={(e) => (setName(e.target.value), drop())} />
      <ColumnSelect aria="Source column" columns={sources} value={source} onChange={pickSource} label={ctx.label} placeholder="Column to group…" />
      <div role="radiogroup" aria-label="Mode">
        {(
          [
            ["rules", "Custom rules"],
            ["topn", "Top N + Other"],
            ["map", "Map values"],
          ] as const
        ).map(([m, text]) => (
          <label key={m}>
            <input
              type="radio"
              name="recode-mode"
              checked={mode === m}
              onChange={() => {
                setMode(m);
                setRules([{ op: numeric ? "lt" : "eq", value: "", label: "" }]);
                setLevels(null);
                setBlankToElse(false);
                drop();
              }}
            />{" "}
            {text}
          </label>
        ))}
      </div>
      {mode === "topn" && (
        <div>
          <label>
            Keep the top <input className="janitor-input small" aria-label="Keep the top n" value={n} onChange={(e) => (setN(e.target.value), setLevels(null), drop())} /> most common values
          </label>
          <button type="button" className="btn" disabled={counting || !source || !(Number(n) >= 1 && Number.isInteger(Number(n)))} onClick={() => void showGroups()}>
            {counting ? "Counting…" : "Show groups"}
          </button>
          {levels && (
            <div className="janitor-muted">
              <p>Kept as they are: {levels.kept.length ? levels.kept.map((k) => `${shown(k.value)} (${k.count})`).join(", ") : "none"}</p>
              <p>
                {plural(levels.merged.length, "other value")} will become "{levels.else_label}" ({levels.other_count} rows):{" "}
                {levels.merged.map((m) => `${m.value === "" ? "(blank)" : String(m.value)} (${m.count})`).join(", ")}
              </p>
              {levels.empty_count > 0 && <p>{plural(levels.empty_count, "empty cell")} stay empty.</p>}
              {levels.tie_at_cutoff && <p>Two values tie at the cutoff. {numeric ? "The smaller number is kept." : "The one that comes first alphabetically is kept."}</p>}
              {levels.else_label !== "Other" && <p>A value is already called "Other", so the merged group is named "{levels.else_label}".</p>}
            </div>
          )}
        </div>
      )}
      {mode === "map" && <MapValues ctx={ctx} source={source} />}
      {mode === "rules" &&
        rules.map((r, i) => (
          <div key={i} className="janitor-rule">
            <span>{source ? ctx.label(source) : "value"}</span>
            <select aria-label={`Operator ${i + 1}`} value={r.op} onChange={(e) => (setRules(rules.map((x, j) => (j === i ? { ...x, op: e.target.value as RuleOp } : x))), drop())}>
              {(numeric ? NUMBER_OPS : TEXT_OPS).map(([op, text]) => (
                <option key={op} value={op}>
                  {text}
                </option>
              ))}
            </select>
            <input className="janitor-input small" aria-label={`Value ${i + 1}`} value={r.value} onChange={(e) => (setRules(rules.map((x, j) => (j === i ? { ...x, value: e.target.value } : x))), drop())} />
            <span>then</span>
            <input className="janitor-input small" aria-label={`Group name ${i + 1}`} placeholder="group name" value={r.label} onChange={(e) => (setRules(rules.map((x, j) => (j === i ? { ...x, label: e.target.value } : x))), drop())} />
            {rules.length > 1 && (
              <button type="button" className="btn link" aria-label={`Remove rule ${i + 1}`} onClick={() => (setRules(rules.filter((_, j) => j !== i)), drop())}>
                ×
              </button>
            )}
          </div>
        ))}
      {mode === "rules" && (
        <button type="button" className="btn link" onClick={() => setRules([...rules, { op: numeric ? "lt" : "eq", value: "", label: "" }])}>
          Add rule
        </button>
      )}
      {mode !== "map" && (
        <>
      <input className="janitor-input" aria-label="Everything else (optional; blank leaves it empty)" placeholder="Everything else (optional; blank leaves it empty)" value={elseLabel} onChange={(e) => (setElseLabel(e.target.value), drop())} />
      <label>
        <input type="checkbox" checked={blankToElse} onChange={(e) => (setBlankToElse(e.target.checked), drop())} /> Also put blank values in "Everything else"
      </label>
      <div className="janitor-apply">
        <button
          type="button"
          className="btn"
          disabled={!ready || busy !== ""}
          onClick={() => void previewTool(() => api.post("/janitor/bin-column", { body: { ...body(), preview: true } }), (r) => r.sample_values, setBusy, setSample, setOutcome)}
        >
          {busy === "preview" ? "Testing rules…" : "Preview Groups"}
        </button>
      </div>
      {sample && (
        <div>
          <p>Sample: {sample.map((v) => (v === null ? "(empty)" : String(v))).join(", ")}</p>
          <button
            type="button"
            className="btn primary"
            disabled={busy !== ""}
            onClick={async () => {
              setBusy("write");
              try {
                const got = await api.post("/janitor/bin-column", { body: body() });
                setOutcome({ done: `Added "${addedName(got)}" ✓` });
                setName("");
                setRules([{ op: numeric ? "lt" : "eq", value: "", label: "" }]);
                ctx.reload();
              } catch (e) {
                const failed = describeError(e, "Recode failed.");
                setOutcome({ failed });
                ctx.toastError(failed);
              } finally {
                setBusy("");
                setSample(null);
              }
            }}
          >
            Confirm
          </button>
          <button type="button" className="btn" onClick={() => setSample(null)}>
            Cancel
          </button>
        </div>
      )}
        </>
      )}
      <Result outcome={outcome} />
    </ToolCard>
  );
}

/** The mapping a Map values edit sends: every listed value, to its trimmed replacement or
 * to itself when its box is empty; null when no box holds a replacement. */
export function valueMapping(values: string[], edits: Record<string, string>): Record<string, string> | null {
  const mapping: Record<string, string> = {};
  let any = false;
  for (const v of values) {
    const next = (edits[v] ?? "").trim();
    if (next) any = true;
    mapping[v] = next || v;
  }
  return any ? mapping : null;
}

function sortLevels(values: unknown[]): string[] {
  const numeric = values.every((v) => typeof v === "number");
  const sorted = numeric ? [...(values as number[])].sort((a, b) => a - b) : [...values].map(String).sort((a, b) => a.localeCompare(b));
  return sorted.map(String);
}

function MapValues({ ctx, source }: { ctx: ToolContext; source: string }) {
  const [levels, setLevels] = useState<{ values: string[]; total: number } | null>(null);
  const [loading, setLoading] = useState(false);
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [search, setSearch] = useState("");
  const [unmatched, setUnmatched] = useState<"keep" | "missing">("keep");
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const isBool = isBoolColumn(ctx.dtypes[source]);
  useEffect(() => {
    setLevels(null);
    setEdits({});
    if (!source || isBool) return;
    setLoading(true);
    // Another column (or leaving) cancels the read, so an older column's values never land.
    const leaving = new AbortController();
    api
      .post("/janitor/bin-levels", { body: datasetBody(ctx.ds, { column: source, n: 500 }), signal: leaving.signal })
      .then((got) => setLevels({ values: sortLevels(got.kept.map((k) => k.value)), total: got.total_levels }))
      // Without the values the card lists none; nothing else depends on them.
      .catch(() => undefined)
      .finally(() => {
        if (!leaving.signal.aborted) setLoading(false);
      });
    return () => leaving.abort();
  }, [source, isBool, ctx.ds]);
  if (!source) return <p className="janitor-muted">Pick a column to list its values.</p>;
  if (isBool) return <p className="janitor-muted">Map values works on number and text columns. Use Custom rules for a yes/no column.</p>;
  const mapping = levels ? valueMapping(levels.values, edits) : null;
  const shownValues = (levels?.values ?? []).filter((v) => !search || v.toLowerCase().includes(search.toLowerCase()));
  return (
    <div>
      <p className="janitor-muted">Map values changes this column in place and records a Recode step. Grouping by number ranges or rules creates a new column instead.</p>
      {loading && <p className="janitor-muted">Reading the column's values…</p>}
      {levels && levels.values.length === 0 && <p className="janitor-muted">This column has no values to recode yet.</p>}
      {levels && levels.values.length > 12 && (
        <input className="janitor-input" aria-label={`Search ${levels.values.length} values`} placeholder={`Search ${levels.values.length} values`} value={search} onChange={(e) => setSearch(e.target.value)} />
      )}
      {levels && levels.values.length > 12 && shownValues.length === 0 && <p className="janitor-muted">No values match that search.</p>}
      {shownValues.map((v) => (
        <label key={v} className="janitor-group">
          {v} becomes <input className="janitor-input small" aria-label={`${v} becomes`} placeholder={v} value={edits[v] ?? ""} onChange={(e) => setEdits({ ...edits, [v]: e.target.value })} />
        </label>
      ))}
      {levels && levels.values.length > 0 && (
        <div>
          <p>Values not listed above</p>
          <label>
            <input type="radio" name="map-unmatched" checked={unmatched === "keep"} onChange={() => setUnmatched("keep")} /> Keep as they are
          </label>
          <label>
            <input type="radio" name="map-unmatched" checked={unmatched === "missing"} onChange={() => setUnmatched("missing")} /> Set to missing
          </label>
          {levels.total > levels.values.length && (
            <p className="janitor-muted">
              Showing the {levels.values.length} most common of {levels.total} values. Values past these are {unmatched === "missing" ? "set to missing." : "kept as they are."}
            </p>
          )}
          <button
            type="button"
            className="btn primary"
            disabled={!mapping || !ctx.ds.id || busy}
            onClick={async () => {
              setBusy(true);
              try {
                await api.post("/sheets/{dataset_id}/ops", { params: { path: { dataset_id: ctx.ds.id ?? "" } }, body: { ops: [{ op: "recode", col: source, mapping, unmatched }] } });
              } catch (e) {
                return ctx.toastError(describeError(e, "Recode failed."));
              } finally {
                setBusy(false);
              }
              setDone(`Recoded ${ctx.label(source)} in place ✓`);
              setEdits({});
              ctx.reload();
            }}
          >
            {busy ? "Applying…" : "Recode values"}
          </button>
        </div>
      )}
      {done && <p className="janitor-resolved">{done}</p>}
    </div>
  );
}

const KINDS: Array<[string, string]> = [
  ["length", "Length"],
  ["mass", "Mass"],
  ["temperature", "Temperature"],
  ["volume", "Volume"],
];

export function UnitsTool({ ctx }: { ctx: ToolContext }) {
  const numbers = ctx.columns.filter((c) => isNumberColumn(ctx.dtypes[c]));
  const texts = ctx.columns.filter((c) => isTextColumn(ctx.dtypes[c]));
  const [name, setName] = useState("");
  const [source, setSource] = useState("");
  const [kind, setKind] = useState("");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [unitCol, setUnitCol] = useState("");
  const [sample, setSample] = useState<unknown[] | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState("");
  // The units are fixed for a run of the backend, so one read serves every card shown.
  const cats = useApiQuery("/janitor/unit-categories", { ttlMs: 10 * 60_000 }).data?.categories ?? {};
  const drop = () => (setSample(null), setOutcome(null));
  const pickSource = useGridSource(ctx, numbers, source, (c) => (setSource(c), drop()));
  const body = () => datasetBody(ctx.ds, { new_col_name: name.trim(), source_column: source, from_unit: from, to_unit: to, unit_column: unitCol || null });
  const ready = name.trim() && source && from && to && from !== to;
  return (
    <ToolCard
      id="janitor-units-card"
      title="Convert Units"
      description="Turn a length, mass, temperature or volume column into a different unit"
      help="Picks the exact conversion for two units of the same kind (for example pounds to kilograms). Writes a new column; the original is never changed. If a second column records each row's actual unit, a column that mixes units is refused rather than guessed."
    >
      <input className="janitor-input" aria-label="New column name" placeholder="New column name" value={name} onChange={(e) => (setName(e.target.value), drop())} />
      <ColumnSelect aria="Column to convert" columns={numbers} value={source} onChange={pickSource} label={ctx.label} placeholder="Column to convert…" />
      <select aria-label="Kind of measurement" value={kind} onChange={(e) => (setKind(e.target.value), setFrom(""), setTo(""), drop())}>
        <option value="">Kind of measurement…</option>
        {KINDS.map(([k, text]) => (
          <option key={k} value={k}>
            {text}
          </option>
        ))}
      </select>
      <select aria-label="From" value={from} onChange={(e) => (setFrom(e.target.value), drop())}>
        <option value="">From…</option>
        {(cats[kind] ?? []).map((u) => (
          <option key={u}>{u}</option>
        ))}
      </select>
      <select aria-label="To" value={to} onChange={(e) => (setTo(e.target.value), drop())}>
        <option value="">To…</option>
        {(cats[kind] ?? []).map((u) => (
          <option key={u}>{u}</option>
        ))}
      </select>
      <ColumnSelect aria="Unit column" columns={texts} value={unitCol} onChange={(c) => (setUnitCol(c), drop())} label={ctx.label} placeholder="A column records each row's real unit? (optional)" />
      <div className="janitor-apply">
        <button
          type="button"
          className="btn"
          disabled={!ready || busy !== ""}
          onClick={() => void previewTool(() => api.post("/janitor/convert-units", { body: { ...body(), preview: true } }), (r) => r.sample_values, setBusy, setSample, setOutcome)}
        >
          {busy === "preview" ? "Testing conversion…" : "Preview Conversion"}
        </button>
      </div>
      {sample && (
        <div>
          <p>Sample: {sample.map(shown).join(", ")}</p>
          <button
            type="button"
            className="btn primary"
            onClick={async () => {
              setBusy("write");
              try {
                const got = await api.post("/janitor/convert-units", { body: body() });
                setOutcome({ done: `Added "${addedName(got)}" ✓` });
                ctx.reload();
              } catch (e) {
                const failed = describeError(e, "Conversion failed.");
                setOutcome({ failed });
                ctx.toastError(failed);
              } finally {
                setBusy("");
                setSample(null);
              }
            }}
          >
            Confirm
          </button>
        </div>
      )}
      <Result outcome={outcome} />
    </ToolCard>
  );
}

export function QpcrTool({ ctx }: { ctx: ToolContext }) {
  const numbers = ctx.columns.filter((c) => isNumberColumn(ctx.dtypes[c]));
  const groups = ctx.columns.filter((c) => isTextColumn(ctx.dtypes[c]) || isBoolColumn(ctx.dtypes[c]));
  const [target, setTarget] = useState("");
  const [reference, setReference] = useState("");
  const [group, setGroup] = useState("");
  const groupValues = useApiQuery("/janitor/column-values", { params: { query: { ...datasetParams(ctx.ds), column: group } }, enabled: !!group });
  const values = group ? (groupValues.data ?? null) : null;
  const loadingValues = groupValues.loading;
  const [calibrator, setCalibrator] = useState("");
  const [prefix, setPrefix] = useState("");
  const [sample, setSample] = useState<Array<Record<string, unknown>> | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState("");
  const drop = () => (setSample(null), setOutcome(null));
  const pre = prefix.trim() || "ddct";
  const body = () => datasetBody(ctx.ds, { target_ct_col: target, reference_ct_col: reference, group_col: group, calibrator_group: calibrator, col_prefix: pre });
  return (
    <ToolCard
      id="janitor-qpcr-card"
      title="qPCR Fold Change (ddCt)"
      description="Turn target/reference Ct columns into a fold-change column (Livak & Schmittgen, 2001)"
      help="Picks a target gene Ct column, a reference (housekeeping) gene Ct column, and a group column with a calibrator group. Writes delta Ct, delta delta Ct and fold change (2^-ddCt) as three new columns, with the formula and calibrator recorded in their description. Refuses when any group has fewer than 2 replicates."
    >
      <ColumnSelect aria="Target gene Ct column" columns={numbers} value={target} onChange={(c) => (setTarget(c), drop())} label={ctx.label} placeholder="Target gene Ct column…" />
      <ColumnSelect aria="Reference gene Ct column" columns={numbers} value={reference} onChange={(c) => (setReference(c), drop())} label={ctx.label} placeholder="Reference gene Ct column…" />
      <ColumnSelect aria="Group column" columns={groups} value={group} onChange={(c) => (setGroup(c), setCalibrator(""), drop())} label={ctx.label} placeholder="Group column…" />
      {loadingValues ? (
        <p className="janitor-muted">Loading this column’s values…</p>
      ) : (
        <select aria-label="Calibrator group" value={calibrator} disabled={!group} onChange={(e) => (setCalibrator(e.target.value), drop())}>
          <option value="">{group ? "Calibrator group…" : "Calibrator group (pick a group column first)…"}</option>
          {(values?.values ?? []).map((v) => (
            <option key={v}>{v}</option>
          ))}
        </select>
      )}
      {values?.truncated && (
        <>
          <p className="janitor-muted">This column has more values than fit in the list above. Not in it? Type the exact value.</p>
          <input className="janitor-input" aria-label="Calibrator group (exact value)" placeholder="Calibrator group (exact value)" value={calibrator} onChange={(e) => (setCalibrator(e.target.value), drop())} />
        </>
      )}
      <input className="janitor-input" aria-label="New column prefix" placeholder="New column prefix (default: ddct)" value={prefix} onChange={(e) => (setPrefix(e.target.value), drop())} />
      <div className="janitor-apply">
        <button
          type="button"
          className="btn"
          disabled={!target || !reference || !group || !calibrator || busy !== ""}
          onClick={() => void previewTool(() => api.post("/janitor/qpcr-ddct", { body: { ...body(), preview: true } }), (r) => ("sample" in r ? r.sample : []), setBusy, setSample, setOutcome)}
        >
          {busy === "preview" ? "Testing calculation…" : "Preview Fold Change"}
        </button>
      </div>
      {sample && (
        <div>
          {sample.map((row, i) => {
            const fold = row[`${pre}_fold_change`];
            return <p key={i}>{`${String(row[group])}: fold ${typeof fold === "number" ? fold.toFixed(2) : "missing"}`}</p>;
          })}
          <button
            type="button"
            className="btn primary"
            onClick={async () => {
              setBusy("write");
              try {
                const got = await api.post("/janitor/qpcr-ddct", { body: body() });
                setOutcome({ done: `Added ${("columns" in got ? got.columns : []).map((c) => `"${c}"`).join(", ")} ✓` });
                ctx.reload();
              } catch (e) {
                const failed = describeError(e, "qPCR fold change failed.");
                setOutcome({ failed });
                ctx.toastError(failed);
              } finally {
                setBusy("");
                setSample(null);
              }
            }}
          >
            Confirm
          </button>
        </div>
      )}
      <Result outcome={outcome} />
    </ToolCard>
  );
}

type ImputePreview = Extract<ReplyOf<"post", "/janitor/semantic-impute">, { predictions: unknown }>;

export const FILL_GAPS_POLL_MS = 400;

/** Fill Gaps with AI: shown only when a text column has empty cells. */
export function FillGapsTool({ ctx, emptyCounts }: { ctx: ToolContext; emptyCounts: Record<string, number> }) {
  const targets = ctx.columns.filter((c) => isTextColumn(ctx.dtypes[c]) && (emptyCounts[c] ?? 0) > 0);
  const [target, setTarget] = useState("");
  const [context, setContext] = useState<string[]>([]);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [preview, setPreview] = useState<Pick<ImputePreview, "predictions" | "skipped"> | null>(null);
  const [result, setResult] = useState<string | null>(null);
  if (targets.length === 0) return null;
  const runPreview = async () => {
    setRunning(true);
    setProgress(null);
    let polling = true;
    const poll = async () => {
      while (polling) {
        await new Promise((r) => setTimeout(r, FILL_GAPS_POLL_MS));
        // A progress read that fails is skipped; the next one may answer.
        const got = await api.get("/janitor/semantic-impute/progress", { params: { query: datasetParams(ctx.ds) } }).catch(() => null);
        if (!polling) break;
        if (got) {
          setProgress(got);
          if (got.total === 0 || got.done >= got.total) break;
        }
      }
    };
    void poll();
    let got: ReplyOf<"post", "/janitor/semantic-impute">;
    try {
      got = await api.post("/janitor/semantic-impute", { body: datasetBody(ctx.ds, { target_col: target, context_cols: context, preview: true }) });
    } catch (e) {
      return setResult(describeError(e, "Prediction failed."));
    } finally {
      polling = false;
      setRunning(false);
    }
    // A preview always lists its predictions; a reply without them shows none.
    setPreview("predictions" in got ? got : { predictions: [], skipped: got.skipped });
  };
  return (
    <ToolCard
      id="janitor-impute-card"
      title="Fill Gaps with AI"
      description="Let on-device AI suggest missing text values from the other columns"
      help="Use this for missing text where the answer can be inferred from the rest of the row, for example filling a blank 'Country' from a 'City' column. AI runs on your device; always spot-check its suggestions."
    >
      <p className="janitor-muted">ORVEN's on-device AI predicts each missing value using the other columns as context.</p>
      <select aria-label="Target column" value={target} onChange={(e) => (setTarget(e.target.value), setPreview(null), setResult(null))}>
        <option value="">Target column…</option>
        {targets.map((c) => (
          <option key={c} value={c}>{`${ctx.label(c)} (${emptyCounts[c]} empty)`}</option>
        ))}
      </select>
      <p>Context columns (optional):</p>
      {ctx.columns
        .filter((c) => c !== target)
        .map((c) => (
          <label key={c}>
            <input type="checkbox" checked={context.includes(c)} onChange={() => setContext(context.includes(c) ? context.filter((x) => x !== c) : [...context, c])} /> {ctx.label(c)}
          </label>
        ))}
      <button type="button" className="btn" disabled={!target || running} onClick={() => void runPreview()}>
        {running ? (progress && progress.total > 0 ? `Predicting ${progress.done} of ${progress.total}…` : `Predicting ${emptyCounts[target] ?? 0} empty cells…`) : "Preview Predictions"}
      </button>
      {preview && (
        <div>
          {preview.predictions.length > 0 ? (
            <>
              <p>
                AI predicted {plural(preview.predictions.length, "value")} for {ctx.label(target)}: always spot-check before applying.
              </p>
              <ul>
                {preview.predictions.map((p) => (
                  <li key={p.row_key}>
                    Row {p.row_index}: {p.value}
                  </li>
                ))}
              </ul>
            </>
          ) : (
            <p>No confident predictions because Ollama may be unavailable, or nothing matched an existing value.</p>
          )}
          {preview.skipped > 0 && <p className="janitor-muted">{plural(preview.skipped, "cell")} skipped (no confident match).</p>}
          <button
            type="button"
            className="btn primary"
            disabled={preview.predictions.length === 0}
            onClick={async () => {
              let d: ReplyOf<"post", "/janitor/semantic-impute">;
              try {
                d = await api.post("/janitor/semantic-impute", { body: datasetBody(ctx.ds, { target_col: target, predictions: preview.predictions }) });
              } catch (e) {
                return setResult(describeError(e, "Fill failed."));
              } finally {
                setPreview(null);
              }
              const imputed = "imputed" in d ? d.imputed : 0;
              setResult((imputed > 0 ? `Filled ${plural(imputed, "cell")} using AI` : "No cells filled because Ollama may be unavailable") + (d.skipped ? ` (${d.skipped} skipped)` : ""));
              if (imputed > 0) ctx.reload();
            }}
          >
            Confirm
          </button>
          <button type="button" className="btn" onClick={() => setPreview(null)}>
            Cancel
          </button>
        </div>
      )}
      {result && <p className="janitor-result">{result}</p>}
    </ToolCard>
  );
}
