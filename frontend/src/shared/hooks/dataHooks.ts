import { useNavigate, useInRouterContext, type NavigateFunction } from "react-router";
import { useApiQuery } from "../api";

export interface FlagsSummary {
  total?: number;
  counts?: Record<string, number>;
  checking?: boolean;
}

const FLAG_POLL_MS = 5_000;
const FLAG_POLL_MAX = 60;

/**
 * The flagged-values summary of a dataset. While the backend is still checking
 * it is read again every 5 s, at most 60 times, then shown as finished. A failed
 * read keeps what was shown.
 */
export function useFlaggedValuesSummary(datasetId: string | number | null | undefined): FlagsSummary | null {
  const known = datasetId !== null && datasetId !== undefined;
  const { data, reads } = useApiQuery("/datasets/{dataset_id}/flags/summary", {
    params: { path: { dataset_id: known ? String(datasetId) : "" } },
    enabled: known,
    refetchInterval: (d, n) => (d?.checking && n < FLAG_POLL_MAX ? FLAG_POLL_MS : false),
  });
  if (!known || !data) return null;
  if (data.checking && reads >= FLAG_POLL_MAX) return { ...data, checking: false };
  return data;
}

/** The router's navigate, or null outside a router (links then render as plain text). */
export function useOptionalNavigate(): NavigateFunction | null {
  const inRouter = useInRouterContext();
  // useNavigate may only run inside a router; the branch never changes for a mounted component.
  // eslint-disable-next-line react-hooks/rules-of-hooks
  return inRouter ? useNavigate() : null;
}
