import { useRef } from "react";
import { invalidateProjectDatasets } from "../api/apiCache";
import { readJobEnvelope } from "../api/jobEnvelope";
import { usePollingInterval } from "../polling/usePollingInterval";
import { useActiveProject } from "../project/ActiveProjectContext";
import { notifyDesktop } from "../shell/notifications";
import { isShell } from "../shell/bridge";
import { shellWindow } from "../shell/shellWindow";
import { useToast } from "../toast/ToastContext";
import { clearActiveJob, readActiveJob } from "./activeJob";
import { asUploadResult, backgroundFailureText, readyToastText, resultDatasetName } from "./backgroundJob";
import { readJob } from "./followJob";

async function windowVisible(): Promise<boolean> {
  if (isShell()) {
    try {
      return await shellWindow.isVisible();
    } catch {
      /* fall back to the document's own view */
    }
  }
  return typeof document === "undefined" || document.visibilityState === "visible";
}

/**
 * Finishes the story of an upload that outlived its page: on every route but
 * the upload page (which follows the job itself) it reads the stored job and
 * announces the outcome.
 */
export function useBackgroundJobWatcher(path: string): void {
  const project = useActiveProject();
  const { toast } = useToast();
  const projectRef = useRef(project);
  projectRef.current = project;

  usePollingInterval(
    async () => {
      const record = readActiveJob();
      if (!record) return true;
      let reply: unknown;
      try {
        reply = await readJob(record.job_id, 10_000);
      } catch {
        return false;
      }
      // The page took the job over while this read was under way.
      if (readActiveJob()?.job_id !== record.job_id) return false;
      const reading = readJobEnvelope(reply, { kind: record.kind });
      if (reading.phase === "done") {
        clearActiveJob(record.job_id);
        const result = asUploadResult(reading.result);
        const name = resultDatasetName(result);
        const active = projectRef.current;
        const sameProject = record.project_id === null || record.project_id === active.activeProject;
        if (name) {
          invalidateProjectDatasets(record.project_id);
          if (record.project_id && record.project_id === active.activeProject) active.setActiveDataset(name);
          const text = readyToastText(result, sameProject);
          toast({ variant: "success", message: text, scope: "app" });
          if (!(await windowVisible())) void notifyDesktop("ORVEN", text);
        }
      } else if (reading.phase === "failed" || reading.phase === "cancelled") {
        clearActiveJob(record.job_id);
        if (reading.phase === "failed") toast({ variant: "error", message: backgroundFailureText(reading), scope: "app" });
      }
      return false;
    },
    { activeMs: 5_000, idleAfter: 3, enabled: path !== "/", pollTimeoutMs: 12_000 },
  );
}
