import { X } from "lucide-react";
import { useMemo, useState, type KeyboardEvent } from "react";
import { useApiQuery } from "../api";
import { LabelConflictDialog } from "./LinkDialogs";
import { ConfirmedLinkBlock, ProposalCard, type OnConflict } from "./LinkCards";
import { buildMapGraph } from "./mapGraph";
import { layoutMap, type PlacedEdge, type PlacedNode, type PlacedPill } from "./mapLayout";
import { isJoin } from "./sentences";
import type { DatasetId, LabelConflict, LinkRecord } from "./types";
import { useLinks, type ConfirmBody } from "./useLinks";
import "./links.css";

/** A name cut to `n` characters with an ellipsis. */
export function cutName(name: string, n: number): string {
  return name.length > n ? `${name.slice(0, n)}…` : name;
}

const rows = (n: number | null) => (n === null ? null : `${n.toLocaleString("en-US")} rows`);

function activate(e: KeyboardEvent, run: () => void) {
  if (e.key === "Enter" || e.key === " ") {
    e.preventDefault();
    run();
  }
}

function NodeShape({ node, onOpen }: { node: PlacedNode; onOpen: () => void }) {
  const left = node.x - node.w / 2;
  const top = node.y - node.h / 2;
  const satellite = node.kind === "satellite";
  const lines: string[] = [cutName(node.name, satellite ? 16 : 17)];
  if (node.kind === "stack") lines.push(`${node.members.length} files stacked`);
  else if (!satellite && rows(node.rows)) lines.push(rows(node.rows)!);
  if (node.kind === "built") lines.push("Joined view");
  const first = node.y - ((lines.length - 1) * 16) / 2;
  return (
    <g
      className={`map-node ${node.kind}`}
      role="button"
      tabIndex={0}
      aria-label={node.label}
      data-node-id={node.id}
      onClick={onOpen}
      onKeyDown={(e) => activate(e, onOpen)}
    >
      {node.kind === "stack" && (
        <>
          <rect x={left + 8} y={top - 8} width={node.w} height={node.h} rx={8} className="map-box behind" />
          <rect x={left + 4} y={top - 4} width={node.w} height={node.h} rx={8} className="map-box behind" />
        </>
      )}
      <rect x={left} y={top} width={node.w} height={node.h} rx={satellite ? 6 : 8} className="map-box" strokeDasharray={satellite ? "4 3" : undefined} />
      {lines.map((text, i) => (
        <text key={i} x={node.x} y={first + i * 16} textAnchor="middle" dominantBaseline="central" className={i === 0 ? "map-name" : "map-sub"}>
          {text}
        </text>
      ))}
    </g>
  );
}

function EdgeLine({ edge }: { edge: PlacedEdge }) {
  const cls = edge.kind === "derived" ? "derived" : edge.kind === "satellite" ? "satellite" : edge.confirmed ? "confirmed" : "proposed";
  const dash = cls === "derived" ? "2 4" : cls === "proposed" ? "5 4" : undefined;
  return <line x1={edge.x1} y1={edge.y1} x2={edge.x2} y2={edge.y2} className={`map-edge ${cls}`} strokeDasharray={dash} />;
}

function Pill({ pill, spoken, onOpen }: { pill: PlacedPill; spoken: string; onOpen: () => void }) {
  return (
    <g className="map-pill" role="button" tabIndex={0} aria-label={spoken} onClick={onOpen} onKeyDown={(e) => activate(e, onOpen)} data-edge-id={pill.edgeId}>
      <rect x={pill.x - pill.w / 2} y={pill.y - pill.h / 2} width={pill.w} height={pill.h} rx={pill.h / 2} />
      <text x={pill.x} y={pill.y} textAnchor="middle" dominantBaseline="central">
        {pill.text}
      </text>
    </g>
  );
}

/**
 * The project's files and the links between them as a picture. Clicking a file
 * opens it; clicking a link's label opens its details.
 */
export function FilesMap({
  projectId,
  onOpenDataset,
}: {
  projectId: DatasetId | null | undefined;
  onOpenDataset?: (datasetId: DatasetId, displayName: string) => void;
}) {
  const state = useLinks(projectId);
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: String(projectId ?? "") } },
    enabled: projectId !== null && projectId !== undefined,
    ttlMs: 5_000,
  });
  const [openLink, setOpenLink] = useState<DatasetId | null>(null);
  const [conflict, setConflict] = useState<{ link: LinkRecord; reason: string; conflicts: LabelConflict[]; body: ConfirmBody } | null>(null);

  const list = useMemo(() => (Array.isArray(datasets.data) ? datasets.data : []), [datasets.data]);
  const layout = useMemo(() => layoutMap(buildMapGraph(list, state.links)), [list, state.links]);
  const detail = openLink === null ? null : (state.links.find((l) => String(l.id) === String(openLink)) ?? null);
  const onConflict: OnConflict = (link, e, body) => setConflict({ link, reason: e.message, conflicts: e.conflicts, body });

  if (state.error) return <p className="links-error" role="alert">{state.error}</p>;
  if (datasets.error) return <p className="links-error" role="alert">{datasets.error.message}</p>;
  if ((state.loading && state.links.length === 0) || datasets.data === undefined) return <p className="links-muted">Loading the map…</p>;

  const hasLinked = layout.edges.some((e) => e.kind === "link" && e.confirmed);
  const hasSuggested = layout.edges.some((e) => e.kind === "link" && !e.confirmed);
  const hasDerived = layout.edges.some((e) => e.kind === "derived");
  const spokenOf = new Map(layout.edges.map((e) => [e.id, e.pillSpoken ?? ""]));
  const linkOf = new Map(layout.edges.map((e) => [e.id, e.link]));

  return (
    <div className="files-map" data-testid="files-map">
      <svg
        className="files-map-svg"
        role="group"
        aria-label="How your files connect"
        width={layout.width}
        height={layout.height}
        viewBox={`0 0 ${layout.width} ${layout.height}`}
      >
        <title>How your files connect</title>
        {layout.edges.map((e) => (
          <EdgeLine key={e.id} edge={e} />
        ))}
        {layout.nodes.map((n) => (
          <NodeShape key={n.id} node={n} onOpen={() => onOpenDataset?.(n.datasetId, n.kind === "stack" ? n.members[0].display_name : n.name)} />
        ))}
        {layout.pills.map((p) => (
          <Pill key={p.edgeId} pill={p} spoken={spokenOf.get(p.edgeId) ?? ""} onOpen={() => setOpenLink(linkOf.get(p.edgeId)?.id ?? null)} />
        ))}
      </svg>
      {(hasLinked || hasSuggested || hasDerived) && (
        <ul className="files-map-legend" aria-label="Legend">
          {hasLinked && (
            <li>
              <svg width="28" height="8" aria-hidden>
                <line x1="0" y1="4" x2="28" y2="4" className="map-edge confirmed" />
              </svg>
              Linked
            </li>
          )}
          {hasSuggested && (
            <li>
              <svg width="28" height="8" aria-hidden>
                <line x1="0" y1="4" x2="28" y2="4" className="map-edge proposed" strokeDasharray="5 4" />
              </svg>
              Suggested by ORVEN
            </li>
          )}
          {hasDerived && (
            <li>
              <svg width="28" height="8" aria-hidden>
                <line x1="0" y1="4" x2="28" y2="4" className="map-edge derived" strokeDasharray="2 4" />
              </svg>
              Built from
            </li>
          )}
        </ul>
      )}
      {detail && (
        <aside className="files-map-detail" aria-label="Link details">
          <header className="links-card-head">
            <strong>Link details</strong>
            <button type="button" className="icon-button" aria-label="Close" onClick={() => setOpenLink(null)}>
              <X aria-hidden size={14} />
            </button>
          </header>
          {detail.status === "proposed" ? (
            <ProposalCard link={detail} actions={state} onConflict={onConflict} />
          ) : isJoin(detail.kind) || detail.kind === "stack" ? (
            <ConfirmedLinkBlock link={detail} actions={state} />
          ) : (
            <p>This link is confirmed.</p>
          )}
        </aside>
      )}
      {conflict && (
        <LabelConflictDialog
          reason={conflict.reason}
          conflicts={conflict.conflicts}
          onClose={() => setConflict(null)}
          onOverwrite={() => state.confirm(conflict.link.id, { ...conflict.body, overwrite_labels: true })}
        />
      )}
    </div>
  );
}
