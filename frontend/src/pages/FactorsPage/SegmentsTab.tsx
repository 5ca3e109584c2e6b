import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { labelOrValue, useValueLabels } from "../../shared/format/valueLabels";
import { useNavigate } from "react-router";
import { CartesianGrid, Legend, Line, LineChart, ReferenceLine, ResponsiveContainer, Scatter, ScatterChart, Tooltip, XAxis, YAxis } from "recharts";
import { api, ApiError, describeError, useApiQuery, type ReplyOf } from "../../shared/api";
import { PrimaryButton, SecondaryButton } from "../../shared/components/Buttons";
import { useEnrichment } from "../../shared/enrichment/EnrichmentContext";
import { useExperienceLevel } from "../../shared/experienceLevel";
import { FilterBuilder } from "../../shared/filters/FilterBuilder";
import type { FilterCondition } from "../../shared/filters/conditions";
import { InsightSuppressionNote } from "./InsightSuppressionNote";
import { readStored, writeStored } from "../../shared/storage";
import { CompareTwoGroups } from "./FactorPanels";
import { ProgressBar } from "./ProgressBar";
import { conditionsPayload, coverageDetail, differenceText, droppedForCoverage, segmentRowNotes, type Cluster, type SegmentsReply, type Suggestion } from "./segmentTexts";

export const SEGMENTS_INDEXING = "ORVEN is still indexing this dataset. Results will improve once background processing completes.";
export const FILTER_CHANGED = "The row filter changed since these groups were found. Find the groups again to save or compare them.";

export const SEPARATION: Record<string, string> = {
  clear: "clearly separated",
  moderate: "somewhat overlapping",
  weak: "largely overlapping: treat this split as a rough guide, not a hard boundary",
};

const COLOURS = ["#0d9488", "#e11d48", "#6366f1", "#f59e0b", "#0ea5e9", "#84cc16", "#a855f7", "#64748b", "#ec4899", "#14b8a6"];
const errText = (e: unknown, fallback: string, other: string) => (e instanceof ApiError ? e.message || fallback : describeError(e, other));

type Peek = ReplyOf<"get", "/segment/suggest-k/peek">;
type Curve = ReplyOf<"get", "/segment/suggest-k">;
type OutcomeTable = ReplyOf<"post", "/segment/outcome">;

/** Whether the suggested number of groups is still being prepared in the background. */
const preparing = (d: Peek | undefined) => !!d && "reason" in d && ["queued", "waiting_for_encoding", "running"].includes(d.reason.state);

/** The dataset's own columns (its derived copies left out), which rows can be filtered and compared on. */
function useFilterColumns(dataset: string): string[] {
  const schema = useApiQuery("/janitor/schema", { params: { query: { dataset } } }).data;
  return Object.keys(schema?.columns ?? {}).filter((c) => !schema?.derived?.[c]);
}

export function SegmentsTab({ dataset, project }: { dataset: string; project: string | null }) {
  const navigate = useNavigate();
  const advanced = useExperienceLevel() === "advanced";
  const [features, setFeatures] = useState<string[] | null>(null);
  // Columns the user ticked by hand: kept even when mostly empty. The others came from the suggestion.
  const [handPicked, setHandPicked] = useState<string[]>([]);
  const [conditions, setConditions] = useState<FilterCondition[]>([]);
  const filter = conditionsPayload(conditions);
  const filterKey = JSON.stringify(filter);
  // The row filter the shown groups were found with.
  const [replyFilter, setReplyFilter] = useState("null");
  const { isIndexing } = useEnrichment();
  const [k, setK] = useState(() => Number(readStored("orven-segments-k") ?? "4") || 4);
  const [scaling, setScaling] = useState(() => readStored("orven-segments-scaling") ?? "standard");
  const [maxFeat, setMaxFeat] = useState(() => readStored("orven-segments-maxfeat") ?? "");
  const [started, setStarted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [reply, setReply] = useState<SegmentsReply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [options, setOptions] = useState(false);
  // Rows can be filtered on any visible column, not only the ones that can group.
  const filterColumns = useFilterColumns(dataset);
  const generation = useRef(0);

  // Each reading of the suggestion starts the picked columns again from it.
  const suggestion = useApiQuery("/segment/suggest-features", { params: { query: { dataset_name: dataset, top_n: 20 } } });
  const suggest: Suggestion | null = suggestion.data ?? null;
  const suggestionFailed = !!suggestion.error;
  useEffect(() => {
    if (suggestionFailed) setFeatures([]);
  }, [suggestionFailed]);
  useEffect(() => {
    if (!suggest) return;
    setFeatures(suggest.columns?.length ? suggest.columns : (suggest.candidates ?? []));
    setHandPicked([]);
  }, [suggest, suggestion.reads]);

  // The suggested number of groups, looked at again every 5 s while it is being prepared.
  const peeked = useApiQuery("/segment/suggest-k/peek", {
    params: { query: { dataset_name: dataset, max_k: 8 } },
    refetchInterval: (d) => (preparing(d) ? 5000 : false),
  });
  const peek = peeked.data ?? null;
  // Waiting, the reply says why and whether the page may ask for it; ready, it names the number.
  const waiting = peek && "reason" in peek ? peek : null;
  const suggestedK = peek && "suggested_k" in peek ? peek.suggested_k : null;

  const compute = useCallback(
    async (cacheOnly = false, silent = false) => {
      if (!features || features.length < 2) return;
      const mine = ++generation.current;
      if (!silent && !cacheOnly) {
        setBusy(true);
        setError(null);
      }
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), 120_000);
      try {
        const found = await api.post("/segment/compute", {
          body: {
            dataset_name: dataset,
            n_clusters: k,
            feature_columns: features,
            scaling,
            max_features: maxFeat.trim() ? Number(maxFeat) : null,
            conditions: JSON.parse(filterKey) as unknown[] | null,
            cache_only: cacheOnly,
            hand_picked: handPicked.filter((c) => features.includes(c)),
          },
          signal: controller.signal,
        });
        if (mine !== generation.current) return;
        if (found?.ready) {
          setReply(found);
          setReplyFilter(filterKey);
          setStarted(true);
        }
      } catch (e) {
        if (mine === generation.current && !silent && !cacheOnly) setError(errText(e, "Segmentation failed.", "Something went wrong grouping this data."));
      } finally {
        clearTimeout(timer);
        if (mine === generation.current) setBusy(false);
      }
    },
    [dataset, features, handPicked, k, scaling, maxFeat, filterKey],
  );

  // When the suggestion becomes ready, a segmentation already cached for the current
  // choices is shown; later changes of the choices wait for the user to start.
  const showCached = useEffectEvent(() => void compute(true));
  useEffect(() => {
    if (peek?.ready) showCached();
  }, [peek?.ready]);

  useEffect(() => {
    if (started) void compute();
  }, [started, compute]);

  const quick = reply?._cache?.quality === "fast" && reply?._cache?.exhaustive_pending;
  useEffect(() => {
    if (!quick) return;
    const id = setInterval(() => void compute(false, true), 30_000);
    return () => clearInterval(id);
  }, [quick, compute]);

  const start = () => {
    if (suggestedK) {
      setK(suggestedK);
      writeStored("orven-segments-k", String(suggestedK));
    }
    setStarted(true);
  };
  const prepare = async () => {
    if (!project) {
      setNote("Open this dataset from a project first, then try again.");
      return;
    }
    try {
      await api.post("/enrichment/enqueue", { body: { dataset_name: dataset, project_id: project, job_types: ["segment_suggest_k_precompute"] } });
      setNote("Queued. It starts with the other background steps.");
      peeked.reload();
    } catch {
      setNote("ORVEN could not queue this. Try again in a moment.");
    }
  };
  const treatOrdered = async () => {
    try {
      await api.post("/schema/measurement-levels/bulk", { body: { dataset_name: dataset, column_names: suggest?.needs_level_columns ?? [], level: "ordinal" } });
      suggestion.reload();
    } catch {
      setNote("ORVEN could not save this. Nothing was changed. Try again in a moment.");
    }
  };

  return (
    <div className="segments-tab">
      {isIndexing && <p className="notice">{SEGMENTS_INDEXING}</p>}
      <p className="hint">Segments finds natural groups of similar rows in your data, for example high performers vs strugglers. Then you can compare them.</p>
      {features && features.length < 2 && (
        <div className="empty-state">
          <h3>Select at least 2 columns</h3>
          <p>{suggest?.no_usable_reason || "Segments needs at least 2 numeric columns to group rows into."}</p>
        </div>
      )}
      {(suggest?.needs_level_columns ?? []).length > 0 && (
        <div className="box">
          <p>
            If these are rating scales (for example 1 = strongly disagree to 5 = strongly agree), tick them and ORVEN will treat them as ordered. Leave a column unticked if its numbers are only
            labels.
          </p>
          <p className="muted">{(suggest?.needs_level_columns ?? []).join(", ")}</p>
          <SecondaryButton onClick={() => void treatOrdered()}>Treat these as ordered scales</SecondaryButton>
        </div>
      )}
      <div className="toolbar">
        <PrimaryButton disabled={!peek?.ready || !features || features.length < 2} onClick={start}>
          Natural groups (Segments)
        </PrimaryButton>
        {advanced && (
          <button type="button" className="link-button" onClick={() => setOptions(!options)}>
            {options ? "− Hide grouping options" : "+ Show grouping options"}
          </button>
        )}
      </div>
      {peek && !peek.ready && (
        <p className="muted">
          {waiting?.reason.message || "ORVEN is still preparing this. It starts once this dataset's background steps have run: "}
          The status at the bottom of the sidebar shows progress, and "Run now" there starts them.{" "}
          {waiting?.can_prepare && (
            <SecondaryButton onClick={() => void prepare()}>Prepare now</SecondaryButton>
          )}
        </p>
      )}
      {note && <p className="muted">{note}</p>}
      {options && (
        <SegmentOptions
          dataset={dataset}
          k={k}
          setK={(n) => {
            setK(n);
            writeStored("orven-segments-k", String(n));
          }}
          scaling={scaling}
          setScaling={(s) => {
            setScaling(s);
            writeStored("orven-segments-scaling", s);
          }}
          maxFeat={maxFeat}
          setMaxFeat={(v) => {
            setMaxFeat(v);
            writeStored("orven-segments-maxfeat", v);
          }}
          features={features ?? []}
          candidates={suggest?.candidates ?? []}
          dropped={droppedForCoverage(reply)}
          setFeatures={setFeatures}
          onPick={(c, on) => setHandPicked((old) => (on ? [...old.filter((x) => x !== c), c] : old.filter((x) => x !== c)))}
          conditions={conditions}
          setConditions={setConditions}
          filterColumns={filterColumns}
        />
      )}
      <ProgressBar running={busy} label="Grouping rows…" slowLabel="Still grouping rows: more groups and columns take longer…" />
      {error && <p className="error-text">{error}</p>}
      {quick && <p className="notice">This is a quick estimate. ORVEN is running a more thorough grouping in the background and will update this automatically when it is ready.</p>}
      {reply && (
        <SegmentsResult
          reply={reply}
          dataset={dataset}
          suggestion={suggest}
          filterChanged={replyFilter !== filterKey}
          onDropSparse={() => setFeatures((features ?? []).filter((f) => !(reply.sparse_columns_in_use ?? []).some((c) => c.column === f)))}
          onOpen={(path) => navigate(path, path === "/describe" ? { state: { tab: "tests" } } : undefined)}
        />
      )}
      <CompareTwoGroups dataset={dataset} compact />
    </div>
  );
}

function SegmentOptions(props: {
  dataset: string;
  k: number;
  setK: (n: number) => void;
  scaling: string;
  setScaling: (s: string) => void;
  maxFeat: string;
  setMaxFeat: (v: string) => void;
  features: string[];
  candidates: string[];
  /** Suggested columns the last grouping dropped for coverage: shown unticked, so ticking one picks it by hand. */
  dropped: string[];
  setFeatures: (f: string[]) => void;
  onPick: (column: string, on: boolean) => void;
  conditions: FilterCondition[];
  setConditions: (c: FilterCondition[]) => void;
  filterColumns: string[];
}) {
  const [detecting, setDetecting] = useState(false);
  const [curve, setCurve] = useState<Curve | null>(null);
  const detect = async () => {
    setDetecting(true);
    try {
      const found = await api.get("/segment/suggest-k", { params: { query: { dataset_name: props.dataset, max_k: 8 } } });
      if (found) {
        setCurve(found);
        props.setK(found.suggested_k);
      }
    } catch {
      /* the number stays as it was */
    } finally {
      setDetecting(false);
    }
  };
  const differs = curve?.feature_columns && curve.feature_columns.join("|") !== props.features.join("|");
  return (
    <div className="segment-options box">
      <label>
        Number of groups
        <input type="number" min={2} max={10} value={props.k} onChange={(e) => props.setK(Math.min(10, Math.max(2, Number(e.target.value) || 2)))} />
      </label>
      <SecondaryButton onClick={() => void detect()}>{detecting ? "Detecting…" : "Suggest →"}</SecondaryButton>
      {curve && (
        <div style={{ height: 180 }}>
          <ResponsiveContainer width="100%" height={180}>
            <LineChart data={curve.k_range.map((k, i) => ({ k, inertia: curve.inertia_curve[i] }))}>
              <CartesianGrid strokeDasharray="3 3" />
              <XAxis dataKey="k" />
              <YAxis />
              <Tooltip />
              <Line dataKey="inertia" isAnimationActive={false} />
              <ReferenceLine x={curve.suggested_k} strokeDasharray="4 4" />
            </LineChart>
          </ResponsiveContainer>
          {curve.sampled && <p className="muted">Suggested from a random sample of this dataset.</p>}
          {differs && (
            <p className="muted">This suggestion was worked out for ORVEN's default columns ({(curve.feature_columns ?? []).join(", ")}), not the columns you picked, so treat it as a guide.</p>
          )}
        </div>
      )}
      <label>
        Scaling
        <select value={props.scaling} onChange={(e) => props.setScaling(e.target.value)}>
          <option value="standard">Standard (z-score)</option>
          <option value="minmax">Min to max</option>
          <option value="none">None</option>
        </select>
      </label>
      <label>
        Max features
        <input type="number" min={2} value={props.maxFeat} onChange={(e) => props.setMaxFeat(e.target.value)} />
      </label>
      <fieldset>
        <legend>Columns to group by</legend>
        {(props.candidates.length ? props.candidates : props.features).map((c) => (
          <label key={c}>
            <input
              type="checkbox"
              checked={props.features.includes(c) && !props.dropped.includes(c)}
              onChange={(e) => {
                const on = e.target.checked;
                props.setFeatures(on ? [...props.features.filter((f) => f !== c), c] : props.features.filter((f) => f !== c));
                props.onPick(c, on);
              }}
            />{" "}
            {c}
          </label>
        ))}
        {props.features.length > 12 && <p className="muted">Many columns are picked: groups built on many columns are harder to tell apart.</p>}
      </fieldset>
      <div className="rows-to-include">
        <span>Rows to include</span>
        <FilterBuilder datasetName={props.dataset} columns={(props.filterColumns.length ? props.filterColumns : props.candidates).map((name) => ({ name }))} conditions={props.conditions} onChange={props.setConditions} />
      </div>
    </div>
  );
}

interface ResultProps {
  reply: SegmentsReply;
  dataset: string;
  suggestion: Suggestion | null;
  /** The row filter differs from the one these groups were found with. */
  filterChanged: boolean;
  onDropSparse: () => void;
  onOpen: (path: string) => void;
}

function SegmentsResult({ reply, dataset, suggestion, filterChanged, onDropSparse, onOpen }: ResultProps) {
  const [plot, setPlot] = useState(true);
  const separation = reply.separation ? SEPARATION[reply.separation] : "separation quality unavailable";
  const coverage = coverageDetail(reply);
  return (
    <div className="segments-result">
      <p>
        <strong>
          {reply.n_clusters} groups, {separation}.
        </strong>
      </p>
      <p className="muted">
        Separation is measured with a silhouette score of {reply.silhouette != null ? reply.silhouette.toFixed(2) : "n/a"} (higher means the groups are more distinct). Inertia (a k-means internal):{" "}
        {reply.inertia.toFixed(1)}.
      </p>
      {reply.n_clusters > 1 && (
        <button type="button" className="link-button" onClick={() => onOpen("/describe")}>
          Check this difference in Statistics →
        </button>
      )}
      {reply.low_coverage && (
        <p className="notice">
          Groups describe {reply.rows_coverage_pct}% of rows.
          {coverage && ` ${coverage.text}`}{" "}
          {coverage?.canDrop && <SecondaryButton onClick={onDropSparse}>Drop the mostly-empty columns</SecondaryButton>}
        </p>
      )}
      {segmentRowNotes(reply, suggestion).map((n) => (
        <p key={n} className="muted">
          {n}
        </p>
      ))}
      <InsightSuppressionNote suppression={reply.suppression} />
      <h4>Cluster map (2-D projection)</h4>
      <button type="button" className="link-button" onClick={() => setPlot(!plot)}>
        {plot ? "− Hide plot" : "+ Show plot"}
      </button>
      {plot && (
        <div style={{ height: 280 }} aria-label="Each point is a row, placed by its features and coloured by segment.">
          <ResponsiveContainer width="100%" height={280}>
            <ScatterChart>
              <CartesianGrid strokeDasharray="3 3" />
              <XAxis dataKey="x" type="number" name="x" />
              <YAxis dataKey="y" type="number" name="y" />
              <Legend />
              {reply.clusters.map((c) => (
                <Scatter key={c.label} name={c.name || `Cluster ${c.label + 1}`} data={reply.points.filter((p) => p.cluster === c.label)} fill={COLOURS[c.label % COLOURS.length]} isAnimationActive={false} />
              ))}
            </ScatterChart>
          </ResponsiveContainer>
        </div>
      )}
      <p className="muted">Each point is a row, placed by its features and coloured by segment.</p>
      <div className="group-cards">
        {reply.clusters.map((c) => (
          <GroupCard key={c.label} c={c} dataset={dataset} features={reply.feature_columns} onOpen={onOpen} />
        ))}
      </div>
      <KeepGroups reply={reply} dataset={dataset} filterChanged={filterChanged} />
    </div>
  );
}

function GroupCard({ c, dataset, features, onOpen }: { c: Cluster; dataset: string; features: string[]; onOpen: (p: string) => void }) {
  const [all, setAll] = useState(false);
  if (c.withheld)
    return (
      <div className="group-card">
        <h4>Group {c.label + 1}</h4>
        <p>Not shown: this group is too small to report under this dataset's privacy settings.</p>
      </div>
    );
  const [a, b] = c.distinguishing;
  const word = (d?: { cluster_mean: number; overall_mean: number }) => (d ? (d.cluster_mean >= d.overall_mean ? "Higher" : "lower") : "");
  const headline = a ? `${word(a)} ${a.col}${b ? ` and ${word(b).toLowerCase()} ${b.col}` : ""} than the rest.` : "";
  const explore = () => {
    const [x, y] = c.distinguishing.map((d) => d.col);
    const config = y
      ? { chart_type: "scatter", x, y, color: "", color_mode: "gradient", agg: "", title: "", opts: {} }
      : { chart_type: "histogram", x: x ?? features[0], color: "", color_mode: "gradient", agg: "", title: "", opts: {} };
    writeStored(`orven-charts-config-${dataset}`, JSON.stringify(config));
    onOpen("/charts");
  };
  const maxMean = Math.max(...Object.values(c.means).map((v) => Math.abs(v)), 0);
  return (
    <div className="group-card">
      <h4>Group {c.label + 1}</h4>
      <p className="muted">
        {c.name} · {c.size} rows · {c.pct?.toFixed(1)}%
      </p>
      {headline && <p>{headline.charAt(0).toUpperCase() + headline.slice(1)}</p>}
      {c.distinguishing.map((d) => (
        <div key={d.col} className="distinguishing">
          <strong>{d.col}</strong> {differenceText(d)}
          <p className="muted">
            This group averages {d.cluster_mean.toFixed(2)}. Typical is {d.overall_mean.toFixed(2)}.
          </p>
        </div>
      ))}
      <button type="button" className="link-button" onClick={explore}>
        Explore in Charts →
      </button>
      <button type="button" className="link-button" onClick={() => setAll(!all)}>
        {all ? "− Hide feature means" : "+ Show all feature means"}
      </button>
      {all && (
        <ul>
          {Object.entries(c.means).map(([k, v]) => (
            <li key={k}>
              {k}: {v.toFixed(3)}
              <div className="bar" style={{ width: `${maxMean ? (Math.abs(v) / maxMean) * 100 : 0}%` }} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function KeepGroups({ reply, dataset, filterChanged }: { reply: SegmentsReply; dataset: string; filterChanged: boolean }) {
  const valueLabels = useValueLabels(dataset);
  const [name, setName] = useState("segment");
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [outcome, setOutcome] = useState("");
  const [table, setTable] = useState<OutcomeTable | null>(null);
  const [error, setError] = useState<string | null>(null);
  const columns = useFilterColumns(dataset);
  const identity = {
    dataset_name: dataset,
    n_clusters: reply.n_clusters,
    feature_columns: reply.feature_columns,
    scaling: reply.scaling,
    quality: reply._cache?.quality === "fast" ? "fast" : "exhaustive",
    expected_sizes: reply.expected_sizes,
    membership_hash: reply.membership_hash,
    scope_snapshot: reply.scope_snapshot,
  };
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const d = await api.post("/segment/save-column", { body: { ...identity, new_col_name: name } });
      if (d)
        setSaved(
          `Saved as ${d.column}: ${d.groups.map((g) => `${g.name} (${g.count ?? "not shown"})`).join(", ")}.` +
            (d.rows_outside_scope ? ` ${d.rows_outside_scope} rows outside the selected rows were left empty.` : "") +
            (d.rows_ungrouped ? ` ${d.rows_ungrouped} rows could not be grouped and were left empty.` : ""),
        );
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "That did not work. Please try again.");
    } finally {
      setSaving(false);
    }
  };
  const compare = async (column: string) => {
    setOutcome(column);
    setTable(null);
    setError(null);
    if (!column) return;
    try {
      setTable((await api.post("/segment/outcome", { body: { ...identity, outcome_column: column } })) ?? null);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "That did not work. Please try again.");
    }
  };
  return (
    <div className="keep-groups box">
      <h4>Keep these groups</h4>
      <input aria-label="New column name" value={name} maxLength={64} onChange={(e) => setName(e.target.value)} />
      {filterChanged && <p className="notice">{FILTER_CHANGED}</p>}
      <PrimaryButton disabled={saving || !name.trim() || filterChanged} onClick={() => void save()}>
        {saving ? "Saving…" : "Save groups as a column"}
      </PrimaryButton>
      {saved && <p>{saved}</p>}
      <label>
        Compare the groups on an outcome
        <select value={outcome} disabled={filterChanged} onChange={(e) => void compare(e.target.value)}>
          <option value="">Choose a column…</option>
          {columns.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
      </label>
      {error && <p className="error-text">{error}</p>}
      {table && (
        <>
          <table className="data-table">
            <thead>
              <tr>
                <th>Group</th>
                <th>Rows</th>
                {table.numeric ? <th>Average {outcome}</th> : table.levels.map((l) => <th key={l}>{`${outcome}: ${labelOrValue(l, valueLabels[outcome])}`}</th>)}
              </tr>
            </thead>
            <tbody>
              {table.table.map((r) => (
                <tr key={r.group}>
                  <td>{r.group}</td>
                  <td>{r.rows ?? "Not shown"}</td>
                  {table.numeric ? (
                    <td>{r.mean != null ? r.mean.toFixed(2) : ""}</td>
                  ) : (
                    table.levels.map((l) => <td key={l}>{r.shares?.[l] != null ? `${(r.shares[l] as number).toFixed(1)}%` : ""}</td>)
                  )}
                </tr>
              ))}
            </tbody>
          </table>
          <p className="muted">
            Left out: {table.n_outcome_missing} grouped rows with no value here, and {table.n_unassigned} rows that could not be grouped; {table.n_out_of_scope} rows outside the selected rows.
          </p>
          {table.circular && <p className="muted">This column was one of the columns the groups were built from, so the differences here are partly circular.</p>}
          <p className="muted">{table.post_hoc_caveat}</p>
        </>
      )}
    </div>
  );
}
