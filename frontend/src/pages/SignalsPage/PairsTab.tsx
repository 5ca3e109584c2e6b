import { BarChart3, Boxes, TrendingUp } from "lucide-react";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { api, queryClient, useApiQuery, type ReplyOf } from "../../shared/api";
import { useColumnHeaders } from "../../shared/columns/useColumnHeaders";
import { ChartNotices } from "../../shared/charts/ChartNotices";
import { ChartView } from "../../shared/charts/ChartView";
import { MissingCodesChip } from "../../shared/components/SmallPieces";
import type { ChartMeta, VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { AskAboutResult } from "../../shared/askAbout";
import { pairChart, pairNumbers, pairTitle, type Pair } from "./pairText";

type InsightsReply = ReplyOf<"get", "/insights">;
type PairInsight = Extract<InsightsReply["insights"][number], { col_a: string }>;
/** The insights reply as the tab reads it: the pairs among its insights. */
export interface PairsReply extends Omit<Partial<InsightsReply>, "insights"> {
  insights: Pair[];
}

/** The first withheld-insight notice as a status line, when any insight was withheld. */
export function SuppressionNote({ suppression }: { suppression?: PairsReply["suppression"] }) {
  if (!suppression || !(suppression.withheld_count && suppression.withheld_count > 0) || !suppression.notices?.length) return null;
  return <p role="status" className="signal-muted">{suppression.notices[0]}</p>;
}

export function PairChart({ pair, dataset, datasetId }: { pair: Pair; dataset: string; datasetId: string | null }) {
  // Keyed by the chart asked for, so a new copy of the same pair (after a note is saved)
  // does not fetch it again.
  const config = pairChart(pair);
  const build = useQuery(
    {
      queryKey: ["signal-pair-chart", JSON.stringify(config), dataset, datasetId],
      queryFn: async ({ signal }): Promise<{ spec: VegaLiteSpec; meta: ChartMeta | null }> => {
        const { orven_meta, ...spec } = await api.post("/charts/build", { body: { dataset_name: dataset, dataset_id: datasetId, ...config }, signal });
        return { spec, meta: (orven_meta as ChartMeta | undefined) ?? null };
      },
      enabled: !!config,
    },
    queryClient,
  );
  const state = !config || build.isError ? "failed" : (build.data ?? "loading");
  if (state === "loading") return <p className="signal-muted">Loading chart…</p>;
  if (state === "failed") return <p className="signal-muted">Chart unavailable.</p>;
  return (
    <div className="signals-pair-chart">
      <ChartNotices meta={state.meta} />
      <ChartView spec={state.spec} specHeight={240} actions />
    </div>
  );
}

function PairNote({ pair, dataset, project, onSaved }: { pair: Pair; dataset: string; project: string | null; onSaved: (note: string | null) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(pair.note ?? "");
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    if (!text.trim() && !pair.note) {
      setEditing(false);
      return;
    }
    try {
      const reply = await api.post("/insights/note", {
        body: { dataset_name: dataset, project_id: project, insight_type: pair.insight_type, col_a: pair.col_a, ...(pair.col_b ? { col_b: pair.col_b } : {}), note: text },
      });
      onSaved(reply.note ?? null);
      setEditing(false);
    } catch (e) {
      setError(e instanceof Error ? e.message : "Could not save the note.");
    }
  };
  const remove = async () => {
    try {
      await api.post("/insights/note", { body: { dataset_name: dataset, project_id: project, insight_type: pair.insight_type, col_a: pair.col_a, ...(pair.col_b ? { col_b: pair.col_b } : {}), note: "" } });
      onSaved(null);
      setText("");
    } catch (e) {
      setError(e instanceof Error ? e.message : "Could not remove the note.");
    }
  };
  if (editing) {
    return (
      <div className="signals-note">
        <textarea aria-label="Your note" placeholder="What do you make of this?" value={text} onChange={(e) => setText(e.target.value)} />
        <button type="button" className="btn primary" onClick={() => void save()}>Save</button>{" "}
        <button type="button" className="btn ghost" onClick={() => { setText(pair.note ?? ""); setEditing(false); }}>Cancel</button>
        {error && <p role="alert" className="signals-error">{error}</p>}
      </div>
    );
  }
  if (pair.note) {
    return (
      <div className="signals-note">
        <p><strong>Your note</strong></p>
        <p>{pair.note}</p>
        <button type="button" className="btn ghost" onClick={() => setEditing(true)}>Edit</button>{" "}
        <button type="button" className="btn ghost" onClick={() => void remove()}>Remove note</button>
        {error && <p role="alert" className="signals-error">{error}</p>}
      </div>
    );
  }
  return <button type="button" className="btn ghost" onClick={() => setEditing(true)}>Add a note</button>;
}

const ICONS: Record<string, typeof TrendingUp> = { pearson: TrendingUp, anova: Boxes, chi2: BarChart3 };

export function PairsTab({ dataset, project, datasetId }: { dataset: string; project: string | null; datasetId: string | null }) {
  const [open, setOpen] = useState<Record<string, boolean>>({});
  const { headers } = useColumnHeaders(dataset);
  const name = (c: string) => headers[c] ?? c;
  const read = useApiQuery("/insights", { params: { query: { dataset_name: dataset, project_id: project } } });
  // Notes saved here, kept beside the reply they were written on.
  const [notes, setNotes] = useState<{ base: InsightsReply | undefined; byPair: Record<number, string | null> }>({ base: undefined, byPair: {} });
  const saved = notes.base === read.data ? notes.byPair : {};
  const reply: PairsReply | null = read.error
    ? { insights: [] }
    : read.data
      ? {
          ...read.data,
          insights: read.data.insights
            .filter((p): p is PairInsight => "col_a" in p && !!p.col_a && !!p.col_b)
            .map((p, i) => (i in saved ? { ...p, note: saved[i] } : p)),
        }
      : null;
  if (reply === null) {
    return (
      <div className="signals-skeleton" role="status">
        {[0, 1, 2, 3].map((i) => <div key={i} className="signals-skeleton-row" />)}
        <p>Loading pairs…</p>
      </div>
    );
  }
  const pairs = reply.insights;
  if (pairs.length === 0) {
    return (reply.suppression?.withheld_count ?? 0) > 0 ? (
      <SuppressionNote suppression={reply.suppression} />
    ) : (
      <p className="empty-state">ORVEN has not found a pair of columns that move together in this file yet. Pairs appear once background processing has run over it.</p>
    );
  }
  const hidden = reply.hidden_pairs ?? 0;
  const setNote = (i: number, note: string | null) => setNotes({ base: read.data, byPair: { ...saved, [i]: note } });
  return (
    <div className="signals-pairs">
      <p>Two columns that move together. Each pair was tested against every other pair ORVEN checked, and the p-value shown is corrected for that. A relationship here is not evidence that one column causes the other.</p>
      {reply.filter_degraded && <p className="signal-muted">AI filtering was unavailable for some or all of the last run · some pairs were not screened</p>}
      <SuppressionNote suppression={reply.suppression} />
      {pairs.map((p, i) => {
        const key = p.id ?? `${p.insight_type}:${p.col_a}:${p.col_b}`;
        const Icon = ICONS[p.insight_type] ?? TrendingUp;
        return (
          <article key={key} className="signal-group-card signals-pair">
            <h3><Icon aria-hidden size={16} /> {pairTitle(p, name)}</h3>
            <p className="signal-muted" title={p.weighted ? "This statistic uses the declared survey weight. The p-value does not." : undefined}>
              {name(p.col_a)} ↔ {name(p.col_b ?? "")} · {pairNumbers(p)}
            </p>
            <MissingCodesChip count={(p.missing_codes_caveats ?? []).length} caveats={p.missing_codes_caveats ?? []} />
            <PairNote pair={p} dataset={dataset} project={project} onSaved={(note) => setNote(i, note)} />
            <div className="signals-actions">
              <button type="button" className="btn ghost" aria-expanded={!!open[key]} onClick={() => setOpen({ ...open, [key]: !open[key] })}>
                {open[key] ? "▾ hide chart" : "▸ show chart"}
              </button>
              <AskAboutResult question={`How are ${p.col_a} and ${p.col_b} related?`} />
            </div>
            {open[key] && <PairChart pair={p} dataset={dataset} datasetId={datasetId} />}
          </article>
        );
      })}
      {hidden > 0 && (
        <p className="signal-muted">{hidden} obvious {hidden === 1 ? "pair" : "pairs"} hidden: two options of the same question, a column and ORVEN's encoded copy of it, or an ID column.</p>
      )}
    </div>
  );
}
