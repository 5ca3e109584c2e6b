import { useCallback, useEffect, useRef, useState } from "react";
import { cancelUploadJob, followJob } from "../../shared/upload/followJob";
import { asUploadResult, resultDatasetName } from "../../shared/upload/backgroundJob";
import { sendUpload, UPLOAD_FAILED_TEXT } from "../../shared/upload/uploadRequest";

export type BatchRowState = "pending" | "uploading" | "done" | "error" | "cancelled";

export interface BatchRow {
  file: File;
  state: BatchRowState;
  error?: string;
  nameTaken?: boolean;
  datasetName?: string;
}

export interface BatchRun {
  rows: BatchRow[];
  skipped: string[];
  running: boolean;
  cancelling: boolean;
}

type Outcome = Pick<BatchRow, "state" | "error" | "nameTaken" | "datasetName">;

const PAUSED_TEXT = "Matches an existing dataset: upload it individually to append/replace.";

/** One file of a batch with default settings: the upload and its job, at most five minutes. */
export async function importOne(file: File, projectId: string | null, rename: boolean, signal: AbortSignal, onJob: (id: string | null) => void): Promise<Outcome> {
  const reply = await sendUpload(
    { file, projectId, wizardConfig: { orientation: "row-major", headerRows: 1, classifications: {} }, headerRows: 1, renameIfTaken: rename },
    signal,
  );
  if (reply.kind === "aborted") return { state: "cancelled" };
  if (reply.kind === "data") return { state: "done", datasetName: resultDatasetName(asUploadResult(reply.data)) ?? undefined };
  if (reply.kind === "refused") return { state: "error", error: reply.message || UPLOAD_FAILED_TEXT, nameTaken: reply.nameTaken };
  if (reply.kind === "unreachable") return { state: "error", error: reply.message };
  if (reply.kind !== "job") return { state: "error", error: UPLOAD_FAILED_TEXT };
  onJob(reply.jobId);
  const end = await followJob(reply.jobId, { kind: "upload", intervalMs: 1_500, budgetMs: 300_000, signal });
  onJob(null);
  switch (end.kind) {
    case "done":
      return { state: "done", datasetName: resultDatasetName(asUploadResult(end.reading.result)) ?? undefined };
    case "paused":
      return { state: "error", error: PAUSED_TEXT };
    case "failed":
      return { state: "error", error: end.reading.error || "Processing failed." };
    case "cancelled":
    case "aborted":
      return { state: "cancelled" };
    case "lost":
      return { state: "error", error: "Lost job status." };
    case "timeout":
      return { state: "error", error: "Timed out." };
  }
}

/**
 * Imports several files one after another with default settings. Cancelling,
 * or leaving the page, stops the running upload's backend job as well.
 */
export function useBatchImport(projectId: string | null, onImported: (lastDataset: string) => void) {
  const [run, setRun] = useState<BatchRun | null>(null);
  const ctl = useRef<AbortController | null>(null);
  const jobId = useRef<string | null>(null);
  const done = useRef(onImported);
  done.current = onImported;

  const stopJob = () => {
    ctl.current?.abort();
    if (jobId.current) cancelUploadJob(jobId.current);
    jobId.current = null;
  };

  useEffect(() => () => stopJob(), []);

  const update = (i: number, patch: Partial<BatchRow>) =>
    setRun((r) => (r ? { ...r, rows: r.rows.map((row, j) => (j === i ? { ...row, ...patch } : row)) } : r));

  const start = useCallback(
    async (files: File[], skipped: string[]) => {
      const c = new AbortController();
      ctl.current = c;
      setRun({ rows: files.map((file) => ({ file, state: "pending" })), skipped, running: true, cancelling: false });
      let last: string | null = null;
      for (let i = 0; i < files.length; i++) {
        if (c.signal.aborted) break;
        update(i, { state: "uploading" });
        const out = await importOne(files[i], projectId, false, c.signal, (id) => (jobId.current = id));
        update(i, out);
        if (out.state === "done" && out.datasetName) last = out.datasetName;
      }
      if (c.signal.aborted) {
        setRun((r) => (r ? { ...r, rows: r.rows.map((row) => (row.state === "pending" || row.state === "uploading" ? { ...row, state: "cancelled" } : row)) } : r));
      }
      setRun((r) => (r ? { ...r, running: false, cancelling: false } : r));
      ctl.current = null;
      if (last) done.current(last);
    },
    [projectId],
  );

  const retry = useCallback(
    async (i: number) => {
      const row = run?.rows[i];
      if (!row) return;
      const c = new AbortController();
      ctl.current = c;
      setRun((r) => (r ? { ...r, running: true } : r));
      update(i, { state: "uploading", error: undefined, nameTaken: false });
      const out = await importOne(row.file, projectId, true, c.signal, (id) => (jobId.current = id));
      update(i, out);
      setRun((r) => (r ? { ...r, running: false } : r));
      ctl.current = null;
      if (out.state === "done" && out.datasetName) done.current(out.datasetName);
    },
    [run, projectId],
  );

  const cancel = useCallback(() => {
    setRun((r) => (r ? { ...r, cancelling: true } : r));
    stopJob();
  }, []);

  const close = useCallback(() => setRun(null), []);

  return { run, start, retry, cancel, close };
}
