import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api, type ReplyOf } from "../api";
import { refreshPolledResource, usePolledResource } from "../polling/usePolledResource";
import { notifyDesktop } from "../shell/notifications";
import { useToast } from "../toast/ToastContext";

/** One item of the background queue as the backend lists it. */
export type QueueJob = ReplyOf<"get", "/enrichment/queue">[number];
/** pending, running, complete, error or cancelled: the only states an item takes. */
export type QueueJobStatus = QueueJob["status"];

export type QueueProgress = ReplyOf<"get", "/enrichment/queue/progress">;

export const EMPTY_PROGRESS: QueueProgress = {
  total: 0,
  done: 0,
  remaining: 0,
  running: 0,
  pending: 0,
  errored: 0,
  cancelled: 0,
  datasets: [],
  eta_seconds: null,
  eta_coverage: null,
};

/** A category-mapping notice raised when a dataset's categories were turned into numbers. */
export interface CategoryMappingNotice {
  data: unknown[];
  datasetName: string;
  projectId: string | null;
  note: string | null;
}

export interface EnrichmentState {
  queue: QueueJob[];
  queueReady: boolean;
  isIndexing: boolean;
  isIndexingFactors: boolean;
  refresh: () => void;
  progress: QueueProgress;
  encodingComplete: boolean;
  setEncodingComplete: (v: boolean) => void;
  descriptionsRefreshNeeded: boolean;
  setDescriptionsRefreshNeeded: (v: boolean) => void;
  linksRefreshNeeded: boolean;
  setLinksRefreshNeeded: (v: boolean) => void;
  activeProjectId: string | null;
}

const noop = () => {};
const EnrichmentContext = createContext<EnrichmentState>({
  queue: [],
  queueReady: false,
  isIndexing: false,
  isIndexingFactors: false,
  refresh: noop,
  progress: EMPTY_PROGRESS,
  encodingComplete: false,
  setEncodingComplete: noop,
  descriptionsRefreshNeeded: false,
  setDescriptionsRefreshNeeded: noop,
  linksRefreshNeeded: false,
  setLinksRefreshNeeded: noop,
  activeProjectId: null,
});

export const useEnrichment = () => useContext(EnrichmentContext);

export const CATEGORY_MAPPING_EVENT = "orven:category-mapping-notice";

const EXHAUSTIVE = new Set(["factor_precompute_exhaustive", "segment_precompute_exhaustive", "signal_discovery_exhaustive"]);
const LIVE: ReadonlySet<QueueJobStatus> = new Set(["pending", "running"]);

const queueIdle = (q: QueueJob[]) => !q.some((j) => LIVE.has(j.status));

/**
 * Whether a queue read lets the polling slow down: nothing is left to run, or nothing
 * runs and the reply is the one read last time. Jobs that wait for the AI engine or for
 * the user to pause change nothing until one starts, and an engine that never comes
 * would otherwise keep the page reading every few seconds for as long as it is open.
 * The reader hands back the same list for an unchanged reply.
 */
export function queueSettled(): (q: QueueJob[]) => boolean {
  let last: QueueJob[] | null = null;
  return (q) => {
    const same = q === last;
    last = q;
    return queueIdle(q) || (same && !q.some((j) => j.status === "running"));
  };
}

/** The same for the totals: they move only while a job runs. */
const progressSettled = (p: QueueProgress) => p.remaining === 0 || p.running === 0;

/** An unchanged queue keeps its identity, so readers of it do not render again. */
function queueReader() {
  let lastText = "";
  let lastList: QueueJob[] = [];
  return async (signal: AbortSignal): Promise<QueueJob[]> => {
    try {
      const list = await api.get("/enrichment/queue", { signal: AbortSignal.any ? AbortSignal.any([signal, AbortSignal.timeout(10_000)]) : signal });
      if (!Array.isArray(list)) throw new Error("the queue reply was not a list");
      const text = JSON.stringify(list);
      if (text === lastText) return lastList;
      lastText = text;
      lastList = list;
      return lastList;
    } catch (e) {
      console.warn("[EnrichmentContext] queue fetch failed:", e);
      throw e;
    }
  };
}

/** Which jobs changed from running or pending to complete or error since the last list. */
export function finishedSince(before: Map<string, QueueJobStatus>, now: QueueJob[]): QueueJob[] {
  return now.filter((j) => {
    const was = before.get(j.job_id);
    return (was === "running" || was === "pending") && (j.status === "complete" || j.status === "error");
  });
}

export function EnrichmentProvider({
  activeProjectId,
  activeDataset,
  hasFocus = () => document.hasFocus(),
  children,
}: {
  activeProjectId: string | null;
  activeDataset: string | null;
  hasFocus?: () => boolean;
  children: ReactNode;
}) {
  const { toast } = useToast();
  const reader = useMemo(() => queueReader(), []);
  const settled = useMemo(() => queueSettled(), []);
  const queueSnap = usePolledResource<QueueJob[]>("enrichment-queue", reader, {
    intervalMs: 4_000,
    maxIntervalMs: 8_000,
    idleAfter: 3,
    isIdle: settled,
    enabled: activeDataset !== null,
  });
  const progressKey = `enrichment-queue-progress:${activeProjectId ?? ""}`;
  const progressSnap = usePolledResource<QueueProgress>(
    progressKey,
    async () => {
      const reply = await api.get("/enrichment/queue/progress", { params: { query: { project_id: activeProjectId ?? "" } } });
      return { ...EMPTY_PROGRESS, ...(reply ?? {}) };
    },
    { intervalMs: 5_000, maxIntervalMs: 15_000, idleAfter: 3, isIdle: progressSettled, enabled: activeProjectId !== null },
  );

  const queue = useMemo(() => (queueSnap.error ? [] : (queueSnap.data ?? [])), [queueSnap.error, queueSnap.data]);
  const queueReady = queueSnap.data !== undefined || queueSnap.error !== null;
  const progress = progressSnap.error || !progressSnap.data ? EMPTY_PROGRESS : progressSnap.data;

  const [encodingComplete, setEncodingComplete] = useState(false);
  const [descriptionsRefreshNeeded, setDescriptionsRefreshNeeded] = useState(false);
  const [linksRefreshNeeded, setLinksRefreshNeeded] = useState(false);

  const previous = useRef<Map<string, QueueJobStatus>>(new Map());
  useEffect(() => {
    const finished = finishedSince(previous.current, queue);
    previous.current = new Map(queue.map((j) => [j.job_id, j.status]));
    for (const job of finished) {
      if (job.job_type === "smart_encode" && job.status === "complete" && job.dataset_name) {
        const name = job.dataset_name;
        setEncodingComplete(true);
        void api
          .get("/encodings", { params: { query: { dataset_name: name } } })
          .then((reply) => {
            const data = Array.isArray(reply) ? reply : [];
            if (data.length > 0) {
              const notice: CategoryMappingNotice = { data, datasetName: name, projectId: job.project_id ?? null, note: job.error ?? null };
              window.dispatchEvent(new CustomEvent(CATEGORY_MAPPING_EVENT, { detail: notice }));
            } else if (job.error) {
              toast({ variant: "info", message: job.error });
            }
          })
          // The mapping list is a follow-up notice; without it the columns page still shows the mappings.
          .catch(() => {});
      }
      if (job.job_type === "column_descriptions") setDescriptionsRefreshNeeded(true);
      if (job.job_type === "link_discovery") setLinksRefreshNeeded(true);
      if (job.job_type === "dashboard_generation" && job.status === "error" && job.error) toast({ variant: "info", message: job.error });
    }
  }, [queue, toast]);

  const mine = (j: QueueJob) => j.dataset_name === activeDataset && (!activeProjectId || !j.project_id || j.project_id === activeProjectId);
  const isIndexing = queue.some((j) => mine(j) && j.status === "running" && !EXHAUSTIVE.has(j.job_type));
  const isIndexingFactors = queue.some(
    (j) => mine(j) && (j.job_type === "smart_encode" || j.job_type === "factor_precompute") && (j.status === "running" || j.status === "pending"),
  );

  const wasIndexing = useRef(false);
  useEffect(() => {
    if (wasIndexing.current && !isIndexing && activeDataset && !hasFocus()) {
      void notifyDesktop("ORVEN", `Background indexing complete for ${activeDataset}`);
    }
    wasIndexing.current = isIndexing;
  }, [isIndexing, activeDataset, hasFocus]);

  const refresh = useCallback(() => {
    refreshPolledResource("enrichment-queue");
    refreshPolledResource(progressKey);
  }, [progressKey]);

  const value = useMemo<EnrichmentState>(
    () => ({
      queue,
      queueReady,
      isIndexing,
      isIndexingFactors,
      refresh,
      progress,
      encodingComplete,
      setEncodingComplete,
      descriptionsRefreshNeeded,
      setDescriptionsRefreshNeeded,
      linksRefreshNeeded,
      setLinksRefreshNeeded,
      activeProjectId,
    }),
    [queue, queueReady, isIndexing, isIndexingFactors, refresh, progress, encodingComplete, descriptionsRefreshNeeded, linksRefreshNeeded, activeProjectId],
  );
  return <EnrichmentContext.Provider value={value}>{children}</EnrichmentContext.Provider>;
}
