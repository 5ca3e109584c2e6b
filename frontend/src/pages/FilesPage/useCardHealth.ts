import { useEffect, useRef, useState } from "react";
import { apiJson } from "../../shared/api";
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
  const [health, setHealth] = useState<CardHealth | null>(null);
  const [round, setRound] = useState(0);
  const running = useRef(false);

  const healthJob = jobs.find((j) => j.job_type === "data_health_precompute");
  const status = healthJob?.status ?? null;
  useEffect(() => {
    if (status === "running") running.current = true;
    else if (running.current && (status === null || status === "complete" || status === "done")) {
      running.current = false;
      setRound((r) => r + 1);
    } else if (status !== null) running.current = false;
  }, [status]);

  useEffect(() => {
    let live = true;
    const q = new URLSearchParams({ dataset_name: name, dataset_id: String(id) });
    apiJson<{ score?: number; grade?: string; issues?: HealthIssue[]; dataset_id?: string }>(`/data-health?${q}`).then(
      (body) => {
        const d = body.data;
        if (!live || !d || typeof d.score !== "number") return;
        setHealth({ score: d.score, grade: d.grade ?? "", issues: Array.isArray(d.issues) ? d.issues : [], delta: healthScoreDelta(d.dataset_id ?? id, d.score) });
      },
      () => {
        if (live) setHealth(null);
      },
    );
    return () => {
      live = false;
    };
  }, [name, id, round]);

  return health;
}
