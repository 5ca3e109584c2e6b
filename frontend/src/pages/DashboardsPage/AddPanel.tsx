import { useState } from "react";
import { api, useApiQuery, type ReplyOf } from "../../shared/api";
import { formatP } from "../../shared/stats/format";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useToast } from "../../shared/toast/ToastContext";
import type { SavedChart } from "../../shared/charts/useSavedCharts";
import { chartPanel } from "../../shared/results/dashboardRequests";
import { CODES_CAUTION, keyNumberStats, needsCodesCaution, savedChartConfig, type DescribedColumn } from "./boardRules";

type Choice = "graph" | "pick" | "build" | "number" | "table" | "text" | "finding";

/** A pair of related columns from the last scan, the kind of insight a finding panel pins. */
type Pair = Extract<ReplyOf<"get", "/insights">["insights"][number], { col_a: string }>;

const FINDING_FIELDS = ["description", "insight_type", "col_a", "col_b", "p_adjusted", "n", "statistic", "effect", "effect_measure", "weighted", "groups_dropped"] as const;

/** The saved charts that draw the board's dataset: same dataset id, or the same name for a chart without one. */
export function chartsForDataset(charts: SavedChart[], datasetId: string | null, datasetName: string | null): SavedChart[] {
  return charts.filter((c) => c.status !== "dataset_not_found" && (c.dataset_id ? c.dataset_id === datasetId : !!datasetName && c.dataset_name === datasetName));
}

/** A pair's line under its description: "p = …" and "n = …". */
export function pairNumbers(p: Pick<Pair, "p_adjusted" | "n">): string {
  return [p.p_adjusted != null ? `p ${formatP(p.p_adjusted) ?? "= -"}` : null, p.n != null ? `n = ${p.n.toLocaleString()}` : null].filter(Boolean).join(" · ");
}
const NOTE_LIMIT = 4000;
const TABLE_LIMIT = 12;

/** The describe summary's columns of a dataset, loaded while `on`. */
export function useColumns(datasetName: string | null, on: boolean) {
  const { data, error } = useApiQuery("/describe", { params: { query: { dataset_name: datasetName ?? undefined } }, enabled: on && !!datasetName });
  const columns: DescribedColumn[] | null = data ? data.columns : null;
  return { columns: error ? null : columns, failed: !!error };
}

/** The "Add" button and its dialogs for a key number, a table and a text note. */
export function AddPanel({
  boardId,
  projectId,
  datasetId,
  datasetName,
  disabled,
  onAdded,
  onBuildInCharts,
}: {
  boardId: string;
  projectId?: string | null;
  datasetId?: string | null;
  datasetName: string | null;
  disabled?: boolean;
  onAdded: () => void;
  onBuildInCharts?: () => void;
}) {
  const { toast } = useToast();
  const [open, setOpen] = useState(false);
  const [choice, setChoice] = useState<Choice | null>(null);
  const { columns, failed } = useColumns(datasetName, choice === "number" || choice === "table");
  const [column, setColumn] = useState("");
  const [stat, setStat] = useState("");
  const [label, setLabel] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const [title, setTitle] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const [pair, setPair] = useState("");

  const charts = useApiQuery("/saved-charts", { params: { query: { project_id: projectId ?? "" } }, enabled: choice === "pick" && !!projectId });
  const saved: { charts: SavedChart[] | null; failed: boolean } = {
    charts: charts.data && !charts.error ? chartsForDataset(charts.data ?? [], datasetId ?? null, datasetName) : null,
    failed: !!charts.error,
  };
  const insights = useApiQuery("/insights", { params: { query: { dataset_name: datasetName ?? undefined } }, enabled: choice === "finding" && !!datasetName });
  const pairs: { pairs: Pair[] | null; failed: boolean } = {
    // The list holds recorded insights beside the scanned pairs; only a pair names the two columns a finding panel shows.
    pairs: insights.data && !insights.error ? insights.data.insights.filter((p): p is Pair => "col_a" in p && !!p.col_a && !!p.col_b) : null,
    failed: !!insights.error,
  };

  const described = columns?.find((c) => c.name === column);
  const stats = keyNumberStats(described);

  const close = () => {
    setChoice(null);
    setOpen(false);
    setColumn("");
    setStat("");
    setLabel("");
    setPicked([]);
    setTitle("");
    setNote("");
    setPair("");
  };

  const add = async (panel: Record<string, unknown>) => {
    setBusy(true);
    try {
      await api.post("/dashboards/{dashboard_id}/panels", { params: { path: { dashboard_id: boardId } }, body: { panel } });
      close();
      onAdded();
    } catch (e) {
      toast({ variant: "error", message: e instanceof Error && e.message ? e.message : "Could not save panel." });
    } finally {
      setBusy(false);
    }
  };

  const submit = () => {
    if (choice === "number" && datasetName && column && stats.length) {
      const s = stat || stats[0][0];
      void add({ kind: "number", title: label.trim() || `${stats.find(([k]) => k === s)?.[1] ?? s} of ${column}`, number: { dataset_name: datasetName, column, stat: s, label: label.trim() || null }, layout: { w: 3, h: 2 } });
    } else if (choice === "table" && datasetName && picked.length) {
      void add({ kind: "table", title: "Table", table: { dataset_name: datasetName, columns: picked }, layout: { w: 6, h: 4 } });
    } else if (choice === "finding" && pair) {
      const p = pairs.pairs?.find((x) => x.id === pair);
      if (!p) return;
      const finding: Record<string, unknown> = Object.fromEntries(FINDING_FIELDS.map((k) => [k, p[k] ?? null]));
      void add({ kind: "finding", title: p.description || "Pinned finding", finding: { ...finding, dataset_id: datasetId ?? null, dataset_name: datasetName }, layout: { w: 4, h: 4 } });
    } else if (choice === "text" && note.trim()) {
      void add({ kind: "text", title: title.trim() || null, text: { body: note.trim() }, layout: { w: 6, h: 3 } });
    }
  };

  const pickChart = (c: SavedChart) => {
    void add(chartPanel(savedChartConfig(c, datasetName)));
  };

  const ready = (choice === "finding" && !!pair) || (choice === "number" && !!column) || (choice === "table" && picked.length > 0) || (choice === "text" && !!note.trim());

  return (
    <>
      <button type="button" className="btn primary size-sm" disabled={disabled} onClick={() => setOpen(true)}>
        Add
      </button>
      {open ? (
        <ModalShell
          title={
            choice === "number" ? "Key number" : choice === "table" ? "Table" : choice === "text" ? "Text note" : choice === "finding" ? "Finding" : choice === "build" ? "Graphs are built in Charts" : choice ? "Graph" : "Add to this board"
          }
          onClose={close}
          footer={
            <>
              <button type="button" className="btn" onClick={close}>
                Cancel
              </button>
              {choice === "build" ? (
                <button type="button" className="btn primary" onClick={() => { close(); onBuildInCharts?.(); }}>
                  Go to Charts
                </button>
              ) : choice && choice !== "graph" && choice !== "pick" ? (
                <button type="button" className="btn primary" disabled={!ready || busy} onClick={submit}>
                  Add
                </button>
              ) : null}
            </>
          }
        >
          {!choice ? (
            <div className="dash-add-choices">
              <button type="button" className="btn" onClick={() => setChoice("graph")}>
                <strong>Graph</strong> <span>Build it in Charts, then add it here</span>
              </button>
              <button type="button" className="btn" onClick={() => setChoice("number")}>
                <strong>Key number</strong> <span>One statistic, front and center</span>
              </button>
              <button type="button" className="btn" onClick={() => setChoice("table")}>
                <strong>Table</strong> <span>A small selected-columns summary</span>
              </button>
              <button type="button" className="btn" onClick={() => setChoice("text")}>
                <strong>Text note</strong> <span>Record what a finding means</span>
              </button>
              <button type="button" className="btn" onClick={() => setChoice("finding")}>
                <strong>Finding</strong> <span>Pin one of ORVEN's discovered patterns</span>
              </button>
            </div>
          ) : null}
          {choice === "graph" ? (
            <div className="dash-add-choices">
              <p className="dash-note">How do you want to add a graph?</p>
              <button type="button" className="btn" onClick={() => setChoice("pick")}>
                Pick a saved chart
              </button>
              <button type="button" className="btn" onClick={() => setChoice("build")}>
                Build in Charts
              </button>
            </div>
          ) : null}
          {choice === "build" ? <p className="dash-note">ORVEN will take you to Charts. Build the graph you want, then choose Add to dashboard to bring it back here.</p> : null}
          {choice === "pick" ? (
            <div className="dash-add-choices">
              {saved.failed ? (
                <p className="dash-error">Couldn't load saved charts.</p>
              ) : !saved.charts ? (
                <p className="dash-note">Loading saved charts...</p>
              ) : !saved.charts.length ? (
                <p className="dash-note">No saved charts for this dataset yet. Build one in Charts and save it there first.</p>
              ) : (
                saved.charts.map((c) => (
                  <button key={c.id} type="button" className="btn" disabled={busy} onClick={() => pickChart(c)}>
                    {c.name}
                  </button>
                ))
              )}
              <button type="button" className="btn ghost" onClick={() => setChoice("graph")}>
                Back
              </button>
            </div>
          ) : null}
          {choice === "finding" ? (
            !datasetName ? (
              <p className="dash-note">Open a dataset first to pin a finding.</p>
            ) : pairs.failed ? (
              <p className="dash-error">Couldn't load findings.</p>
            ) : !pairs.pairs ? (
              <p className="dash-note">Loading findings…</p>
            ) : !pairs.pairs.length ? (
              <p className="dash-note">No notable findings yet for this dataset.</p>
            ) : (
              <div className="dash-form" role="radiogroup" aria-label="Findings">
                {pairs.pairs.map((p) => (
                  <label key={p.id} className="dash-check">
                    <input type="radio" name="finding" checked={pair === p.id} onChange={() => setPair(p.id)} />
                    <span>
                      {p.description}
                      {pairNumbers(p) ? ` · ${pairNumbers(p)}` : ""}
                    </span>
                  </label>
                ))}
              </div>
            )
          ) : null}
          {choice === "number" || choice === "table" ? (
            !datasetName ? (
              <p className="dash-note">{choice === "number" ? "Open a dataset first to add a key number." : "Open a dataset first to add a table."}</p>
            ) : failed ? (
              <p className="dash-error">Couldn't load columns</p>
            ) : !columns ? (
              <p className="dash-note">Loading…</p>
            ) : choice === "number" ? (
              <div className="dash-form">
                <label>
                  Column
                  <select value={column} onChange={(e) => { setColumn(e.target.value); setStat(""); }}>
                    <option value="">Choose…</option>
                    {columns.map((c) => (
                      <option key={c.name} value={c.name}>{c.display_name || c.name}</option>
                    ))}
                  </select>
                </label>
                <label>
                  Statistic
                  <select value={stat || stats[0]?.[0] || ""} onChange={(e) => setStat(e.target.value)}>
                    {stats.map(([k, l]) => (
                      <option key={k} value={k}>{l}</option>
                    ))}
                  </select>
                </label>
                {needsCodesCaution(described, stat || stats[0]?.[0] || "") ? <p className="dash-note warning">{CODES_CAUTION}</p> : null}
                <label>
                  Label (optional)
                  <input value={label} placeholder="Average age" onChange={(e) => setLabel(e.target.value)} />
                </label>
              </div>
            ) : (
              <div className="dash-form">
                <p className="dash-note">{picked.length} of {TABLE_LIMIT} columns selected</p>
                {columns.map((c) => {
                  const on = picked.includes(c.name);
                  return (
                    <label key={c.name} className="dash-check">
                      <input type="checkbox" checked={on} disabled={!on && picked.length >= TABLE_LIMIT} onChange={() => setPicked(on ? picked.filter((n) => n !== c.name) : [...picked, c.name])} />
                      {c.name}
                    </label>
                  );
                })}
              </div>
            )
          ) : null}
          {choice === "text" ? (
            <div className="dash-form">
              <label>
                Title (optional)
                <input value={title} onChange={(e) => setTitle(e.target.value)} />
              </label>
              <label>
                Note
                <textarea
                  value={note}
                  maxLength={NOTE_LIMIT}
                  rows={6}
                  placeholder="Record what a finding means, or add context for anyone viewing this board."
                  onChange={(e) => setNote(e.target.value.slice(0, NOTE_LIMIT))}
                />
              </label>
              <span className="dash-note">{note.length}/{NOTE_LIMIT}</span>
            </div>
          ) : null}
        </ModalShell>
      ) : null}
    </>
  );
}
