import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import type { View } from "vega";
import { apiJson } from "../../shared/api";
import { failureText } from "../../shared/charts/failureText";
import { ChartNotices } from "../../shared/charts/ChartNotices";
import { ChartView } from "../../shared/charts/ChartView";
import {
  EXPORT_SCALE_KEY,
  configKey,
  defaultConfig,
  exportScale,
  galleryDismissedKey,
  invalidReason,
  isDate,
  isNumeric,
  layConfig,
  quickStarts,
  type ChartColumn,
  type ChartConfig,
} from "../../shared/charts/chartConfig";
import { downloadChartData, downloadChartSpec } from "../../shared/charts/chartData";
import { visibleColumns } from "../../shared/columns/datasetColumns";
import { defaultChart, repairChart } from "../../shared/columns/defaultChart";
import { FilterBuilder } from "../../shared/filters/FilterBuilder";
import type { FilterCondition } from "../../shared/filters/conditions";
import { PromptModal } from "../../shared/overlay/ConfirmModal";
import { FreshnessNotice, useDatasetStaleness } from "../../shared/history";
import { ContextMenu, useContextMenu } from "../../shared/menu/ContextMenu";
import { takePendingAction } from "../../shared/pendingAction";
import type { PageProps } from "../../shared/project/pageProps";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { sendUiAction } from "../../shared/usage/events";
import type { HealthReport } from "../../shared/health/useDataHealth";
import { savedChartsApi } from "../../shared/charts/savedChartsApi";
import { AddToDashboardModal } from "../../shared/results/AddToDashboardModal";
import {
  endHandover,
  readHandover,
  rememberBoard,
  saveChartToDashboard,
  saveErrorText,
  type SavedTo,
} from "../../shared/results/dashboardRequests";
import { AddonsPanel } from "./AddonsPanel";
import { ApplyToColumns } from "./ApplyToColumns";
import { CatchmentCard, boundaryLayers, type GeoColumns, type Point } from "./CatchmentCard";
import { ChartControls, columnLabel } from "./ChartControls";
import { PublicationFigure } from "./PublicationFigure";
import { QuestionGallery } from "./QuestionGallery";
import { StepBuilder } from "./StepBuilder";
import { useChartBuild, usePlotWidth } from "./useChartBuild";
import "./chartsPage.css";

const FIGURE_WIDTHS: [string, string, number | null][] = [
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

export default function ChartsPage({ activeProject, activeDataset }: Partial<PageProps>) {
  const dataset = activeDataset ?? null;
  const { toast } = useToast();
  const navigate = useNavigate();
  // The add-to-dashboard hand-over is read once, when the page opens.
  const [handover] = useState(() => readHandover());
  const editTarget = useRef(handover?.editTarget ?? null);
  const [dashOpen, setDashOpen] = useState(false);
  const [dashSaving, setDashSaving] = useState(false);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [config, setConfigState] = useState<ChartConfig | null>(null);
  const [savedId, setSavedId] = useState<string | null>(null);
  const [clicked, setClicked] = useState<FilterCondition | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [advanced, setAdvanced] = useState(false);
  const [figureWidth, setFigureWidth] = useState("full");
  const [scale, setScale] = useState<1 | 2 | 3>(exportScale());
  const [saveDialog, setSaveDialog] = useState<{ error: string | null; busy: boolean } | null>(null);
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

  // Columns and the configuration, each time the dataset changes.
  useEffect(() => {
    setLoaded(null);
    setConfigState(null);
    setClicked(null);
    setAnnotationAt(null);
    setSavedId(null);
    setLoadError(null);
    setPoints([]);
    setDrawing(false);
    if (!dataset) return;
    setGalleryHidden(readStored(galleryDismissedKey(dataset)) === "1");
    // An edit target of the hand-over wins over everything else, once, for its dataset.
    const target = editTarget.current && (!handover?.datasetName || handover.datasetName === dataset) ? editTarget.current : null;
    editTarget.current = null;
    const pending = takePendingAction<Record<string, unknown>>("charts");
    const handed = target ? (target.config as unknown as Record<string, unknown>) : pending;
    let live = true;
    apiJson<HealthReport>(`/data-health?dataset_name=${encodeURIComponent(dataset)}`).then(
      (env) => {
        if (!live) return;
        const report = env.data!;
        const columns: ChartColumn[] = visibleColumns(report.columns ?? []).visible.map((c) => ({
          name: c.name,
          label: typeof c.display_name === "string" ? c.display_name : undefined,
          kind: c.kind,
          unique: typeof c.unique === "number" ? c.unique : undefined,
          unique_sampled: report.sampled === true,
          min: typeof c.min === "number" ? c.min : undefined,
          max: typeof c.max === "number" ? c.max : undefined,
          code: c.measurement_level === "nominal" && (c.kind === "numeric" || c.kind === "number"),
        }));
        setLoaded({ dataset, datasetId: typeof report.dataset_id === "string" ? report.dataset_id : null, columns, rowCount: report.row_count });
        let next: ChartConfig;
        if (handed) {
          next = layConfig(handed);
          if (!target && typeof handed._savedChartId === "string") setSavedId(handed._savedChartId);
          requestAnimationFrame(() => chartBox.current?.scrollIntoView?.({ behavior: "smooth" }));
        } else {
          const stored = readStoredConfig(dataset);
          const summaries = columns as unknown as Parameters<typeof defaultChart>[0];
          next = stored
            ? (repairChart(stored as unknown as Parameters<typeof repairChart>[0], summaries) as unknown as ChartConfig)
            : ({ ...defaultConfig(), ...defaultChart(summaries) } as ChartConfig);
        }
        setConfigState(next);
      },
      (e) => {
        if (live) setLoadError(failureText(e, "Could not read this dataset's columns."));
      },
    );
    return () => {
      live = false;
    };
  }, [dataset]);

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
    apiJson<GeoColumns>(`/geo/columns?dataset_name=${encodeURIComponent(dataset)}`).then(
      (env) => {
        const g = env.data!;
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

  if (!dataset) {
    return (
      <div className="charts-page">
        <h1>Charts</h1>
        <p className="charts-empty">Upload a dataset to build figures you can drop into a paper.</p>
      </div>
    );
  }

  const columns = loaded?.columns ?? [];
  const byName = new Map(columns.map((c) => [c.name, c]));
  const label = (n: string) => (byName.get(n) ? columnLabel(byName.get(n)!) : n);
  const type = config?.chart_type;
  const meta = built?.meta;
  const trend = meta?.trend as { slope: number; intercept: number; r_squared: number; n: number } | undefined;

  const xColumn = config ? byName.get(config.x) : undefined;
  const sameKind = xColumn ? columns.filter((c) => c.name !== xColumn.name && isNumeric(c) === isNumeric(xColumn) && isDate(c) === isDate(xColumn)) : [];

  const filterBuilder =
    config && loaded ? (
      <FilterBuilder
        datasetName={dataset}
        datasetId={loaded.datasetId}
        columns={columns.map((c) => ({ name: c.name, label: c.label }))}
        conditions={config.conditions}
        onChange={(conditions) => setConfig({ ...config, conditions })}
      />
    ) : null;
  const saveButtons = activeProject
    ? (savedId ? (
                <>
                  <button type="button" className="btn size-sm" onClick={() => void saveExisting()}>
                    Save
                  </button>
                  <button type="button" className="btn size-sm" onClick={() => setSaveDialog({ error: null, busy: false })}>
                    Save as new
                  </button>
                </>
              ) : (
                <button type="button" className="btn primary size-sm" onClick={() => setSaveDialog({ error: null, busy: false })}>
                  Save chart
                </button>
              ))
    : null;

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

  const save = async (name: string) => {
    if (!config || !activeProject) return;
    setSaveDialog({ error: null, busy: true });
    try {
      const made = await savedChartsApi.create({ project_id: activeProject, name, dataset_name: dataset, dataset_id: loaded?.datasetId ?? null, config });
      setSavedId(made.id);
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
      await savedChartsApi.update(savedId, { config });
      toast({ variant: "success", message: "Saved." });
      sendUiAction({ action: "save", target: "chart", screen: "charts" });
    } catch (e) {
      toast({ variant: "error", message: failureText(e, "Could not save this chart.") });
    }
  };
  const dashboardDone = (saved: SavedTo) => {
    setDashOpen(false);
    if (activeProject) rememberBoard(activeProject, loaded?.datasetId, saved.dashboardId);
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
    if (!config || !activeProject || !handover || dashSaving) return;
    setDashSaving(true);
    try {
      const saved = await saveChartToDashboard(dashboardChart(config, dataset), { projectId: activeProject, editTarget: handover.editTarget ?? null });
      rememberBoard(activeProject, loaded?.datasetId, saved.dashboardId);
      leaveHandover();
    } catch (e) {
      toast({ variant: "error", message: saveErrorText(e, "Could not save this chart to the dashboard.") });
      setDashSaving(false);
    }
  };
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
    if (!built) return;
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

  return (
    <div className="charts-page">
      <h1>Charts</h1>
      {handover && (
        <div className="charts-note charts-handover" role="status">
          <span>{handover.editTarget ? "Editing a dashboard tile." : "Adding a graph to your dashboard."}</span>
          <button type="button" className="btn ghost size-sm" onClick={leaveHandover}>
            Cancel
          </button>
        </div>
      )}
      <p className="charts-help">
        Build a chart from your data: pick a type and columns, then adjust colours and labels. Export it as an image or add it to a dashboard.
      </p>
      {loadError && (
        <p className="charts-note warning" role="alert">
          {loadError}
        </p>
      )}
      {config && loaded && (
        <>
          {!galleryHidden && (
            <QuestionGallery
              dataset={{ name: dataset, id: loaded.datasetId }}
              columns={columns}
              config={config}
              onApply={(c, n) => {
                setConfig(c);
                setNote(n);
                requestAnimationFrame(() => chartBox.current?.scrollIntoView?.({ behavior: "smooth" }));
              }}
              onDismiss={() => {
                writeStored(galleryDismissedKey(dataset), "1");
                setGalleryHidden(true);
              }}
            />
          )}
          <div className="charts-quick" role="group" aria-label="Quick start">
            <span>Quick start:</span>
            {quickStarts(columns, config).map((q) => (
              <button
                key={q.label}
                type="button"
                className="btn size-sm"
                onClick={() => {
                  setConfig(q.config);
                  setNote(null);
                  requestAnimationFrame(() => chartBox.current?.scrollIntoView?.({ behavior: "smooth" }));
                }}
              >
                {q.label}
              </button>
            ))}
          </div>
          {advanced ? (
            <StepBuilder
              config={config}
              overlayLimit={handover ? 2 : 3}
              columns={columns}
              onChange={setConfig}
              onLeave={() => setAdvanced(false)}
              main={<ChartControls config={config} columns={columns} onChange={setConfig} />}
              filters={filterBuilder}
              addons={
                <AddonsPanel
                  config={config}
                  dataset={{ name: dataset, id: loaded.datasetId }}
                  columns={columns.map((c) => ({ name: c.name, label: c.label }))}
                  onChange={setConfig}
                />
              }
              saveButtons={saveButtons}
              dataset={dataset}
            />
          ) : (
            <ChartControls config={config} columns={columns} onChange={setConfig} />
          )}
          {type === "map" && (
            <p className="charts-note">
              Plots points by longitude/latitude on a tile-less projection: fully offline, no map tiles leave your machine. Lat/long columns are
              auto-detected; adjust above if needed.
            </p>
          )}
          {!advanced && filterBuilder}
          <div className="charts-row">
            <button
              type="button"
              className="btn size-sm"
              onClick={() => setConfig({ ...config, x: config.y, y: config.x, ...(config.title_auto ? { title: "", title_auto: false } : {}) })}
            >
              Swap X / Y
            </button>
            {saveButtons}
            {!handover && (
              <>
                <button
                  type="button"
                  className="btn size-sm"
                  disabled={!sameKind.length || !request}
                  title={sameKind.length ? undefined : "No other columns of the same type to apply this chart to"}
                  onClick={() => setApplying(true)}
                >
                  Apply to other columns
                </button>
                <button
                  type="button"
                  className="btn size-sm"
                  disabled={!built}
                  onClick={() => built && setPanels((p) => [...p, { ...built.spec, orven_meta: built.meta, width: 240, height: 200 }])}
                >
                  {`+ Add to figure${panels.length ? ` (${panels.length})` : ""}`}
                </button>
              </>
            )}
            <button type="button" className="btn ghost size-sm" aria-expanded={advanced} onClick={() => setAdvanced((a) => !a)}>
              {advanced ? "Back to simple view" : "Advanced"}
            </button>
          </div>
        </>
      )}

      <section className="charts-area" ref={chartBox} aria-label="Chart">
        {note && <p className="charts-note">{note}</p>}
        {!loaded || (building && !built) ? (
          <p className="charts-status">Building your chart…</p>
        ) : error ? (
          <p className="charts-note warning" role="alert">
            {error}
          </p>
        ) : !built || !shownSpec || (config && invalidReason(config)) ? (
          <p className="charts-status">Pick a quick-start above, or choose an X and Y column to generate a figure.</p>
        ) : (
          <>
            <ChartNotices meta={meta} />
            <FreshnessNotice
              computedAt={new Date(built.builtAt).toISOString()}
              lastChange={loaded?.datasetId ? staleness[loaded.datasetId] : null}
              onRefresh={() => setRefresh((r) => r + 1)}
            />
            {clicked && (
              <div className="charts-chip" role="status">
                <span>{`Filtered to ${label(config!.x)}: ${String(clicked.value)}`}</span>
                {rows !== null && <span>{`${rows} of ${String(meta?.total_rows ?? rows)} rows`}</span>}
                <button type="button" className="btn ghost size-sm" onClick={() => setClicked(null)}>
                  Clear filter
                </button>
                {rows !== null && rows < 5 && (
                  <span>{`This is based on only ${rows} row${rows === 1 ? "" : "s"}: treat the result as anecdotal rather than statistical.`}</span>
                )}
                {rows !== null && rows >= 5 && rows < 30 && <span>{`This is based on ${rows} rows, a small sample: treat the value as approximate.`}</span>}
              </div>
            )}
            <div className="charts-toolbar" role="toolbar" aria-label="Chart actions">
              <label>
                Figure
                <select value={figureWidth} onChange={(e) => setFigureWidth(e.target.value)}>
                  {FIGURE_WIDTHS.map(([v, l]) => (
                    <option key={v} value={v}>
                      {l}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                Export
                <select
                  value={scale}
                  onChange={(e) => {
                    const s = Number(e.target.value) as 1 | 2 | 3;
                    setScale(s);
                    writeStored(EXPORT_SCALE_KEY, String(s));
                  }}
                >
                  <option value={1}>Screen (1×)</option>
                  <option value={2}>Print (2×)</option>
                  <option value={3}>Journal (3× · ~300 DPI)</option>
                </select>
              </label>
              {!handover && (
                <>
                  <button type="button" className="btn ghost size-sm" onClick={() => void downloadSpec()}>
                    Spec JSON
                  </button>
                  <button type="button" className="btn ghost size-sm" title="This chart's data couldn't be found for export" onClick={() => void downloadData()}>
                    Data CSV
                  </button>
                  {activeProject && (
                    <button type="button" className="btn ghost size-sm" onClick={() => setDashOpen(true)}>
                      Add to dashboard
                    </button>
                  )}
                </>
              )}
              <span className="charts-built">{`Built ${new Date(built.builtAt).toLocaleTimeString()}`}</span>
              <button type="button" className="btn ghost size-sm" onClick={() => setRefresh((r) => r + 1)}>
                Refresh
              </button>
            </div>
            {dataError && (
              <p className="charts-note warning" role="alert">
                {dataError}
              </p>
            )}
            <div
              className="charts-figure"
              style={fixedWidth ? { maxWidth: fixedWidth } : undefined}
              tabIndex={0}
              aria-label="Chart figure"
              onContextMenu={handover ? undefined : chartMenu.onContextMenu}
              onKeyDown={handover ? undefined : chartMenu.onKeyDown}
            >
              {!handover && (
                <ContextMenu
                  {...chartMenu.menuProps}
                  label="Chart actions"
                  items={[
                    { id: "spec", label: "Spec JSON", onSelect: () => void downloadSpec() },
                    { id: "data", label: "Data CSV", onSelect: () => void downloadData() },
                    ...(activeProject ? [{ id: "dashboard", label: "Add to dashboard", onSelect: () => setDashOpen(true) }] : []),
                    { id: "figure", label: "+ Add to figure", onSelect: () => setPanels((p) => [...p, { ...built.spec, orven_meta: built.meta, width: 240, height: 200 }]) },
                  ]}
                />
              )}
              <ChartView
                spec={shownSpec}
                minHeight={380}
                scaleFactor={scale}
                copyButton={!handover}
                onPointClick={onPoint}
                onChartClick={onChartClick}
                onView={(v) => {
                  view.current = v;
                }}
              />
            </div>
            {trend && (
              <p className="charts-note">{`y = ${trend.intercept.toFixed(3)} + ${trend.slope.toFixed(3)}x · R squared = ${trend.r_squared.toFixed(3)} (n = ${trend.n})`}</p>
            )}
            {(type === "scatter" || type === "bubble" || type === "line") && <p className="charts-note">Tip: click a point to add an annotation there.</p>}
          </>
        )}
      </section>

      {type === "map" && config && (
        <CatchmentCard dataset={dataset} x={config.x} y={config.y} geo={geo} drawing={drawing} points={points} onDrawing={setDrawing} onPoints={setPoints} />
      )}

      {handover && (
        <div className="charts-row">
          <button type="button" className="btn primary" disabled={!built || !activeProject || dashSaving} onClick={() => void saveHandover()}>
            {handover.editTarget ? (dashSaving ? "Saving…" : "Save changes") : dashSaving ? "Adding…" : "Add to dashboard"}
          </button>
        </div>
      )}

      {composed && !handover && (
        <section className="charts-card" aria-label="Composed figure">
          <div className="charts-card-head">
            <h2>{`Composed figure (${panels.length} panels)`}</h2>
            <button type="button" className="btn ghost size-sm" onClick={() => setPanels([])}>
              Clear
            </button>
          </div>
          <ChartView spec={composed} copyButton fillWidth={false} />
          <p className="charts-note">Build a chart above, then “Add to figure” to combine panels for a paper. Use Copy figure / export for the whole grid.</p>
        </section>
      )}

      {config && !handover && (
        <PublicationFigure
          spec={composed ?? (built ? { ...built.spec, orven_meta: built.meta } : null)}
          dataset={dataset}
          x={config.x ? label(config.x) : ""}
          y={config.y ? label(config.y) : ""}
        />
      )}

      {saveDialog && config && (
        <PromptModal
          title="Save chart"
          message="Reopen this exact figure any time from Saved charts."
          placeholder="Chart name"
          initialValue={config.title}
          confirmLabel="Save"
          busy={saveDialog.busy}
          error={saveDialog.error}
          onConfirm={(name) => void save(name)}
          onCancel={() => setSaveDialog(null)}
        />
      )}
      {dashOpen && config && activeProject && (
        <AddToDashboardModal
          projectId={activeProject}
          datasetName={dataset}
          datasetId={loaded?.datasetId}
          config={dashboardChart(config, dataset)}
          onDone={dashboardDone}
          onCancel={() => setDashOpen(false)}
        />
      )}
      {applying && config && request && loaded && (
        <ApplyToColumns
          config={config}
          columns={sameKind}
          request={request}
          projectId={activeProject ?? null}
          dataset={{ name: dataset, id: loaded.datasetId }}
          onClose={() => setApplying(false)}
        />
      )}
      {annotationAt && config && (
        <PromptModal
          title="Add annotation"
          placeholder="Annotation text…"
          confirmLabel="Add"
          onConfirm={(text) => {
            setConfig({ ...config, opts: { ...config.opts, annotations: [...config.opts.annotations, { x: annotationAt.x, y: annotationAt.y, text }] } });
            setAnnotationAt(null);
          }}
          onCancel={() => setAnnotationAt(null)}
        />
      )}
    </div>
  );
}
