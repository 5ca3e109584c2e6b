import { strengthWord } from "../../shared/signals";

export type Strength = "weak" | "moderate" | "strong";

export interface NetNode {
  column: string;
  display_name?: string;
  source?: string;
  source_file?: string;
}

export interface NetEdge {
  col_a: string;
  col_b: string;
  test?: string;
  effect: number | null;
  measure: string | null;
  strength?: Strength | null;
  significant: boolean;
  direction?: string;
  structural?: boolean;
  structural_reason?: string | null;
  shared_parent?: boolean;
  low_n?: boolean;
  weighted?: boolean;
  p_adjusted?: number | null;
  n?: number | null;
  statistic?: number | null;
  groups_dropped?: number | null;
}

const RANK: Record<Strength, number> = { weak: 0, moderate: 1, strong: 2 };
export const MAX_MODERATE_LINKS = 30;
export const FOCUS_COLUMNS = 40;
export const FOCUS_LINKS = 80;

export const edgeStrength = (e: NetEdge): Strength => strengthWord(e.measure, e.effect) ?? e.strength ?? "weak";
export const passes = (e: NetEdge, threshold: Strength) => e.significant && RANK[edgeStrength(e)] >= RANK[threshold];
export const touches = (e: NetEdge, column: string | null) => column === null || e.col_a === column || e.col_b === column;

/** Moderate when at most 30 links pass at moderate, else strong (with the readability line). */
export function defaultThreshold(edges: NetEdge[]): { threshold: Strength; line: string | null } {
  if (edges.filter((e) => passes(e, "moderate")).length <= MAX_MODERATE_LINKS) return { threshold: "moderate", line: null };
  const strong = edges.filter((e) => passes(e, "strong")).length;
  return {
    threshold: "strong",
    line: "Showing strong links only, to keep the map readable." + (strong > MAX_MODERATE_LINKS ? " Use Focus on to see one column at a time." : ""),
  };
}

/** Why a focus column is required: too many columns, else too many links at this threshold, else none. */
export function focusReason(nodes: NetNode[], edges: NetEdge[], threshold: Strength): "columns" | "links" | "none" {
  if (nodes.length > FOCUS_COLUMNS) return "columns";
  return edges.filter((e) => passes(e, threshold)).length > FOCUS_LINKS ? "links" : "none";
}

export const focusRequired = (nodes: NetNode[], edges: NetEdge[], threshold: Strength) => focusReason(nodes, edges, threshold) !== "none";

export interface MapView {
  drawn: NetEdge[];
  columns: string[];
  shown: number;
  weaker: number;
  notSignificant: number;
  unlinked: number;
  passing: number;
  required: boolean;
}

export function mapView(nodes: NetNode[], edges: NetEdge[], threshold: Strength, focus: string | null): MapView {
  const required = focusRequired(nodes, edges, threshold);
  const passing = edges.filter((e) => passes(e, threshold));
  const drawn = required && focus === null ? [] : passing.filter((e) => touches(e, focus));
  const columns = new Set<string>(drawn.flatMap((e) => [e.col_a, e.col_b]));
  if (focus !== null) columns.add(focus);
  const linked = new Set(passing.flatMap((e) => [e.col_a, e.col_b]));
  return {
    drawn,
    columns: nodes.map((n) => n.column).filter((c) => columns.has(c)),
    shown: drawn.length,
    weaker: edges.filter((e) => e.significant && touches(e, focus) && !passes(e, threshold)).length,
    notSignificant: edges.filter((e) => !e.significant && touches(e, focus)).length,
    unlinked: nodes.filter((n) => !linked.has(n.column)).length,
    passing: passing.length,
    required,
  };
}

export type Reason = "no_roles" | "too_few_columns" | "too_few_rows" | "no_links" | "pick_focus" | "focus_no_links" | "none_at_strength" | null;

export function mapReason(o: { nodes: number; noRole: number; rowsUsed: number | null; edges: NetEdge[]; view: MapView; focus: string | null }): Reason {
  if (o.nodes < 2) return o.noRole > 0 ? "no_roles" : "too_few_columns";
  if (o.rowsUsed !== null && o.rowsUsed < 30) return "too_few_rows";
  if (!o.edges.some((e) => e.significant)) return "no_links";
  if (o.view.required && o.focus === null) return "pick_focus";
  if (o.view.drawn.length === 0) return o.focus !== null ? "focus_no_links" : "none_at_strength";
  return null;
}

const n = (x: number) => x.toLocaleString("en-US");
const links = (k: number) => `${n(k)} ${k === 1 ? "link" : "links"}`;

export function statusLine(view: MapView, focusLabel: string | null): string {
  const notSig = view.notSignificant > 0 ? ` · ${links(view.notSignificant)} ${view.notSignificant === 1 ? "is" : "are"} not significant and never drawn` : "";
  const unlinked = view.unlinked > 0 ? ` · ${n(view.unlinked)} ${view.unlinked === 1 ? "column has" : "columns have"} no link at this strength` : "";
  if (view.required && focusLabel === null) return `${links(view.passing)} at this strength, none drawn until you pick a column${notSig}${unlinked}`;
  const weaker = `${n(view.weaker)} weaker ${view.weaker === 1 ? "link" : "links"} hidden`;
  return `${focusLabel ? `${focusLabel}: ` : ""}${links(view.shown)} shown · ${weaker}${notSig}${unlinked}`;
}

/** Box width of the map's column boxes and the longest label that fits. */
export function boxWidth(labels: string[]): { w: number; maxChars: number } {
  const longest = Math.max(0, ...labels.map((l) => l.length));
  const w = Math.min(196, Math.max(96, Math.ceil(longest * 7 + 24 + 10)));
  return { w, maxChars: Math.floor((w - 34) / 7) };
}

export const cutLabel = (label: string, maxChars: number) => (label.length > maxChars ? `${label.slice(0, Math.max(1, maxChars - 1))}…` : label);

export const edgeWidth = (s: Strength) => (s === "strong" ? 4 : s === "moderate" ? 2.5 : 1.25);

export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/** The link nearest the point among those whose hit area (the segment shortened by 20 % at each end, `reach` wide each side) is under it. */
export function hitTest<T extends Segment>(segments: T[], x: number, y: number, reach = 8): T | null {
  let best: T | null = null;
  let bestD = Infinity;
  for (const s of segments) {
    const ax = s.x1 + (s.x2 - s.x1) * 0.2;
    const ay = s.y1 + (s.y2 - s.y1) * 0.2;
    const bx = s.x1 + (s.x2 - s.x1) * 0.8;
    const by = s.y1 + (s.y2 - s.y1) * 0.8;
    const dx = bx - ax;
    const dy = by - ay;
    const len2 = dx * dx + dy * dy;
    const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len2));
    const d = Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
    if (d <= reach && d < bestD) {
      best = s;
      bestD = d;
    }
  }
  return best;
}

const MEASURE_NAMES: Record<string, string> = { r: "Correlation (r)", weighted_r: "Weighted correlation (r)", cramers_v: "Cramer's V (bias-corrected)", eta: "Correlation ratio (eta)" };
export const measureName = (m: string | null) => (m ? MEASURE_NAMES[m] ?? m : "");

const STRUCTURAL: Record<string, string> = {
  encoded_sibling: "one is ORVEN's encoded copy of the other",
  one_hot_family: "they are options of the same question",
  trivial_pair: "each restates the other's meaning",
  bound_of_same_measure: "both come from one measure and its confidence limits",
  categorical_determines: "one decides the other, so every value of one goes with a single value of the other",
  calculated_from_other: "one is part of how the other is calculated",
  identifier_like: "one of them looks like an ID",
};

export function structuralNote(reason: string | null | undefined): string {
  const why = reason ? STRUCTURAL[reason] : undefined;
  return why ? `Same thing measured twice: ${why}. This link is expected, not a discovery.` : "Same thing measured twice. This link is expected, not a discovery.";
}

/** "<a> and <b> are … linked (…), …" and what it means. */
export function linkSentence(e: NetEdge, a: string, b: string): string {
  const s = edgeStrength(e);
  const adverb = s === "strong" ? "strongly" : s === "moderate" ? "moderately" : "weakly";
  const symbol = e.measure === "r" || e.measure === "weighted_r" ? "r" : e.measure === "cramers_v" ? "V" : e.measure === "eta" ? "eta" : "effect";
  const value = e.effect == null ? "?" : e.effect.toFixed(2);
  let text = `${a} and ${b} are ${adverb} linked (${symbol} = ${value}, ${n(e.n ?? 0)} rows with both).`;
  if (e.measure === "r" || e.measure === "weighted_r") text += (e.effect ?? 0) < 0 ? " When one is higher the other tends to be lower." : " When one is higher the other tends to be higher.";
  else if (e.measure === "eta") text += ` The typical ${a} differs between the groups of ${b}.`;
  else if (e.measure === "cramers_v") text += ` Some values of ${a} tend to go with some values of ${b}.`;
  return `${text} This does not show that one causes the other.`;
}

export type FileShape = "circle" | "square" | "triangle" | "diamond";
const FILE_SHAPES: FileShape[] = ["circle", "square", "triangle", "diamond"];

/** Each source file's shape, in the order the files are listed; none for a map of one file. */
export function fileShapes(files: { source: string }[] | null | undefined): Map<string, FileShape> {
  const out = new Map<string, FileShape>();
  if (!files || files.length < 2) return out;
  files.forEach((f, i) => out.set(f.source, FILE_SHAPES[i % FILE_SHAPES.length]));
  return out;
}

/** SVG path of a file shape of radius r centred on (x, y). */
export function shapePath(shape: FileShape, x: number, y: number, r: number): string {
  switch (shape) {
    case "square":
      return `M${x - r},${y - r}h${2 * r}v${2 * r}h${-2 * r}Z`;
    case "triangle":
      return `M${x},${y - r}L${x + r},${y + r}L${x - r},${y + r}Z`;
    case "diamond":
      return `M${x},${y - r}L${x + r},${y}L${x},${y + r}L${x - r},${y}Z`;
    default:
      return `M${x - r},${y}a${r},${r} 0 1,0 ${2 * r},0a${r},${r} 0 1,0 ${-2 * r},0`;
  }
}
