import type { JobState } from "./jobPoller";

/** The progress of a section's job: a bar while running, its message, or its failure. */
export function JobBlock({ job, onCancel, onRetry }: { job: JobState | null; onCancel?: () => void; onRetry?: () => void }) {
  if (!job || job.status === "idle") return null;
  const failed = job.status === "error" || job.status === "failed";
  const running = job.status === "running" || job.status === "pending" || job.status === "queued";
  return (
    <div className="settings-job-block">
      {running && (
        <div className="settings-job-progress">
          <progress max={100} value={job.progress ?? 5} aria-label="Progress" />
          {onCancel && (
            <button type="button" onClick={onCancel}>
              Cancel
            </button>
          )}
        </div>
      )}
      {!failed && job.message && (
        <p className="muted" role="status">
          {job.message}
        </p>
      )}
      {failed && (
        <div className="error-banner" role="alert">
          <span>{job.error || job.message}</span>{" "}
          {onRetry && (
            <button type="button" onClick={onRetry}>
              Retry
            </button>
          )}
        </div>
      )}
    </div>
  );
}
