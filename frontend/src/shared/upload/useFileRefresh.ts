import { useCallback, useEffect, useRef, useState } from "react";
import { recordOf } from "../api/checked";
import { followJob } from "./followJob";
import { isRefreshResult, type RefreshSummaryData, type SchemaMismatchData } from "./refreshSummary";
import { startJobRequest, type StartReply } from "./uploadRequest";

export const SOURCE_UNAVAILABLE_TEXT = "ORVEN can't reach this file, so it can't re-read it. Point it at the file again.";
const REFRESH_FAILED_TEXT = "Couldn't re-read this file. Try again in a moment.";

export interface FileRefresh {
  refresh: () => void;
  refreshFromUpload: (file: File) => void;
  confirmSchemaChange: () => void;
  cancelSchemaChange: () => void;
  clear: () => void;
  busy: boolean;
  error: string | null;
  summary: RefreshSummaryData | null;
  mismatch: (SchemaMismatchData & Partial<RefreshSummaryData>) | null;
}

/**
 * Re-reads a tracked file (or a new copy of it) into its datasets, one refresh
 * at a time, following the job to its summary. A paused refresh waits for the
 * user to accept the changed columns.
 */
export function useFileRefresh(fileId: string | number | null, onDone?: (summary: RefreshSummaryData) => void): FileRefresh {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [summary, setSummary] = useState<RefreshSummaryData | null>(null);
  const [mismatch, setMismatch] = useState<FileRefresh["mismatch"]>(null);
  const running = useRef(false);
  const paused = useRef<string | null>(null);
  const ctl = useRef<AbortController | null>(null);
  const doneRef = useRef(onDone);
  doneRef.current = onDone;

  useEffect(() => () => ctl.current?.abort(), []);

  const run = useCallback(async (start: (signal: AbortSignal) => Promise<StartReply>) => {
    if (running.current) return;
    running.current = true;
    const c = new AbortController();
    ctl.current = c;
    setBusy(true);
    setError(null);
    try {
      const reply = await start(c.signal);
      if (reply.kind === "aborted") return;
      if (reply.kind !== "job") {
        const code = reply.kind === "data" ? recordOf(reply.data).code : reply.kind === "refused" ? reply.code : undefined;
        if (code === "source_unavailable") setError(SOURCE_UNAVAILABLE_TEXT);
        else if (reply.kind === "refused" || reply.kind === "unreachable") setError(reply.message);
        else setError(REFRESH_FAILED_TEXT);
        return;
      }
      const end = await followJob(reply.jobId, { kind: "refresh", intervalMs: 1_500, budgetMs: 600_000, signal: c.signal, isMine: isRefreshResult, maxFailures: 3 });
      if (end.kind === "aborted") return;
      if (end.kind === "done") {
        const s = end.reading.result;
        if (!s) return setError(REFRESH_FAILED_TEXT);
        setSummary(s);
        doneRef.current?.(s);
      } else if (end.kind === "paused") {
        paused.current = reply.jobId;
        setMismatch(end.reading.data ?? {});
      } else if (end.kind === "failed") setError(end.reading.error || "Couldn't re-read this file.");
      else if (end.kind === "timeout") setError("That took too long. Try again.");
      else if (end.kind === "cancelled") setError(end.reading.error || "Couldn't re-read this file.");
      else setError("Couldn't re-read this file.");
    } finally {
      running.current = false;
      if (ctl.current === c) setBusy(false);
    }
  }, []);

  const refresh = useCallback(() => {
    if (fileId === null) return;
    void run((signal) => startJobRequest(`/files/${encodeURIComponent(String(fileId))}/refresh`, null, signal, REFRESH_FAILED_TEXT));
  }, [fileId, run]);

  const refreshFromUpload = useCallback(
    (file: File) => {
      if (fileId === null) return;
      const form = new FormData();
      form.append("file", file);
      void run((signal) => startJobRequest(`/files/${encodeURIComponent(String(fileId))}/refresh-upload`, form, signal, REFRESH_FAILED_TEXT));
    },
    [fileId, run],
  );

  const confirmSchemaChange = useCallback(() => {
    const jobId = paused.current;
    if (!jobId) return;
    paused.current = null;
    setMismatch(null);
    void run((signal) =>
      startJobRequest("/janitor/upload/confirm-replace", { job_id: jobId }, signal, REFRESH_FAILED_TEXT),
    );
  }, [run]);

  const cancelSchemaChange = useCallback(() => {
    paused.current = null;
    setMismatch(null);
  }, []);

  const clear = useCallback(() => {
    ctl.current?.abort();
    paused.current = null;
    setBusy(false);
    setError(null);
    setSummary(null);
    setMismatch(null);
  }, []);

  return { refresh, refreshFromUpload, confirmSchemaChange, cancelSchemaChange, clear, busy, error, summary, mismatch };
}
