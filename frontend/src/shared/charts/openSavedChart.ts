import { setPendingAction } from "../pendingAction";
import { sendUiAction } from "../usage/events";
import { clearColumns, clearedWarning, layConfig } from "./chartConfig";
import type { SavedChart } from "./useSavedCharts";

export interface OpenSavedChartDeps {
  activeDataset: string | null;
  setActiveDataset: (name: string) => void;
  navigate: (path: string) => void;
  warn: (message: string) => void;
}

/**
 * Opens a saved chart on the Charts page: missing and retyped columns are cleared
 * (with a warning), the configuration is handed over with the chart's id, and its
 * dataset becomes the active one. A chart whose dataset is gone is not opened.
 */
export function openSavedChart(chart: SavedChart, deps: OpenSavedChartDeps): boolean {
  if (chart.status === "dataset_not_found") return false;
  const missing = chart.missing_columns ?? [];
  const retyped = chart.type_changed_columns ?? [];
  const { config, cleared } = clearColumns(layConfig(chart.config), missing, retyped);
  setPendingAction("charts", {
    ...config,
    dataset_name: chart.dataset_name,
    dataset_id: chart.dataset_id,
    _savedChartId: chart.id,
  });
  if (cleared) deps.warn(clearedWarning(missing.filter(Boolean), retyped.filter(Boolean)));
  if (chart.dataset_name && chart.dataset_name !== deps.activeDataset) deps.setActiveDataset(chart.dataset_name);
  sendUiAction({ action: "open", target: "saved_chart", screen: "saved_charts" });
  deps.navigate("/charts");
  return true;
}
