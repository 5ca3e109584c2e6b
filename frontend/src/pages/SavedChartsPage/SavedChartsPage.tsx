import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, queryClient, useApiQuery } from "../../shared/api";
import { ChartView } from "../../shared/charts/ChartView";
import { PRESETS_KEY } from "../../shared/charts/chartConfig";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { openSavedChart } from "../../shared/charts/openSavedChart";
import { useSavedChartWrites, useSavedCharts, type NewSavedChart, type SavedChart } from "../../shared/charts/useSavedCharts";
import { relativeTime } from "../../shared/format/dates";
import { ContextMenu, useContextMenu } from "../../shared/menu/ContextMenu";
import { ConfirmModal, PromptModal } from "../../shared/overlay/ConfirmModal";
import type { PageProps } from "../../shared/project/pageProps";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { AddToDashboardModal } from "../../shared/results/AddToDashboardModal";
import { rememberBoard, saveChartToDashboard, saveErrorText, type SavedTo } from "../../shared/results/dashboardRequests";
import "./savedChartsPage.css";

/**
 * Moves the older named presets into saved charts on the active dataset. Each preset
 * leaves storage as soon as its create succeeds, so a reload half-way cannot make a
 * second copy; the ones that fail stay for the next visit.
 */
export async function movePresets(projectId: string, dataset: string, create: (change: NewSavedChart) => Promise<unknown>): Promise<number> {
  const raw = readStored(PRESETS_KEY);
  if (!raw) return 0;
  let presets: Record<string, unknown>;
  try {
    presets = JSON.parse(raw) as Record<string, unknown>;
  } catch {
    return 0;
  }
  if (!presets || typeof presets !== "object" || Array.isArray(presets)) return 0;
  let moved = 0;
  for (const name of Object.keys(presets)) {
    try {
      await create({ project_id: projectId, name, dataset_name: dataset, dataset_id: null, config: presets[name] });
      moved += 1;
      const left = { ...(JSON.parse(readStored(PRESETS_KEY) ?? "{}") as Record<string, unknown>) };
      delete left[name];
      writeStored(PRESETS_KEY, Object.keys(left).length ? JSON.stringify(left) : null);
    } catch {
      /* it stays in storage and is tried again next visit */
    }
  }
  return moved;
}

export function statusText(chart: SavedChart): string | null {
  if (chart.status === "dataset_not_found") return "Dataset not found";
  if (chart.status === "hidden") return "Hidden from analysis";
  if (chart.status === "columns_missing") {
    if (chart.missing_columns.length) return `${chart.missing_columns.length} column${chart.missing_columns.length === 1 ? "" : "s"} missing`;
    if (chart.type_changed_columns.length) return `${chart.type_changed_columns[0]} is no longer a number`;
  }
  return null;
}

/** The chart as a dashboard panel takes it. */
export function panelChart(chart: SavedChart) {
  // The settings are kept as the Charts page saved them, so each is read for what it holds.
  const config = chart.config;
  // The saved chart's name heads its panel when the chart has no title of its own.
  const title = typeof config.title === "string" && config.title.trim() ? config.title : chart.name;
  const opts = config.opts;
  const overlays = opts && typeof opts === "object" && "overlays" in opts && Array.isArray(opts.overlays) ? opts.overlays : [];
  return { ...config, title, chart_type: String(config.chart_type ?? "scatter"), dataset_name: chart.dataset_name ?? "", overlays };
}

/** Why "Add to overview" cannot be used, or null: a chart needs its dataset, found by id or by name. */
export function overviewBlock(chart: SavedChart, projectDatasets: string[] | null): string | null {
  if (chart.status === "dataset_not_found") return "Dataset not found";
  if (!chart.dataset_id && projectDatasets && !projectDatasets.includes(chart.dataset_name ?? "")) return "Couldn't match this chart to one of your project's datasets.";
  return null;
}

interface CardMenuProps {
  chart: SavedChart;
  overviewBlocked: string | null;
  addingOverview: boolean;
  onRename: () => void;
  onDuplicate: () => void;
  onOverview: () => void;
  onDashboard: () => void;
  onDelete: () => void;
}

function CardMenu({ chart, overviewBlocked, addingOverview, onRename, onDuplicate, onOverview, onDashboard, onDelete }: CardMenuProps) {
  const menu = useContextMenu({ target: "saved_chart" });
  const gone = chart.status === "dataset_not_found";
  return (
    <div className="saved-charts-actions" role="group" aria-label={`${chart.name} actions`} onContextMenu={menu.onContextMenu}>
      <button type="button" className="btn ghost size-sm" onClick={onRename}>
        Rename
      </button>
      <button type="button" className="btn ghost size-sm" onClick={onDuplicate}>
        Duplicate
      </button>
      <button type="button" className="btn ghost size-sm" disabled={!!overviewBlocked || addingOverview} title={overviewBlocked ?? undefined} onClick={onOverview}>
        {addingOverview ? "Adding to overview…" : "Add to overview"}
      </button>
      <button type="button" className="btn ghost size-sm" disabled={gone} onClick={onDashboard}>
        Add to dashboard
      </button>
      <button type="button" className="btn ghost size-sm danger" onClick={onDelete}>
        Delete
      </button>
      <ContextMenu
        {...menu.menuProps}
        label="Saved chart actions"
        items={[
          { id: "rename", label: "Rename", onSelect: onRename },
          { id: "duplicate", label: "Duplicate", onSelect: onDuplicate },
          { id: "overview", label: "Add to overview", onSelect: onOverview, disabled: !!overviewBlocked || addingOverview },
          { id: "dashboard", label: "Add to dashboard", onSelect: onDashboard, disabled: gone },
          { id: "delete", label: "Delete", onSelect: onDelete, danger: true, dividerBefore: true },
        ]}
      />
    </div>
  );
}

function Preview({ chart }: { chart: SavedChart }) {
  // The preview is built again when the chart's configuration version changes; a list
  // reloaded with the same chart in a new object builds nothing.
  const build = useQuery(
    {
      queryKey: ["saved-chart-preview", chart.id, chart.config_version],
      queryFn: async ({ signal }): Promise<VegaLiteSpec> => {
        const { orven_meta: _meta, ...rest } = await api.post("/charts/build", {
          body: { ...chart.config, dataset_name: chart.dataset_name, dataset_id: chart.dataset_id ?? undefined },
          signal,
        });
        // The axes keep their labels and titles: a thumbnail of bars without the names of
        // its categories says nothing.
        return { ...rest, height: 110 };
      },
      enabled: chart.status === "ok",
    },
    queryClient,
  );
  const spec = build.data ?? null;
  const failed = build.isError;
  if (chart.status !== "ok") return null;
  if (failed) return <p className="saved-charts-note">Preview unavailable</p>;
  if (!spec) return <p className="saved-charts-note">Loading...</p>;
  return (
    <div className="saved-chart-preview">
      <ChartView spec={spec} minHeight={170} specHeight={110} />
    </div>
  );
}

export default function SavedChartsPage({ activeProject, activeDataset, setActiveDataset }: Partial<PageProps>) {
  const navigate = useNavigate();
  const { toast } = useToast();
  const { charts, loading, error, reload, rename, duplicate, remove } = useSavedCharts(activeProject ?? null);
  const { create } = useSavedChartWrites();
  const [renaming, setRenaming] = useState<SavedChart | null>(null);
  const [deleting, setDeleting] = useState<SavedChart | null>(null);
  const moving = useRef(false);
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: activeProject ?? "" } },
    enabled: !!activeProject,
  });
  // Without the list no chart is blocked here; the add itself then says what went wrong.
  const projectDatasets = datasets.error || !datasets.data ? null : datasets.data.map((d) => d.display_name);
  const [overviewBusy, setOverviewBusy] = useState<string | null>(null);
  const [dashboardFor, setDashboardFor] = useState<SavedChart | null>(null);

  useEffect(() => {
    if (!activeProject || !activeDataset || moving.current) return;
    moving.current = true;
    void movePresets(activeProject, activeDataset, create).then((n) => {
      if (n > 0) {
        toast({ variant: "success", message: `Moved ${n} saved preset${n === 1 ? "" : "s"} into Saved charts.` });
        void reload();
      }
    });
  }, [activeProject, activeDataset, create, reload, toast]);

  if (!activeProject)
    return (
      <div className="saved-charts-page">
        <h1>No active project</h1>
        <p className="saved-charts-note">Open a project to see its saved charts.</p>
      </div>
    );

  const open = (chart: SavedChart) =>
    openSavedChart(chart, {
      activeDataset: activeDataset ?? null,
      setActiveDataset: setActiveDataset ?? (() => undefined),
      navigate,
      warn: (message) => toast({ variant: "warning", message, duration: 8000 }),
    });
  const addToOverview = async (chart: SavedChart) => {
    if (!activeProject) return;
    setOverviewBusy(chart.id);
    try {
      const saved = await saveChartToDashboard(panelChart(chart), {
        projectId: activeProject,
        overview: { datasetId: chart.dataset_id, datasetName: chart.dataset_name ?? "" },
      });
      if (chart.dataset_id) rememberBoard(activeProject, chart.dataset_id, saved.dashboardId);
      toast({ variant: "success", message: `Added "${chart.name}" to ${saved.name || "the dashboard"}.` });
    } catch (e) {
      toast({ variant: "error", message: saveErrorText(e, `Could not add "${chart.name}" to the overview.`) });
    } finally {
      setOverviewBusy(null);
    }
  };
  const dashboardDone = (saved: SavedTo) => {
    const chart = dashboardFor;
    setDashboardFor(null);
    if (chart?.dataset_id && activeProject) rememberBoard(activeProject, chart.dataset_id, saved.dashboardId);
    toast({
      variant: "success",
      message: `Added to ${saved.name || "the dashboard"}`,
      action: { label: "View dashboard", onClick: () => navigate("/dashboards", { state: { dashboardId: saved.dashboardId } }) },
    });
  };
  const attempt = async (work: () => Promise<void>, failure: string) => {
    try {
      await work();
    } catch {
      toast({ variant: "error", message: failure });
    }
  };

  return (
    <div className="saved-charts-page">
      <h1>Saved charts</h1>
      {loading && !charts.length && <p className="saved-charts-note">Loading saved charts...</p>}
      {error && (
        <p className="saved-charts-note warning" role="alert">
          {error}
        </p>
      )}
      {!loading && !error && !charts.length && (
        <div className="saved-charts-card">
          <h2>No saved charts yet</h2>
          <p className="saved-charts-note">Build a figure on the Charts page and save it here, so you can reopen it exactly as you left it.</p>
          <button type="button" className="btn primary size-sm" onClick={() => navigate("/charts")}>
            Go to Charts
          </button>
        </div>
      )}
      <div className="saved-charts-grid">
        {charts.map((chart) => {
          const status = statusText(chart);
          return (
            <article key={chart.id} className="saved-charts-card" aria-label={chart.name}>
              <button
                type="button"
                className="saved-chart-open"
                disabled={chart.status === "dataset_not_found"}
                onClick={() => open(chart)}
                aria-label={`Open ${chart.name}`}
              >
                <Preview chart={chart} />
                {status && (
                  <p className={`saved-charts-note${chart.status === "hidden" ? "" : " warning"}`} role={chart.status === "hidden" ? undefined : "alert"}>
                    {status}
                  </p>
                )}
                <strong>{chart.name}</strong>
                <span className="saved-charts-note">{chart.dataset_name}</span>
                <span className="saved-charts-note">{chart.updated_at ? `Updated ${relativeTime(chart.updated_at)}` : "Updated recently"}</span>
              </button>
              <CardMenu
                chart={chart}
                overviewBlocked={overviewBlock(chart, projectDatasets)}
                addingOverview={overviewBusy === chart.id}
                onRename={() => setRenaming(chart)}
                onDuplicate={() => void attempt(() => duplicate(chart.id), "Could not duplicate that chart.")}
                onOverview={() => void addToOverview(chart)}
                onDashboard={() => setDashboardFor(chart)}
                onDelete={() => setDeleting(chart)}
              />
            </article>
          );
        })}
      </div>
      {renaming && (
        <PromptModal
          title="Rename saved chart"
          initialValue={renaming.name}
          confirmLabel="Rename"
          onConfirm={(name) => {
            const chart = renaming;
            setRenaming(null);
            void attempt(() => rename(chart.id, name), "Could not rename that chart.");
          }}
          onCancel={() => setRenaming(null)}
        />
      )}
      {dashboardFor && (
        <AddToDashboardModal
          projectId={activeProject}
          datasetName={dashboardFor.dataset_name ?? ""}
          datasetId={dashboardFor.dataset_id}
          config={panelChart(dashboardFor)}
          onDone={dashboardDone}
          onCancel={() => setDashboardFor(null)}
        />
      )}
      {deleting && (
        <ConfirmModal
          title="Delete saved chart"
          message={`Delete "${deleting.name}"? This cannot be undone.`}
          confirmLabel="Delete"
          danger
          onConfirm={() => {
            const chart = deleting;
            setDeleting(null);
            void attempt(() => remove(chart.id), "Could not delete that chart.");
          }}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}
