import { api, invalidateApiCache } from "../api";
import { clearedBetweenTests } from "../clearedBetweenTests";
import { waitForJob } from "../jobs/waitForJob";

/** How often a project's files are looked at on disk, at most. */
export const FILES_CHECK_INTERVAL_MS = 60_000;

/** Remembers when each project's files were last checked; one check a minute per project. */
export class FilesCheckClock {
  private readonly last = new Map<string, number>();
  due(projectId: string, now: number): boolean {
    const t = this.last.get(projectId);
    if (t !== undefined && now - t < FILES_CHECK_INTERVAL_MS) return false;
    this.last.set(projectId, now);
    return true;
  }
  forget(projectId: string): void {
    this.last.delete(projectId);
  }
  clear(): void {
    this.last.clear();
  }
}

/**
 * One clock for the whole app: the frame's check when a project opens, the Files list
 * and a file's page all go through it, so opening them within a minute checks once.
 */
export const filesCheckClock = new FilesCheckClock();
// A check one test made must not count as made for the next.
clearedBetweenTests(() => filesCheckClock.clear());

/**
 * Asks the backend to look at the project's files on disk, at most once a minute per
 * project. A background check the user did not ask for: when it fails, the lists show
 * what they knew before, and the next caller tries again. The check is a job; once it
 * has ended, the project's file list and the files' own pages read again, since a
 * page opened meanwhile read what was known before the check.
 */
export function checkProjectFiles(projectId: string, now: number = Date.now()): void {
  if (!filesCheckClock.due(projectId, now)) return;
  api
    .post("/projects/{project_id}/files/check", { params: { path: { project_id: projectId } } })
    .then(async (started) => {
      if (!started?.job_id) return;
      const end = await waitForJob(started.job_id);
      if (end.status !== "complete") return;
      invalidateApiCache(`/projects/${projectId}/files`);
      invalidateApiCache("/files/");
    })
    .catch(() => filesCheckClock.forget(projectId));
}
