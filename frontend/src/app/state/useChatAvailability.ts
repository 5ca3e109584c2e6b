import { useQuery } from "@tanstack/react-query";
import { api, DATASETS_CACHE_TTL_MS, queryClient, useApiQuery } from "../../shared/api";
import type { ChatAvailability } from "../FrameContext";

const OPEN: ChatAvailability = { chatDisabled: false, chatDisabledInfo: null, chatDisabledChecking: false };

/**
 * Whether chat can answer about the active dataset. A dataset marked too wide
 * for chat is re-validated, since its columns may have changed since.
 */
export function useChatAvailability(projectId: string | null, dataset: string | null, onChat: boolean): ChatAvailability {
  const on = onChat && !!projectId && !!dataset;
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: projectId ?? "" } },
    enabled: on,
    ttlMs: DATASETS_CACHE_TTL_MS,
  });
  // A reply that is not a list names no dataset; chat then stays open, as for an unknown one.
  const record = Array.isArray(datasets.data) ? datasets.data.find((d) => d.display_name === dataset) : undefined;
  const recheck = on && !!record?.chat_disabled && !!record.col_count;
  const check = useQuery(
    {
      queryKey: ["chat-columns-check", projectId, dataset, record?.col_count],
      queryFn: () =>
        api.post("/janitor/validate-columns", {
          body: { dataset_name: dataset ?? "", column_count: record?.col_count ?? 0, project_id: projectId },
        }),
      enabled: recheck,
    },
    queryClient,
  );
  if (!on || (datasets.loading && !datasets.data)) return OPEN;
  if (!recheck) return { ...OPEN, chatDisabled: Boolean(record?.chat_disabled) };
  if (check.isPending) return { chatDisabled: true, chatDisabledInfo: null, chatDisabledChecking: true };
  if (check.data?.status === "ok") return OPEN;
  return { chatDisabled: true, chatDisabledInfo: check.data ?? null, chatDisabledChecking: false };
}
