import { useCallback, useEffect, useRef, useState } from "react";
import { invalidateApiCache } from "../../../shared/api/apiCache";
import { useToast } from "../../../shared/toast/ToastContext";
import { asUploadResult, resultDatasetName, type UploadResult } from "../../../shared/upload/backgroundJob";
import { cancelUploadJob, followJob } from "../../../shared/upload/followJob";
import { sendUpload, UPLOAD_FAILED_TEXT, type UploadFields } from "../../../shared/upload/uploadRequest";
import { importPercent, importStageText, SLOW_AFTER_MS, SLOW_TEXT } from "./importProgress";
import { saveRoles } from "./roleSave";
import { saveSummary } from "./requests";

export interface ImportProgress {
  percent: number;
  text: string;
}

export interface ImportError {
  message: string;
  nameTaken: boolean;
}

export const ROLES_UNSAVED_TEXT =
  "Some column classifications may not have saved, or may still be saving. Check the Data details page and re-set any that are wrong.";

export interface ImportRequest {
  fields: UploadFields;
  roles: Record<string, string>;
  description: string;
  projectId: string | null;
}

/**
 * The wizard's import: the upload, the job, the role save with its read-back,
 * the description. Cancelling (or leaving) stops the backend's job too, so a
 * cancelled import does not land later.
 */
export function useWizardImport({
  onImported,
  onPaused,
}: {
  onImported: (result: UploadResult) => void;
  onPaused: (jobId: string, data: unknown) => void;
}) {
  const { toast } = useToast();
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [error, setError] = useState<ImportError | null>(null);
  const [result, setResult] = useState<UploadResult | null>(null);
  const run = useRef<{ ctl: AbortController; jobId: string | null } | null>(null);
  const mounted = useRef(true);

  const stop = useCallback(() => {
    const current = run.current;
    run.current = null;
    if (!current) return;
    current.ctl.abort();
    if (current.jobId) cancelUploadJob(current.jobId);
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      stop();
    };
  }, [stop]);

  const start = useCallback(
    async (req: ImportRequest) => {
      stop();
      const ctl = new AbortController();
      const mine = { ctl, jobId: null as string | null };
      run.current = mine;
      const live = () => run.current === mine && mounted.current;
      setError(null);
      setResult(null);
      setProgress({ percent: 5, text: "Uploading file..." });
      const reply = await sendUpload(req.fields, ctl.signal);
      if (!live()) return;
      const fail = (message: string, nameTaken = false) => {
        run.current = null;
        setProgress(null);
        setError({ message, nameTaken });
      };
      if (reply.kind === "aborted") return;
      if (reply.kind === "refused") {
        // The same file went in before: the dataset list has it already.
        if (reply.alreadyCompleted) invalidateApiCache("/projects/");
        return fail(reply.message || UPLOAD_FAILED_TEXT, reply.nameTaken);
      }
      if (reply.kind === "unreachable") return fail(reply.message);
      let outcome: UploadResult;
      if (reply.kind === "data") outcome = asUploadResult(reply.data);
      else if (reply.kind !== "job") return fail("Unexpected server response.");
      else {
        mine.jobId = reply.jobId;
        setProgress({ percent: 20, text: "Reading your data..." });
        const started = Date.now();
        let text = "Reading your data...";
        const end = await followJob(reply.jobId, {
          kind: "upload",
          intervalMs: 1_500,
          signal: ctl.signal,
          onProgress: (r) => {
            if (!live()) return;
            text = importStageText(r.message) ?? (Date.now() - started > SLOW_AFTER_MS ? SLOW_TEXT : text);
            setProgress({ percent: importPercent(r.progress), text });
          },
        });
        if (!live()) return;
        if (end.kind === "aborted") return;
        if (end.kind === "paused") {
          run.current = null;
          setProgress(null);
          onPaused(reply.jobId, end.reading.data ?? end.reading.result);
          return;
        }
        if (end.kind === "failed") return fail(end.reading.error || "Processing failed.");
        if (end.kind === "cancelled") {
          run.current = null;
          setProgress(null);
          return;
        }
        if (end.kind !== "done") return fail("Could not check the import's status. Please retry.");
        outcome = asUploadResult(end.reading.result);
      }
      setProgress({ percent: 95, text: "Saving classifications..." });
      const name = resultDatasetName(outcome);
      if (name) {
        const saved = await saveRoles({ datasetName: name, datasetId: outcome.dataset_id, projectId: req.projectId }, req.roles);
        if (!saved) toast({ variant: "warning", message: ROLES_UNSAVED_TEXT, duration: 8_000 });
      }
      invalidateApiCache("/projects/");
      if (!live()) return;
      onImported(outcome);
      if (name && req.description.trim()) {
        void saveSummary(name, req.description.trim()).then((ok) => {
          if (!ok) toast({ variant: "warning", message: "Your dataset summary may not have saved." });
        });
      }
      setProgress({ percent: 100, text: "Done!" });
      run.current = null;
      setTimeout(() => {
        if (!mounted.current) return;
        setProgress(null);
        setResult(outcome);
      }, 400);
    },
    [onImported, onPaused, stop, toast],
  );

  const cancel = useCallback(() => {
    stop();
    setProgress(null);
  }, [stop]);

  const reset = useCallback(() => {
    stop();
    setProgress(null);
    setError(null);
    setResult(null);
  }, [stop]);

  return { progress, error, result, start, cancel, reset, clearError: () => setError(null) };
}
