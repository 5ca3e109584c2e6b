/** The board page's rules: which board opens, how panels sit on the grid and move,
 * and how a rendered value reads. Kept apart from the page so they are tested alone. */

import { columnDisplayName } from "../../shared/format/columnNames";
import { isBooleanType } from "../../shared/columns/dtypes";
import type { ReplyOf } from "../../shared/api";
import { isRecord, recordOf } from "../../shared/api/checked";
import { CHART_AGGREGATES } from "../../shared/charts/chartConfig";
import type { SavedChart } from "../../shared/charts/useSavedCharts";
import type { ChartConfig } from "../../shared/results/dashboardRequests";

export type BoardEntry = ReplyOf<"get", "/dashboards">[number];

export interface PanelLayout {
  w: number;
  h: number;
}

export interface PanelDef {
  id: string;
  kind: string;
  title?: string | null;
  origin?: string | null;
  layout: PanelLayout;
  [key: string]: unknown;
}

export type BoardReply = ReplyOf<"get", "/dashboards/{dashboard_id}">;

/** A panel as GET /dashboards/{id}/render gives it: its stored body under its kind's
 * name and its figures worked out now, told apart by `kind`. */
export type RenderedPanel = ReplyOf<"get", "/dashboards/{dashboard_id}/render">["panels"][number];

/** An open board as the page works on it: the reply, its panels as the board's rules read them. */
export type Board = Omit<BoardReply, "panels"> & { panels: PanelDef[] };

/** Buttons and headings of one panel, so the focus can follow it after a move or removal. */
export interface PanelEls {
  earlier?: HTMLButtonElement | null;
  later?: HTMLButtonElement | null;
  heading?: HTMLHeadingElement | null;
}

/** The board to open: the named one, the last one stored, the dataset's own board,
 * else the default board or the first (among boards without a dataset when a dataset
 * is known). */
export function chooseBoard(
  boards: BoardEntry[],
  { named, stored, datasetId }: { named?: string | null; stored?: string | null; datasetId: string | null },
): string | null {
  const has = (id: string | null | undefined) => !!id && boards.some((b) => b.id === id);
  if (has(named)) return named!;
  if (has(stored)) return stored!;
  if (datasetId) {
    const own = boards.find((b) => b.dataset_id === datasetId);
    if (own) return own.id;
    const loose = boards.filter((b) => !b.dataset_id);
    return (loose.find((b) => b.is_default) ?? loose[0])?.id ?? null;
  }
  return (boards.find((b) => b.is_default) ?? boards[0])?.id ?? null;
}

export const SIZES: { w: number; label: string }[] = [
  { w: 4, label: "Small" },
  { w: 6, label: "Medium" },
  { w: 8, label: "Large" },
  { w: 12, label: "Full width" },
];

/** The grid span of a panel: 3, 4, 6, 8 or 12; any other width spans 6. */
export function gridSpan(w: unknown): number {
  return typeof w === "number" && [3, 4, 6, 8, 12].includes(w) ? w : 6;
}

export function panelHeight(h: unknown): number {
  const units = typeof h === "number" && h > 0 ? h : 4;
  return Math.max(units * 70, 340);
}

export function sizeLabel(w: number): string {
  return SIZES.find((s) => s.w === w)?.label ?? `${w} of 12 wide`;
}

export const isUserPanel = (p: PanelDef) => p.origin !== "auto";

/** Moves a user panel one place among the user panels (generated panels keep their
 * places); null when it is already at that end. */
export function movePanel(panels: PanelDef[], id: string, step: -1 | 1): PanelDef[] | null {
  const userIdx = panels.map((p, i) => (isUserPanel(p) ? i : -1)).filter((i) => i >= 0);
  const at = userIdx.findIndex((i) => panels[i].id === id);
  const to = at + step;
  if (at < 0 || to < 0 || to >= userIdx.length) return null;
  const next = [...panels];
  [next[userIdx[at]], next[userIdx[to]]] = [next[userIdx[to]], next[userIdx[at]]];
  return next;
}

/** The position (1-based) of a user panel among the user panels, and their count. */
export function userPosition(panels: PanelDef[], id: string): { k: number; n: number } {
  const users = panels.filter(isUserPanel);
  return { k: users.findIndex((p) => p.id === id) + 1, n: users.length };
}

/** Undo of a removal: the panel goes back at its old index unless it is there already. */
export function restorePanel(panels: PanelDef[], panel: PanelDef, index: number): PanelDef[] {
  if (panels.some((p) => p.id === panel.id)) return panels;
  const next = [...panels];
  next.splice(Math.min(Math.max(index, 0), next.length), 0, panel);
  return next;
}

const NOT_NUMBERS = new Set(["", "nan", "null", "undefined", "none", "inf", "-inf", "infinity", "-infinity"]);

/** A tile's value as text: missing, non-finite or not-a-number texts read "-". */
export function valueText(value: unknown): string {
  if (value === null || value === undefined) return "-";
  if (typeof value === "number") return Number.isFinite(value) ? value.toLocaleString(undefined, { maximumFractionDigits: 4 }) : "-";
  if (typeof value === "string" && NOT_NUMBERS.has(value.trim().toLowerCase())) return "-";
  return String(value);
}

/** Quartile by linear interpolation between order statistics. */
export function quantile(sorted: number[], q: number): number {
  const pos = (sorted.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - lo);
}

/** Whether a group value lies beyond the 1.5 IQR fences of all the group values
 * (at least 4 of them, and a spread above 0). */
export function fenceVerdict(values: number[], point: number): "high" | "low" | null {
  const finite = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (finite.length < 4) return null;
  const q1 = quantile(finite, 0.25);
  const q3 = quantile(finite, 0.75);
  const iqr = q3 - q1;
  if (!(iqr > 0)) return null;
  if (point > q3 + 1.5 * iqr) return "high";
  if (point < q1 - 1.5 * iqr) return "low";
  return null;
}

export const INDICATOR_STATUS: Record<string, string> = {
  no_baseline: "No baseline set",
  no_target: "No target set",
  no_actual: "Cannot compute",
  no_movement_possible: "No movement possible",
  on_track: "On track",
  in_progress: "In progress",
  off_track: "Off track",
  error: "Could not evaluate",
};

export function percentText(share: unknown): string {
  return typeof share === "number" && Number.isFinite(share) ? `${Math.round(share * 100)}%` : "-";
}

/** A generated plain column distribution: a histogram, or a bar chart counting rows. */
export function isDistribution(p: PanelDef): boolean {
  if (p.origin !== "auto" || p.kind !== "chart") return false;
  const c = recordOf(p.chart);
  return c.chart_type === "histogram" || (c.chart_type === "bar" && !c.y && (c.agg ?? "count") === "count");
}

const TIME_SECTIONS = ["trend", "day_of_week", "hour_of_day"];

/** Generated time sections without data are left off the board. */
export function emptySection(p: PanelDef, rendered: RenderedPanel | undefined): boolean {
  if (p.origin !== "auto" || !TIME_SECTIONS.includes(p.kind) || !rendered || rendered.error) return false;
  switch (rendered.kind) {
    case "trend":
      return rendered.trend == null;
    case "day_of_week":
      return rendered.day_of_week == null;
    case "hour_of_day":
      return rendered.hour_of_day == null;
    default:
      return false;
  }
}

/** "Computed in the background <when>" for stored results, else "Computed <when>". */
export function freshnessText(source: unknown, when: string, relative: (iso: string) => string): string {
  return `${source === "precomputed" ? "Computed in the background" : "Computed"} ${relative(when)}`;
}

interface Encoding {
  field?: string;
  bin?: unknown;
  aggregate?: string;
  title?: string;
}

const GROUP_AGGREGATES: readonly string[] = CHART_AGGREGATES;

function groupValue(agg: string, ys: number[], count: number): number | null {
  if (agg === "count") return count;
  if (!ys.length) return null;
  const sorted = [...ys].sort((a, b) => a - b);
  switch (agg) {
    case "sum":
      return ys.reduce((a, b) => a + b, 0);
    case "mean":
      return ys.reduce((a, b) => a + b, 0) / ys.length;
    case "median":
      return quantile(sorted, 0.5);
    case "min":
      return sorted[0];
    default:
      return sorted[sorted.length - 1];
  }
}

/** "Explain this point": what the clicked point stands for, how many of the chart's
 * rows match it, and whether its group lies beyond the 1.5 IQR fences of all groups. */
export function explainPoint(spec: Record<string, unknown> | undefined, datum: Record<string, unknown>): string[] {
  const none = ["Row-level detail isn't available for this chart type."];
  const enc = (spec?.encoding ?? {}) as Record<string, Encoding | undefined>;
  const rows = recordOf(spec?.data).values;
  const x = enc.x;
  if (!x?.field || x.bin || !Array.isArray(rows)) return none;
  const fields = [x, ...(enc.color?.field && !enc.color.bin ? [enc.color] : [])];
  const key = (row: Record<string, unknown>) => fields.map((f) => String(row[f.field!])).join("\u0000");
  const mine = key(datum);
  const all = rows as Record<string, unknown>[];
  const k = all.filter((r) => key(r) === mine).length;
  const lines = [
    fields.map((f) => `${f.title || f.field} is ${String(datum[f.field!])}`).join(" and "),
    `${k} of ${all.length} rows shown in this chart match this point.`,
  ];
  const y = enc.y;
  if (y?.aggregate && GROUP_AGGREGATES.includes(y.aggregate)) {
    const groups = new Map<string, { ys: number[]; count: number }>();
    for (const r of all) {
      const g = groups.get(key(r)) ?? { ys: [], count: 0 };
      g.count += 1;
      const v = y.field ? Number(r[y.field]) : NaN;
      if (y.field && r[y.field] !== null && r[y.field] !== "" && Number.isFinite(v)) g.ys.push(v);
      groups.set(key(r), g);
    }
    const values = new Map([...groups].map(([g, { ys, count }]) => [g, groupValue(y.aggregate!, ys, count)]));
    const known = [...values.values()].filter((v): v is number => v !== null);
    const point = values.get(mine);
    if (groups.size >= 4 && known.length >= 4 && point != null) {
      const verdict = fenceVerdict(known, point);
      if (verdict === "high") lines.push("This point is unusually high compared to the other points in this chart.");
      if (verdict === "low") lines.push("This point is unusually low compared to the other points in this chart.");
    }
  }
  return lines;
}

/** Why the board filter leaves a panel alone while it is on, or null when it applies. */
export function filterNote(panel: PanelDef, datasetName: string): string | null {
  if (panel.kind === "signal" || panel.kind === "finding") return "Board filter does not apply (pinned finding)";
  if (panel.kind === "result_table") return "Board filter does not apply (saved result snapshot)";
  const own = recordOf(panel[panel.kind]);
  if (["chart", "number", "table"].includes(panel.kind) && typeof own.dataset_name === "string" && own.dataset_name !== datasetName) {
    return "Board filter does not apply (different dataset)";
  }
  return null;
}

/** The board filter's line while it is on. */
export function filterLine(scope: { n: number | null; total_n: number | null; n_withheld?: boolean; description: string }, datasetName: string): string {
  const rows = scope.n_withheld || scope.n == null
    ? "a filtered set (row count withheld)"
    : scope.total_n != null && scope.total_n !== scope.n
      ? `${scope.n.toLocaleString()} of ${scope.total_n.toLocaleString()} rows`
      : `${scope.n.toLocaleString()} rows`;
  return `Filter on: showing ${rows} of ${datasetName} (${scope.description}). Charts, numbers and data panels from ${datasetName} use only these rows. Overview panels and panels from other datasets still cover every row.`;
}

const OVERVIEW_PREFIX = "Overview: ";

/** A board's name as the switcher shows it: an Overview named after a stored dataset
 * name with "_" reads the dataset's display label. */
export function boardLabel(name: string): string {
  if (!name.startsWith(OVERVIEW_PREFIX)) return name;
  const dataset = name.slice(OVERVIEW_PREFIX.length);
  return dataset.includes("_") ? OVERVIEW_PREFIX + columnDisplayName(dataset) : name;
}

/** The switcher's entries by name; with two or more dataset overviews those are
 * grouped apart under "Dataset overviews (<n>)". */
export function switcherGroups(boards: BoardEntry[]): { overviews: BoardEntry[]; others: BoardEntry[] } {
  const byName = [...boards].sort((a, b) => boardLabel(a.name).localeCompare(boardLabel(b.name)));
  const isOverview = (b: BoardEntry) => !!b.dataset_id && b.name.startsWith(OVERVIEW_PREFIX);
  const overviews = byName.filter(isOverview);
  if (overviews.length < 2) return { overviews: [], others: byName };
  return { overviews, others: byName.filter((b) => !isOverview(b)) };
}

/** The dataset a rendered panel was computed from: its own `dataset_id`, or that of its
 * generated section's body. */
export function panelDatasetId(panel: RenderedPanel): string | null {
  if ("dataset_id" in panel && panel.dataset_id) return panel.dataset_id;
  const body = recordOf(Object.entries(panel).find(([key]) => key === panel.kind)?.[1]);
  return typeof body.dataset_id === "string" && body.dataset_id ? body.dataset_id : null;
}

/** A pinned pattern's severity word: at least 0.7 high, at least 0.4 medium, else low. */
export function severityLabel(severity: unknown): string {
  const s = typeof severity === "number" && Number.isFinite(severity) ? severity : 0;
  return s >= 0.7 ? "High severity" : s >= 0.4 ? "Medium severity" : "Low severity";
}

/** The line under a pinned snapshot whose dataset changed since it was pinned. */
export function pinnedStaleText(what: "pattern" | "finding", change: { sentence?: string | null; applied_at?: string | null } | null | undefined, relative: (iso: string) => string): string {
  const head = `Data has changed since this ${what} was pinned`;
  if (!change?.sentence) return change?.applied_at ? `${head} (${relative(change.applied_at)})` : head;
  const sentence = change.sentence.trim().replace(/\.$/, "");
  return `${head}: ${sentence}${change.applied_at ? ` (${relative(change.applied_at)})` : ""}`;
}

/** Whether a pinned pair predates kept effect sizes: a chi-square or ANOVA pair without its measure. */
export function needsRepin(f: { insight_type?: string | null; effect_measure?: string | null }): boolean {
  const type = (f.insight_type ?? "").toLowerCase();
  return (type.includes("chi") || type.includes("anova")) && !f.effect_measure;
}

/** A column as the describe summary lists it (the fields the Add dialogs read). */
export interface DescribedColumn {
  name: string;
  display_name?: string;
  dtype?: string;
  summarised_as?: string;
  mean?: number | null;
  likely_ordinal?: boolean;
  likely_nominal_encoded?: boolean;
}

export const CODES_CAUTION = "This column holds category codes, not a measurement. The number is shown with a caution saying so.";
const MEASURE_STATS: [string, string][] = [
  ["mean", "Average"],
  ["median", "Median"],
  ["min", "Minimum"],
  ["max", "Maximum"],
];
const CODE_STATS = new Set(MEASURE_STATS.map(([k]) => k));

const isBooleanColumn = (c: DescribedColumn) => isBooleanType(c.dtype);
/** Numbers that stand for categories: a numeric column recorded at a nominal or ordinal level. */
const holdsCategoryCodes = (c: DescribedColumn) => c.summarised_as === "numeric" && !!(c.likely_nominal_encoded || c.likely_ordinal);

/** The statistics a key number offers for a column, the first preselected. */
export function keyNumberStats(c: DescribedColumn | undefined): [string, string][] {
  if (!c) return [];
  if ((c.summarised_as === "numeric" && !holdsCategoryCodes(c)) || c.summarised_as === "binary") {
    const out: [string, string][] = [...MEASURE_STATS, ["count", "Count"], ["missing", "Missing"]];
    if (isBooleanColumn(c)) out.push(["unique", "Unique values"], ["top_freq", "Most common count"]);
    return out;
  }
  const out: [string, string][] = [["unique", "Unique values"], ["count", "Count"], ["missing", "Missing"], ["top_freq", "Most common count"]];
  if (holdsCategoryCodes(c)) out.push(...MEASURE_STATS);
  return out;
}

/** Whether the picked statistic is taken over category codes, so it needs the caution. */
export function needsCodesCaution(c: DescribedColumn | undefined, stat: string): boolean {
  return !!c && holdsCategoryCodes(c) && CODE_STATS.has(stat);
}

/** The columns an indicator can track: any for a count; for an average, numeric and
 * binary columns not of a boolean type (ordinal scales among them). */
export function indicatorColumns(columns: DescribedColumn[], metric: string): DescribedColumn[] {
  if (metric === "count") return columns;
  return columns.filter((c) => (c.summarised_as === "numeric" || c.summarised_as === "binary") && !isBooleanColumn(c));
}

export function ordinalNote(c: DescribedColumn | undefined, metric: string): string | null {
  return c && metric === "mean" && c.likely_ordinal ? `${c.display_name || c.name} is recorded as an ordinal scale. This average is the mean of its category codes, not a continuous measurement.` : null;
}

/** Which of the moved panel's buttons keeps the focus: the one used, unless the move
 * took the panel to that end of the list, where that button is disabled. */
export function focusAfterMove(panels: PanelDef[], id: string, step: -1 | 1): "earlier" | "later" {
  const { k, n } = userPosition(panels, id);
  if (step === -1) return k <= 1 && n > 1 ? "later" : "earlier";
  return k >= n && n > 1 ? "earlier" : "later";
}

/** The panel whose heading takes the focus after a removal: the one that followed the
 * removed panel among those shown, else null (the focus goes to "Add"). */
export function focusAfterRemove(before: PanelDef[], removedId: string, shown: (p: PanelDef) => boolean): string | null {
  const at = before.findIndex((p) => p.id === removedId);
  if (at < 0) return null;
  return before.slice(at + 1).find(shown)?.id ?? null;
}

/** "<board name>_dashboard.pdf": characters other than letters, digits, "_" and "-" become "_". */
export function exportFileName(name: string, format: "pdf" | "pptx"): string {
  const safe = name.replace(/[^A-Za-z0-9_-]/g, "_") || "dashboard";
  return `${safe}_dashboard.${format}`;
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** A saved chart as a board's chart: the settings the Charts page stored, each kept only
 * when it has the type a chart request takes; its title, else its name, heads the panel. */
export function savedChartConfig(c: SavedChart, datasetName: string | null): ChartConfig {
  const k = c.config;
  return {
    dataset_name: c.dataset_name ?? datasetName ?? "",
    // A saved chart without a type is read as a scatter plot, as the saved charts' column check reads it.
    chart_type: text(k.chart_type) || "scatter",
    x: text(k.x),
    y: text(k.y),
    color: text(k.color),
    color_mode: text(k.color_mode),
    agg: text(k.agg),
    title: text(k.title)?.trim() ? text(k.title) : c.name,
    opts: isRecord(k.opts) ? k.opts : null,
    conditions: Array.isArray(k.conditions) ? k.conditions : null,
  };
}
