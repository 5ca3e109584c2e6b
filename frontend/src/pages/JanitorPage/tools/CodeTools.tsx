import { useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { datasetBody, datasetParams } from "../activeDataset";
import { plural } from "./CalculateTool";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";
import { cleanAction } from "./cleanTelemetry";
import { isNumericType, isVarcharType } from "../../../shared/columns/dtypes";

export type ConsolidationReport = ReplyOf<"get", "/janitor/consolidate/scan">;
export type ConsolidationColumn = ConsolidationReport["columns"][number];

const MECHANISM_TEXT: Record<string, string> = {
  fingerprint: "matched after ignoring punctuation and word order",
  ngram_fingerprint: "matched after ignoring punctuation and word order",
  spelling: "matched by spelling",
  qualified_variant: "may be the same name with a qualifier added",
  year_range: "the same year range written two ways",
  semester: "the same semester written two ways",
  abbreviation_prefix: "looks like a shortened form of the other",
};

/** The switches a scan starts with: on unless an outcome column, `default_on` false, or AI. */
export function startSwitches(columns: ConsolidationColumn[]): Record<string, boolean> {
  const on: Record<string, boolean> = {};
  for (const c of columns) c.groups.forEach((g, i) => (on[`${c.column}:${i}`] = !c.outcome && g.default_on && g.mechanism !== "llm"));
  return on;
}

/** The apply body of one column: every member of the switched-on groups to its canonical value. */
export function consolidationMapping(column: ConsolidationColumn, on: Record<string, boolean>): { mapping: Record<string, string>; rows: number } {
  const mapping: Record<string, string> = {};
  let rows = 0;
  column.groups.forEach((g, i) => {
    if (!on[`${column.column}:${i}`]) return;
    for (const m of g.members) mapping[m] = g.canonical;
    rows += g.rows;
  });
  return { mapping, rows };
}

const AI_TOASTS: Record<string, string> = {
  partial: "The AI pass stopped early because it was taking too long. Showing what it found so far",
  rejected: "The AI proposed merges that would have mixed different levels of an ordered scale, so none were kept",
};

/** What the last AI pass on a column came back with. */
export interface AiResult {
  aiChecked: boolean;
  llm_used: boolean;
  llm_status: string;
  llmRejected: number;
}

/** A column's line after an AI pass that left it without groups. */
export function aiOutcomeText(r: AiResult): string {
  if (r.llm_status === "partial") return "The AI pass stopped early because it was taking too long, so it may have missed some.";
  if (r.llm_status === "rejected") return "The AI proposed merges that would have mixed different levels of an ordered scale, so none were kept.";
  if (r.llm_status === "failed") return "The AI pass failed, so nothing more was checked. You can try again.";
  if (r.llm_used || r.llm_status === "ran") return "The AI pass found nothing more.";
  return "The AI pass did not run, so nothing more was checked. On-device AI is off or unavailable.";
}

/** Why the AI's discarded suggestions were dropped, or null when none were. */
export function aiRejectedText(n: number, ordinal: boolean): string | null {
  if (n <= 0) return null;
  return `${plural(n, "AI suggestion")} discarded:${ordinal ? " they would have merged different levels of the scale." : " they named values that are not in this column, or would have changed a symbol such as < or %."}`;
}

/** The summary over a report where no column has groups. */
export function noGroupsSummary(
  report: Pick<ConsolidationReport, "columns" | "ai_columns" | "checked" | "eligible"> & { skipped?: { not_text?: number; high_cardinality?: number } },
): string {
  if (report.columns.length > 0) return "No more rule-based suggestions. You can still ask the AI pass on the columns below.";
  if (report.ai_columns.length > 0) return "No rule-based suggestions. You can still ask the AI pass on the text columns in the section below.";
  const notText = report.skipped?.not_text;
  const text = typeof notText === "number" ? report.checked - notText : report.eligible;
  const tooMany = report.skipped?.high_cardinality ?? 0;
  return `Nothing to consolidate. Checked ${plural(report.checked, "column")} (${text} of them text)${
    tooMany > 0 ? `: ${tooMany} had too many different values to compare, and the rest already read as their own answer.` : ": every value already reads as its own answer."
  }`;
}

/** A new report where the columns an apply emptied stay in the main list (without groups,
 * taken from the AI-only list when the scan moved them there), so they stay in view. */
export function keepApplied(report: ConsolidationReport, kept: ConsolidationColumn[]): ConsolidationReport {
  const main = new Set(report.columns.map((c) => c.column));
  const back = kept.filter((c) => !main.has(c.column));
  if (back.length === 0) return report;
  const moved = new Set(back.map((c) => c.column));
  const fresh = new Map(report.ai_columns.map((c) => [c.column, c]));
  return {
    ...report,
    columns: [...report.columns, ...back.map((c) => ({ ...(fresh.get(c.column) ?? c), ai_only: false, groups: [] }))],
    ai_columns: report.ai_columns.filter((c) => !moved.has(c.column)),
  };
}

/** Where a scan stands: reading, failed (the dataset gone from the project, or another failure) or shown. */
function scanState(scan: { loading: boolean; error: { status: number } | null }): "idle" | "scanning" | "error" | "missing" {
  if (scan.loading) return "scanning";
  if (scan.error) return scan.error.status === 404 ? "missing" : "error";
  return "idle";
}

export function ConsolidateTool({ ctx }: { ctx: ToolContext }) {
  // The scan is read again after every write to the dataset (the page drops it from the cache).
  const scanned = useApiQuery("/janitor/consolidate/scan", { params: { query: datasetParams(ctx.ds) }, enabled: !!ctx.ds.id });
  const state = scanState(scanned);
  const [on, setOn] = useState<Record<string, boolean>>({});
  const [busy, setBusy] = useState("");
  const [ai, setAi] = useState<Record<string, AiResult>>({});
  const [applied, setApplied] = useState<ConsolidationColumn[]>([]);
  // The groups an AI pass added since the last scan; the next scan replaces them.
  const [withAi, setWithAi] = useState<ConsolidationReport | null>(null);
  // A new scan starts the switches again; another dataset also forgets what was applied and asked.
  const dsKey = `${ctx.ds.name}\u0000${ctx.ds.id ?? ""}`;
  const [shown, setShown] = useState<{ dsKey: string; data: ConsolidationReport | undefined }>({ dsKey, data: undefined });
  if (shown.dsKey !== dsKey || shown.data !== scanned.data) {
    const sameDataset = shown.dsKey === dsKey;
    setShown({ dsKey, data: scanned.data });
    setWithAi(null);
    if (!sameDataset) {
      setApplied([]);
      setAi({});
    }
    if (scanned.data) setOn(startSwitches(keepApplied(scanned.data, sameDataset ? applied : []).columns));
  }
  const report = withAi ?? (scanned.data ? keepApplied(scanned.data, applied) : null);
  const badge = report?.columns.filter((c) => c.groups.length > 0).length ?? 0;
  const apply = async (c: ConsolidationColumn) => {
    const { mapping } = consolidationMapping(c, on);
    setBusy(c.column);
    cleanAction("janitor.consolidate_apply", "submit");
    let changed: number;
    try {
      const got = await api.post("/janitor/consolidate/apply", { body: datasetBody(ctx.ds, { column: c.column, mapping, ...(c.outcome ? { confirm_outcome: true } : {}) }) });
      changed = got.changed_rows;
    } catch (e) {
      ctx.toastError(`Error: ${describeError(e)}`);
      return;
    } finally {
      setBusy("");
    }
    setApplied((now) => [...now.filter((x) => x.column !== c.column), c]);
    ctx.toastInfo(`Consolidated ${plural(changed, "row")}: undo is in History`, "success");
    ctx.reload();
    scanned.reload();
  };
  const askAi = async (c: ConsolidationColumn) => {
    setBusy(`ai:${c.column}`);
    cleanAction("janitor.consolidate_ai", "submit");
    let d: ReplyOf<"post", "/janitor/consolidate/suggest">;
    try {
      d = await api.post("/janitor/consolidate/suggest", { body: datasetBody(ctx.ds, { column: c.column }) });
    } catch (e) {
      return ctx.toastError(`Error: ${describeError(e)}`);
    } finally {
      setBusy("");
    }
    setAi((now) => ({ ...now, [c.column]: { aiChecked: true, llm_used: d.llm_used, llm_status: d.llm_status, llmRejected: d.llm_rejected ?? 0 } }));
    if (AI_TOASTS[d.llm_status]) ctx.toastInfo(AI_TOASTS[d.llm_status]);
    else if (d.groups.length === 0)
      ctx.toastInfo(d.llm_used || d.llm_status === "ran" ? "The AI pass ran and found nothing more to merge" : "No extra suggestions because on-device AI is off or unavailable");
    if (d.groups.length > 0 && report) {
      const next = { ...c, groups: d.groups, ai_only: false };
      setWithAi({ ...report, columns: [...report.columns.filter((x) => x.column !== c.column), next], ai_columns: report.ai_columns.filter((x) => x.column !== c.column) });
    }
  };
  const columnBlock = (c: ConsolidationColumn) => {
    const { rows } = consolidationMapping(c, on);
    const pass = ai[c.column];
    const discarded = pass ? aiRejectedText(pass.llmRejected, c.ordinal) : null;
    return (
      <div key={c.column} className="janitor-consolidate-column" data-testid={`consolidate-${c.column}`}>
        <h4>
          {ctx.label(c.column)}{" "}
          {c.ordinal && (
            <span className="janitor-badge" title={`ORVEN reads this column as an ordered ${c.scale ?? ""} scale, so it will only ever suggest merging different writings of the SAME level, never two different levels.`}>
              Ordered scale
            </span>
          )}
        </h4>
        <p className="janitor-muted">
          {c.groups.length > 0
            ? `${plural(c.distinct, "distinct value")} · ${plural(c.groups.length, "group")} suggested`
            : pass?.aiChecked
              ? aiOutcomeText(pass)
              : c.ai_only
                ? `${plural(c.distinct, "distinct value")}. No rule-based suggestions; the AI pass can look.`
                : "No more rule-based suggestions. The AI pass can still look for more."}
        </p>
        {discarded && <p className="janitor-muted">{discarded}</p>}
        {c.outcome && c.outcome_note && <p className="janitor-warning">{c.outcome_note}</p>}
        {!c.outcome_checked && <p className="janitor-muted">ORVEN could not check whether this is your outcome column, because the columns have not been classified yet.</p>}
        {c.groups.map((g, i) => {
          const key = `${c.column}:${i}`;
          return (
            <label key={key} className="janitor-group">
              <input type="checkbox" role="switch" aria-label={`Include this merge for ${c.column}`} checked={!!on[key]} onChange={(e) => setOn({ ...on, [key]: e.target.checked })} />{" "}
              {g.members
                .filter((m) => m !== g.canonical)
                .map((m) => `${m === "" ? "(blank)" : m} (${g.counts[m]})`)
                .join(", ")}{" "}
              → {g.canonical} ({g.counts[g.canonical]}) · {plural(g.rows, "row")} would change
              {g.mechanism === "llm" ? " · suggested by on-device AI" : MECHANISM_TEXT[g.mechanism] ? ` · ${MECHANISM_TEXT[g.mechanism]}` : ""}
              {g.unrelated_words && <span className="janitor-warning"> Different words: check these mean the same thing</span>}
            </label>
          );
        })}
        {c.groups.length > 0 && (
          <button type="button" className="btn primary" disabled={busy !== "" || rows === 0} onClick={() => void apply(c)}>
            {busy === c.column ? "Applying…" : `Apply · ${plural(rows, "row")}`}
          </button>
        )}
        <button type="button" className="btn" disabled={busy !== ""} onClick={() => void askAi(c)}>
          {busy === `ai:${c.column}` ? "Asking AI…" : "Look for more with AI"}
        </button>
      </div>
    );
  };
  const withGroups = report?.columns.filter((c) => c.groups.length > 0) ?? [];
  return (
    <ToolCard
      id="janitor-consolidate-card"
      title="Consolidate Values"
      description="Find values that mean the same thing: Yes / YES / Y / 1 / ✓"
      help="Use this when one answer was typed several ways. ORVEN shows you exactly which values it would merge and how many rows change; nothing is rewritten until you click Apply, and History can undo it. On an ordered scale (Strongly Agree … Strongly Disagree) it will only ever offer to merge different writings of the SAME level."
      badge={badge}
    >
      {state === "error" && <p className="janitor-error">Could not check this dataset right now. Reopen it from Files and try again.</p>}
      {state === "missing" && <p className="janitor-error">Could not check this dataset: it was not found in the current project. Reopen it from Files.</p>}
      {state === "scanning" && <p className="janitor-muted"> Checking every text column…</p>}
      {report && state === "idle" && withGroups.length === 0 && <p className="janitor-muted">{noGroupsSummary(report)}</p>}
      {report?.columns.map(columnBlock)}
      {report && report.ai_columns.length > 0 && (
        <details>
          <summary>More text columns (AI only) · {report.ai_columns.length}</summary>
          <p className="janitor-muted">
            No rule-based suggestions for these columns. Ask the AI on one column at a time; it only proposes, and nothing is rewritten until you review it and click Apply.
          </p>
          {report.ai_columns.map(columnBlock)}
        </details>
      )}
    </ToolCard>
  );
}

type MissingReport = ReplyOf<"get", "/janitor/missing-codes/scan">;

/** The codes typed for the grid: split on blanks, commas and semicolons; duplicates once. */
export function parseCodes(text: string): { codes: number[]; error: string | null } {
  const parts = text.split(/[\s,;]+/).filter(Boolean);
  if (parts.length === 0) return { codes: [], error: "Type at least one code, for example 0, 8, 9." };
  const bad = parts.filter((p) => !Number.isFinite(Number(p)));
  if (bad.length) return { codes: [], error: `These are not numbers: ${bad.join(", ")}. Separate codes with commas, for example 0, 8, 9.` };
  const codes = [...new Set(parts.map(Number))];
  if (codes.length > 20) return { codes: [], error: "Use at most 20 codes at a time." };
  return { codes, error: null };
}

export function checkedSummary(r: Pick<MissingReport, "checked" | "checked_numeric" | "checked_text">): string {
  if (r.checked_numeric && r.checked_text) return `Checked ${r.checked_numeric} numeric and ${plural(r.checked_text, "text column")}`;
  if (r.checked_text) return `Checked ${plural(r.checked_text, "text column")}`;
  if (r.checked_numeric) return `Checked ${plural(r.checked_numeric, "numeric column")}`;
  return `Checked ${plural(r.checked, "column")}`;
}

export function MissingCodesTool({ ctx }: { ctx: ToolContext }) {
  // The scan is read again after every write to the dataset (the page drops it from the cache).
  const scanned = useApiQuery("/janitor/missing-codes/scan", { params: { query: datasetParams(ctx.ds) }, enabled: !!ctx.ds.id });
  const report = scanned.data ?? null;
  const state = scanState(scanned);
  const [busy, setBusy] = useState("");
  const scan = scanned.reload;
  const convertCodes = async (key: string, many: boolean, send: () => Promise<{ changed_rows: number }>, done: (n: number) => string, none: string) => {
    setBusy(key);
    cleanAction(many ? "janitor.missing_code_accept_many" : "janitor.missing_code_accept", "submit");
    let n: number;
    try {
      n = (await send()).changed_rows;
    } catch (e) {
      return ctx.toastError(`Error: ${describeError(e)}`);
    } finally {
      setBusy("");
    }
    ctx.toastInfo(n > 0 ? done(n) : none, n > 0 ? "success" : "info");
    if (n > 0) ctx.reload();
    scan();
  };
  const shared = new Map<string, string[]>();
  for (const c of report?.columns ?? []) for (const cand of c.candidates) if (typeof cand.value === "number") shared.set(String(cand.value), [...(shared.get(String(cand.value)) ?? []), c.column]);
  return (
    <ToolCard
      id="janitor-missing-codes-card"
      title="Missing Value Codes"
      description="Find repeated numeric codes (-99, 999) that likely mean no answer"
      help="Surveys and exports sometimes use a number like -99 or 999 to mean the answer was not given. ORVEN shows you exactly which value and how many rows would change; nothing is rewritten until you click Convert, and History can undo it."
      badge={report?.columns.length ?? 0}
    >
      {state === "error" && <p className="janitor-error">Could not check this dataset right now. Reopen it from Files and try again.</p>}
      {state === "missing" && <p className="janitor-error">Could not check this dataset: it was not found in the current project. Reopen it from Files.</p>}
      {state === "scanning" && <p className="janitor-muted"> Checking every column…</p>}
      {report && report.columns.length === 0 && state === "idle" && (
        <p className="janitor-muted">Nothing found. {checkedSummary(report)}: no repeated code looked like a missing-value sentinel.</p>
      )}
      {[...shared.entries()]
        .filter(([, cols]) => cols.length >= 2)
        .map(([code, cols]) => (
          <p key={code}>
            {code} appears in {cols.length} columns ({cols.map(ctx.label).join(", ")}).{" "}
            <button
              type="button"
              className="btn"
              disabled={busy !== ""}
              onClick={() =>
                void convertCodes(
                  `many:${code}`,
                  true,
                  () => api.post("/janitor/missing-codes/apply-many", { body: datasetBody(ctx.ds, { columns: cols, value: Number(code) }) }),
                  (n) => `Converted ${plural(n, "value")} to blank across ${cols.length} columns (${cols.map(ctx.label).join(", ")}): undo is in History`,
                  "Nothing to convert: that value is no longer in those columns",
                )
              }
            >
              {busy === `many:${code}` ? "Converting…" : `Convert in all ${cols.length} columns`}
            </button>
          </p>
        ))}
      {report?.columns.map((c) => (
        <div key={c.column} data-testid={`missing-${c.column}`}>
          <h4>{ctx.label(c.column)}</h4>
          {c.candidates.map((cand) => {
            const key = `${c.column}:${cand.value}`;
            return (
              <div key={key}>
                <p>
                  {String(cand.value)} appears {plural(cand.count, "time")} ({(cand.share * 100).toFixed(1)}% of the column).{" "}
                  {cand.confidence === "low" ? cand.reason : "Codes like this usually mean the answer was not given."}
                </p>
                <button
                  type="button"
                  className="btn primary"
                  disabled={busy !== ""}
                  onClick={() =>
                    void convertCodes(key, false, () => api.post("/janitor/missing-codes/apply", { body: datasetBody(ctx.ds, { column: c.column, value: cand.value }) }), (n) => `Converted ${plural(n, "cell")} to blank: undo is in History`, "Nothing to convert: that value is no longer in the column")
                  }
                >
                  {busy === key ? "Converting…" : "Convert to blank"}
                </button>
                <button
                  type="button"
                  className="btn"
                  disabled={busy !== ""}
                  onClick={async () => {
                    setBusy(`reject:${key}`);
                    cleanAction("janitor.missing_code_reject", "submit");
                    try {
                      await api.post("/janitor/missing-codes/reject", { body: datasetBody(ctx.ds, { column: c.column, value: cand.value }) });
                    } catch (e) {
                      ctx.toastError(`Error: ${describeError(e)}`);
                    } finally {
                      setBusy("");
                    }
                    scan();
                  }}
                >
                  {busy === `reject:${key}` ? "Saving…" : "Not a code"}
                </button>
              </div>
            );
          })}
        </div>
      ))}
      <DeclareCodes ctx={ctx} onDone={scan} />
    </ToolCard>
  );
}


/** The sum of the ticked cells' counts of a declaring grid. */
export function tickedCount(grid: Record<string, { counts: Record<string, number> }>, ticked: Record<string, boolean>): number {
  let n = 0;
  for (const [column, g] of Object.entries(grid)) for (const [code, count] of Object.entries(g.counts)) if (ticked[`${column}|${code}`]) n += count;
  return n;
}

function DeclareCodes({ ctx, onDone }: { ctx: ToolContext; onDone: () => void }) {
  const numbers = ctx.columns.filter((c) => isNumericType(ctx.dtypes[c]));
  const texts = ctx.columns.filter((c) => isVarcharType(ctx.dtypes[c]));
  const [cols, setCols] = useState<string[]>([]);
  const [codesText, setCodesText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [grid, setGrid] = useState<ReplyOf<"post", "/janitor/missing-codes/preview-grid"> | null>(null);
  const [ticked, setTicked] = useState<Record<string, boolean>>({});
  const [busy, setBusy] = useState("");
  const [textCol, setTextCol] = useState("");
  const [textValue, setTextValue] = useState("");
  if (!ctx.ds.id) return null;
  const drop = () => (setGrid(null), setError(null));
  const preview = async () => {
    const parsed = parseCodes(codesText);
    if (parsed.error) return setError(parsed.error);
    if (cols.length === 0) return setError("Pick at least one column.");
    cleanAction("janitor.missing_code_preview", "click");
    setBusy("preview");
    let got: NonNullable<typeof grid>;
    try {
      got = await api.post("/janitor/missing-codes/preview-grid", { body: datasetBody(ctx.ds, { columns: cols, values: parsed.codes }) });
    } catch (e) {
      return setError(describeError(e, "Could not count."));
    } finally {
      setBusy("");
    }
    setGrid(got);
    const start: Record<string, boolean> = {};
    for (const [c, g] of Object.entries(got.columns)) for (const [code, n] of Object.entries(g.counts)) start[`${c}|${code}`] = n > 0;
    setTicked(start);
  };
  const n = grid ? tickedCount(grid.columns, ticked) : 0;
  return (
    <div className="janitor-declare">
      {numbers.length > 0 && (
        <>
          <p className="janitor-muted">Know codes your survey uses that were not found above? Declare it directly: pick columns, type one or more codes, and preview the counts first.</p>
          <button type="button" className="btn link" onClick={() => (setCols(numbers), drop())}>
            Select all columns
          </button>
          <button type="button" className="btn link" onClick={() => (setCols([]), drop())}>
            Clear columns
          </button>
          {numbers.map((c) => (
            <label key={c}>
              <input type="checkbox" checked={cols.includes(c)} onChange={() => (setCols(cols.includes(c) ? cols.filter((x) => x !== c) : [...cols, c]), drop())} /> {ctx.label(c)}
            </label>
          ))}
          <input className="janitor-input" aria-label="Codes (for example 0, 8, 9)" placeholder="Codes (for example 0, 8, 9)" value={codesText} onChange={(e) => (setCodesText(e.target.value), drop())} />
          <button type="button" className="btn" disabled={busy !== ""} onClick={() => void preview()}>
            {busy === "preview" ? "Counting…" : "Preview counts"}
          </button>
          {error && <p className="janitor-error">{error}</p>}
          {grid && (
            <div>
              <p className="janitor-muted">Tick the codes that mean no answer in each column. A code can be a real answer in some columns, so check the counts.</p>
              <table className="janitor-table">
                <thead>
                  <tr>
                    <th>Column</th>
                    {grid.values.map((v) => (
                      <th key={v}>{v}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {Object.entries(grid.columns).map(([c, g]) => (
                    <tr key={c}>
                      <td>{ctx.label(c)}</td>
                      {grid.values.map((v) => (
                        <td key={v}>
                          <input
                            type="checkbox"
                            aria-label={`Treat ${v} as no answer in ${ctx.label(c)} (${g.counts[v] ?? 0} cells)`}
                            disabled={!g.counts[v]}
                            checked={!!ticked[`${c}|${v}`]}
                            onChange={(e) => setTicked({ ...ticked, [`${c}|${v}`]: e.target.checked })}
                          />{" "}
                          {g.counts[v] ?? 0}
                        </td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
              {Object.keys(grid.skipped).length > 0 && (
                <p className="janitor-muted">
                  Skipped:{" "}
                  {Object.entries(grid.skipped)
                    .map(([c, why]) => `${ctx.label(c)} (${why.toLowerCase()})`)
                    .join(", ")}
                  .
                </p>
              )}
              <button
                type="button"
                className="btn primary"
                disabled={n === 0 || busy !== ""}
                onClick={async () => {
                  const pairs: Record<string, number[]> = {};
                  for (const [key, on] of Object.entries(ticked)) {
                    if (!on) continue;
                    const [c, v] = key.split("|");
                    (pairs[c] ??= []).push(Number(v));
                  }
                  setBusy("declare");
                  cleanAction("janitor.missing_code_declare", "submit");
                  let d: ReplyOf<"post", "/janitor/missing-codes/declare-grid">;
                  try {
                    d = await api.post("/janitor/missing-codes/declare-grid", { body: datasetBody(ctx.ds, { pairs }) });
                  } catch (e) {
                    return ctx.toastError(`Error: ${describeError(e)}`);
                  } finally {
                    setBusy("");
                  }
                  if (d.failed)
                    ctx.toastError(
                      `Stopped part way: ${plural(d.changed_rows, "cell")} were converted, then ${d.failed.value} in ${d.failed.column} failed (${d.failed.error})` +
                        (d.not_applied.length ? ` and ${d.not_applied.length} more not tried` : "") +
                        ". Undo is in History.",
                    );
                  else ctx.toastInfo(d.changed_rows > 0 ? `Converted ${plural(d.changed_rows, "cell")} to blank in ${plural(d.columns.length, "column")}: undo is in History` : "Nothing to convert: those values are no longer in the columns");
                  setGrid(null);
                  if (d.changed_rows > 0) ctx.reload();
                  onDone();
                }}
              >
                {busy === "declare" ? "Converting…" : `Convert ${plural(n, "cell")} to blank`}
              </button>
            </div>
          )}
        </>
      )}
      {texts.length > 0 && (
        <>
          <p className="janitor-muted">Know a text code your survey uses for no answer (for example "Refused" or "N/A")? Declare it directly.</p>
          <select aria-label="Column…" value={textCol} onChange={(e) => setTextCol(e.target.value)}>
            <option value="">Column…</option>
            {texts.map((c) => (
              <option key={c} value={c}>
                {ctx.label(c)}
              </option>
            ))}
          </select>
          <input className="janitor-input" aria-label="Value (for example Refused)" placeholder="Value (for example Refused)" value={textValue} onChange={(e) => setTextValue(e.target.value)} />
          <button
            type="button"
            className="btn"
            disabled={!textCol || !textValue.trim() || busy !== ""}
            onClick={async () => {
              setBusy("string");
              cleanAction("janitor.missing_string_code_declare", "submit");
              let changed: number;
              try {
                changed = (await api.post("/janitor/missing-codes/declare-string", { body: datasetBody(ctx.ds, { column: textCol, value: textValue }) })).changed_rows;
              } catch (e) {
                return ctx.toastError(`Error: ${describeError(e)}`);
              } finally {
                setBusy("");
              }
              ctx.toastInfo(changed > 0 ? `Converted ${plural(changed, "cell")} to blank: undo is in History` : "Nothing to convert: that value is not in the column");
              if (changed > 0) ctx.reload();
              onDone();
            }}
          >
            {busy === "string" ? "Converting…" : "Declare"}
          </button>
        </>
      )}
    </div>
  );
}
