import type { QueueJob } from "../shared/enrichment/EnrichmentContext";

/** A background queue item as GET /enrichment/queue lists it: pending, of one dataset in p1, with `over` laid on top. */
export function queueJob(over: Partial<QueueJob> = {}): QueueJob {
  return {
    job_id: "j1",
    job_type: "data_health_precompute",
    status: "pending",
    dataset_id: "d1",
    dataset_name: "survey",
    project_id: "p1",
    error: null,
    pending_reason: null,
    pack_blocked: false,
    model_wait_no_download: false,
    cancel_requested: false,
    created_at: "2026-01-01T00:00:00",
    started_at: null,
    completed_at: null,
    progress: 0,
    message: "",
    step: null,
    ...over,
  };
}
