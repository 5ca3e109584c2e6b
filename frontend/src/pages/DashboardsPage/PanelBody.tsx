import { ChartView } from "../../shared/charts/ChartView";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { relativeTime } from "../../shared/format/dates";
import { useState } from "react";
import { explainPoint, valueText } from "./boardRules";
import { SECTION_KINDS, SectionBody } from "./SectionBody";

/** A panel as GET /dashboards/{id}/render gives it. */
export interface RenderedPanel {
  id: string;
  kind: string;
  title?: string | null;
  hidden?: boolean;
  error?: string | null;
  spec?: VegaLiteSpec;
  value?: unknown;
  label?: string;
  weighted?: boolean;
  caveat?: string | null;
  columns?: TableColumn[];
  text?: { body?: string };
  result_table?: { title?: string; citation?: string; columns?: string[]; rows?: unknown[][]; note?: string; captured_at?: string };
  signal?: { finding?: { headline?: string; sentence?: string } };
  finding?: { description?: string; insight_type?: string; col_a?: string; col_b?: string };
  stale?: boolean;
  last_change?: string | null;
  computed_at?: string;
  [key: string]: unknown;
}

interface TableColumn {
  column: string;
  label: string;
  kind: string;
  missing: number;
  mean?: number | null;
  median?: number | null;
  min?: number | null;
  max?: number | null;
  unique?: number;
  top?: string | null;
  weighted?: boolean;
}

export function tableSummary(c: TableColumn): string {
  if (c.kind === "number") {
    return [`${c.weighted ? "Weighted mean" : "Mean"}: ${valueText(c.mean)}`, `Median: ${valueText(c.median)}`, `Min: ${valueText(c.min)}`, `Max: ${valueText(c.max)}`].join(" · ");
  }
  return [`${c.unique ?? 0} unique`, c.top != null ? `most common: ${c.top}` : null].filter(Boolean).join(" · ");
}

/** What a panel shows under its heading; every text from the data is rendered as text. */
export function PanelBody({ panel, height }: { panel: RenderedPanel; height: number }) {
  if (panel.hidden) return <p className="dash-note">Hidden from analysis</p>;
  if (panel.error) {
    return (
      <p className="dash-error" role="alert">
        {panel.error}
      </p>
    );
  }
  if (SECTION_KINDS.has(panel.kind)) return <SectionBody panel={panel} />;
  switch (panel.kind) {
    case "chart":
      return panel.spec ? <ChartPanel spec={panel.spec} height={height} title={panel.title ?? "Chart"} /> : <p className="dash-note">Not enough data for this chart yet.</p>;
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
      const t = panel.result_table;
      if (!t || !t.columns?.length) return <p className="dash-note">This result has nothing to show.</p>;
      return (
        <div>
          <p className="dash-note">
            Snapshot{t.captured_at ? `, captured ${relativeTime(t.captured_at)}` : ""}. Does not update with the data.
          </p>
          {t.citation ? <p className="dash-note">{t.citation}</p> : null}
          <table className="dash-result">
            <thead>
              <tr>{t.columns.map((c) => <th key={c}>{c}</th>)}</tr>
            </thead>
            <tbody>
              {(t.rows ?? []).map((row, i) => (
                <tr key={i}>{row.map((cell, j) => <td key={j}>{valueText(cell)}</td>)}</tr>
              ))}
            </tbody>
          </table>
          {t.note ? <p className="dash-note">{t.note}</p> : null}
        </div>
      );
    }
    case "signal":
    case "finding": {
      const what = panel.kind === "signal" ? "pattern" : "finding";
      const headline = panel.kind === "signal" ? panel.signal?.finding?.headline : panel.finding?.description;
      return (
        <div>
          <p className="dash-text">{headline || (panel.kind === "signal" ? "Pattern" : "Pinned finding")}</p>
          {panel.stale ? (
            <p className="dash-note warning">
              Data has changed since this {what} was pinned{panel.last_change ? ` (${relativeTime(panel.last_change)})` : ""}
            </p>
          ) : null}
        </div>
      );
    }
    default:
      return <p className="dash-note">This panel cannot be shown here.</p>;
  }
}

/** A chart panel; clicking a point explains it. */
function ChartPanel({ spec, height, title }: { spec: VegaLiteSpec; height: number; title: string }) {
  const [explained, setExplained] = useState<string[] | null>(null);
  return (
    <div>
      <ChartView spec={spec} minHeight={Math.max(height - 90, 200)} fillWidth ariaLabel={title} onPointClick={(datum) => setExplained(explainPoint(spec as Record<string, unknown>, datum))} />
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
        </div>
      ) : null}
    </div>
  );
}
