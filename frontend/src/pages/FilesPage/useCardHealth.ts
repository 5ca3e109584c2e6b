import { useEffect, useMemo, useRef } from "react";
import { useApiQuery } from "../../shared/api";
import type { QueueJob } from "../../shared/enrichment/EnrichmentContext";
import type { HealthIssue } from "../../shared/health/useDataHealth";
import { healthScoreDelta } from "../../shared/healthScoreBaseline";

export interface CardHealth {
  score: number;
  grade: string;
  issues: HealthIssue[];
  delta: number | null;
}

/** A dataset's health score, read again when its health job finishes running. */
export function useCardHealth(name: string, id: string | number, jobs: QueueJob[]): CardHealth | null {
  const { data, error, reload } = useApiQuery("/data-health", { params: { query: { dataset_name: name, dataset_id: String(id) } } });
  const running = useRef(false);

  // The queue lists oldest first and keeps a dataset's last finished check beside a
  // newer one, so the newest health job says whether a check runs now.
  const healthJob = jobs.filter((j) => j.job_type === "data_health_precompute").at(-1);
  const status = healthJob?.status ?? null;
  useEffect(() => {
    if (status === "running") running.current = true;
    else if (running.current && (status === null || status === "complete")) {
      running.current = false;
      reload();
    } else if (status !== null) running.current = false;
  }, [status, reload]);

  // The delta remembers the score it saw, so it is taken once per reply.
  const health = useMemo(
    () =>
      data && typeof data.score === "number"
        ? { score: data.score, grade: data.grade ?? "", issues: Array.isArray(data.issues) ? data.issues : [], delta: healthScoreDelta(data.dataset_id ?? id, data.score) }
        : null,
    [data, id],
  );
  return error ? null : health;
}
