/** How the Background work tab lists the enrichment queue: errors normalised, quiet
 *  jobs grouped, ordered by status and time, the long tail hidden, and failures that
 *  repeat shown once above the list. */

import type { QueueJob, QueueJobStatus } from "../../../shared/enrichment/EnrichmentContext";

export type QueueEntry = Pick<
  QueueJob,
  "job_id" | "job_type" | "status" | "dataset_name" | "project_id" | "error" | "cancel_requested" | "created_at" | "started_at" | "completed_at"
>;

export interface ListedEntry extends QueueEntry {
  repeats: number;
}

const SHOWN = 10;
const GROUPED: ReadonlySet<QueueJobStatus> = new Set(["pending", "complete", "cancelled"]);
const RANK: Record<QueueJobStatus, number> = { error: 0, running: 1, pending: 2, complete: 3, cancelled: 4 };

export function normaliseError(text: string | null | undefined): string | null {
  if (!text) return text ?? null;
  // The words in any letter case; the code in lower case only.
  return text.replace(/restart attempt failed \(([^)]*)\):/gi, (whole, code: string) => (/^[a-z0-9_]+$/.test(code) ? "restart attempt failed:" : whole));
}

function timeKey(e: QueueEntry): string {
  if (e.status === "running") return e.started_at ?? e.created_at;
  if (e.status === "pending") return e.created_at;
  return e.completed_at ?? e.created_at;
}

function order(a: QueueEntry, b: QueueEntry): number {
  const ra = RANK[a.status];
  const rb = RANK[b.status];
  if (ra !== rb) return ra - rb;
  const ta = timeKey(a);
  const tb = timeKey(b);
  return ta < tb ? 1 : ta > tb ? -1 : 0;
}

/** Groups the quiet statuses; each group keeps its newest member and counts repeats. */
export function groupJobs(jobs: QueueEntry[]): ListedEntry[] {
  const groups = new Map<string, ListedEntry>();
  const out: ListedEntry[] = [];
  for (const raw of jobs) {
    const job = { ...raw, error: normaliseError(raw.error) };
    if (!GROUPED.has(job.status)) {
      out.push({ ...job, repeats: 1 });
      continue;
    }
    const key = JSON.stringify([job.status, job.job_type, job.dataset_name ?? null, job.project_id ?? null, job.error ?? null]);
    const seen = groups.get(key);
    if (!seen) {
      const entry = { ...job, repeats: 1 };
      groups.set(key, entry);
      out.push(entry);
    } else {
      const repeats = seen.repeats + 1;
      if (timeKey(job) > timeKey(seen)) Object.assign(seen, job);
      seen.repeats = repeats;
    }
  }
  return out.sort(order);
}

export interface QueueView {
  rows: ListedEntry[];
  hiddenCompleted: number;
  sharedFailures: { error: string; count: number }[];
}

export function queueView(jobs: QueueEntry[]): QueueView {
  const all = groupJobs(jobs);
  const rows = [...all.slice(0, SHOWN), ...all.slice(SHOWN).filter((e) => e.status === "error")].sort(order);
  const hiddenCompleted = all
    .slice(SHOWN)
    .filter((e) => e.status === "complete" || e.status === "cancelled")
    .reduce((n, e) => n + e.repeats, 0);
  const counts = new Map<string, number>();
  for (const e of all) if (e.status === "error" && e.error) counts.set(e.error, (counts.get(e.error) ?? 0) + e.repeats);
  const sharedFailures = [...counts].filter(([, n]) => n > 1).map(([error, count]) => ({ error, count }));
  return { rows, hiddenCompleted, sharedFailures };
}

export function hiddenText(n: number): string {
  return `${n} completed ${n === 1 ? "job" : "jobs"} hidden`;
}

/** A known failure in plain words, or null to show the error itself. */
export function friendlyError(error: string): string | null {
  const low = error.toLowerCase();
  if (low.includes("duplicate key")) return "Two encoding runs overlapped; ORVEN will retry.";
  if (low.includes("database is locked") || low.includes("could not set lock") || low.includes("conflicting lock")) {
    return "ORVEN's database was busy; it will retry automatically.";
  }
  return null;
}
