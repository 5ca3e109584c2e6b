import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { Bar, BarChart, CartesianGrid, Cell, ErrorBar, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { api, ApiError, queryClient } from "../../shared/api";
import { ChartView } from "../../shared/charts/ChartView";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { downloadRowsCsv } from "../../shared/charts/downloads";
import { PrimaryButton, SecondaryButton } from "../../shared/components/Buttons";
import { MissingCodesChip } from "../../shared/components/SmallPieces";
import { InfoTip } from "../../shared/hints/InfoTip";
import { InsightSuppressionNote } from "./InsightSuppressionNote";
import { ResultsAddButtons } from "../../shared/results";
import { readStored, writeStored } from "../../shared/storage";
import {
  columnR,
  confidenceRange,
  displayName,
  isDirectionless,
  isSignificant,
  mutualInfoText,
  rColour,
  stars,
  strengthLabel,
  strengthTone,
  type RankedColumn,
} from "./factorSignificance";
import { buildSummary, factorLeftOutLines, joinList, rankingResultTable, type RankReply } from "./factorSummary";

const METHOD_HEAD: Record<string, string> = {
  pearson: "Pearson r",
  spearman: "Spearman ρ",
  kendall: "Kendall τ",
  eta: "Eta",
  cramers_v: "Cramér’s V",
  cramers_v_eta: "eta / V",
  mutual_info: "Pearson r",
};
export const METHOD_TEXT: Record<string, string> = {
  pearson: "Pearson r measures linear correlation with the target variable. Values above 0.3 indicate a meaningful relationship.",
  spearman: "Spearman ρ measures rank correlation. Better for non-normal or skewed data.",
  kendall: "Kendall τ measures rank concordance. Conservative estimate, suited for small datasets or data with many tied values.",
  eta: "Eta is how much of a numeric column varies between the outcome groups: the square root of the one-way ANOVA’s eta squared (0 to 1, no direction). It does not depend on how the groups are numbered.",
  cramers_v:
    "Cramér’s V is how strongly the groups of a column go with the outcome groups, corrected for small samples (0 to 1, no direction). A row marked Unreliable has too few people in some cells.",
  cramers_v_eta:
    "Eta (numeric columns) and Cramér’s V (category columns, corrected for small samples) both run from 0 to 1 with no direction. They do not depend on how the outcome groups are numbered. A row marked Unreliable has too few people in some cells.",
  mutual_info:
    "Sorted by strength (any shape): mutual information, shown in its own column, captures relationships that are not a straight line. Pearson r below is still the linear correlation for every row.",
};
const sigKey = (dataset: string) => `orven-factors-sig-only-${dataset}`;

export interface ResultsProps {
  reply: RankReply;
  dataset: string;
  datasetId: string | null;
  alpha: number;
  view: "table" | "chart";
  setView: (v: "table" | "chart") => void;
  includeIndicators: boolean;
  onToggleIndicators: () => void;
  onToggleCalculated: () => void;
  onRerun: (silent?: boolean) => Promise<boolean>;
  onReclassify: (column: string) => void;
  onOpenTests: () => void;
  label: (column: string) => string;
  numeric: string[];
}

/** A ranking as a table or a chart, with the notes and follow-up questions that go with it. */
export function Results({ reply, dataset, datasetId, alpha, view, setView, includeIndicators, onToggleIndicators, onToggleCalculated, onRerun, onReclassify, onOpenTests, label, numeric }: ResultsProps) {
  if (!Array.isArray(reply.columns)) return <p className="error-text">Unexpected response shape from the analysis endpoint.</p>;
  const hiddenIndicators = reply.hidden_missing_indicators ?? [];
  const withheld = reply.suppression?.withheld_count ?? 0;
  return (
    <div className="factors-results">
      <div className="view-switch" role="group" aria-label="View:">
        View:{" "}
        <button type="button" aria-pressed={view === "table"} onClick={() => setView("table")}>
          Table
        </button>
        <button type="button" aria-pressed={view === "chart"} onClick={() => setView("chart")}>
          Chart View
        </button>
      </div>
      {hiddenIndicators.length > 0 && (
        <button type="button" className="link-button" onClick={onToggleIndicators}>
          {includeIndicators
            ? `Showing ${hiddenIndicators.length} response-option variable${hiddenIndicators.length === 1 ? "" : "s"}: hide`
            : `${hiddenIndicators.length} response-option variable${hiddenIndicators.length === 1 ? "" : "s"} hidden: show`}
        </button>
      )}
      <MissingCodesChip count={(reply.missing_codes_caveats ?? []).length} caveats={(reply.missing_codes_caveats ?? []).map((c) => c.text)} />
      {withheld > 0 && (
        <p className="notice warning">{reply.suppression?.notices?.find((n) => n.severity === "warning")?.text ?? "Some variables are not shown because too few individuals back them."}</p>
      )}
      {view === "chart" ? (
        <Heatmap reply={reply} dataset={dataset} datasetId={datasetId} numeric={numeric} />
      ) : (
        <>
          <WeightNote reply={reply} label={label} />
          <SummaryBlock reply={reply} label={label} alpha={alpha} />
          <LevelQuestions reply={reply} dataset={dataset} datasetId={datasetId} onRerun={onRerun} label={label} />
          <button type="button" className="link-button" onClick={onOpenTests}>
            Confirm with a significance test →
          </button>
          <ResultsAddButtons table={rankingResultTable(reply, dataset, label)} datasetName={dataset} datasetId={datasetId} label="Add this ranking to the Results document" />
          <CorrelationChart reply={reply} label={label} />
          <RankedTable
            reply={reply}
            dataset={dataset}
            datasetId={datasetId}
            alpha={alpha}
            label={label}
            onReclassify={onReclassify}
            hiddenIndicators={includeIndicators ? [] : hiddenIndicators}
            onShowIndicators={onToggleIndicators}
          />
          {(reply.hidden_sequential_index_columns ?? []).length > 0 && (
            <p className="muted">Left out as row numbers, not measurements: {joinList(reply.hidden_sequential_index_columns ?? [])}.</p>
          )}
        </>
      )}
      <LeftOutNotes reply={reply} label={label} onToggleCalculated={onToggleCalculated} />
    </div>
  );
}

function WeightNote({ reply, label }: { reply: RankReply; label: (n: string) => string }) {
  if (!reply.weight_column) return null;
  const w = label(reply.weight_column);
  if ((reply.columns ?? []).some((c) => c.weighted) && !reply.control_column)
    return (
      <p className="notice">
        Weighted by {w}. Correlations above and below use the weight where possible; the ranked list marks each one "(weighted)". A correlation controlling for another variable, and every
        significance star, stay unweighted.
      </p>
    );
  return <p className="notice">Declared weight variable {w} did not change any correlation shown below. Correlations below are unweighted.</p>;
}

function SummaryBlock({ reply, label, alpha }: { reply: RankReply; label: (n: string) => string; alpha: number }) {
  const s = buildSummary(reply, label, alpha);
  const highLabel = reply.target_encoding?.direction_ok && reply.target_encoding.high_label ? ` (${reply.target_encoding.high_label})` : "";
  const chip = (d: { column: RankedColumn; r: number }, kind: "dir" | "group") => {
    const a = Math.abs(d.r);
    const word = a >= 0.5 ? "strongly" : a >= 0.3 ? "moderately" : "weakly";
    const strength = strengthLabel(d.column, d.r);
    const measure = d.column.measure === "cramers_v" ? "Cramér’s V" : d.column.measure ?? reply.method;
    const tip =
      kind === "dir"
        ? `${word} ${d.r >= 0 ? "positive" : "negative"} (${reply.method})`
        : s.categoryOutcome
          ? `${strength} difference between groups (${measure}; the outcome has no natural order, so a sign is not a direction)`
          : `${strength} difference between groups (${measure}; the sign of a group code is not a direction)`;
    return (
      <span key={d.column.name} className={`chip ${kind === "dir" ? (d.r >= 0 ? "up" : "down") : "neutral"}`} title={tip}>
        {kind === "dir" ? (d.r >= 0 ? "▲ " : "▼ ") : ""}
        {label(d.column.name)} {kind === "dir" ? `${d.r >= 0 ? "+" : "−"}${a.toFixed(2)}` : a.toFixed(2)}
      </span>
    );
  };
  return (
    <section className="factors-summary" aria-label="Summary">
      <h3>
        What influences {label(reply.target_column)}
        {highLabel}?
      </h3>
      <p>{s.text}</p>
      {s.rises.length > 0 && <div className="chip-row">Rises with {s.rises.map((d) => chip(d, "dir"))}</div>}
      {s.falls.length > 0 && <div className="chip-row">Falls with {s.falls.map((d) => chip(d, "dir"))}</div>}
      {(s.categoryOutcome ? s.drivers : s.differs).length > 0 && (
        <div className="chip-row">Differs by {(s.categoryOutcome ? s.drivers : s.differs).map((d) => chip(d, "group"))}</div>
      )}
      {s.restating.length > 0 && (
        <p className="muted">
          {joinList(s.restating)} {s.restating.length === 1 ? "is" : "are"} not counted as a driver: {s.restating.length === 1 ? "it" : "they"} may restate the outcome rather than explain{" "}
          {s.restating.length === 1 ? "it" : "it"} (see the note on the row below).
        </p>
      )}
      {s.drivers.length > 0 && (reply.suppression?.withheld_count ?? 0) > 0 && <p className="muted">Some variables are not shown because too few people had them.</p>}
      <p className="muted">{s.closing}</p>
    </section>
  );
}

const LEVELS = [
  { level: "nominal", text: "Category" },
  { level: "ordinal", text: "Ordered scale" },
  { level: "interval_ratio", text: "Quantity" },
];

function LevelQuestions({
  reply,
  dataset,
  datasetId,
  onRerun,
  label,
}: {
  reply: RankReply;
  dataset: string;
  datasetId: string | null;
  onRerun: (silent?: boolean) => Promise<boolean>;
  label: (column: string) => string;
}) {
  const dismissKey = `orven-level-question-dismissed:${datasetId ?? dataset}`;
  const askedKey = `orven-level-asked-by-factors:${datasetId ?? dataset}`;
  const read = (key: string, fallback: string) => {
    try {
      return JSON.parse(readStored(key) ?? fallback);
    } catch {
      return JSON.parse(fallback);
    }
  };
  const [dismissed, setDismissed] = useState<string[]>(() => read(dismissKey, "[]"));
  const [showAll, setShowAll] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const asked = (reply.columns ?? []).filter((c) => c.level_question && c.name !== reply.target_column && !dismissed.includes(c.name));
  if (!asked.length && !dismissed.length) return null;
  const shown = showAll ? asked : asked.slice(0, 3);
  const answer = async (column: string, level: string) => {
    setMessage(null);
    try {
      await api.patch("/schema/measurement-levels", { body: { dataset_name: dataset, dataset_id: datasetId, column_name: column, level } });
    } catch (e) {
      setMessage(e instanceof Error && e.message ? e.message : "Could not save this answer.");
      return;
    }
    writeStored(askedKey, JSON.stringify({ ...read(askedKey, "{}"), [column]: level }));
    if (!(await onRerun(true))) setMessage("Your answer was saved. Rerun Factor Finder to update the wording.");
  };
  const dismiss = (column: string) => {
    const next = [...dismissed, column];
    setDismissed(next);
    writeStored(dismissKey, JSON.stringify(next));
  };
  const more = asked.length - shown.length;
  return (
    <section className="level-questions">
      {asked.length > 0 && <p>ORVEN cannot tell how to read these variables from the data alone. Your answer changes how the summary words them.</p>}
      {shown.map((c) => (
        <div key={c.name} className="level-question">
          Is {label(c.name)} a category or a quantity?{" "}
          {LEVELS.map((l) => (
            <SecondaryButton key={l.level} onClick={() => void answer(c.name, l.level)}>
              {l.text}
            </SecondaryButton>
          ))}
          <SecondaryButton onClick={() => dismiss(c.name)}>Not sure</SecondaryButton>
        </div>
      ))}
      {more > 0 && (
        <button type="button" className="link-button" onClick={() => setShowAll(true)}>
          {more} more variable{more === 1 ? " needs" : "s need"} an answer
        </button>
      )}
      {dismissed.length > 0 && (
        <button
          type="button"
          className="link-button"
          onClick={() => {
            setDismissed([]);
            writeStored(dismissKey, JSON.stringify([]));
          }}
        >
          Show {dismissed.length} skipped question{dismissed.length === 1 ? "" : "s"}
        </button>
      )}
      {message && <p className="muted">{message}</p>}
    </section>
  );
}

function CorrelationChart({ reply, label }: { reply: RankReply; label: (n: string) => string }) {
  const control = reply.control_column && !reply.control_ignored ? reply.control_column : null;
  const [all, setAll] = useState(false);
  const [orientation, setOrientation] = useState(() => (readStored("orven-factors-chart-orientation") === "columns" ? "columns" : "rows"));
  const cols = (reply.columns ?? []).filter((c) => c.name !== reply.target_column);
  const shown = all ? cols : cols.slice(0, 20);
  const data = shown.map((c) => {
    const r = columnR(c, !!control);
    const ci = confidenceRange(c, !!control);
    return { name: label(c.name), r, err: ci ? [r - ci[0], ci[1] - r] : [0, 0], neutral: Math.abs(r) < 0.1 || isDirectionless(c), ci };
  });
  if (!data.length) return null;
  const rs = data.map((d) => d.r);
  const rows = orientation === "rows";
  const height = rows ? Math.max(160, 34 * data.length) : 320;
  return (
    <section className="correlation-chart">
      <h3>
        Correlation with {label(reply.target_column)}
        {control ? ` (controlling for ${label(control)})` : ""}
      </h3>
      <div role="group" aria-label="Layout:">
        Layout:{" "}
        {(["rows", "columns"] as const).map((o) => (
          <button
            key={o}
            type="button"
            aria-pressed={orientation === o}
            onClick={() => {
              setOrientation(o);
              writeStored("orven-factors-chart-orientation", o);
            }}
          >
            {o === "rows" ? "Rows" : "Columns"}
          </button>
        ))}
      </div>
      <div
        role="img"
        aria-label={`Correlation chart of ${data.length} columns, ranging from ${Math.min(...rs).toFixed(2)} to ${Math.max(...rs).toFixed(2)}.`}
        style={{ height, maxHeight: all ? 520 : undefined, overflowY: all ? "auto" : undefined, minWidth: rows ? undefined : Math.max(560, 56 * data.length) }}
      >
        <ResponsiveContainer width="100%" height={height}>
          <BarChart data={data} layout={rows ? "vertical" : "horizontal"} margin={{ left: 8, right: 16, top: 8, bottom: rows ? 8 : 60 }}>
            <CartesianGrid strokeDasharray="3 3" />
            {rows ? (
              <>
                <XAxis type="number" domain={[-1, 1]} />
                <YAxis type="category" dataKey="name" width={150} interval={0} tickFormatter={(v: string) => (v.length > 40 ? `${v.slice(0, 39)}…` : v)} />
              </>
            ) : (
              <>
                <XAxis type="category" dataKey="name" angle={-35} textAnchor="end" interval={0} tickFormatter={(v: string) => (v.length > 22 ? `${v.slice(0, 20)}…` : v)} />
                <YAxis type="number" domain={[-1, 1]} />
              </>
            )}
            <Tooltip
              formatter={(_v, _n, item) => {
                const d = (item as { payload?: (typeof data)[number] }).payload;
                if (!d) return "";
                return d.ci ? `${d.r.toFixed(3)} (95% CI ${d.ci[0].toFixed(3)} to ${d.ci[1].toFixed(3)})` : d.r.toFixed(3);
              }}
            />
            <Bar dataKey="r" name="Correlation" isAnimationActive={false}>
              {data.map((d) => (
                <Cell key={d.name} fill={d.neutral ? "#94a3b8" : d.r >= 0 ? "#0d9488" : "#e11d48"} />
              ))}
              <ErrorBar dataKey="err" width={4} stroke="#475569" direction={rows ? "x" : "y"} />
            </Bar>
          </BarChart>
        </ResponsiveContainer>
      </div>
      {cols.length > 20 && !all && (
        <button type="button" className="link-button" onClick={() => setAll(true)}>
          {cols.length - 20} more variable{cols.length - 20 === 1 ? "" : "s"} with |r| at or below {Math.abs(columnR(cols[19], !!control)).toFixed(2)}: show all
        </button>
      )}
      {all && (
        <button type="button" className="link-button" onClick={() => setAll(false)}>
          Show top 20 only
        </button>
      )}
    </section>
  );
}

function valueTip(c: RankedColumn, reply: RankReply): string | undefined {
  const weighted = c.weighted ? " This strength uses the declared survey weight. The significance star and the small-groups check do not." : "";
  if (c.measure_unreliable)
    return "Too few people in some groups for this value to be trusted (more than 1 in 5 expected counts, or groups, is below 5), so ORVEN names no strength for it.";
  if (c.measure === "eta" && reply.target_encoding?.direction_ok !== false)
    return `Eta shows how much the outcome differs between the groups of this column, from 0 (not at all) to 1 (completely). This column holds category codes, so it has no direction and no confidence range.${weighted}`;
  if (c.measure === "eta") return `Eta: how much of this column varies between the outcome groups (0 to 1, no sign). It does not depend on how the groups are numbered.${weighted}`;
  if (c.measure === "cramers_v") return `Cramer's V: how strongly the groups of this column go with the outcome groups (0 to 1, no sign). It does not depend on how the groups are numbered.${weighted}`;
  if (isDirectionless(c))
    return c.outcome_directionless
      ? "The outcome is a category with no natural order, so the sign of r is not a direction. Read it as a difference between groups."
      : "This column holds group codes, so the sign of r is not a direction. Read it as a difference between groups.";
  if (c.weighted) return "This correlation uses the declared survey weight. The significance star does not.";
  return undefined;
}

interface RankedTableProps {
  reply: RankReply;
  dataset: string;
  datasetId: string | null;
  alpha: number;
  label: (n: string) => string;
  onReclassify: (column: string) => void;
  /** Response-option variables left out of this ranking, which the search also looks through. */
  hiddenIndicators: string[];
  onShowIndicators: () => void;
}

function RankedTable({ reply, dataset, datasetId, alpha, label, onReclassify, hiddenIndicators, onShowIndicators }: RankedTableProps) {
  const control = reply.control_column && !reply.control_ignored ? reply.control_column : null;
  const [search, setSearch] = useState("");
  const [sigOnly, setSigOnly] = useState(() => readStored(sigKey(dataset)) === "1");
  const [open, setOpen] = useState<string | null>(null);
  const n = reply.row_count ?? null;
  const all = reply.columns ?? [];
  const q = search.trim().toLowerCase();
  const matching = all.filter((c) => !q || c.name.toLowerCase().includes(q) || label(c.name).toLowerCase().includes(q));
  const rows = matching.filter((c) => !sigOnly || isSignificant(c, columnR(c, !!control), n, alpha));
  const hiddenMatches = q ? hiddenIndicators.filter((h) => h.toLowerCase().includes(q) || label(h).toLowerCase().includes(q)).length : 0;
  const hidden = matching.length - rows.length;
  const anyP = all.some((c) => typeof c.p_adjusted === "number");
  const methodHead = METHOD_HEAD[reply.method] ?? reply.method;
  const exportCsv = () => {
    const key = control ? "partial_r" : `${reply.method === "mutual_info" ? "pearson" : reply.method}_r`;
    void downloadRowsCsv(
      rows.map((c) => {
        const r = columnR(c, !!control);
        return { feature: c.name, [key]: Number(r.toFixed(4)), mutual_info: c.mutual_info ?? null, significance: stars(c, r, n) };
      }),
      `ranked_factors_${reply.target_column}`,
    );
  };
  return (
    <section className="ranked-table">
      <h3>Ranked Factors</h3>
      {control && <p className="muted">Partial correlation: controlling for {label(control)}</p>}
      <div className="toolbar">
        <input type="search" placeholder="Search factors…" aria-label="Search factors…" value={search} onChange={(e) => setSearch(e.target.value)} />
        <label>
          <input
            type="checkbox"
            checked={sigOnly}
            onChange={(e) => {
              setSigOnly(e.target.checked);
              writeStored(sigKey(dataset), e.target.checked ? "1" : "0");
            }}
          />{" "}
          Significant only (p &lt; {alpha})
        </label>
        <SecondaryButton onClick={exportCsv}>Export CSV</SecondaryButton>
      </div>
      <details className="key">
        <summary>Relationship size (Pearson r): how strong, not how certain</summary>
        <ul>
          <li>Strong positive (r ≥ 0.5)</li>
          <li>Moderate positive (0.3 to 0.5)</li>
          <li>Weak (&lt; 0.3)</li>
          <li>Moderate negative (−0.3 to −0.5)</li>
          <li>Strong negative (r ≤ −0.5)</li>
        </ul>
        <p>
          Pearson r measures the size and direction of a linear relationship with the target variable. It says nothing about whether the relationship is real or could be chance: that question is
          answered separately, below.
        </p>
      </details>
      <details className="key">
        <summary>Evidence it is real (adjusted p): the stars column and the "Significant only" filter above</summary>
        <p>
          {anyP
            ? "Significance stars use Benjamini-Hochberg-corrected p-values: testing many variables at once inflates false positives, so raw p-values are FDR-adjusted before a marker is assigned. This is a different question from the r color key above: a weak relationship can still be statistically real, and a strong one can still fail this test in a small sample."
            : "Not corrected for multiple comparisons: testing many variables at once inflates false positives. Treat these markers as leads, not conclusions. This is a different question from the r color key above: a weak relationship can still be statistically real, and a strong one can still fail this test in a small sample."}
        </p>
      </details>
      <table className="data-table">
        <thead>
          <tr>
            <th>Feature</th>
            <th>{methodHead}</th>
            <th>
              Mutual info{" "}
              <InfoTip label="About mutual information">
                How much knowing this variable tells you about the outcome, including non-linear relationships. It can score high here and near zero on correlation.
              </InfoTip>
            </th>
            <th>Strength</th>
            <th>Sig.</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((c, i) => {
            const r = columnR(c, !!control);
            const ci = confidenceRange(c, !!control);
            const mi = mutualInfoText(c);
            const colour = rColour(r);
            const strength = strengthLabel(c, r);
            return (
              <FactorRow
                key={c.name}
                first={i === 0}
                c={c}
                r={r}
                ci={ci}
                mi={mi}
                colour={colour}
                strength={strength}
                tone={strengthTone(c, r)}
                star={stars(c, r, n)}
                tip={valueTip(c, reply)}
                isOutcome={c.name === reply.target_column}
                shownName={displayName(label(c.name))}
                open={open === c.name}
                onToggle={() => setOpen(open === c.name ? null : c.name)}
                dataset={dataset}
                datasetId={datasetId}
                outcome={reply.target_column}
                weightedShown={!!c.weighted && !control}
                onReclassify={() => onReclassify(c.name)}
              />
            );
          })}
        </tbody>
      </table>
      {!rows.length && (
        <p className="muted">
          No factors match "{search}"{sigOnly ? " at the current significance filter" : ""}.
        </p>
      )}
      {!rows.length && hiddenMatches > 0 && (
        <p className="muted">
          {hiddenMatches} hidden response-option variable{hiddenMatches === 1 ? "" : "s"} {hiddenMatches === 1 ? "matches" : "match"} "{search}":{" "}
          <button type="button" className="link-button" onClick={onShowIndicators}>
            show
          </button>
        </p>
      )}
      <p className="muted">
        {hidden > 0 ? `${hidden} factor${hidden === 1 ? "" : "s"} hidden (not significant at p < ${alpha}). ` : ""}
        {METHOD_TEXT[reply.method] ?? ""}
      </p>
    </section>
  );
}

interface RowProps {
  first: boolean;
  c: RankedColumn;
  r: number;
  ci: [number, number] | null;
  mi: { text: string; tip: string | null };
  colour: { tone: string; bold: boolean };
  strength: string;
  tone: string;
  star: string;
  tip?: string;
  isOutcome: boolean;
  open: boolean;
  onToggle: () => void;
  dataset: string;
  datasetId: string | null;
  outcome: string;
  weightedShown: boolean;
  shownName: string;
  onReclassify: () => void;
}

function FactorRow({ first, c, r, ci, mi, colour, strength, tone, star, tip, isOutcome, open, onToggle, dataset, datasetId, outcome, weightedShown, shownName, onReclassify }: RowProps) {
  return (
    <>
      <tr className={first ? "highlight" : undefined}>
        <td>
          {isOutcome ? (
            <span>{shownName}</span>
          ) : (
            <button type="button" className="link-button" aria-expanded={open} onClick={onToggle}>
              {open ? "▾" : "▸"} {shownName}
            </button>
          )}{" "}
          <button type="button" className="link-button reclassify" aria-label={`Reclassify ${shownName}`} onClick={onReclassify}>
            reclassify
          </button>
          {c.leakage_note && (
            <p className="note">
              {c.leakage_restates && <span className="tag">May restate the outcome</span>} {c.leakage_note}
            </p>
          )}
          {c.nonlinearity_note && <p className="note">{c.nonlinearity_note}</p>}
          <div className="r-bar" aria-hidden>
            <div style={{ width: `${Math.min(1, Math.abs(r)) * 100}%` }} />
          </div>
          {[c.int_code_note, c.measure_note, c.level_note, c.missing_level_note].filter(Boolean).map((t) => (
            <p key={t as string} className="note">
              {t}
            </p>
          ))}
        </td>
        <td title={tip} className={`r-value tone-${colour.tone}${colour.bold ? " bold" : ""}`}>
          {c.measure ? (c.measure === "eta" ? "eta " : "V ") : ""}
          {r.toFixed(4)}
          {weightedShown ? " (weighted)" : ""}
          {ci && (
            <span className="ci" title="95% confidence interval (Fisher z-transform)">
              {" "}
              95% CI [{ci[0].toFixed(3)}, {ci[1].toFixed(3)}]
            </span>
          )}
        </td>
        <td title={mi.tip ?? undefined}>{mi.text}</td>
        <td>
          <span className={`pill ${tone}`}>{strength}</span>
        </td>
        <td>{star}</td>
      </tr>
      {open && (
        <tr>
          <td colSpan={5}>
            <RowScatter dataset={dataset} datasetId={datasetId} column={c.name} outcome={outcome} />
          </td>
        </tr>
      )}
    </>
  );
}

function RowScatter({ dataset, datasetId, column, outcome }: { dataset: string; datasetId: string | null; column: string; outcome: string }) {
  const navigate = useNavigate();
  const built = useQuery(
    {
      queryKey: ["factor-row-scatter", dataset, datasetId, column, outcome],
      queryFn: async ({ signal }) => {
        const body = { dataset_name: dataset, dataset_id: datasetId, chart_type: "scatter", x: column, y: outcome, opts: { trend_line: true } };
        const { orven_meta: _meta, ...spec } = await api.post("/charts/build", { body, signal });
        return spec;
      },
    },
    queryClient,
  );
  const spec: VegaLiteSpec | null = built.data ?? null;
  const failed = built.error !== null;
  const openCharts = () => {
    writeStored(
      `orven-charts-config-${dataset}`,
      JSON.stringify({ chart_type: "scatter", x: column, y: outcome, color: "", color_mode: "gradient", agg: "", title: "", opts: { trend_line: true } }),
    );
    navigate("/charts");
  };
  if (failed) return <p className="muted">No chart available.</p>;
  if (!spec) return <p className="muted">{`Plotting ${column} vs ${outcome}…`}</p>;
  return (
    <div className="row-scatter">
      <ChartView spec={spec} specHeight={280} title={`${column} vs ${outcome}`} actions />
      <PrimaryButton onClick={openCharts}>Open in Charts →</PrimaryButton>
    </div>
  );
}

/** The heatmap's columns: the outcome and the first 24 ranked numeric columns, else the first 25 numeric columns. */
export function heatmapColumns(reply: Pick<RankReply, "columns" | "target_column">, numeric: string[]): string[] {
  const ranked = (reply.columns ?? []).filter((c) => !c.measure && c.name !== reply.target_column).map((c) => c.name);
  return ranked.length >= 2 ? [reply.target_column, ...ranked.slice(0, 24)] : numeric.slice(0, 25);
}

function Heatmap({ reply, dataset, datasetId, numeric }: { reply: RankReply; dataset: string; datasetId: string | null; numeric: string[] }) {
  const columns = useMemo(() => heatmapColumns(reply, numeric), [reply, numeric]);
  const method = ["pearson", "spearman", "kendall"].includes(reply.method) ? reply.method : "pearson";
  const built = useQuery(
    {
      queryKey: ["factor-heatmap", dataset, datasetId, columns, method, reply.target_column],
      queryFn: ({ signal }) => api.post("/charts/heatmap", { body: { dataset_name: dataset, dataset_id: datasetId, columns, method, outcome_column: reply.target_column }, signal }),
      enabled: columns.length >= 2,
    },
    queryClient,
  );
  const spec: VegaLiteSpec | null = built.data ?? null;
  const e = built.error;
  const error = e ? (e instanceof ApiError ? e.message || "Heatmap failed." : "Something went wrong building the heatmap.") : null;
  if (columns.length < 2) return <p className="muted">Not enough variables for heatmap.</p>;
  if (error) return <p className="error-text">{error}</p>;
  if (!spec) return <p className="muted">Loading chart…</p>;
  return (
    <ChartView
      spec={spec}
      specHeight={400}
      title="Correlation Heatmap"
      ariaLabel={`Correlation heatmap using the ${method} method across the numeric variables of ${dataset || "this dataset"}. Each cell's color shows the strength and direction of the correlation between the row and column variable: darker or more saturated cells indicate a stronger correlation, and the color scale distinguishes positive from negative correlation.`}
    />
  );
}

/** The left-out notes in their order: derived, control lineage, unchecked lineage, too few rows, near constant, calculated, too many levels. */
function LeftOutNotes({ reply, label, onToggleCalculated }: { reply: RankReply; label: (column: string) => string; onToggleCalculated: () => void }) {
  return (
    <div className="left-out-notes">
      {factorLeftOutLines(reply, label).map((l) => (
        <p key={l.key} className="muted">
          {l.text}
          {l.toggle && (
            <>
              {" "}
              <button type="button" className="link-button" onClick={onToggleCalculated}>
                {l.toggle}
              </button>
            </>
          )}
        </p>
      ))}
      <InsightSuppressionNote suppression={reply.suppression} />
    </div>
  );
}
