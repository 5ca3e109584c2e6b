import { useEffect, useMemo, useRef, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { api, useApiQuery } from "../../shared/api";
import { notifyDesktop } from "../../shared/shell/notifications";
import { usePolledResource } from "../../shared/polling/usePolledResource";
import { useToast } from "../../shared/toast/ToastContext";
import { DEEP_RUN_FEED_KEY as FEED_KEY, DeepRunContext, isInterrupted, refreshDeepRuns, useDeepRuns, type DeepRun, type DeepRunDetail } from "../../shared/deepRuns/deepRunFeed";
import { deepChipText, deepErrorText, metricLabel, runKey, runsToAnnounce } from "./noticeRules";

export { refreshDeepRuns, useDeepRuns };

const sameRuns = (a: DeepRun[] | null, b: DeepRun[]) => a !== null && JSON.stringify(a) === JSON.stringify(b);
const percentOf = (d: DeepRunDetail | null): number | null => {
  const v = d?.percent ?? d?.progress;
  return typeof v === "number" && Number.isFinite(v) ? Math.round(Math.max(0, Math.min(100, v))) : null;
};

/** The Deep Analysis runs of every project, and the detail of the active dataset's live run. */
export function DeepRunProvider({ dataset, children }: { dataset: string | null; children: ReactNode }) {
  const snap = usePolledResource<DeepRun[]>(
    FEED_KEY,
    async () => (await api.get("/automl/deep"))?.runs ?? [],
    { intervalMs: 6_000, maxIntervalMs: 20_000, idleAfter: 3, errorBackoff: { after: 3, delayMs: 60_000 } },
  );
  const kept = useRef<DeepRun[] | null>(null);
  if (snap.data && !sameRuns(kept.current, snap.data)) kept.current = snap.data;
  const runs = snap.error ? null : kept.current;
  const live = runs?.find((r) => r.dataset_name === dataset && (r.status === "running" || r.status === "paused")) ?? null;

  const liveId = live?.status === "running" && !isInterrupted(live) ? live.run_id : null;
  // The chip falls back to its plain text until a read answers; a failed read keeps the last one.
  const read = useApiQuery("/automl/deep/{run_id}", { params: { path: { run_id: liveId ?? "" } }, enabled: liveId !== null, refetchInterval: 10_000 });
  const detail: DeepRunDetail | null = (liveId !== null ? read.data : null) ?? null;

  const value = useMemo(() => ({ runs, live, detail }), [runs, live, detail]);
  return <DeepRunContext.Provider value={value}>{children}</DeepRunContext.Provider>;
}

/** The sidebar chip of the active dataset's running or paused Deep Analysis. */
export function DeepRunChip({ collapsed }: { collapsed: boolean }) {
  const { live, detail } = useDeepRuns();
  const navigate = useNavigate();
  if (!live) return null;
  const interrupted = isInterrupted(live);
  const paused = live.status === "paused" || interrupted;
  const text = interrupted ? deepChipText("interrupted", percentOf({ progress: live.progress }), null) : deepChipText(live.status, percentOf(detail), detail?.stage_label ?? null);
  const tooltip = interrupted
    ? "Deep Analysis stopped when ORVEN closed: resume it from Train. All completed work is saved."
    : paused
      ? "Deep Analysis is paused: resume it from Train. All completed work is saved."
      : "Deep Analysis is running in the background: safe to keep using ORVEN while it works.";
  return (
    <button type="button" className="deep-run-chip" title={tooltip} data-testid="deep-run-chip" onClick={() => navigate("/sandbox", { state: { tab: "predict" } })}>
      {collapsed ? <span className={`work-dot ${paused ? "pending" : "running"}`} aria-label={text} /> : text}
    </button>
  );
}

/** Announces each run that finished since the last list, once. */
export function DeepRunAnnouncer({ projectId, dataset }: { projectId: string | null; dataset: string | null }) {
  const { runs } = useDeepRuns();
  const { toast } = useToast();
  const navigate = useNavigate();
  const previous = useRef<DeepRun[] | null>(null);
  const announced = useRef(new Set<string>());
  useEffect(() => {
    if (!runs) return;
    const finished = runsToAnnounce(previous.current, runs).filter((r) => !announced.current.has(runKey(r)));
    previous.current = runs;
    for (const run of finished) {
      announced.current.add(runKey(run));
      const elsewhere = !projectId || (run.project_id ?? null) !== projectId;
      const tell = (message: string) => {
        if (!document.hasFocus()) void notifyDesktop("ORVEN", message);
      };
      if (run.status === "error") {
        const message = elsewhere ? "A background analysis stopped in another project." : deepErrorText(run);
        toast({ variant: "error", scope: "app", duration: 0, message });
        tell(message);
        continue;
      }
      if (elsewhere) {
        const message = "A background analysis finished in another project.";
        toast({ variant: "success", duration: 0, message });
        tell(message);
        continue;
      }
      void api
        .get("/automl/deep/{run_id}", { params: { path: { run_id: run.run_id } } })
        .then((d) => d?.champion ?? null)
        // Without the champion the announcement still names the target.
        .catch(() => null)
        .then((champion) => {
          let message = `Deep Analysis found a model for ${run.target_label || run.target || "your target"}`;
          if (champion && typeof champion.cv_score === "number") {
            message += `: ${metricLabel(champion.cv_metric)} ${champion.cv_score.toFixed(3)}`;
          }
          message += ` (${run.dataset_name ?? ""})`;
          toast({
            variant: "success",
            duration: 0,
            message,
            action: run.dataset_name === dataset ? { label: "View results", onClick: () => navigate("/sandbox", { state: { tab: "models" } }) } : undefined,
          });
          tell(message);
        });
    }
  }, [runs, projectId, dataset, toast, navigate]);
  return null;
}
