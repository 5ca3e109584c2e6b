import { BarChart3, Table2, TrendingUp } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, type ReplyOf } from "../../shared/api";
import { ChartView } from "../../shared/charts/ChartView";
import { downloadRowsCsv } from "../../shared/charts/downloads";
import { SecondaryButton } from "../../shared/components/Buttons";
import { ErrorBanner } from "../../shared/components/ErrorBanner";
import { SkeletonBars } from "../../shared/components/Spinner";
import { formatNumber } from "../../shared/format/numbers";
import { ApaPanel } from "./provenance/ApaPanel";
import { ResultToDashboardButton, keepResult } from "../../shared/results";
import {
  BinaryRowCell,
  LooksLikeIdBadge,
  MissingCodesHint,
  StatsDataCell,
  StatsHeaderCell,
  StatsNumberCell,
  StdOverflowHint,
  SuppressedValuesHint,
  cellText,
  mostCommonHover,
  scopeText,
  statHover,
  statValue,
  STAT_KEYS,
} from "../../shared/stats/format";
import { asDescribeColumn, groupKey, labelOf, weightDeclared, type DescribeReply, type DescribeReplyColumn } from "./describeModel";
import { comparisonSummaryText, suppressionNotice } from "./describeTexts";
import { comparisonCell, firstLine, groupedCell } from "./groupedCells";
import { buildTable1, type ContinuousFormat } from "./table1";

const HEADERS: Array<[string, string | undefined]> = [
  ["Variable", undefined],
  ["Type", undefined],
  ["N", "n"],
  ["Missing", "missing"],
  ["Mean", "mean"],
  ["SD", "sd"],
  ["Min", undefined],
  ["Q1", "q1"],
  ["Median", "median"],
  ["Q3", "q3"],
  ["Max", undefined],
  ["Unique", "unique"],
  ["Most common", "mode"],
];

type Frequencies = ReplyOf<"get", "/describe/frequencies">;

const pctCell = (v: number | null) => (v === null || v === undefined ? "-" : `${formatNumber(v, { maxSig: 3 })}%`);

export interface SummaryTabProps {
  dataset: string;
  datasetId: string | null;
  reply: DescribeReply | null;
  columns: DescribeReplyColumn[];
  loading: boolean;
  error: string | null;
  table1: boolean;
  compare: boolean;
  groupName?: (value: unknown) => string;
}

export function SummaryTab({ dataset, datasetId, reply, columns, loading, error, table1, compare, groupName = groupKey }: SummaryTabProps) {
  const split = Boolean(reply?.split_by && reply.groups?.length);
  const weighting = reply?.weighting;
  const weightNotice = weighting?.weight_column
    ? weighting.applied
      ? weighting.message
      : `Declared weight variable ${weighting.weight_column} could not be used: ${weighting.reason ?? ""} Statistics below are unweighted.`
    : null;
  const scope = reply ? scopeText(reply.scope) : "";
  return (
    <div className="describe-summary">
      <p className="help-hint">
        {split
          ? "This shows the table once for the whole dataset, then once per group, side by side. " +
            (compare ? "The comparison column tests each variable across the groups." : "No significance test runs here, groups are only described.")
          : "A one-row summary of every variable: averages, spread, and missing counts. Click a row's chart icon to see its distribution."}
      </p>
      {weightNotice && <p className="notice info">{weightNotice}</p>}
      {scope && <p className="notice scope-sentence">{scope}</p>}
      {split && reply && <p className="notice">{suppressionNotice(reply)}</p>}
      {split && reply?.comparison_summary && <p className="notice">{comparisonSummaryText(reply.comparison_summary)}</p>}
      {error && <ErrorBanner error={error} />}
      {loading && !reply ? (
        <SkeletonBars label="Loading variable summary…" bars={6} />
      ) : !reply ? null : table1 ? (
        <Table1View dataset={dataset} datasetId={datasetId} reply={reply} columns={columns} scope={scope} groupName={groupName} />
      ) : split ? (
        <GroupedTable reply={reply} columns={columns} compare={compare} groupName={groupName} />
      ) : (
        <SummaryGrid dataset={dataset} datasetId={datasetId} columns={columns} />
      )}
    </div>
  );
}

// -- Table 1 ---------------------------------------------------------------------
function Table1View({
  dataset,
  datasetId,
  reply,
  columns,
  scope,
  groupName,
}: {
  dataset: string;
  datasetId: string | null;
  reply: DescribeReply;
  columns: DescribeReplyColumn[];
  scope: string;
  groupName: (value: unknown) => string;
}) {
  const [fmt, setFmt] = useState<ContinuousFormat>("mean");
  const [picked, setPicked] = useState<Set<string> | null>(null);
  const [picking, setPicking] = useState(false);
  const chosen = picked ? columns.filter((c) => picked.has(c.name)) : columns;
  const table = useMemo(() => buildTable1(reply, chosen, fmt, scope, groupName), [reply, chosen, fmt, scope, groupName]);
  const resultTable = { title: table.title, citation: table.citation, columns: table.columns, rows: table.rows, note: table.note };
  return (
    <div className="table1-view">
      <div className="table1-controls">
        <label>
          Continuous variables:{" "}
          <select value={fmt} onChange={(e) => setFmt(e.target.value === "median" ? "median" : "mean")}>
            <option value="mean">Mean (SD)</option>
            <option value="median">Median [Q1, Q3]</option>
          </select>
        </label>
        <SecondaryButton size="sm" aria-expanded={picking} onClick={() => setPicking((v) => !v)}>
          Choose variables ({chosen.length} of {columns.length})
        </SecondaryButton>
      </div>
      {picking && (
        <fieldset className="table1-picker">
          <legend>Variables to include</legend>
          {columns.map((c) => (
            <label key={c.name}>
              <input
                type="checkbox"
                checked={!picked || picked.has(c.name)}
                onChange={(e) => {
                  const next = new Set(picked ?? columns.map((x) => x.name));
                  if (e.target.checked) next.add(c.name);
                  else next.delete(c.name);
                  setPicked(next);
                }}
              />
              {labelOf(c)}
            </label>
          ))}
        </fieldset>
      )}
      <ApaPanel
        table={{ ...resultTable, rows: table.rows }}
        scopeNote={scope || null}
        onAddToResults={() => {
          keepResult(resultTable, dataset, datasetId);
          return true;
        }}
        dashboardControl={<ResultToDashboardButton table={resultTable} datasetName={dataset} datasetId={datasetId} />}
      />
      <table className="apa-table table1" aria-label="Table 1">
        <thead>
          <tr>
            {table.columns.map((h) => (
              <th key={h} scope="col">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.map((r, i) => (
            <tr key={i}>
              {r.map((v, j) => (
                <td key={j} className={j === 0 && v.startsWith("    ") ? "indent" : undefined}>
                  {j === 0 ? v.trimStart() : v}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <p className="apa-note">
        <em>Note.</em> {table.note}
      </p>
    </div>
  );
}

// -- the grouped table --------------------------------------------------------------
function GroupedTable({ reply, columns, compare, groupName }: { reply: DescribeReply; columns: DescribeReplyColumn[]; compare: boolean; groupName: (value: unknown) => string }) {
  const declared = weightDeclared(reply);
  const groups = reply.groups ?? [];
  return (
    <div className="table-scroll">
      <table className="stats-table grouped" aria-label="Variable statistics by group">
        <thead>
          <tr>
            <th scope="col">Variable</th>
            <th scope="col">Overall (n={reply.row_count})</th>
            {groups.map((g) => (
              <th scope="col" key={groupKey(g.value)}>
                {groupName(g.value)} {g.suppressed ? "(suppressed)" : `(n=${g.n})`}
              </th>
            ))}
            {compare && <th scope="col">Comparison</th>}
          </tr>
        </thead>
        <tbody>
          {columns.map((c) => {
            const overall = groupedCell(c, c, declared);
            const cmp = compare ? comparisonCell(c) : null;
            return (
              <tr key={c.name}>
                <th scope="row" title={labelOf(c)}>
                  {labelOf(c)}
                </th>
                <td title={overall.title}>
                  <div className="muted">{firstLine(c)}</div>
                  {overall.text}
                </td>
                {groups.map((g) => {
                  const cell = g.suppressed ? { suppressed: true } : c.by_group?.[groupKey(g.value)];
                  const out = groupedCell(c, cell, declared);
                  return (
                    <td key={groupKey(g.value)} title={out.title}>
                      <div className="muted">{firstLine(cell)}</div>
                      {out.text}
                    </td>
                  );
                })}
                {cmp && (
                  <td>
                    <div>{cmp.test}</div>
                    <div>p {cmp.p}</div>
                    <div>{cmp.effect}</div>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

// -- the grid with drill-downs and range selection ----------------------------------------
interface Point {
  r: number;
  c: number;
}

function SummaryGrid({ dataset, datasetId, columns }: { dataset: string; datasetId: string | null; columns: DescribeReplyColumn[] }) {
  const navigate = useNavigate();
  const [chartFor, setChartFor] = useState<string | null>(null);
  const [freqFor, setFreqFor] = useState<string | null>(null);
  const charts = useRef(new Map<string, Record<string, unknown> | null>());
  const freqs = useRef(new Map<string, Frequencies | null>());
  const [, bump] = useState(0);
  const [anchor, setAnchor] = useState<Point | null>(null);
  const [focus, setFocus] = useState<Point | null>(null);
  const dragging = useRef(false);
  const [announce, setAnnounce] = useState("");
  const [preparing, setPreparing] = useState(false);

  useEffect(() => {
    charts.current.clear();
    freqs.current.clear();
    setChartFor(null);
    setFreqFor(null);
  }, [dataset]);

  const frequencies = (column: string, cap?: number) =>
    api.get("/describe/frequencies", { params: { query: { dataset_name: dataset, column, dataset_id: datasetId ?? undefined, cap } } });
  const openChart = (name: string) => {
    if (chartFor === name) return setChartFor(null);
    setChartFor(name);
    if (charts.current.has(name)) return;
    api.post("/charts/distribution", { body: { dataset_name: dataset, column: name, dataset_id: datasetId } }).then(
      (spec) => charts.current.set(name, spec ?? null),
      // The row then reads "Chart data unavailable for this variable."
      () => charts.current.set(name, null),
    ).finally(() => bump((n) => n + 1));
  };
  const openFreq = (name: string) => {
    if (freqFor === name) return setFreqFor(null);
    setFreqFor(name);
    if (freqs.current.has(name)) return;
    frequencies(name).then(
      (f) => freqs.current.set(name, f ?? null),
      // The row then reads "Frequency table unavailable for this variable."
      () => freqs.current.set(name, null),
    ).finally(() => bump((n) => n + 1));
  };
  const freqCsv = async (name: string) => {
    setPreparing(true);
    try {
      let f = freqs.current.get(name);
      if (f?.capped) {
        f = (await frequencies(name, 100000)) ?? f;
      }
      const rows = (f?.rows ?? []).map((r) => ({
        Value: r.value ?? "",
        n: r.n ?? "",
        "% of rows": r.pct_of_rows ?? "",
        "Valid %": r.valid_pct ?? "",
        "Cumulative %": r.cumulative_valid_pct ?? "",
      }));
      await downloadRowsCsv(rows, `${name}-frequency-table`);
    } catch {
      // A CSV that cannot be prepared leaves the table on screen as it is.
    } finally {
      setPreparing(false);
    }
  };

  const texts = useMemo(() => columns.map((c) => [labelOf(c), ...Array.from({ length: 12 }, (_, i) => cellText(asDescribeColumn(c), i))]), [columns]);
  const box = anchor && focus ? { r0: Math.min(anchor.r, focus.r), r1: Math.max(anchor.r, focus.r), c0: Math.min(anchor.c, focus.c), c1: Math.max(anchor.c, focus.c) } : null;
  const isSelected = (r: number, c: number) => !!box && r >= box.r0 && r <= box.r1 && c >= box.c0 && c <= box.c1;
  const say = useCallback((a: Point | null, f: Point | null) => {
    if (!a || !f) return;
    const rows = Math.abs(a.r - f.r) + 1;
    const cols = Math.abs(a.c - f.c) + 1;
    setAnnounce(rows * cols > 1 ? `${rows} ${rows === 1 ? "row" : "rows"} by ${cols} ${cols === 1 ? "column" : "columns"} selected` : "");
  }, []);
  const copy = () => {
    if (!box) return;
    const lines = [];
    for (let r = box.r0; r <= box.r1; r++) lines.push(texts[r].slice(box.c0, box.c1 + 1).join("\t"));
    void navigator.clipboard?.writeText(lines.join("\n"));
  };
  const select = (r: number, c: number) => ({
    row: r,
    col: c,
    selected: isSelected(r, c),
    anchor: anchor?.r === r && anchor?.c === c,
    onMouseDown: (e: React.MouseEvent) => {
      if (e.button !== 0) return;
      dragging.current = true;
      const p = { r, c };
      if (e.shiftKey && anchor) {
        setFocus(p);
        say(anchor, p);
      } else {
        setAnchor(p);
        setFocus(p);
        setAnnounce("");
      }
    },
    onMouseEnter: () => {
      if (!dragging.current || !anchor) return;
      setFocus({ r, c });
      say(anchor, { r, c });
    },
  });
  useEffect(() => {
    const up = () => (dragging.current = false);
    window.addEventListener("mouseup", up);
    return () => window.removeEventListener("mouseup", up);
  }, []);
  const mac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

  return (
    <div className="table-scroll">
      <table
        className="stats-table"
        tabIndex={0}
        aria-label={`Variable statistics table. Click and drag across cells to select a range, Shift+Arrow keys to extend, ${mac ? "Cmd" : "Ctrl"}+C to copy, Shift+F10 for cell actions.`}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "c") {
            e.preventDefault();
            copy();
          } else if (e.shiftKey && focus && anchor && e.key.startsWith("Arrow")) {
            e.preventDefault();
            const d = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] }[e.key] ?? [0, 0];
            const next = { r: Math.min(texts.length - 1, Math.max(0, focus.r + d[0])), c: Math.min(12, Math.max(0, focus.c + d[1])) };
            setFocus(next);
            say(anchor, next);
          }
        }}
      >
        <thead>
          <tr>
            {HEADERS.map(([h, term]) => (
              <StatsHeaderCell key={h} term={term}>
                {h}
              </StatsHeaderCell>
            ))}
          </tr>
        </thead>
        <tbody>
          {columns.map((c, r) => {
            const dc = asDescribeColumn(c);
            const name = labelOf(c);
            const numeric = c.summarised_as === "numeric" || c.summarised_as === "binary";
            const listed = c.summarised_as === "categorical" || c.summarised_as === "boolean" || c.likely_ordinal || c.likely_nominal_encoded;
            const continuous = c.summarised_as === "numeric" && !c.likely_ordinal && !c.likely_nominal_encoded;
            const chart = charts.current.get(c.name);
            const freq = freqs.current.get(c.name);
            return (
              <Fragment key={c.name}>
                <tr>
                  <StatsDataCell {...select(r, 0)} title={name}>
                    <span className="variable-name">{name.length > 35 ? `${name.slice(0, 35)}…` : name}</span>
                    <SuppressedValuesHint text={c.suppression_note} />
                    <MissingCodesHint text={c.missing_codes_notice} />
                    <StdOverflowHint text={c.std_overflow_note} />
                    {c.near_unique_integral && <LooksLikeIdBadge />}
                    <span className="row-buttons">
                      {numeric && (
                        <button type="button" className="icon-btn" aria-label="Toggle distribution chart" title="Distribution" aria-expanded={chartFor === c.name} onClick={() => openChart(c.name)}>
                          <BarChart3 size={14} aria-hidden />
                        </button>
                      )}
                      {numeric && (
                        <button
                          type="button"
                          className="icon-btn"
                          aria-label="What influences this variable"
                          title="What influences this? Rank the factors that relate to it"
                          onClick={() => navigate("/factors", { state: { tab: "factors", target: c.name } })}
                        >
                          <TrendingUp size={14} aria-hidden />
                        </button>
                      )}
                      {listed && (
                        <button type="button" className="icon-btn" aria-label="Toggle frequency table" title="Frequency table" aria-expanded={freqFor === c.name} onClick={() => openFreq(c.name)}>
                          <Table2 size={14} aria-hidden />
                        </button>
                      )}
                    </span>
                  </StatsDataCell>
                  <StatsDataCell {...select(r, 1)}>{cellText(dc, 0)}</StatsDataCell>
                  <StatsDataCell {...select(r, 2)}>{cellText(dc, 1)}</StatsDataCell>
                  <StatsDataCell {...select(r, 3)}>{cellText(dc, 2)}</StatsDataCell>
                  {dc.binary ? (
                    <BinaryRowCell column={dc} {...select(r, 4)} />
                  ) : (
                    STAT_KEYS.map((k, i) => (
                      <StatsNumberCell
                        key={k}
                        column={dc}
                        stat={k}
                        value={cellText(dc, 3 + i) === "-" ? null : statValue(dc, k)}
                        marker={k === "mean" && dc.likely_ordinal && cellText(dc, 3) !== "-" ? "ordinal" : null}
                        title={statHover(dc, k)}
                        {...select(r, 4 + i)}
                      />
                    ))
                  )}
                  <StatsDataCell {...select(r, 11)} title={continuous ? "Not applicable because continuous numeric columns don’t have a meaningful unique count" : undefined}>
                    {cellText(dc, 10)}
                  </StatsDataCell>
                  <StatsDataCell
                    {...select(r, 12)}
                    title={continuous ? "Not applicable because continuous numeric columns don’t have a meaningful most-common value" : (mostCommonHover(dc) ?? undefined)}
                  >
                    {cellText(dc, 11)}
                  </StatsDataCell>
                </tr>
                {chartFor === c.name && (
                  <tr className="drill-row">
                    <td colSpan={13}>
                      <strong>Distribution: {name}</strong>
                      {chart === undefined ? <SkeletonBars bars={3} /> : chart ? <ChartView spec={chart} ariaLabel={`Distribution of ${name}`} minHeight={220} /> : <p>Chart data unavailable for this variable.</p>}
                    </td>
                  </tr>
                )}
                {freqFor === c.name && (
                  <tr className="drill-row">
                    <td colSpan={13}>
                      {freq === undefined ? (
                        <SkeletonBars bars={3} />
                      ) : !freq ? (
                        <p>Frequency table unavailable for this variable.</p>
                      ) : (
                        <div className="freq-table">
                          <table aria-label={`Frequency table for ${name}.`}>
                            <caption className="sr-only">Frequency table for {name}.</caption>
                            <thead>
                              <tr>
                                <th scope="col">Value</th>
                                <th scope="col">n</th>
                                <th scope="col">% of rows</th>
                                <th scope="col">Valid %</th>
                                <th scope="col">Cumulative %</th>
                              </tr>
                            </thead>
                            <tbody>
                              {freq.rows.map((f, i) => (
                                <tr key={i}>
                                  <td>{f.value === null || f.value === undefined ? <em>Blank</em> : String(f.value)}</td>
                                  <td>{f.n === null ? "-" : formatNumber(f.n)}</td>
                                  <td>{pctCell(f.pct_of_rows)}</td>
                                  <td>{pctCell(f.valid_pct)}</td>
                                  <td>{pctCell(f.cumulative_valid_pct)}</td>
                                </tr>
                              ))}
                            </tbody>
                          </table>
                          {freq.capped && (
                            <p className="muted">
                              Showing the {freq.rows.length} most common of {freq.distinct_total} values. Download the full table as CSV.
                            </p>
                          )}
                          <SecondaryButton size="sm" loading={preparing} loadingText="Preparing…" onClick={() => void freqCsv(c.name)}>
                            Download CSV
                          </SecondaryButton>
                        </div>
                      )}
                    </td>
                  </tr>
                )}
              </Fragment>
            );
          })}
        </tbody>
      </table>
      <div role="status" aria-live="polite" className="sr-only">
        {announce}
      </div>
    </div>
  );
}
