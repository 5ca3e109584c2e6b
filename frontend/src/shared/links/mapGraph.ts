import { isJoin, isKnownKind, keySentence, kindInfo, listAnd, matchRateSentence } from "./sentences";
import { sameId, type DatasetId, type LinkRecord, type MapDataset } from "./types";

export type MapNodeKind = "dataset" | "stack" | "built" | "satellite";

export interface MapNode {
  id: string;
  kind: MapNodeKind;
  /** The dataset to open; for a stack its first member. */
  datasetId: DatasetId;
  name: string;
  rows: number | null;
  /** Stack members (datasets), in order. */
  members: MapDataset[];
  /** The satellite's parent node and the relation it stands in. */
  parent: string | null;
  relation: string | null;
  builtFrom: string[];
  w: number;
  h: number;
  label: string;
}

export type MapEdgeKind = "link" | "derived" | "satellite";

export interface MapEdge {
  id: string;
  kind: MapEdgeKind;
  source: string;
  target: string;
  link: LinkRecord | null;
  /** Solid for confirmed and stale links, dashed for proposals. */
  confirmed: boolean;
  pillLabel: string | null;
  pillCompact: string | null;
  pillSpoken: string | null;
}

export interface MapGraph {
  nodes: MapNode[];
  edges: MapEdge[];
}

export const NODE_SIZES: Record<MapNodeKind, { w: number; h: number }> = {
  satellite: { w: 112, h: 28 },
  stack: { w: 158, h: 56 },
  built: { w: 150, h: 62 },
  dataset: { w: 150, h: 48 },
};

const SATELLITE_KEYS: Record<string, string> = {
  subset_of: "a subset of",
  summary_of: "a summary of",
  duplicate_of: "a copy of",
};

const HIDING_KINDS = new Set(["subset", "summary", "duplicate"]);

const rowsText = (n: number) => n.toLocaleString("en-US");

/** The pill text of a link, and its compact form (the first word). */
export function pillLabel(link: LinkRecord): { full: string; compact: string } {
  let full: string;
  const a = link.params?.key_cols_a;
  if (isJoin(link.kind)) {
    if (Array.isArray(a) && a.length > 0) full = `Linked on ${a.join(" + ")}`;
    else if (link.base_col) full = `Linked on ${link.base_col}`;
    else full = kindInfo(link.kind).label;
    if (full.length > 24) full = Array.isArray(a) && a.length > 1 ? `Linked on ${a.length} columns` : kindInfo(link.kind).label;
  } else if (link.kind === "stack") {
    full = "Stacked";
  } else {
    full = isKnownKind(link.kind) ? kindInfo(link.kind).label : "Link";
  }
  return { full, compact: full.split(" ")[0] };
}

/** What a screen reader says for a pill. */
export function pillSpoken(link: LinkRecord, a: string, b: string): string {
  const state = link.status === "stale" ? ", out of date" : link.status === "proposed" ? ", suggested by ORVEN" : "";
  const kind = isKnownKind(link.kind) ? kindInfo(link.kind).label : "link";
  const parts = [`${a} linked to ${b}${state}: ${kind}.`];
  const rate = matchRateSentence(link);
  if (rate) parts.push(rate);
  const key = keySentence(link);
  if (key) parts.push(`${key}.`);
  return parts.join(" ");
}

/**
 * Datasets built by a confirmed join or stack name their sources; where the
 * dataset list does not (yet) carry them, the link that built it does.
 */
function withSources(datasets: MapDataset[], links: LinkRecord[]): MapDataset[] {
  const built = new Map<string, Array<{ id: DatasetId; display_name: string }>>();
  for (const l of links) {
    if (l.result_dataset_id === null || l.result_dataset_id === undefined) continue;
    if (l.status !== "confirmed" && l.status !== "stale") continue;
    let sources: Array<{ id: DatasetId; display_name: string }>;
    if (l.kind === "stack" && l.members?.length) {
      sources = l.members.map((id, i) => ({ id, display_name: l.member_display_names?.[i] ?? String(id) }));
    } else {
      sources = [
        { id: l.dataset_id as DatasetId, display_name: l.base_display_name ?? "" },
        { id: l.other_dataset_id as DatasetId, display_name: l.other_display_name ?? "" },
      ].filter((x) => x.id !== null && x.id !== undefined);
    }
    built.set(String(l.result_dataset_id), sources);
  }
  return datasets.map((d) => (d.linked_from?.length || !built.has(String(d.id)) ? d : { ...d, linked_from: built.get(String(d.id)) }));
}

function rank(status: string): number {
  return status === "confirmed" || status === "stale" ? 2 : status === "proposed" ? 1 : 0;
}

/**
 * The files map's nodes and edges: stacks merged into one node, hidden
 * subsets, summaries and copies as satellites of their parent, one edge per
 * pair of nodes and the "Built from" edges of linked datasets.
 */
export function buildMapGraph(rawDatasets: MapDataset[], links: LinkRecord[]): MapGraph {
  const shownLinks = links.filter((l) => l.kind !== "unlinkable");
  const datasets = withSources(rawDatasets, shownLinks);
  const byId = new Map(datasets.map((d) => [String(d.id), d]));
  const order = new Map(datasets.map((d, i) => [String(d.id), i]));

  // Stack groups: union of the members of every stack link.
  const parentOf = new Map<string, string>();
  const find = (x: string): string => {
    let r = x;
    while (parentOf.get(r) !== r) r = parentOf.get(r)!;
    parentOf.set(x, r);
    return r;
  };
  for (const l of shownLinks) {
    if (l.kind !== "stack") continue;
    const raw = l.members && l.members.length > 0 ? l.members : [l.dataset_id, l.other_dataset_id];
    const members = raw.filter((m): m is DatasetId => m !== null && m !== undefined && byId.has(String(m))).map(String);
    for (const m of members) if (!parentOf.has(m)) parentOf.set(m, m);
    for (let i = 1; i < members.length; i++) {
      const ra = find(members[0]);
      const rb = find(members[i]);
      if (ra !== rb) parentOf.set(rb, ra);
    }
  }
  const groups = new Map<string, string[]>();
  for (const id of parentOf.keys()) {
    const root = find(id);
    groups.set(root, [...(groups.get(root) ?? []), id]);
  }

  const nodeOf = new Map<string, string>();
  const nodes: MapNode[] = [];
  const stackGroups = [...groups.values()]
    .filter((g) => g.length >= 2)
    .map((g) => g.sort((x, y) => order.get(x)! - order.get(y)!))
    .sort((x, y) => order.get(x[0])! - order.get(y[0])!);
  for (const g of stackGroups) {
    const members = g.map((id) => byId.get(id)!);
    const id = `stack:${g[0]}`;
    const rows = members.every((m) => typeof m.row_count === "number") ? members.reduce((s, m) => s + (m.row_count as number), 0) : null;
    const name = `${members[0].display_name} stack (${members.length})`;
    nodes.push({
      id,
      kind: "stack",
      datasetId: members[0].id,
      name,
      rows,
      members,
      parent: null,
      relation: null,
      builtFrom: [],
      ...NODE_SIZES.stack,
      label: `${name}: ${members.length} files stacked${rows === null ? "" : `, ${rowsText(rows)} rows total`}.`,
    });
    for (const m of g) nodeOf.set(m, id);
  }

  // Every dataset that is not a stack member gets a node; satellites are settled once parents are known.
  const pendingSatellites: MapDataset[] = [];
  for (const d of datasets) {
    const key = String(d.id);
    if (nodeOf.has(key)) continue;
    const note = d.hidden_note;
    if (d.enabled === false && note?.key && SATELLITE_KEYS[note.key] && note.dataset_id !== null && note.dataset_id !== undefined) {
      pendingSatellites.push(d);
      continue;
    }
    const builtFrom = (d.linked_from ?? []).map((p) => p.display_name);
    const kind: MapNodeKind = builtFrom.length > 0 ? "built" : "dataset";
    const rows = typeof d.row_count === "number" ? d.row_count : null;
    const rowsPart = rows === null ? "" : `, ${rowsText(rows)} rows`;
    nodes.push({
      id: `d:${key}`,
      kind,
      datasetId: d.id,
      name: d.display_name,
      rows,
      members: [],
      parent: null,
      relation: null,
      builtFrom,
      ...NODE_SIZES[kind],
      label: kind === "built" ? `${d.display_name}${rowsPart}. Built from ${listAnd(builtFrom)}.` : `${d.display_name}${rowsPart}.`,
    });
    nodeOf.set(key, `d:${key}`);
  }
  const edges: MapEdge[] = [];
  for (const d of pendingSatellites) {
    const key = String(d.id);
    const note = d.hidden_note!;
    const parent = nodeOf.get(String(note.dataset_id));
    const relation = SATELLITE_KEYS[note.key!];
    const parentName = note.display_name || byId.get(String(note.dataset_id))?.display_name || "its parent file";
    const rows = typeof d.row_count === "number" ? d.row_count : null;
    nodes.push({
      id: `d:${key}`,
      kind: parent ? "satellite" : "dataset",
      datasetId: d.id,
      name: d.display_name,
      rows,
      members: [],
      parent: parent ?? null,
      relation,
      builtFrom: [],
      ...NODE_SIZES[parent ? "satellite" : "dataset"],
      label: `${d.display_name}, hidden: ${relation} ${parentName}.`,
    });
    nodeOf.set(key, `d:${key}`);
    if (parent) edges.push({ id: `sat:${key}`, kind: "satellite", source: parent, target: `d:${key}`, link: null, confirmed: true, pillLabel: null, pillCompact: null, pillSpoken: null });
  }

  // Link edges: one per pair of nodes, the confirmed one winning over a proposal.
  const pairs = new Map<string, MapEdge>();
  const nameOf = (nodeId: string) => nodes.find((n) => n.id === nodeId)?.name ?? "";
  for (const l of shownLinks) {
    if (l.kind === "stack" || HIDING_KINDS.has(l.kind)) continue;
    const a = nodeOf.get(String(l.dataset_id));
    const b = nodeOf.get(String(l.other_dataset_id));
    if (!a || !b || a === b) continue;
    const pair = a < b ? `${a}|${b}` : `${b}|${a}`;
    const held = pairs.get(pair);
    if (held && rank(held.link!.status) >= rank(l.status)) continue;
    const pill = pillLabel(l);
    const edge: MapEdge = {
      id: `link:${l.id}`,
      kind: "link",
      source: a,
      target: b,
      link: l,
      confirmed: l.status === "confirmed" || l.status === "stale",
      pillLabel: pill.full,
      pillCompact: pill.compact,
      pillSpoken: pillSpoken(l, l.base_display_name ?? nameOf(a), l.other_display_name ?? nameOf(b)),
    };
    if (held) edges[edges.indexOf(held)] = edge;
    else edges.push(edge);
    pairs.set(pair, edge);
  }

  // "Built from" edges from each parent to the dataset built from it.
  for (const d of datasets) {
    const child = nodeOf.get(String(d.id));
    if (!child) continue;
    const seen = new Set<string>();
    for (const p of d.linked_from ?? []) {
      const parent = nodeOf.get(String(p.id));
      if (!parent || parent === child || seen.has(parent)) continue;
      seen.add(parent);
      edges.push({ id: `from:${parent}>${child}`, kind: "derived", source: parent, target: child, link: null, confirmed: true, pillLabel: null, pillCompact: null, pillSpoken: null });
    }
  }
  return { nodes, edges };
}

/** The map is offered with at least two datasets and at least one link. */
export function mapAvailable(datasets: MapDataset[], links: LinkRecord[]): boolean {
  return datasets.length >= 2 && links.some((l) => l.kind !== "unlinkable");
}

export { sameId };
