import { forceCollide, forceLink, forceManyBody, forceSimulation, forceX, forceY, type SimulationLinkDatum, type SimulationNodeDatum } from "d3-force";
import type { MapEdge, MapGraph, MapNode } from "./mapGraph";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PlacedNode extends MapNode {
  /** Centre of the box. */
  x: number;
  y: number;
}

export interface PlacedPill {
  edgeId: string;
  text: string;
  compact: boolean;
  /** Centre of the pill. */
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PlacedEdge extends MapEdge {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface MapLayout {
  width: number;
  height: number;
  nodes: PlacedNode[];
  edges: PlacedEdge[];
  pills: PlacedPill[];
}

export const ATTEMPTS = 8;
const TICKS = 300;
const CORRECTION_PASSES = 150;
const BOX_MARGIN = 9;
const PILL_H = 20;
const PILL_SPOTS = [0.5, 0.42, 0.58, 0.34, 0.66, 0.25, 0.75];
const ROW_WIDTH = 800;
const PART_GAP = 36;
const MARGIN = 20;
const GOLDEN_ANGLE = Math.PI * (3 - Math.sqrt(5));

/** A label's width as drawn in the map's small type. */
export const labelWidth = (text: string) => Math.ceil(text.length * 6.1 + 20);

export function edgeGap(edge: MapEdge): number {
  if (edge.kind === "satellite") return 12;
  if (edge.kind === "derived") return 110;
  return Math.max(110, labelWidth(edge.pillLabel ?? "") + 24);
}

interface SimNode extends SimulationNodeDatum {
  id: string;
  w: number;
  h: number;
  x: number;
  y: number;
}

type SimLink = SimulationLinkDatum<SimNode> & { edge: MapEdge; source: SimNode; target: SimNode };

const diagonal = (n: { w: number; h: number }) => Math.hypot(n.w, n.h);

// ---- geometry -------------------------------------------------------------

export function boxesOverlap(a: Box, b: Box, margin = 0): boolean {
  return Math.abs(a.x - b.x) < (a.w + b.w) / 2 + margin && Math.abs(a.y - b.y) < (a.h + b.h) / 2 + margin;
}

/** Whether the segment p1–p2 passes through the box (centre x, y) grown by `grow` on every side. */
export function segmentHitsBox(x1: number, y1: number, x2: number, y2: number, b: Box, grow = 0): boolean {
  const minX = b.x - b.w / 2 - grow;
  const maxX = b.x + b.w / 2 + grow;
  const minY = b.y - b.h / 2 - grow;
  const maxY = b.y + b.h / 2 + grow;
  // Liang–Barsky clipping.
  let t0 = 0;
  let t1 = 1;
  const dx = x2 - x1;
  const dy = y2 - y1;
  const tests: Array<[number, number]> = [
    [-dx, x1 - minX],
    [dx, maxX - x1],
    [-dy, y1 - minY],
    [dy, maxY - y1],
  ];
  for (const [p, q] of tests) {
    if (p === 0) {
      if (q < 0) return false;
    } else {
      const r = q / p;
      if (p < 0) {
        if (r > t1) return false;
        if (r > t0) t0 = r;
      } else {
        if (r < t0) return false;
        if (r < t1) t1 = r;
      }
    }
  }
  return t1 - t0 > 1e-9;
}

function orient(ax: number, ay: number, bx: number, by: number, cx: number, cy: number): number {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

export function segmentsCross(a: [number, number, number, number], b: [number, number, number, number]): boolean {
  const d1 = orient(b[0], b[1], b[2], b[3], a[0], a[1]);
  const d2 = orient(b[0], b[1], b[2], b[3], a[2], a[3]);
  const d3 = orient(a[0], a[1], a[2], a[3], b[0], b[1]);
  const d4 = orient(a[0], a[1], a[2], a[3], b[2], b[3]);
  return d1 * d2 < 0 && d3 * d4 < 0;
}

/** How far along the ray from a box's centre towards (dx, dy) its border lies (in units of the ray). */
function exitFraction(w: number, h: number, dx: number, dy: number): number {
  const tx = dx === 0 ? Infinity : w / 2 / Math.abs(dx);
  const ty = dy === 0 ? Infinity : h / 2 / Math.abs(dy);
  return Math.min(tx, ty);
}

/** The part of the centre-to-centre line that lies outside both boxes. */
export function visibleSegment(a: { x: number; y: number; w: number; h: number }, b: { x: number; y: number; w: number; h: number }) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const ta = Math.min(1, exitFraction(a.w, a.h, dx, dy));
  const tb = Math.min(1, exitFraction(b.w, b.h, dx, dy));
  const len = Math.hypot(dx, dy);
  return {
    x1: a.x + dx * ta,
    y1: a.y + dy * ta,
    x2: b.x - dx * tb,
    y2: b.y - dy * tb,
    length: Math.max(0, len * (1 - ta - tb)),
  };
}

// ---- one connected part ---------------------------------------------------

interface Part {
  nodes: MapNode[];
  edges: MapEdge[];
}

function connectedParts(graph: MapGraph): Part[] {
  const index = new Map(graph.nodes.map((n, i) => [n.id, i]));
  const parent = graph.nodes.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])));
  for (const e of graph.edges) {
    const a = find(index.get(e.source)!);
    const b = find(index.get(e.target)!);
    if (a !== b) parent[Math.max(a, b)] = Math.min(a, b);
  }
  const parts = new Map<number, Part>();
  graph.nodes.forEach((n, i) => {
    const root = find(i);
    if (!parts.has(root)) parts.set(root, { nodes: [], edges: [] });
    parts.get(root)!.nodes.push(n);
  });
  for (const e of graph.edges) parts.get(find(index.get(e.source)!))!.edges.push(e);
  // Largest first; equal sizes keep the order of their first node.
  return [...parts.values()].sort((a, b) => b.nodes.length - a.nodes.length);
}

/** Pushes nodes off the straight links that pass through their box. */
function forceOffLinks(links: SimLink[], grow: number) {
  let nodes: SimNode[] = [];
  const force = (alpha: number) => {
    for (const l of links) {
      if (l.edge.kind === "satellite") continue;
      const a = l.source;
      const b = l.target;
      for (const n of nodes) {
        if (n === a || n === b) continue;
        if (!segmentHitsBox(a.x, a.y, b.x, b.y, n, grow)) continue;
        const dx = b.x - a.x;
        const dy = b.y - a.y;
        const len = Math.hypot(dx, dy) || 1;
        let nx = -dy / len;
        let ny = dx / len;
        const side = (n.x - a.x) * nx + (n.y - a.y) * ny;
        if (side < 0 || (side === 0 && n.id < a.id)) {
          nx = -nx;
          ny = -ny;
        }
        const push = (diagonal(n) / 2 + grow) * alpha;
        n.vx = (n.vx ?? 0) + nx * push;
        n.vy = (n.vy ?? 0) + ny * push;
        a.vx = (a.vx ?? 0) - (nx * push) / 2;
        a.vy = (a.vy ?? 0) - (ny * push) / 2;
        b.vx = (b.vx ?? 0) - (nx * push) / 2;
        b.vy = (b.vy ?? 0) - (ny * push) / 2;
      }
    }
  };
  force.initialize = (n: SimNode[]) => {
    nodes = n;
  };
  return force;
}

function simulate(part: Part, attempt: number): Map<string, SimNode> {
  const sims: SimNode[] = part.nodes.map((n, i) => {
    const r = 60 * Math.sqrt(i + 1);
    const angle = i * (GOLDEN_ANGLE + 0.61 * attempt);
    return { id: n.id, w: n.w, h: n.h, x: r * Math.cos(angle), y: r * Math.sin(angle) };
  });
  const byId = new Map(sims.map((s) => [s.id, s]));
  const links: SimLink[] = part.edges.map((edge) => ({ edge, source: byId.get(edge.source)!, target: byId.get(edge.target)! }));
  const sim = forceSimulation<SimNode>(sims)
    .stop()
    .force("charge", forceManyBody<SimNode>().strength(-900))
    .force(
      "link",
      forceLink<SimNode, SimLink>(links)
        .distance((l) => {
          const a = l.source;
          const b = l.target;
          const gap = edgeGap(l.edge);
          return l.edge.kind === "satellite" ? (diagonal(a) + diagonal(b)) / 2 + gap : (a.w + b.w) * 0.4 + (a.h + b.h) * 0.25 + gap;
        })
        .strength((l) => (l.edge.kind === "satellite" ? 1 : 0.5)),
    )
    .force("x", forceX<SimNode>(0).strength(0.07))
    .force("y", forceY<SimNode>(0).strength(0.1))
    .force("collide", forceCollide<SimNode>((n) => diagonal(n) / 2 + 18))
    .force("offLinks", forceOffLinks(links, 12));
  sim.tick(TICKS);
  return byId;
}

/** Moves nodes until links keep their gaps, nodes stay off links and boxes keep apart. */
function correct(part: Part, pos: Map<string, SimNode>, passes: number) {
  const eps = 0.01;
  for (let pass = 0; pass < passes; pass++) {
    let moved = false;
    const move = (n: SimNode, dx: number, dy: number) => {
      if (Math.abs(dx) < eps && Math.abs(dy) < eps) return;
      n.x += dx;
      n.y += dy;
      moved = true;
    };
    for (const e of part.edges) {
      const a = pos.get(e.source)!;
      const b = pos.get(e.target)!;
      const gap = edgeGap(e);
      let dx = b.x - a.x;
      let dy = b.y - a.y;
      let len = Math.hypot(dx, dy);
      if (len < 1e-6) {
        dx = 1;
        dy = 0;
        len = 1;
      }
      const inside = boxesOverlap(a, b) ? 0 : visibleSegment(a, b).length;
      const ux = dx / len;
      const uy = dy / len;
      if (inside < gap) {
        const need = (gap - inside) / 2 + 0.5;
        move(a, -ux * need, -uy * need);
        move(b, ux * need, uy * need);
      } else if (e.kind === "satellite" && inside > 2 * gap + 4) {
        // Satellites come back close to their parent.
        const pull = inside - (2 * gap + 4);
        move(b, -ux * pull, -uy * pull);
      }
    }
    for (const e of part.edges) {
      if (e.kind === "satellite") continue;
      const a = pos.get(e.source)!;
      const b = pos.get(e.target)!;
      for (const n of part.nodes) {
        if (n.id === e.source || n.id === e.target) continue;
        const p = pos.get(n.id)!;
        if (!segmentHitsBox(a.x, a.y, b.x, b.y, p, 8)) continue;
        const dx = b.x - a.x;
        const dy = b.y - a.y;
        const len = Math.hypot(dx, dy) || 1;
        let nx = -dy / len;
        let ny = dx / len;
        const side = (p.x - a.x) * nx + (p.y - a.y) * ny;
        if (side < 0 || (side === 0 && n.id < e.source)) {
          nx = -nx;
          ny = -ny;
        }
        // Distance to clear: the box's reach across the line plus the margin, less where it sits now.
        const reach = (Math.abs(nx) * p.w) / 2 + (Math.abs(ny) * p.h) / 2 + 9;
        const need = reach - Math.abs(side);
        if (need > 0) move(p, nx * need, ny * need);
      }
    }
    if (separate(part.nodes.map((n) => pos.get(n.id)!))) moved = true;
    if (!moved) return;
  }
}

/** One round of pulling overlapping boxes apart along the axis of least overlap; true when anything moved. */
function separate(boxes: SimNode[]): boolean {
  let moved = false;
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const ox = (a.w + b.w) / 2 + BOX_MARGIN - Math.abs(dx);
      const oy = (a.h + b.h) / 2 + BOX_MARGIN - Math.abs(dy);
      if (ox <= 0 || oy <= 0) continue;
      moved = true;
      if (ox < oy) {
        const s = (dx > 0 || (dx === 0 && a.id < b.id) ? 1 : -1) * (ox / 2 + 0.01);
        a.x -= s;
        b.x += s;
      } else {
        const s = (dy > 0 || (dy === 0 && a.id < b.id) ? 1 : -1) * (oy / 2 + 0.01);
        a.y -= s;
        b.y += s;
      }
    }
  }
  return moved;
}

function pillBox(seg: { x1: number; y1: number; x2: number; y2: number }, t: number, w: number): Box {
  return { x: seg.x1 + (seg.x2 - seg.x1) * t, y: seg.y1 + (seg.y2 - seg.y1) * t, w, h: PILL_H };
}

/** Places each link's pill at the first spot that is clear of boxes, earlier pills and other lines. */
export function placePills(boxes: Box[], edges: PlacedEdge[]): PlacedPill[] {
  const pills: PlacedPill[] = [];
  for (const e of edges) {
    if (e.kind !== "link" || !e.pillLabel) continue;
    const others = edges.filter((o) => o !== e);
    const clear = (p: Box) =>
      !boxes.some((n) => boxesOverlap(p, n, 4)) &&
      !pills.some((q) => boxesOverlap(p, q)) &&
      !others.some((o) => segmentHitsBox(o.x1, o.y1, o.x2, o.y2, p));
    let placed: PlacedPill | null = null;
    for (const [text, compact] of [
      [e.pillLabel, false],
      [e.pillCompact ?? e.pillLabel, true],
    ] as const) {
      const w = labelWidth(text);
      for (const t of PILL_SPOTS) {
        const box = pillBox(e, t, w);
        if (clear(box)) {
          placed = { edgeId: e.id, text, compact, ...box };
          break;
        }
      }
      if (placed) break;
    }
    if (!placed) {
      const text = e.pillCompact ?? e.pillLabel;
      placed = { edgeId: e.id, text, compact: true, ...pillBox(e, 0.5, labelWidth(text)) };
    }
    pills.push(placed);
  }
  return pills;
}

function placeEdges(edges: MapEdge[], at: Map<string, Box>): PlacedEdge[] {
  return edges.map((e) => {
    const seg = visibleSegment(at.get(e.source)!, at.get(e.target)!);
    return { ...e, x1: seg.x1, y1: seg.y1, x2: seg.x2, y2: seg.y2 };
  });
}

function bounds(boxes: Box[]) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const b of boxes) {
    minX = Math.min(minX, b.x - b.w / 2);
    minY = Math.min(minY, b.y - b.h / 2);
    maxX = Math.max(maxX, b.x + b.w / 2);
    maxY = Math.max(maxY, b.y + b.h / 2);
  }
  return { minX, minY, width: maxX - minX, height: maxY - minY };
}

interface PartLayout {
  nodes: PlacedNode[];
  edges: PlacedEdge[];
  pills: PlacedPill[];
  score: number;
}

/** The attempt's score: lines through boxes, crossing lines, area, width past 680 and compact pills. */
export function scoreLayout(nodes: PlacedNode[], edges: PlacedEdge[], pills: PlacedPill[]): number {
  let score = 0;
  const centre = new Map(nodes.map((n) => [n.id, n]));
  const lines = edges.map((e) => {
    const a = centre.get(e.source)!;
    const b = centre.get(e.target)!;
    return { e, seg: [a.x, a.y, b.x, b.y] as [number, number, number, number] };
  });
  for (const { e, seg } of lines) {
    for (const n of nodes) {
      if (n.id === e.source || n.id === e.target) continue;
      if (segmentHitsBox(seg[0], seg[1], seg[2], seg[3], n, 6)) score += 50;
    }
  }
  for (let i = 0; i < lines.length; i++) {
    for (let j = i + 1; j < lines.length; j++) {
      const a = lines[i].e;
      const b = lines[j].e;
      if (a.source === b.source || a.source === b.target || a.target === b.source || a.target === b.target) continue;
      if (segmentsCross(lines[i].seg, lines[j].seg)) score += 10;
    }
  }
  const { width, height } = bounds([...nodes, ...pills]);
  score += (width * height) / 40_000;
  score += Math.max(0, width - 680) / 8;
  score += 30 * pills.filter((p) => p.compact).length;
  return score;
}

function layoutPart(part: Part): PartLayout {
  let best: PartLayout | null = null;
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    const pos = simulate(part, attempt);
    correct(part, pos, CORRECTION_PASSES);
    // Boxes never overlap in what is drawn, whatever the corrections left.
    const all = part.nodes.map((n) => pos.get(n.id)!);
    for (let i = 0; i < 2000 && separate(all); i++);
    const nodes: PlacedNode[] = part.nodes.map((n) => ({ ...n, x: pos.get(n.id)!.x, y: pos.get(n.id)!.y }));
    const at = new Map<string, Box>(nodes.map((n) => [n.id, n]));
    const edges = placeEdges(part.edges, at);
    const pills = placePills(nodes, edges);
    const score = scoreLayout(nodes, edges, pills);
    if (!best || score < best.score - 1e-9) best = { nodes, edges, pills, score };
  }
  return best!;
}

function shift(layout: PartLayout, dx: number, dy: number): PartLayout {
  return {
    score: layout.score,
    nodes: layout.nodes.map((n) => ({ ...n, x: n.x + dx, y: n.y + dy })),
    edges: layout.edges.map((e) => ({ ...e, x1: e.x1 + dx, y1: e.y1 + dy, x2: e.x2 + dx, y2: e.y2 + dy })),
    pills: layout.pills.map((p) => ({ ...p, x: p.x + dx, y: p.y + dy })),
  };
}

/**
 * Lays out the files map: each connected part by the best of several seeded
 * force runs, then the parts packed left to right in rows.
 */
export function layoutMap(graph: MapGraph): MapLayout {
  const parts = connectedParts(graph).map(layoutPart);
  const out: MapLayout = { width: 0, height: 0, nodes: [], edges: [], pills: [] };
  let x = MARGIN;
  let y = MARGIN;
  let rowHeight = 0;
  for (const part of parts) {
    const b = bounds([...part.nodes, ...part.pills]);
    if (x > MARGIN && x + b.width > ROW_WIDTH - MARGIN) {
      x = MARGIN;
      y += rowHeight + PART_GAP;
      rowHeight = 0;
    }
    const placed = shift(part, x - b.minX, y - b.minY);
    out.nodes.push(...placed.nodes);
    out.edges.push(...placed.edges);
    out.pills.push(...placed.pills);
    x += b.width + PART_GAP;
    rowHeight = Math.max(rowHeight, b.height);
    out.width = Math.max(out.width, x - PART_GAP + MARGIN);
    out.height = Math.max(out.height, y + rowHeight + MARGIN);
  }
  return out;
}
