import { useCallback, useState } from "react";
import { saveChartToDashboard, saveErrorText, type ChartConfig, type ChartDestination, type SavedTo } from "./dashboardRequests";

/** Saving a chart to a dashboard, with its busy flag and the error of the last try. */
export function useAddChartToDashboard() {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = useCallback(async (config: ChartConfig, to: ChartDestination): Promise<SavedTo> => {
    setSaving(true);
    setError(null);
    try {
      return await saveChartToDashboard(config, to);
    } catch (e) {
      setError(saveErrorText(e, "Could not save this chart to the dashboard."));
      throw e;
    } finally {
      setSaving(false);
    }
  }, []);
  return { saving, error, save };
}
