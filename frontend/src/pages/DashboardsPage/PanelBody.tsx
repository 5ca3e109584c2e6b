import { ChartView } from "../../shared/charts/ChartView";
import { ChartNotices } from "../../shared/charts/ChartNotices";
import { relativeTime } from "../../shared/format/dates";
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { api, queryClient, type ApiComponents } from "../../shared/api";
import { columnDisplayName } from "../../shared/format/columnNames";
import type { FilterCondition } from "../../shared/filters/conditions";
import { explainPoint, valueText, type RenderedPanel } from "./boardRules";
import { FindingCard, pinnedPair, SignalCard } from "./PinnedCards";
import { positiveShareText } from "../../shared/stats/format/describeStatsCellText";
import { isSectionPanel, SectionBody } from "./SectionBody";

export type { RenderedPanel };

type TableColumn = ApiComponents["schemas"]["TableColumn"];
/** A chart as the chart builder gives it, with its own notes under `orven_meta`. */
type BuiltChart = ApiComponents["schemas"]["PostBuildData"];

export function tableSummary(c: TableColumn): string {
  if (c.binary) return c.suppression_note ?? positiveShareText(c) ?? "-";
  if (c.kind === "number") {
    return [`${c.weighted ? "Weighted mean" : "Mean"}: ${valueText(c.mean)}`, `Median: ${valueText(c.median)}`, `Min: ${valueText(c.min)}`, `Max: ${valueText(c.max)}`].join(" · ");
  }
  return [`${c.unique ?? 0} unique`, c.top != null ? `most common: ${c.top}` : null].filter(Boolean).join(" · ");
}

/** The notes the backend sends under a panel: the board filter it uses, how its means are
 * weighted, and missing-value codes its figures left out. */
export function panelNotes(panel: RenderedPanel): string[] {
  if (panel.hidden || panel.error) return [];
  const notes = [
    "scope_note" in panel ? panel.scope_note : null,
    "weighting_note" in panel ? panel.weighting_note : null,
    "missing_codes_notice" in panel ? panel.missing_codes_notice : null,
  ];
  return notes.filter((v): v is string => typeof v === "string" && v.trim() !== "");
}

export function PanelNotes({ panel }: { panel: RenderedPanel }) {
  const notes = panelNotes(panel);
  if (!notes.length) return null;
  return (
    <div className="dash-panel-notes">
      {notes.map((n) => (
        <p key={n} className="dash-note">
          {n}
        </p>
      ))}
    </div>
  );
}

/** What a panel shows under its heading; every text from the data is rendered as text. */
export function PanelBody({
  panel,
  height,
  onRefresh,
  filter = null,
  onFilter,
  activeDataset,
  setActiveDataset,
}: {
  panel: RenderedPanel;
  height: number;
  onRefresh?: () => void;
  /** A chart panel's own "Show only these rows" condition. */
  filter?: FilterCondition | null;
  onFilter?: (condition: FilterCondition | null) => void;
  activeDataset?: string | null;
  setActiveDataset?: (name: string) => void;
}) {
  if (panel.hidden) return <p className="dash-note">Hidden from analysis</p>;
  if (panel.error) {
    return (
      <p className="dash-error" role="alert">
        {panel.error}
      </p>
    );
  }
  if (isSectionPanel(panel)) return <SectionBody panel={panel} onRefresh={onRefresh} />;
  switch (panel.kind) {
    case "chart":
      return panel.spec ? (
        <ChartPanel spec={panel.spec} height={height} title={panel.title ?? "Chart"} chart={panel.chart} filter={filter} onFilter={onFilter} />
      ) : (
        <p className="dash-note">Not enough data for this chart yet.</p>
      );
    case "number": {
      if (panel.value === undefined) return <p className="dash-note">Not enough data yet for this number.</p>;
      return (
        <div className="dash-number">
          <span className="dash-number-label">{panel.label}</span>
          <strong className="dash-number-value">{valueText(panel.value)}</strong>
          {panel.weighted ? <span className="dash-note">weighted</span> : null}
          {panel.caveat ? <p className="dash-note warning">{panel.caveat}</p> : null}
        </div>
      );
    }
    case "table":
      if (!panel.columns?.length) return <p className="dash-note">None of this table's columns are available anymore.</p>;
      return (
        <dl className="dash-table">
          {panel.columns.map((c) => (
            <div key={c.column}>
              <dt>{c.label}</dt>
              <dd>
                {tableSummary(c)}
                {c.missing > 0 ? ` · ${c.missing} missing` : ""}
              </dd>
            </div>
          ))}
        </dl>
      );
    case "text":
      return <p className="dash-text">{panel.text?.body?.trim() ? panel.text.body : "This note has no text."}</p>;
    case "result_table": {
      const t = resultTable(panel.result_table);
      if (!t.columns.length) return <p className="dash-note">This result has nothing to show.</p>;
      return (
        <div>
          <p className="dash-note">
            Snapshot{t.captured_at ? `, captured ${relativeTime(t.captured_at)}` : ""}. Does not update with the data.
          </p>
          {t.superseded ? (
            <p className="dash-note warning" role="status">
              Captured from an earlier upload of this data{t.superseded_at ? `. The data was replaced ${relativeTime(t.superseded_at)}` : ""}. These figures may no longer match it.
            </p>
          ) : null}
          {t.citation ? <p className="dash-note">{t.citation}</p> : null}
          <table className="dash-result">
            <thead>
              <tr>{t.columns.map((c) => <th key={c}>{c}</th>)}</tr>
            </thead>
            <tbody>
              {t.rows.map((row, i) => (
                <tr key={i}>{row.map((cell, j) => <td key={j}>{valueText(cell)}</td>)}</tr>
              ))}
            </tbody>
          </table>
          {t.note ? <p className="dash-note">{t.note}</p> : null}
        </div>
      );
    }
    case "signal":
      return <SignalCard signal={panel.signal as Parameters<typeof SignalCard>[0]["signal"]} stale={panel.stale} lastChange={panel.last_change} activeDataset={activeDataset} setActiveDataset={setActiveDataset} />;
    case "finding":
      return <FindingCard finding={pinnedPair(panel.finding)} stale={panel.stale} lastChange={panel.last_change} />;
    default:
      return <p className="dash-note">This panel cannot be shown here.</p>;
  }
}

/** A kept result as the page stored it on the board (the backend keeps it as it came),
 * read field by field: what has not the type it should reads as absent. */
export function resultTable(body: ApiComponents["schemas"]["ResultTableBody"]) {
  const text = (v: unknown) => (typeof v === "string" && v ? v : null);
  return {
    columns: Array.isArray(body.columns) ? body.columns.map((c) => String(c)) : [],
    rows: Array.isArray(body.rows) ? body.rows.filter((r): r is unknown[] => Array.isArray(r)) : [],
    captured_at: text(body.captured_at),
    citation: text(body.citation),
    note: text(body.note),
    superseded: body.superseded === true,
    superseded_at: body.superseded_at ?? null,
  };
}

interface ChartRequest {
  dataset_name?: string;
  chart_type?: string;
  x?: string;
  conditions?: FilterCondition[];
  [key: string]: unknown;
}

/** The chart request of a panel with its own filter added, as POST /charts/build takes it. */
export function filteredRequest(chart: ChartRequest, filter: FilterCondition): ChartRequest {
  return { ...chart, conditions: [...(chart.conditions ?? []), filter] };
}

/** The clicked bar's X value, read from the field the chart's X encoding names. */
export function clickedX(spec: Record<string, unknown>, datum: Record<string, unknown>): unknown {
  const field = ((spec.encoding as Record<string, { field?: string }> | undefined)?.x?.field) ?? "x";
  return datum[field] ?? datum.x;
}

/** A chart panel; clicking a point explains it, and on a bar chart can keep only that bar's rows. */
function ChartPanel({
  spec,
  height,
  title,
  chart,
  filter,
  onFilter,
}: {
  spec: BuiltChart;
  height: number;
  title: string;
  chart?: ChartRequest;
  filter: FilterCondition | null;
  onFilter?: (condition: FilterCondition | null) => void;
}) {
  const [explained, setExplained] = useState<string[] | null>(null);
  const [barValue, setBarValue] = useState<unknown>(undefined);
  const isBar = chart?.chart_type === "bar" && !!chart.x;
  const filterKey = filter && chart ? JSON.stringify(filteredRequest(chart, filter)) : "";

  // The chart drawn on only the chosen rows; the last one stays while the next is built.
  const build = useQuery(
    {
      queryKey: ["board-panel-rows", filterKey],
      queryFn: async ({ signal }) => {
        const spec = await api.post("/charts/build", { body: JSON.parse(filterKey), signal });
        return { spec, rows: spec.orven_meta.row_count };
      },
      enabled: !!filterKey,
      placeholderData: (last) => last,
    },
    queryClient,
  );
  const filtered = filterKey ? (build.data ?? null) : null;
  const failed = filterKey && build.error ? build.error.message || "Could not build this chart." : null;

  const shownSpec = filter && filtered ? filtered.spec : spec;
  const toggle = () => {
    if (!chart?.x || barValue === undefined) return;
    const same = filter && filter.value === barValue;
    onFilter?.(same ? null : { column: chart.x, op: "eq", value: barValue } as FilterCondition);
  };
  return (
    <div>
      {filter ? (
        <div className="charts-chip" role="status">
          <span>{`Filtered to ${columnDisplayName(filter.column)}: ${String(filter.value)}`}</span>
          {filtered?.rows != null ? <span>{`${filtered.rows} rows`}</span> : null}
          <button type="button" className="btn ghost size-sm" onClick={() => onFilter?.(null)}>
            Clear filter
          </button>
        </div>
      ) : null}
      {failed ? (
        <p className="dash-error" role="alert">
          {failed}
        </p>
      ) : null}
      <ChartNotices meta={shownSpec.orven_meta} />
      <ChartView
        spec={shownSpec}
        minHeight={Math.max(height - 90, 200)}
        fillWidth
        ariaLabel={title}
        onPointClick={(datum) => {
          setExplained(explainPoint(shownSpec, datum));
          setBarValue(isBar ? clickedX(shownSpec, datum) : undefined);
        }}
      />
      {explained ? (
        <div className="dash-explain" role="region" aria-label="Explain this point">
          <div className="dash-panel-head">
            <strong>Explain this point</strong>
            <button type="button" className="btn ghost size-sm" aria-label="Close" onClick={() => setExplained(null)}>
              ✕
            </button>
          </div>
          {explained.map((line) => (
            <p key={line} className="dash-note">
              {line}
            </p>
          ))}
          {isBar && barValue !== undefined && onFilter ? (
            <button type="button" className="btn ghost size-sm" aria-pressed={!!filter && filter.value === barValue} onClick={toggle}>
              Show only these rows
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
