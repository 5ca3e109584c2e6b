import { useCallback, useEffect, useRef, useState } from "react";
import { clearActiveJob, readActiveJob, writeActiveJob, type ActiveJobKind } from "../../shared/upload/activeJob";
import { asUploadResult, type UploadResult } from "../../shared/upload/backgroundJob";
import { filePathOf } from "../../shared/upload/handOver";
import { cancelUploadJob, followJob } from "../../shared/upload/followJob";
import { startImport, startJobRequest, UPLOAD_FAILED_TEXT, type StartReply } from "../../shared/upload/uploadRequest";

export type PageStatus = "idle" | "uploading" | "polling" | "success" | "error";

export interface UploadState {
  status: PageStatus;
  message: string;
  percent: number;
  stopping: boolean;
  error: string | null;
  nameTaken: boolean;
  result: UploadResult | null;
}

/** The jobs the page follows: an import, and the refresh that replaces a dataset once its changed columns are confirmed. */
type FollowedKind = Extract<ActiveJobKind, "upload" | "refresh">;
const followed = (kind: ActiveJobKind): kind is FollowedKind => kind === "upload" || kind === "refresh";

const IDLE: UploadState = { status: "idle", message: "", percent: 0, stopping: false, error: null, nameTaken: false, result: null };

export const LOST_CONNECTION_TEXT = "Lost connection to backend during processing. Check that the server is running.";
export const STOPPING_TEXT = "Stopping. This can take a moment if a large file is still being read.";
const SLOW_TEXT = "This is taking longer than expected. It is still working.";

/**
 * The page's own upload job: the request, the job it starts and its end. The
 * job is stored so the frame's watcher can finish it when the user leaves,
 * and the page resumes it when reopened.
 */
export function useUploadJob({
  projectId,
  onDone,
  onPaused,
  onAlreadyImported,
}: {
  projectId: string | null;
  onDone: (result: UploadResult) => void;
  onPaused: (jobId: string, data: unknown) => void;
  /** The same file was imported before: the dataset list is out of date. */
  onAlreadyImported?: () => void;
}) {
  const [state, setState] = useState<UploadState>(() => {
    const record = readActiveJob();
    if (record && projectId && record.project_id === projectId && followed(record.kind)) return { ...IDLE, status: "polling", message: "Resuming upload...", percent: 10 };
    return IDLE;
  });
  const current = useRef<{ ctl: AbortController; jobId: string | null } | null>(null);
  const mounted = useRef(true);
  const handlers = useRef({ onDone, onPaused, onAlreadyImported });
  handlers.current = { onDone, onPaused, onAlreadyImported };

  const follow = useCallback(async (jobId: string, kind: FollowedKind, ctl: AbortController) => {
    const mine = { ctl, jobId };
    current.current = mine;
    const live = () => mounted.current && current.current === mine;
    setState((s) => ({ ...s, status: "polling" }));
    const started = Date.now();
    const end = await followJob(jobId, {
      kind,
      intervalMs: 2_000,
      tickTimeoutMs: 10_000,
      maxFailures: 3,
      signal: ctl.signal,
      onProgress: (r) => {
        if (!live()) return;
        const message = Date.now() - started > 300_000 ? SLOW_TEXT : r.message || "Processing...";
        setState((s) => ({ ...s, message: s.stopping ? STOPPING_TEXT : message, percent: r.progress }));
      },
    });
    if (!live() || end.kind === "aborted") return;
    current.current = null;
    clearActiveJob(jobId);
    switch (end.kind) {
      case "done": {
        const result = asUploadResult(end.reading.result);
        setState({ ...IDLE, status: "success", result });
        handlers.current.onDone(result);
        return;
      }
      case "paused":
        setState(IDLE);
        handlers.current.onPaused(jobId, end.reading.data ?? end.reading.result);
        return;
      case "cancelled":
        setState({ ...IDLE, status: "error", error: end.reading.error || "Upload cancelled." });
        return;
      case "failed":
        setState({ ...IDLE, status: "error", error: end.reading.error || "Job failed during processing." });
        return;
      default:
        setState({ ...IDLE, status: "error", error: LOST_CONNECTION_TEXT });
    }
  }, []);

  // Resume a job this project started before the page was left.
  useEffect(() => {
    mounted.current = true;
    const record = readActiveJob();
    if (record && projectId && record.project_id === projectId && followed(record.kind) && !current.current) {
      void follow(record.job_id, record.kind, new AbortController());
    }
    return () => {
      mounted.current = false;
      // Leaving stops only the polling: the job goes on and the frame's watcher finishes it.
      current.current?.ctl.abort();
      current.current = null;
    };
  }, [projectId, follow]);

  /** Sends a request that starts an upload job and follows it. */
  const start = useCallback(
    async (send: (signal: AbortSignal) => Promise<StartReply>, message = "Uploading file...", kind: FollowedKind = "upload"): Promise<void> => {
      const ctl = new AbortController();
      const mine = { ctl, jobId: null as string | null };
      current.current = mine;
      setState({ ...IDLE, status: "uploading", message, percent: 0 });
      const reply = await send(ctl.signal);
      if (!mounted.current || current.current !== mine || reply.kind === "aborted") return;
      if (reply.kind === "job") {
        writeActiveJob({ job_id: reply.jobId, kind, project_id: projectId });
        await follow(reply.jobId, kind, ctl);
        return;
      }
      current.current = null;
      if (reply.kind === "data") {
        const result = asUploadResult(reply.data);
        setState({ ...IDLE, status: "success", result });
        handlers.current.onDone(result);
      } else if (reply.kind === "refused") {
        if (reply.alreadyCompleted) handlers.current.onAlreadyImported?.();
        setState({ ...IDLE, status: "error", error: reply.message || UPLOAD_FAILED_TEXT, nameTaken: reply.nameTaken });
      } else if (reply.kind === "unreachable") {
        setState({ ...IDLE, status: "error", error: reply.message });
      } else {
        setState({ ...IDLE, status: "error", error: "Unexpected response from server." });
      }
    },
    [follow, projectId],
  );

  const cancel = useCallback(() => {
    const jobId = current.current?.jobId ?? readActiveJob()?.job_id;
    if (!jobId) {
      current.current?.ctl.abort();
      current.current = null;
      setState(IDLE);
      return;
    }
    cancelUploadJob(jobId);
    setState((s) => ({ ...s, stopping: true, message: STOPPING_TEXT }));
  }, []);

  const fixedWidth = useCallback(
    (data: File, setup: File) =>
      start((signal) => {
        const form = new FormData();
        form.append("file", data);
        form.append("setup_file", setup);
        if (projectId) form.append("project_id", projectId);
        const path = filePathOf(data);
        if (path) form.append("source_path", path);
        return startImport("/janitor/upload-fixedwidth", form, signal, UPLOAD_FAILED_TEXT);
      }),
    [projectId, start],
  );

  const confirmReplace = useCallback(
    (pausedJobId: string) =>
      start((signal) =>
        startJobRequest("/janitor/upload/confirm-replace", { job_id: pausedJobId }, signal, "Replace failed. Try again in a moment."),
        "Replacing schema...",
        "refresh",
      ).then(() => undefined),
    [start],
  );

  const setError = useCallback((error: string) => setState({ ...IDLE, status: "error", error }), []);
  const reset = useCallback(() => setState(IDLE), []);
  const showResult = useCallback((result: UploadResult) => setState({ ...IDLE, status: "success", result }), []);

  return { state, start, cancel, fixedWidth, confirmReplace, setError, reset, showResult };
}
