import { api, ApiError, type ReplyOf } from "../api";
import { readStored, writeStored } from "../storage";
import type { ResultTable } from "./resultsTypes";

export const MAX_PANELS = 24;
export const MAX_OVERLAYS = 2;

/** A chart as the Charts page configures it; the dashboard keeps its request fields. */
export interface ChartConfig {
  dataset_name: string;
  chart_type: string;
  x?: string | null;
  y?: string | null;
  color?: string | null;
  color_mode?: string | null;
  agg?: string | null;
  title?: string | null;
  opts?: Record<string, unknown> | null;
  overlays?: unknown[];
  conditions?: unknown[] | null;
}

export type BoardSummary = ReplyOf<"get", "/dashboards">[number];
export type Board = ReplyOf<"get", "/dashboards/{dashboard_id}">;

export interface EditTarget {
  dashboardId: string;
  panelId: string;
  config: ChartConfig;
}

/** Where a chart goes: the first field given decides (see `saveChartToDashboard`). */
export interface ChartDestination {
  projectId: string;
  editTarget?: EditTarget | null;
  newBoardName?: string | null;
  boardId?: string | null;
  overview?: { datasetId?: string | null; datasetName: string } | null;
}

export interface SavedTo {
  dashboardId: string;
  name: string;
}

export function chartRequest(c: ChartConfig) {
  return {
    dataset_name: c.dataset_name,
    chart_type: c.chart_type,
    x: c.x ?? null,
    y: c.y ?? null,
    color: c.color ?? null,
    color_mode: c.color_mode ?? null,
    agg: c.agg ?? null,
    title: c.title ?? null,
    opts: c.opts ?? {},
    // The row filter goes with the chart, so the panel draws the same rows.
    ...(Array.isArray(c.conditions) && c.conditions.length ? { conditions: c.conditions } : {}),
  };
}

/** The panel's heading: the chart's own title, else what it plots. */
export function chartPanelTitle(c: ChartConfig): string {
  const own = c.title?.trim();
  if (own) return own;
  if (c.x && c.y) return `${c.y} by ${c.x}`;
  if (c.x || c.y) return String(c.x || c.y);
  return `${c.chart_type.charAt(0).toUpperCase()}${c.chart_type.slice(1)} chart`;
}

export function chartPanel(c: ChartConfig) {
  return { kind: "chart", title: chartPanelTitle(c), chart: chartRequest(c), layout: { w: 6, h: 4 } };
}

/** The snapshot panel of a kept result table. */
export function resultPanel(table: ResultTable, datasetId: string | null, datasetName: string | null, now: Date = new Date()) {
  return {
    kind: "result_table",
    title: table.title || table.citation || "Result table",
    result_table: {
      title: table.title,
      citation: table.citation,
      columns: table.columns,
      rows: table.rows,
      note: table.note,
      dataset_id: datasetId,
      dataset_name: datasetName,
      captured_at: now.toISOString(),
    },
    layout: { w: 6, h: 5 },
  };
}

export async function listBoards(projectId: string): Promise<BoardSummary[]> {
  return (await api.get("/dashboards", { params: { query: { project_id: projectId } } })) ?? [];
}

export async function createBoard(projectId: string, name: string, panels: Record<string, unknown>[]) {
  return api.post("/dashboards", { body: { project_id: projectId, name, panels } });
}

export async function addPanel(boardId: string, panel: Record<string, unknown>) {
  return api.post("/dashboards/{dashboard_id}/panels", { params: { path: { dashboard_id: boardId } }, body: { panel } });
}

export async function projectDatasetId(projectId: string, datasetName: string): Promise<string | null> {
  const list = await api.get("/projects/{project_id}/datasets", { params: { path: { project_id: projectId } } });
  return (Array.isArray(list) ? list : []).find((d) => d.display_name === datasetName)?.id ?? null;
}

/** Thrown with the text the user is shown. */
export class DashboardSaveError extends Error {}

/** Saves a chart to a dashboard: the first matching destination wins. */
export async function saveChartToDashboard(config: ChartConfig, to: ChartDestination): Promise<SavedTo> {
  if (to.editTarget) {
    const { dashboardId, panelId } = to.editTarget;
    const params = { path: { dashboard_id: dashboardId } };
    const board = await api.get("/dashboards/{dashboard_id}", { params });
    const chart = chartRequest(config);
    const found = board.panels.some((p) => p.id === panelId);
    const panels = found
      ? board.panels.map((p) => (p.id === panelId ? { ...p, chart, title: chartPanelTitle(config) } : p))
      : [...board.panels, chartPanel(config)];
    await api.put("/dashboards/{dashboard_id}", { params, body: { panels, expected_version: board.version } });
    return { dashboardId, name: board.name };
  }
  if (to.newBoardName) {
    const board = await createBoard(to.projectId, to.newBoardName, [chartPanel(config)]);
    return { dashboardId: board.id, name: board.name };
  }
  if (to.boardId) {
    const board = await addPanel(to.boardId, chartPanel(config));
    return { dashboardId: board.id, name: board.name };
  }
  const boards = await listBoards(to.projectId);
  if (to.overview) {
    const datasetId = to.overview.datasetId || (await projectDatasetId(to.projectId, to.overview.datasetName));
    if (!datasetId) {
      throw new DashboardSaveError(
        "Could not match this chart to one of your project's datasets. It may have been renamed or removed.",
      );
    }
    const overview = boards.find((b) => b.dataset_id === datasetId);
    if (!overview) throw new DashboardSaveError("This dataset doesn't have an Overview dashboard yet.");
    const board = await addPanel(overview.id, chartPanel(config));
    return { dashboardId: board.id, name: board.name };
  }
  const target = boards.find((b) => b.is_default) ?? boards[0];
  if (!target) {
    const board = await createBoard(to.projectId, "Dashboard", [chartPanel(config)]);
    return { dashboardId: board.id, name: board.name };
  }
  const board = await addPanel(target.id, chartPanel(config));
  return { dashboardId: board.id, name: board.name };
}

export function saveErrorText(e: unknown, fallback: string): string {
  if (e instanceof DashboardSaveError) return e.message;
  if (e instanceof ApiError && e.message) return e.message;
  return fallback;
}

// -- the remembered board ----------------------------------------------------
export function lastBoardKey(projectId: string, datasetId: string | null | undefined): string {
  return `orven-last-dashboard-${projectId}-${datasetId || "none"}`;
}

export function rememberBoard(projectId: string, datasetId: string | null | undefined, boardId: string): void {
  writeStored(lastBoardKey(projectId, datasetId), boardId);
}

export function rememberedBoard(projectId: string, datasetId: string | null | undefined): string | null {
  return readStored(lastBoardKey(projectId, datasetId));
}

// -- the hand-over between Dashboards and Charts -------------------------------
export const HANDOVER_KEY = "orven-charts-add-to-dashboard";

export interface Handover {
  returnTo: string;
  datasetName: string;
  startedAt: number;
  editTarget?: EditTarget;
}

export function startHandover(h: Handover): void {
  try {
    sessionStorage.setItem(HANDOVER_KEY, JSON.stringify(h));
  } catch {
    /* the Charts page then opens as usual */
  }
}

/** The hand-over record, read once by the Charts page; null without a readable one. */
export function readHandover(): Handover | null {
  try {
    const raw = sessionStorage.getItem(HANDOVER_KEY);
    if (!raw) return null;
    const h = JSON.parse(raw) as Handover;
    return typeof h === "object" && h !== null && typeof h.datasetName === "string" ? { ...h, returnTo: h.returnTo || "/dashboards" } : null;
  } catch {
    return null;
  }
}

export function endHandover(): void {
  try {
    sessionStorage.removeItem(HANDOVER_KEY);
  } catch {
    /* nothing to remove */
  }
}
