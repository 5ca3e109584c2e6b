import { useState } from "react";
import { api, describeError } from "../../../shared/api";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { fileToBackendPath, type ChosenFile } from "./fileToBackendPath";
import { ChooseFileButton } from "./chooseFile";
import { JobBlock } from "./JobBlock";
import { SavedPathLine } from "./SavedPathLine";
import { useSectionJob } from "./useSectionJob";

const BACKUP_FILTER: [string, string[]] = ["Backup", ["zip"]];

/**
 * "Export Backup": the whole data as one backup file. It is the one button that makes
 * this file; the other sections point here rather than offer a second one.
 */
function ExportBackup({ label, busyLabel, startMessage, withCancel, pathField }: {
  label: string;
  busyLabel: string;
  startMessage: string;
  withCancel: boolean;
  pathField: "file_path" | "dest_path";
}) {
  const { job, setJob, running, startSectionJob } = useSectionJob("backup_export");
  const [saved, setSaved] = useState<string | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const go = async () => {
    setSaved(null);
    setJob({ status: "running", progress: 5, message: startMessage });
    const started = await startSectionJob(() => api.post("/system/export-backup", { body: {} }), "Backup failed.", (result, s) => {
      const path = result.path || s[pathField];
      if (path) setSaved(path);
    });
    setJobId(started?.job_id ?? null);
  };
  const cancel = () => {
    if (!jobId) return;
    api
      .post("/system/export-backup/cancel", { body: { job_id: jobId } })
      // A cancel that does not arrive leaves the backup to finish; the poller shows it.
      .catch(() => null);
  };
  return (
    <>
      <button type="button" disabled={running} onClick={() => void go()}>
        {running ? busyLabel : label}
      </button>
      <JobBlock job={job} onCancel={withCancel ? cancel : undefined} onRetry={() => void go()} />
      {saved && job.status === "complete" && <SavedPathLine path={saved} copyName="orven_backup.zip" filters={[BACKUP_FILTER]} />}
    </>
  );
}

function RestoreBackup() {
  const { job, setJob, running, startSectionJob } = useSectionJob("backup_import");
  const [chosen, setChosen] = useState<ChosenFile | null>(null);
  const [done, setDone] = useState(false);
  const restore = async (file: ChosenFile) => {
    setDone(false);
    setJob({ status: "running", progress: 10, message: "Uploading file..." });
    let path: string;
    try {
      path = await fileToBackendPath(file);
    } catch (e) {
      setJob({ status: "error", error: describeError(e, "Restore failed.") });
      return;
    }
    setJob({ status: "running", progress: 25, message: "Restoring data..." });
    await startSectionJob(() => api.post("/system/import-backup", { body: { zip_path: path, confirmed: true } }), "Restore failed.", () => setDone(true));
  };
  return (
    <div className="settings-subsection">
      <h4>Restore from backup</h4>
      <p className="muted">Replace all current data with a backup. This cannot be undone.</p>
      <ChooseFileButton label="Choose backup file..." busyLabel="Restoring..." busy={running} filter={BACKUP_FILTER} accept=".zip" onChosen={setChosen} />
      <JobBlock job={job} />
      {done && job.status === "complete" && <p role="status">Restart ORVEN to fully apply the restored data.</p>}
      {chosen && (
        <ConfirmModal
          title="Restore backup?"
          message="This will replace all your current ORVEN data. A backup of your current data will be saved first."
          confirmLabel="Yes, restore"
          danger
          onCancel={() => setChosen(null)}
          onConfirm={() => {
            const file = chosen;
            setChosen(null);
            void restore(file);
          }}
        />
      )}
    </div>
  );
}

export function BackupRestoreSection() {
  return (
    <section className="settings-card">
      <h3>Backup &amp; Restore</h3>
      <div className="settings-subsection">
        <h4>Export all data</h4>
        <p className="muted">Save all projects, datasets, and AI indexes as a single backup file.</p>
        <ExportBackup label="Export Backup" busyLabel="Exporting..." startMessage="Starting backup..." withCancel pathField="file_path" />
      </div>
      <RestoreBackup />
    </section>
  );
}
