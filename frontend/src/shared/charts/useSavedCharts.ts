import { useCallback, useEffect, useRef, useState } from "react";
import { savedChartsApi, type SavedChart } from "./savedChartsApi";

/** A project's saved charts with reload, rename, duplicate and delete; each change reloads. */
export function useSavedCharts(projectId: string | null) {
  const [charts, setCharts] = useState<SavedChart[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const seq = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++seq.current;
    if (!projectId) {
      setCharts([]);
      return;
    }
    setLoading(true);
    setError(null);
    try {
      const list = await savedChartsApi.list(projectId);
      if (mine === seq.current) setCharts(Array.isArray(list) ? list : []);
    } catch {
      if (mine === seq.current) setError("Could not load saved charts.");
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  }, [projectId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const rename = useCallback(
    async (id: string, name: string) => {
      await savedChartsApi.update(id, { name });
      await reload();
    },
    [reload],
  );
  const duplicate = useCallback(
    async (id: string) => {
      await savedChartsApi.duplicate(id);
      await reload();
    },
    [reload],
  );
  const remove = useCallback(
    async (id: string) => {
      await savedChartsApi.remove(id);
      await reload();
    },
    [reload],
  );
  return { charts, loading, error, reload, rename, duplicate, remove };
}
