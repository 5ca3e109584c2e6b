import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useApiQuery, type ReplyOf } from "../../shared/api";
import { layoutMap } from "../../shared/links/mapLayout";
import type { MapGraph } from "../../shared/links/mapGraph";
import { sendPatternsMapViewed } from "../../shared/usage/events";
import { AskAboutResult } from "../../shared/askAbout";
import {
  boxWidth,
  cutLabel,
  defaultThreshold,
  edgeStrength,
  edgeWidth,
  focusReason,
  hitTest,
  linkSentence,
  mapReason,
  mapView,
  measureName,
  passes,
  statusLine,
  structuralNote,
  fileShapes,
  FOCUS_COLUMNS,
  shapePath,
  type NetEdge,
  type Strength,
} from "./mapRules";
import { pairNumbers, pairTitle } from "./pairText";
import { PairChart } from "./PairsTab";

/** The map the backend worked out for the dataset. */
type Network = NonNullable<ReplyOf<"get", "/insights/network">["network"]>;

type Status = "loading" | "ready" | "not_computed" | "stale" | "unknown_dataset" | "error" | string;

const NOT_READY: Record<string, [string, string | null]> = {
  loading: ["Loading the map", null],
  not_computed: ["Still working out how these columns connect", "The map appears once background processing has run over this file."],
  stale: ["This file changed since ORVEN last mapped it", "The map comes back once background processing has run over the new data."],
  unknown_dataset: ["ORVEN cannot find this file any more.", null],
};

const REASONS: Record<string, string> = {
  too_few_columns: "There are not enough columns to map",
  no_roles: "Set column roles to see the map",
  too_few_rows: "Too few rows to draw links with confidence",
  no_links: "No two columns are reliably linked in this file",
  pick_focus: "Choose a column to see its links",
  none_at_strength: "No links at this strength",
};

const pairOf = (e: NetEdge) => ({ insight_type: e.test ?? (e.measure === "eta" ? "anova" : e.measure === "cramers_v" ? "chi2" : "pearson"), col_a: e.col_a, col_b: e.col_b, statistic: e.statistic ?? null, effect: e.effect, effect_measure: e.measure === "r" || e.measure === "weighted_r" ? null : e.measure, p_adjusted: e.p_adjusted ?? null, n: e.n ?? null, groups_dropped: e.groups_dropped ?? 0, weighted: e.weighted });

export function MapTab({ dataset, project, datasetId, onList }: { dataset: string; project: string | null; datasetId: string | null; onList: () => void }) {
  const read = useApiQuery("/insights/network", { params: { query: { dataset_name: dataset, project_id: project } } });
  const [picked, setPicked] = useState<Strength | null>(null);
  const [focus, setFocus] = useState<string | null>(null);
  const [selected, setSelected] = useState<NetEdge | null>(null);
  const [hovered, setHovered] = useState<NetEdge | null>(null);
  const [chart, setChart] = useState(false);
  const recorded = useRef(false);
  const scroller = useRef<HTMLDivElement>(null);
  const [viewWidth, setViewWidth] = useState(0);

  // Another file (or project) starts the map afresh.
  const [shownFor, setShownFor] = useState({ dataset, project });
  if (shownFor.dataset !== dataset || shownFor.project !== project) {
    setShownFor({ dataset, project });
    setPicked(null);
    setFocus(null);
    setSelected(null);
    setHovered(null);
  }
  const state = read.error ? "error" : read.data ? read.data.state || "error" : "loading";
  const network: Network | null = state === "ready" ? (read.data?.network ?? null) : null;
  const status: Status = state === "ready" && !network ? "not_computed" : state;

  const nodes = useMemo(() => network?.nodes ?? [], [network]);
  const edges = useMemo(() => network?.edges ?? [], [network]);
  const auto = useMemo(() => defaultThreshold(edges), [edges]);
  const threshold = picked ?? auto.threshold;
  const view = useMemo(() => mapView(nodes, edges, threshold, focus), [nodes, edges, threshold, focus]);
  const label = useCallback((c: string) => nodes.find((n) => n.column === c)?.display_name ?? c, [nodes]);
  const noRole = network?.hidden_counts?.excluded_columns?.no_role ?? 0;
  const shapes = useMemo(() => fileShapes(network?.source_files), [network]);
  const reason = network ? mapReason({ nodes: nodes.length, noRole, rowsUsed: network.sampled ? network.sampled.rows_used : null, edges, view, focus }) : null;

  // One pair object per selected link: the chart is fetched again whenever it changes.
  const selectedPair = useMemo(() => (selected ? pairOf(selected) : null), [selected]);
  const whyFocus = useMemo(() => focusReason(nodes, edges, threshold), [nodes, edges, threshold]);

  useEffect(() => {
    if (status === "ready" && !recorded.current) {
      recorded.current = true;
      sendPatternsMapViewed(threshold, whyFocus);
    }
  }, [status, threshold, whyFocus]);

  const layout = useMemo(() => {
    if (view.drawn.length === 0) return null;
    const { w, maxChars } = boxWidth(view.columns.map(label));
    const graph: MapGraph = {
      nodes: view.columns.map((c) => ({ id: c, kind: "dataset", datasetId: c, name: c, rows: null, members: [], parent: null, relation: null, builtFrom: [], w, h: 28, label: cutLabel(label(c), maxChars) })),
      edges: view.drawn.map((e, i) => ({ id: String(i), kind: "link", source: e.col_a, target: e.col_b, link: null, confirmed: true, pillLabel: null, pillCompact: null, pillSpoken: null })),
    };
    return layoutMap(graph);
  }, [view, label]);

  // The drawing shrinks to 75 % of its width at most; past that it scrolls sideways.
  const hasLayout = layout !== null;
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setViewWidth(el.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [hasLayout, status]);

  if (status !== "ready" || !network) {
    const [title, sub] = NOT_READY[status] ?? ["ORVEN could not load the map right now.", "The Pairs tab lists the same links."];
    return (
      <div className="empty-state" role="status">
        <h3>{title}</h3>
        {sub && <p>{sub}</p>}
      </div>
    );
  }

  const counts = (c: string) => edges.filter((e) => passes(e, threshold) && (e.col_a === c || e.col_b === c)).length;
  const early = reason === "too_few_columns" || reason === "no_roles" || reason === "too_few_rows" || reason === "no_links";
  const segments = layout
    ? layout.edges.map((pe) => ({ x1: pe.x1, y1: pe.y1, x2: pe.x2, y2: pe.y2, edge: view.drawn[Number(pe.id)] }))
    : [];
  const overflowing = layout !== null && viewWidth > 0 && layout.width * 0.75 > viewWidth;
  const nodeAt = (c: string) => layout?.nodes.find((n) => n.id === c);
  // The link under the pointer, in layout units (the drawing may be scaled down).
  const linkAt = (ev: { clientX: number; clientY: number; currentTarget: Element }) => {
    if (!layout) return null;
    const box = ev.currentTarget.getBoundingClientRect();
    const scale = layout.width / (box.width || layout.width);
    return hitTest(segments, (ev.clientX - box.left) * scale, (ev.clientY - box.top) * scale)?.edge ?? null;
  };

  return (
    <div className="signals-map">
      <p>
        Each line joins two columns that move together. Click a line to read what it means. <strong>Moving together is not causing.</strong>
      </p>
      {!early && (
        <div className="signals-controls">
          <label>
            Show links that are{" "}
            <select value={threshold} onChange={(e) => setPicked(e.target.value as Strength)}>
              <option value="weak">Any strength</option>
              <option value="moderate">Moderate or stronger</option>
              <option value="strong">Strong only</option>
            </select>
          </label>
          <label>
            Focus on{" "}
            <select value={focus ?? ""} onChange={(e) => setFocus(e.target.value || null)}>
              <option value="">{view.required ? "Choose a column" : "All columns"}</option>
              {nodes.map((n) => (
                <option key={n.column} value={n.column}>{`${label(n.column)} (${counts(n.column)})`}</option>
              ))}
            </select>
          </label>
          <button type="button" className="btn ghost" onClick={onList}>View as list →</button>
        </div>
      )}
      {!early && picked === null && auto.line && <p className="signal-muted">{auto.line}</p>}
      {!early && <p className="signal-muted" role="status">{statusLine(view, focus ? label(focus) : null)}</p>}
      {reason && reason !== "focus_no_links" && (
        <div className="empty-state">
          <h3>{REASONS[reason]}</h3>
          <p>{reasonText(reason, noRole, nodes.length, view.passing)}</p>
        </div>
      )}
      {layout && (
        <div ref={scroller} className={`signals-map-scroll${overflowing ? " overflowing" : ""}`}>
          <svg
            role="group"
            aria-label="Map of linked columns"
            viewBox={`0 0 ${layout.width} ${layout.height}`}
            style={{ width: "100%", height: "auto", maxWidth: layout.width, minWidth: layout.width * 0.75, cursor: hovered ? "pointer" : undefined }}
            onPointerMove={(ev) => {
              const hit = linkAt(ev);
              if (hit !== hovered) setHovered(hit);
            }}
            onPointerLeave={() => setHovered(null)}
            onClick={(ev) => {
              const hit = linkAt(ev);
              if (hit) {
                setSelected(hit);
                setChart(false);
              }
            }}
          >
            {segments.map((s, i) => {
              const e = s.edge;
              const strength = edgeStrength(e);
              const isR = e.measure === "r" || e.measure === "weighted_r";
              const colour = isR ? "#0f766e" : "#6b7280";
              const spoken = `${linkSentence(e, label(e.col_a), label(e.col_b)).replace(/ This does not show that one causes the other\.$/, "")}${e.structural ? " Same thing measured twice." : ""}${e.low_n ? " Few rows." : ""} Press Enter for details.`;
              const common = { opacity: e.low_n ? 0.4 : 1 };
              const state = e === hovered ? " hovered" : "";
              return (
                <g key={i} tabIndex={0} role="button" aria-label={spoken} className={`signals-map-link${state}${e === selected ? " selected" : ""}`} data-link={`${e.col_a}|${e.col_b}`} onKeyDown={(k) => k.key === "Enter" && setSelected(e)} {...common}>
                  {e.structural ? (
                    <>
                      <line x1={s.x1} y1={s.y1 - 2.5} x2={s.x2} y2={s.y2 - 2.5} stroke="#9ca3af" strokeWidth={1.25} />
                      <line x1={s.x1} y1={s.y1 + 2.5} x2={s.x2} y2={s.y2 + 2.5} stroke="#9ca3af" strokeWidth={1.25} />
                    </>
                  ) : (
                    <line x1={s.x1} y1={s.y1} x2={s.x2} y2={s.y2} stroke={colour} strokeWidth={edgeWidth(strength)} strokeDasharray={isR && (e.effect ?? 0) < 0 ? "7 4" : undefined} />
                  )}
                </g>
              );
            })}
            {view.columns.map((c) => {
              const p = nodeAt(c);
              const node = nodes.find((n) => n.column === c);
              if (!p || !node) return null;
              const number = node.tested_as === "number";
              const linksHere = counts(c);
              return (
                <g
                  key={c}
                  tabIndex={0}
                  role="button"
                  aria-label={`${label(c)}, from ${node.source_file ?? dataset}, ${number ? "number column" : "category column"}, ${linksHere} ${linksHere === 1 ? "link" : "links"} at this strength. ${focus === c ? "Showing its links." : "Press Enter to show only its links."}`}
                  onClick={(ev) => {
                    ev.stopPropagation();
                    setFocus(focus === c ? null : c);
                  }}
                  onKeyDown={(k) => k.key === "Enter" && setFocus(focus === c ? null : c)}
                >
                  <rect x={p.x - p.w / 2} y={p.y - p.h / 2} width={p.w} height={p.h} rx={8} className={`signals-map-box${focus === c ? " focused" : ""}`} />
                  <circle cx={p.x - p.w / 2 + 12} cy={p.y} r={4} className={number ? "signals-dot-filled" : "signals-dot-hollow"} />
                  <text x={p.x - p.w / 2 + 22} y={p.y + 4} className="signals-map-label">{p.label}</text>
                  {node.source && shapes.has(node.source) && (
                    <path d={shapePath(shapes.get(node.source)!, p.x + p.w / 2 - 10, p.y, 4)} className="signals-file-shape" data-shape={shapes.get(node.source)} aria-hidden="true" />
                  )}
                </g>
              );
            })}
          </svg>
        </div>
      )}
      {overflowing && <p className="signal-muted">Scroll sideways to see the rest of the map.</p>}
      {reason === "focus_no_links" && focus && (
        <div className="empty-state">
          <h3>{label(focus)} has no link at this strength</h3>
          <p>Choose a lower strength or another column above.</p>
        </div>
      )}
      <details className="signals-key">
        <summary>How to read the map</summary>
        <ul>
          <li>Number column</li>
          <li>Category column</li>
          <li>Rise together</li>
          <li>One rises as the other falls</li>
          <li>Involves categories, so no direction</li>
          <li>Same thing measured twice (expected, not a discovery)</li>
          <li>Thicker line: stronger link (three widths: weak, moderate, strong)</li>
          <li>Faded: few rows have both values</li>
          {(network.source_files ?? []).filter((f) => shapes.has(f.source)).map((f) => (
            <li key={f.source}>
              <svg width={12} height={12} aria-hidden="true">
                <path d={shapePath(shapes.get(f.source)!, 6, 6, 4)} className="signals-file-shape" />
              </svg>{" "}
              From {f.display_name || "the other file"}
            </li>
          ))}
        </ul>
      </details>
      {noRole > 0 && (
        <p className="signal-muted">
          {noRole === 1 ? "1 column has no role yet, so it is not on the map." : `${noRole} columns have no role yet, so they are not on the map.`} Roles are set on this file's Data details tab.
        </p>
      )}
      {network.weighting?.weight_column && (
        <p className="signal-muted">Correlations between two number columns use the survey weight {network.weighting.weight_column}. Links involving a category, and every p-value, are unweighted. </p>
      )}
      {network.sampled?.sampled && (
        <p className="signal-muted">Based on a random sample of {network.sampled.rows_used.toLocaleString("en-US")} of {network.sampled.rows_total.toLocaleString("en-US")} rows.</p>
      )}
      {selected && (
        <aside className="signals-link-details" aria-label="Link details">
          <button type="button" className="btn ghost" aria-label="Close link details" onClick={() => setSelected(null)}>×</button>
          <h3>{pairTitle(selectedPair ?? pairOf(selected), label)}</h3>
          <p>{linkSentence(selected, label(selected.col_a), label(selected.col_b))}</p>
          <p><strong>Measure</strong> {measureName(selected.measure)}</p>
          <p><strong>Numbers</strong> {pairNumbers(selectedPair ?? pairOf(selected))}</p>
          {selected.structural ? <p>{structuralNote(selected.structural_reason)}</p> : selected.shared_parent ? <p>These look like two parts of the same question, so a link between them is expected.</p> : null}
          {selected.low_n && <p>Few rows have both values, so treat this link with caution.</p>}
          {selected.weighted ? <p>This value uses the declared survey weight. The p-value does not.</p> : network.weighting?.weight_column ? <p>This value does not use the survey weight: ORVEN only weights correlations between two number columns.</p> : null}
          <button type="button" className="btn ghost" onClick={() => setChart(!chart)}>{chart ? "▾ hide chart" : "▸ show chart"}</button>
          <AskAboutResult question={`How are ${selected.col_a} and ${selected.col_b} related?`} />
          {chart && selectedPair && <PairChart pair={selectedPair} dataset={dataset} datasetId={datasetId} />}
        </aside>
      )}
    </div>
  );
}

function reasonText(reason: string, noRole: number, columns: number, passing: number): string {
  switch (reason) {
    case "too_few_columns":
      return "The map needs at least two columns ORVEN can compare. ID columns and map coordinates are left out.";
    case "no_roles":
      return `${noRole} ${noRole === 1 ? "column has" : "columns have"} no role yet. The map compares columns marked Collected or Outcome. Set roles on this file's Data details tab.`;
    case "too_few_rows":
      return "ORVEN draws a link only when at least 30 rows have values to compare.";
    case "no_links":
      return "Every pair ORVEN tested could be chance. That is a real result, not a missing one.";
    case "pick_focus":
      return (columns > FOCUS_COLUMNS ? `This file has ${columns} columns, too many to draw at once.` : `There are ${passing} links at this strength, too many to draw at once.`) + " Pick one above to see the columns it is linked to, or choose a higher strength.";
    case "none_at_strength":
      return "Choose a lower strength above to see weaker links.";
    default:
      return "";
  }
}
