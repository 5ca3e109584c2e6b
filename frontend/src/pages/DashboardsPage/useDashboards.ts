import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { api, apiKey, ApiError, queryClient, routePath, useApiQuery, type EnvelopeOf } from "../../shared/api";
import { saveExport } from "../../shared/shell/saveExport";
import type { PageProps } from "../../shared/project/pageProps";
import { layConfig } from "../../shared/charts/chartConfig";
import { downloadChartData } from "../../shared/charts/chartData";
import { lastBoardKey, startHandover } from "../../shared/results/dashboardRequests";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import type { FilterCondition } from "../../shared/filters/conditions";
import type { Scope } from "../../shared/scope/ScopeChip";
import { useDatasetStaleness } from "../../shared/history";
import { useOnBackendRecovered } from "../../shared/backend/useOnBackendRecovered";
import { chooseBoard, exportFileName, panelDatasetId, type Board, type BoardEntry, type PanelDef } from "./boardRules";
import { filteredRequest, type RenderedPanel } from "./PanelBody";
import { useBoardList } from "./useBoardList";
import { usePanelEdits } from "./usePanelEdits";

export type { Board, PanelEls } from "./boardRules";

const boardPath = (id: string) => routePath("/dashboards/{dashboard_id}", { path: { dashboard_id: id } });

export type DashboardsProps = Pick<PageProps, "activeProject" | "activeDataset"> & Partial<Pick<PageProps, "setActiveDataset">>;

/** The board page's state: the board list, the open board and every change made to it. */
export function useDashboards({ activeProject, activeDataset, setActiveDataset }: DashboardsProps) {
  const { toast } = useToast();
  const location = useLocation();
  const navigate = useNavigate();
  const list = useBoardList({ activeProject, activeDataset });
  const { boards, listFailed, datasetId, generating, loadList } = list;
  const [boardId, setBoardId] = useState<string | null>(null);
  // Each chart panel's own "Show only these rows" condition, by panel id.
  const [panelFilters, setPanelFilters] = useState<Record<string, FilterCondition>>({});
  const [removing, setRemoving] = useState<PanelDef | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameError, setRenameError] = useState<string | null>(null);
  const [exportAs, setExportAs] = useState<"pdf" | "pptx" | null>(null);
  const [exporting, setExporting] = useState(false);
  const [exportMenu, setExportMenu] = useState(false);
  // A board the user opened by hand for this dataset, shown even when it is not the dataset's own.
  const [picked, setPicked] = useState<string | null>(null);
  const pickedRef = useRef<string | null>(null);
  const [confirmRegen, setConfirmRegen] = useState(false);
  const [regenerating, setRegenerating] = useState(false);
  const [settingDefault, setSettingDefault] = useState(false);

  useEffect(() => {
    setPicked(null);
    pickedRef.current = null;
  }, [activeProject, activeDataset]);

  // The dataset's filter as read, until the chip or a clearing sets it. Without it the board
  // shows no filter line; the chip still reads the filter itself.
  const scope = useApiQuery("/scope/{dataset}", { params: { path: { dataset: activeDataset ?? "" } }, enabled: !!activeDataset });
  const [filterSet, setFilterSet] = useState<{ dataset: string | null; value: Scope | null } | null>(null);
  const filter = filterSet && filterSet.dataset === activeDataset ? filterSet.value : activeDataset ? (scope.data ?? null) : null;
  const setFilter = useCallback((value: Scope | null) => setFilterSet({ dataset: activeDataset, value }), [activeDataset]);

  const clearFilter = async () => {
    if (!activeDataset || !board) return;
    try {
      await api.delete("/scope/{dataset}", { params: { path: { dataset: activeDataset } } });
      setFilter(null);
      await openBoard(board.id);
    } catch {
      toast({ variant: "error", message: "Could not clear the board filter. Please try again." });
    }
  };

  const regenerate = async () => {
    if (!board) return;
    setRegenerating(true);
    try {
      await api.post("/dashboards/{dashboard_id}/regenerate", { params: { path: { dashboard_id: board.id } } });
      await openBoard(board.id);
    } catch {
      toast({ variant: "error", message: "Could not regenerate this board." });
    } finally {
      setRegenerating(false);
    }
  };

  // Choose the board once the list is known, and again when the list, the dataset, the
  // project or the generation changes; the board open and the navigation's state are
  // read as they stand then, and a change of them alone chooses nothing.
  const chooseBoardNow = useEffectEvent((list: BoardEntry[], project: string) => {
    // Nothing opens while a board is being generated or before the queue is known.
    if (generating !== false && !boardId) return;
    const named = (location.state as { dashboardId?: string } | null)?.dashboardId ?? null;
    const stored = readStored(lastBoardKey(project, datasetId));
    const chosen = chooseBoard(list, { named, stored, datasetId });
    if (named) navigate(location.pathname, { replace: true, state: null });
    if (chosen && (chosen === named || chosen === stored)) {
      pickedRef.current = chosen;
      setPicked(chosen);
    }
    // A board the user picked stays; otherwise the rule decides again (a new Overview opens).
    setBoardId((current) => (current && current === pickedRef.current && list.some((b) => b.id === current) && !named ? current : chosen));
  });
  useEffect(() => {
    if (activeProject && boards) chooseBoardNow(boards, activeProject);
  }, [boards, datasetId, activeProject, generating]);

  // The open board and its panels with their figures, read through the page's cache; a
  // change to the board is written there first and read again once saved.
  const path = { dashboard_id: boardId ?? "" };
  const read = useApiQuery("/dashboards/{dashboard_id}", { params: { path }, enabled: !!boardId });
  const render = useApiQuery("/dashboards/{dashboard_id}/render", { params: { path }, enabled: !!boardId });
  const board = boardId && read.data ? read.data : null;
  const loading = !!boardId && read.data === undefined && read.loading;
  const failed = read.error ?? render.error;
  const openError = !boardId || !failed ? null : failed.status === 404 ? "That dashboard no longer exists." : "Could not open dashboard.";
  const renderedPanels = render.data?.panels;
  const rendered = useMemo<Record<string, RenderedPanel>>(
    () => (boardId && renderedPanels ? Object.fromEntries(renderedPanels.map((p) => [String(p.id), p])) : {}),
    [boardId, renderedPanels],
  );

  const setBoard = useCallback((next: Board) => {
    queryClient.setQueryData(apiKey(boardPath(next.id)), (envelope: Record<string, unknown> | undefined) => ({ ...envelope, success: true, data: next }));
  }, []);

  /** Reads a board and its panels again; answers the board, or null when it could not be read. */
  const openBoard = useCallback(async (id: string): Promise<Board | null> => {
    const key = apiKey(boardPath(id));
    void queryClient.invalidateQueries({ queryKey: apiKey(routePath("/dashboards/{dashboard_id}/render", { path: { dashboard_id: id } })) });
    await queryClient.invalidateQueries({ queryKey: key });
    const state = queryClient.getQueryState<EnvelopeOf<"get", "/dashboards/{dashboard_id}">>(key);
    return state && state.status === "success" ? (state.data?.data ?? null) : null;
  }, []);

  // The last change of every dataset the rendered panels were computed from, read again on focus.
  const lastChanges = useDatasetStaleness(
    Object.values(rendered)
      .map(panelDatasetId)
      .filter((id): id is string => !!id),
    { refetchOnFocus: true },
  );

  // Back from an outage: the engine's error goes, and what failed to load is read again.
  useOnBackendRecovered(() => {
    if (listFailed) loadList();
    else if (openError && boardId) void openBoard(boardId);
  });

  // A quiet re-read of the open board, after work a panel started has finished.
  const refreshBoard = useCallback(() => {
    if (boardId) void openBoard(boardId);
  }, [boardId, openBoard]);

  const edits = usePanelEdits({ board, setBoard, openBoard, rendered });

  const switchTo = (id: string) => {
    if (activeProject) writeStored(lastBoardKey(activeProject, datasetId), id);
    setPicked(id);
    pickedRef.current = id;
    setBoardId(id);
  };




  const setDefault = async () => {
    if (!board) return;
    setSettingDefault(true);
    try {
      await api.post("/dashboards/{dashboard_id}/set-default", { params: { path: { dashboard_id: board.id } } });
      loadList();
      await openBoard(board.id);
    } catch {
      toast({ variant: "error", message: "Could not set this as your default dashboard." });
    } finally {
      setSettingDefault(false);
    }
  };

  const runExport = async (format: "pdf" | "pptx") => {
    if (!board) return;
    setExporting(true);
    try {
      // The export is a file, not an envelope: its bytes are read from the response.
      const res = await api.response.get("/dashboards/{dashboard_id}/export", {
        params: { path: { dashboard_id: board.id }, query: format === "pptx" ? { format } : undefined },
      });
      await saveExport(await res.blob(), exportFileName(board.name, format));
    } catch (e) {
      // An unreadable refusal, or no reply at all, falls back to the general export failure text.
      const said = e instanceof ApiError && e.status > 0 && e.detail !== undefined ? e.message : null;
      toast({ variant: "error", message: said || "Dashboard export failed" });
    } finally {
      setExporting(false);
    }
  };

  /** Hands the chart to the Charts page, which saves it back into this panel. */
  const editChart = (panel: PanelDef) => {
    if (!board) return;
    const chart = (panel.chart ?? {}) as Record<string, unknown>;
    const datasetName = typeof chart.dataset_name === "string" ? chart.dataset_name : (activeDataset ?? "");
    const config = { ...layConfig(chart), dataset_name: datasetName };
    if (datasetName && datasetName !== activeDataset) setActiveDataset?.(datasetName);
    startHandover({ returnTo: "/dashboards", datasetName, startedAt: Date.now(), editTarget: { dashboardId: board.id, panelId: panel.id, config } });
    navigate("/charts");
  };

  const downloadData = async (panel: PanelDef) => {
    const chart = (panel.chart ?? {}) as Record<string, unknown>;
    const name = (panel.title || "chart").replace(/[^A-Za-z0-9_-]/g, "_");
    const own = panelFilters[panel.id];
    const request = own ? filteredRequest(chart, own) : chart;
    const outcome = await downloadChartData({ ...request, project_id: activeProject }, name, "dashboards");
    if (outcome.status === "empty") toast({ variant: "info", message: "This chart has no table of data to download." });
    else if (outcome.status !== "downloaded") toast({ variant: "error", message: outcome.message });
  };

  const saveName = async () => {
    if (!board || renaming === null) return;
    if (!renaming.trim()) {
      setRenameError("Give the board a name.");
      return;
    }
    try {
      setBoard(await api.put("/dashboards/{dashboard_id}", { params: { path: { dashboard_id: board.id } }, body: { name: renaming.trim() } }));
      setRenaming(null);
      loadList();
    } catch {
      setRenameError("Could not rename this board.");
    }
  };

  /** Hands the open dataset to the Charts page, which adds the chart it builds to this board. */
  const buildInCharts = () => {
    const name = activeDataset ?? "";
    startHandover({ returnTo: "/dashboards", datasetName: name, startedAt: Date.now() });
    navigate("/charts");
  };

  return {
    ...list,
    ...edits,
    boardId,
    board,
    rendered,
    panelFilters,
    setPanelFilters,
    openError,
    loading,
    removing,
    setRemoving,
    renaming,
    setRenaming,
    renameError,
    setRenameError,
    exportAs,
    setExportAs,
    exporting,
    exportMenu,
    setExportMenu,
    picked,
    confirmRegen,
    setConfirmRegen,
    regenerating,
    settingDefault,
    filter,
    setFilter,
    lastChanges,
    clearFilter,
    regenerate,
    openBoard,
    refreshBoard,
    switchTo,
    setDefault,
    runExport,
    editChart,
    downloadData,
    saveName,
    buildInCharts,
  };
}

export type DashboardsState = ReturnType<typeof useDashboards>;
