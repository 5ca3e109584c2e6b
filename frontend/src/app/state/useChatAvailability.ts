import { useEffect, useState } from "react";
import { apiJson, cachedApiJson, DATASETS_CACHE_TTL_MS } from "../../shared/api";
import type { DatasetRecord } from "../../shared/project/projectKeys";
import type { ChatAvailability } from "../FrameContext";

/**
 * Whether chat can answer about the active dataset. A dataset marked too wide
 * for chat is re-validated, since its columns may have changed since.
 */
export function useChatAvailability(projectId: string | null, dataset: string | null, onChat: boolean): ChatAvailability {
  const [state, setState] = useState<ChatAvailability>({ chatDisabled: false, chatDisabledInfo: null, chatDisabledChecking: false });
  useEffect(() => {
    if (!onChat || !projectId || !dataset) {
      setState({ chatDisabled: false, chatDisabledInfo: null, chatDisabledChecking: false });
      return;
    }
    let live = true;
    (async () => {
      let record: DatasetRecord | undefined;
      try {
        const body = await cachedApiJson<DatasetRecord[]>(`/projects/${projectId}/datasets`, { cache: { ttlMs: DATASETS_CACHE_TTL_MS } });
        record = (body.data ?? []).find((d) => d.display_name === dataset);
      } catch {
        record = undefined;
      }
      if (!live) return;
      if (!record?.chat_disabled || !record.col_count) {
        setState({ chatDisabled: Boolean(record?.chat_disabled), chatDisabledInfo: null, chatDisabledChecking: false });
        return;
      }
      setState({ chatDisabled: true, chatDisabledInfo: null, chatDisabledChecking: true });
      try {
        const body = await apiJson<{ status?: string }>("/janitor/validate-columns", {
          method: "POST",
          body: JSON.stringify({ dataset_name: dataset, column_count: record.col_count, project_id: projectId }),
        });
        if (!live) return;
        if (body.data?.status === "ok") setState({ chatDisabled: false, chatDisabledInfo: null, chatDisabledChecking: false });
        else setState({ chatDisabled: true, chatDisabledInfo: body.data ?? null, chatDisabledChecking: false });
      } catch {
        if (live) setState({ chatDisabled: true, chatDisabledInfo: null, chatDisabledChecking: false });
      }
    })();
    return () => {
      live = false;
    };
  }, [projectId, dataset, onChat]);
  return state;
}
