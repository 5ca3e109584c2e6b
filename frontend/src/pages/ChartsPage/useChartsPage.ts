import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import type { View } from "vega";
import { api, useApiQuery } from "../../shared/api";
import { failureText } from "../../shared/charts/failureText";
import {
  configKey,
  defaultConfig,
  exportScale,
  galleryDismissedKey,
  isDate,
  isNumeric,
  layConfig,
  type ChartColumn,
  type ChartConfig,
} from "../../shared/charts/chartConfig";
import { downloadChartData, downloadChartSpec } from "../../shared/charts/chartData";
import { visibleColumns } from "../../shared/columns/datasetColumns";
import { defaultChart, repairChart } from "./defaultChart";
import type { FilterCondition } from "../../shared/filters/conditions";
import { useDatasetStaleness } from "../../shared/history";
import { useContextMenu } from "../../shared/menu/ContextMenu";
import { takePendingAction } from "../../shared/pendingAction";
import type { PageProps } from "../../shared/project/pageProps";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { sendUiAction } from "../../shared/usage/events";
import { useSavedChartWrites } from "../../shared/charts/useSavedCharts";
import {
  endHandover,
  readHandover,
  rememberBoard,
  saveChartToDashboard,
  saveErrorText,
  type SavedTo,
} from "../../shared/results/dashboardRequests";
import { boundaryLayers, type GeoColumns, type Point } from "./CatchmentCard";
import { columnLabel } from "./ChartControls";
import { useChartBuild, usePlotWidth } from "./useChartBuild";
import { isRecord } from "../../shared/api/checked";

export const FIGURE_WIDTHS: [string, string, number | null][] = [
  ["full", "Full width", null],
  ["single", "Single column", 360],
  ["double", "Double column", 720],
];

function readStoredConfig(dataset: string): ChartConfig | null {
  const raw = readStored(configKey(dataset));
  if (!raw) return null;
  try {
    return layConfig(JSON.parse(raw));
  } catch {
    return null;
  }
}

interface Loaded {
  dataset: string;
  datasetId: string | null;
  columns: ChartColumn[];
  rowCount: number;
}

/** The chart as a dashboard panel takes it: its dataset, and the overlays counted. */
export function dashboardChart(config: ChartConfig, dataset: string) {
  return { ...config, dataset_name: dataset, overlays: config.opts.overlays };
}

interface ChartSavingArgs {
  activeProject: string | null | undefined;
  dataset: string | null;
  datasetId: string | null;
  config: ChartConfig | null;
  savedId: string | null;
  setSavedId: (id: string) => void;
  handover: ReturnType<typeof readHandover>;
}

/** Saving the chart: as a new saved chart or over the one it came from, to a dashboard,
 *  or back to the dashboard that handed it over. */
function useChartSaving({ activeProject, dataset, datasetId, config, savedId, setSavedId, handover }: ChartSavingArgs) {
  const { toast } = useToast();
  const navigate = useNavigate();
  const [dashOpen, setDashOpen] = useState(false);
  const [dashSaving, setDashSaving] = useState(false);
  const [saveDialog, setSaveDialog] = useState<{ error: string | null; busy: boolean } | null>(null);
  const { create, update } = useSavedChartWrites();

  const save = async (name: string) => {
    if (!config || !activeProject || !dataset) return;
    setSaveDialog({ error: null, busy: true });
    try {
      const made = await create({ project_id: activeProject, name, dataset_name: dataset, dataset_id: datasetId ?? null, config });
      if (made) setSavedId(made.id);
      setSaveDialog(null);
      toast({ variant: "success", message: `Saved "${name}".` });
      sendUiAction({ action: "save", target: "chart", screen: "charts" });
    } catch (e) {
      setSaveDialog({ error: failureText(e, "Could not save this chart."), busy: false });
    }
  };
  const saveExisting = async () => {
    if (!config || !savedId) return;
    try {
      await update(savedId, { config });
      toast({ variant: "success", message: "Saved." });
      sendUiAction({ action: "save", target: "chart", screen: "charts" });
    } catch (e) {
      toast({ variant: "error", message: failureText(e, "Could not save this chart.") });
    }
  };
  const dashboardDone = (saved: SavedTo) => {
    setDashOpen(false);
    if (activeProject) rememberBoard(activeProject, datasetId, saved.dashboardId);
    toast({
      variant: "success",
      message: `Added to ${saved.name || "the dashboard"}`,
      action: { label: "View dashboard", onClick: () => navigate("/dashboards", { state: { dashboardId: saved.dashboardId } }) },
    });
  };
  const leaveHandover = () => {
    endHandover();
    navigate(handover?.returnTo || "/dashboards");
  };
  const saveHandover = async () => {
    if (!config || !activeProject || !dataset || !handover || dashSaving) return;
    setDashSaving(true);
    try {
      const saved = await saveChartToDashboard(dashboardChart(config, dataset), { projectId: activeProject, editTarget: handover.editTarget ?? null });
      rememberBoard(activeProject, datasetId, saved.dashboardId);
      leaveHandover();
    } catch (e) {
      toast({ variant: "error", message: saveErrorText(e, "Could not save this chart to the dashboard.") });
      setDashSaving(false);
    }
  };
  return { dashOpen, setDashOpen, dashSaving, saveDialog, setSaveDialog, save, saveExisting, dashboardDone, leaveHandover, saveHandover };
}

/** The Charts page's state: the dataset's columns, the chart being built and what it is saved or handed to. */
export function useChartsPage({ activeProject, activeDataset }: Partial<PageProps>) {
  const dataset = activeDataset ?? null;
  // The add-to-dashboard hand-over is read once, when the page opens.
  const [handover] = useState(() => readHandover());
  const editTarget = useRef(handover?.editTarget ?? null);
  const [opened, setOpened] = useState<Loaded | null>(null);
  const [config, setConfigState] = useState<ChartConfig | null>(null);
  const [savedId, setSavedId] = useState<string | null>(null);
  const [clicked, setClicked] = useState<FilterCondition | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [advanced, setAdvanced] = useState(false);
  const [figureWidth, setFigureWidth] = useState("full");
  const [scale, setScale] = useState<1 | 2 | 3>(exportScale());
  const [annotationAt, setAnnotationAt] = useState<{ x: number; y: number } | null>(null);
  const [panels, setPanels] = useState<Record<string, unknown>[]>([]);
  const [galleryHidden, setGalleryHidden] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [geo, setGeo] = useState<GeoColumns | null>(null);
  const [drawing, setDrawing] = useState(false);
  const [points, setPoints] = useState<Point[]>([]);
  const [dataError, setDataError] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);
  const view = useRef<View | null>(null);
  const chartBox = useRef<HTMLDivElement>(null);
  const geoAsked = useRef(false);
  const plotWidth = usePlotWidth();
  const chartMenu = useContextMenu({ target: "chart" });

  // What the dataset opened with (an edit target or a pending action), until its columns arrive.
  const opening = useRef<{ dataset: string; target: (typeof editTarget)["current"]; handed: Record<string, unknown> | null } | null>(null);

  // The chart starts again each time the dataset changes.
  useEffect(() => {
    setOpened(null);
    setConfigState(null);
    setClicked(null);
    setAnnotationAt(null);
    setSavedId(null);
    setPoints([]);
    setDrawing(false);
    opening.current = null;
    if (!dataset) return;
    setGalleryHidden(readStored(galleryDismissedKey(dataset)) === "1");
    // An edit target of the hand-over wins over everything else, once, for its dataset.
    const target = editTarget.current && (!handover?.datasetName || handover.datasetName === dataset) ? editTarget.current : null;
    editTarget.current = null;
    const handedOver = takePendingAction("charts");
    const pending = isRecord(handedOver) ? handedOver : null;
    opening.current = { dataset, target, handed: target ? { ...target.config } : pending };
    // The hand-over is read once, when the page opens, and never changes after.
  }, [dataset, handover?.datasetName]);

  // The columns and the first chart, once the dataset's report arrives.
  const health = useApiQuery("/data-health", { params: { query: { dataset_name: dataset ?? undefined } }, enabled: !!dataset });
  const report = health.data;
  useEffect(() => {
    const open = opening.current;
    if (!report || !open || open.dataset !== dataset) return;
    opening.current = null;
    const { target, handed } = open;
    const columns: ChartColumn[] = visibleColumns(report.columns).visible.map((c) => ({
      name: c.name,
      kind: c.kind,
      unique: c.unique,
      unique_sampled: report.sampled,
    }));
    setOpened({ dataset: open.dataset, datasetId: report.dataset_id, columns, rowCount: report.row_count });
    let next: ChartConfig;
    if (handed) {
      next = layConfig(handed);
      if (!target && typeof handed._savedChartId === "string") setSavedId(handed._savedChartId);
      requestAnimationFrame(() => chartBox.current?.scrollIntoView?.({ behavior: "smooth" }));
    } else {
      const stored = readStoredConfig(open.dataset);
      next = stored ? repairChart(stored, columns) : { ...defaultConfig(), ...defaultChart(columns) };
    }
    setConfigState(next);
  }, [report, dataset]);
  const loadError = health.error ? failureText(health.error, "Could not read this dataset's columns.") : null;

  // A column's display name and its measurement level live with the column's description,
  // not in the health report; without them a column shows its name and a number counts.
  const described = useApiQuery("/janitor/columns", { params: { query: { dataset_name: dataset ?? undefined } }, enabled: !!dataset }).data;
  const levels = useApiQuery("/schema/measurement-levels", { params: { query: { dataset_name: dataset ?? undefined } }, enabled: !!dataset }).data;
  const loaded = useMemo(() => {
    if (!opened) return null;
    const labels = new Map((described?.columns ?? []).map((c) => [c.column_name, c.display_name]));
    const columns = opened.columns.map((c) => ({
      ...c,
      label: labels.get(c.name) || undefined,
      code: levels?.[c.name]?.level === "nominal" && c.kind === "number",
    }));
    return { ...opened, columns };
  }, [opened, described, levels]);

  // Leaving the page ends the hand-over.
  useEffect(() => () => endHandover(), []);

  const setConfig = useCallback(
    (next: ChartConfig) => {
      setConfigState(next);
      if (dataset) writeStored(configKey(dataset), JSON.stringify(next));
    },
    [dataset],
  );

  const ds = useMemo(() => (loaded ? { name: loaded.dataset, id: loaded.datasetId } : null), [loaded]);
  const { built, error, building, request } = useChartBuild(ds, config, plotWidth, clicked, refresh);
  const staleness = useDatasetStaleness(loaded?.datasetId ? [loaded.datasetId] : [], { refetchOnFocus: true });

  // Map columns, once per visit, when the map is chosen.
  useEffect(() => {
    if (config?.chart_type !== "map" || !dataset || geoAsked.current) return;
    geoAsked.current = true;
    api.get("/geo/columns", { params: { query: { dataset_name: dataset } } }).then(
      (g) => {
        setGeo(g);
        if (g.suggested) setConfigState((c) => (c ? { ...c, x: g.suggested!.lng, y: g.suggested!.lat } : c));
      },
      () => setGeo(null),
    );
  }, [config?.chart_type, dataset]);

  const shownSpec = useMemo(() => {
    if (!built) return null;
    if (config?.chart_type === "map" && points.length) {
      const layers = (built.spec.layer as Record<string, unknown>[]) ?? [];
      return { ...built.spec, layer: [...layers, ...boundaryLayers(points, "#7C5D21")] };
    }
    return built.spec;
  }, [built, points, config?.chart_type]);

  const columns = loaded?.columns ?? [];
  const byName = new Map(columns.map((c) => [c.name, c]));
  const label = (n: string) => (byName.get(n) ? columnLabel(byName.get(n)!) : n);
  const type = config?.chart_type;
  const meta = built?.meta;
  const trend = meta?.trend;

  const xColumn = config ? byName.get(config.x) : undefined;
  const sameKind = xColumn ? columns.filter((c) => c.name !== xColumn.name && isNumeric(c) === isNumeric(xColumn) && isDate(c) === isDate(xColumn)) : [];

  const onPoint = (datum: Record<string, unknown>) => {
    if (!config) return;
    if (type === "bar" && datum.x !== undefined) {
      const same = clicked && clicked.value === datum.x;
      setClicked(same ? null : ({ column: config.x, op: "eq", value: datum.x } as FilterCondition));
      return;
    }
    if ((type === "scatter" || type === "bubble" || type === "line") && typeof datum.x === "number" && typeof datum.y === "number") {
      setAnnotationAt({ x: datum.x, y: datum.y });
    }
  };
  const onChartClick = (event: unknown) => {
    if (!drawing || type !== "map" || !view.current) return;
    const e = event as MouseEvent;
    try {
      const projection = (view.current as unknown as { scale: (n: string) => { invert?: (p: [number, number]) => [number, number] | null } }).scale("projection");
      const origin = view.current.origin();
      const at = projection.invert?.([e.offsetX - origin[0], e.offsetY - origin[1]]);
      if (at && Number.isFinite(at[0]) && Number.isFinite(at[1])) setPoints((p) => [...p, [Number(at[0].toFixed(6)), Number(at[1].toFixed(6))]]);
    } catch {
      /* a click outside the projected map adds no point */
    }
  };

  const saving = useChartSaving({ activeProject, dataset, datasetId: loaded?.datasetId ?? null, config, savedId, setSavedId, handover });
  const downloadName = `${dataset}_${config?.x || "chart"}`;
  const refuse = (message: string) => {
    setDataError(message);
    setTimeout(() => setDataError((m) => (m === message ? null : m)), 8000);
  };
  const downloadData = async () => {
    if (!request) return;
    setDataError(null);
    const outcome = await downloadChartData({ ...request, project_id: activeProject ?? undefined }, downloadName, "charts");
    if (outcome.status === "blocked" || outcome.status === "error") refuse(outcome.message);
  };
  const downloadSpec = async () => {
    if (!built || !dataset) return;
    setDataError(null);
    const outcome = await downloadChartSpec(built.spec, downloadName, {
      datasetId: loaded?.datasetId,
      datasetName: dataset,
      projectId: activeProject ?? null,
      screen: "charts",
    });
    if (outcome.status === "blocked" || outcome.status === "error") refuse(outcome.message);
  };

  const fixedWidth = FIGURE_WIDTHS.find((f) => f[0] === figureWidth)?.[2] ?? null;
  const composed = panels.length
    ? { $schema: "https://vega.github.io/schema/vega-lite/v6.json", concat: panels, columns: 2 }
    : null;
  const rows = typeof meta?.row_count === "number" ? meta.row_count : null;

  return {
    ...saving,
    dataset,
    handover,
    loaded,
    loadError,
    config,
    setConfig,
    savedId,
    clicked,
    setClicked,
    setRefresh,
    advanced,
    setAdvanced,
    figureWidth,
    setFigureWidth,
    scale,
    setScale,
    annotationAt,
    setAnnotationAt,
    panels,
    setPanels,
    galleryHidden,
    setGalleryHidden,
    note,
    setNote,
    geo,
    drawing,
    setDrawing,
    points,
    setPoints,
    dataError,
    applying,
    setApplying,
    view,
    chartBox,
    chartMenu,
    built,
    error,
    building,
    request,
    staleness,
    shownSpec,
    columns,
    label,
    type,
    meta,
    trend,
    sameKind,
    onPoint,
    onChartClick,
    downloadData,
    downloadSpec,
    fixedWidth,
    composed,
    rows,
  };
}

export type ChartsState = ReturnType<typeof useChartsPage>;
