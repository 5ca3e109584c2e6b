import { useEffect, useState } from "react";
import { apiJson, saveSetting } from "../../shared/api";
import { SavedPathLine } from "../../shared/components/SavedPathLine";
import { readStored } from "../../shared/storage";
import { CONFIRM_DELETES_KEY, eraseAllowed, fileToBackendPath, leftoverText, runJob, sizeText } from "./dataCare";

const ACTIVE_PROJECT = "orven-active-project";
const ACTIVE_PROJECT_NAME = "orven-active-project-name";

/** One long piece of work: its button, progress, and outcome. */
function JobBlock({ busy, progress, error, children }: { busy: boolean; progress: string; error: string | null; children?: React.ReactNode }) {
  return (
    <div className="settings-job-block">
      {busy && <p className="muted" role="status">{progress || "Working…"}</p>}
      {error && <p className="error-text" role="alert">{error}</p>}
      {children}
    </div>
  );
}

function useJob() {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState("");
  const [error, setError] = useState<string | null>(null);
  const run = async <T,>(path: string, body: unknown): Promise<T | null> => {
    setBusy(true);
    setError(null);
    setProgress("");
    try {
      const out = await runJob<T>(path, body, (p, m) => setProgress(`${Math.round(p)}% ${m}`));
      if (!out.ok) setError(out.error);
      return out.result;
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      return null;
    } finally {
      setBusy(false);
    }
  };
  return { busy, progress, error, setError, run };
}

function Backup() {
  const job = useJob();
  const [saved, setSaved] = useState<string | null>(null);
  const [restored, setRestored] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  return (
    <section className="settings-section">
      <h3>Backup and restore</h3>
      <p className="muted">A backup is one ZIP file holding your database and the copies of your source files.</p>
      <button type="button" disabled={job.busy} onClick={async () => {
        const r = await job.run<{ file_path: string }>("/system/export-backup", {});
        if (r) setSaved(r.file_path);
      }}>Back up now</button>
      <div>
        <label>
          Restore from a backup file{" "}
          <input type="file" accept=".zip" aria-label="Backup file" onChange={(e) => setFile(e.target.files?.[0] ?? null)} />
        </label>
        <button type="button" disabled={job.busy || !file} onClick={async () => {
          if (!file || !window.confirm("Restoring replaces all your current data at the next start. A copy of it is kept. Go on?")) return;
          const path = await fileToBackendPath(file).catch((e: unknown) => { job.setError(String(e)); return null; });
          if (!path) return;
          const r = await job.run<{ staged: boolean }>("/system/import-backup", { zip_path: path, confirmed: true });
          if (r?.staged) setRestored(true);
        }}>Restore…</button>
      </div>
      <JobBlock busy={job.busy} progress={job.progress} error={job.error}>
        {saved && <SavedPathLine path={saved} copyName="orven-backup.zip" filters={[["ZIP", ["zip"]]]} />}
        {restored && <p role="status">The backup checked out. Restart ORVEN to finish the restore.</p>}
      </JobBlock>
    </section>
  );
}

function ProjectFiles() {
  const job = useJob();
  const [saved, setSaved] = useState<string | null>(null);
  const [imported, setImported] = useState<string | null>(null);
  const projectId = readStored(ACTIVE_PROJECT);
  const projectName = readStored(ACTIVE_PROJECT_NAME);
  return (
    <section className="settings-section">
      <h3>Project files</h3>
      <button type="button" disabled={job.busy || !projectId} onClick={async () => {
        const r = await job.run<{ path: string }>("/system/export-project", { project_id: projectId });
        if (r) setSaved(r.path);
      }}>Export {projectName ? `“${projectName}”` : "the open project"} as a .orven file</button>
      <label>
        Import a .orven file{" "}
        <input type="file" accept=".orven" aria-label="Project file" onChange={async (e) => {
          const f = e.target.files?.[0];
          if (!f) return;
          const path = await fileToBackendPath(f).catch((err: unknown) => { job.setError(String(err)); return null; });
          if (!path) return;
          const r = await job.run<{ name: string; datasets: unknown[]; datasets_failed: { display_name: string }[] }>("/system/import-project", { orven_path: path });
          if (r) setImported(`Imported “${r.name}” with ${r.datasets.length} dataset(s)` + (r.datasets_failed.length ? `; not loaded: ${r.datasets_failed.map((d) => d.display_name).join(", ")}` : "."));
        }} />
      </label>
      <JobBlock busy={job.busy} progress={job.progress} error={job.error}>
        {saved && <SavedPathLine path={saved} copyName="project.orven" />}
        {imported && <p role="status">{imported}</p>}
      </JobBlock>
    </section>
  );
}

function Upkeep() {
  const [temp, setTemp] = useState<number | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const readTemp = () => apiJson<{ bytes: number }>("/system/temp-size").then((r) => setTemp(r.data?.bytes ?? null)).catch(() => setTemp(null));
  useEffect(() => { void readTemp(); }, []);
  return (
    <section className="settings-section">
      <h3>Disk space</h3>
      <p>Temporary files: {sizeText(temp)}</p>
      <button type="button" disabled={busy} onClick={async () => {
        setBusy(true);
        const r = await saveSetting<{ removed: number; freed_bytes: number; skipped_in_use: number }>("/system/clear-temp", {});
        setNote(r.ok && r.data ? leftoverText(r.data) : r.error);
        await readTemp();
        setBusy(false);
      }}>Clear temporary files</button>{" "}
      <button type="button" disabled={busy} onClick={async () => {
        setBusy(true);
        const r = await saveSetting<{ saved_mb: number }>("/system/vacuum", {});
        setNote(r.ok && r.data ? `Database compacted: ${r.data.saved_mb} MB saved.` : r.error);
        setBusy(false);
      }}>Compact the database</button>
      {note && <p role="status">{note}</p>}
    </section>
  );
}

function Erase() {
  const [typed, setTyped] = useState("");
  const [receipt, setReceipt] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mode = readStored(CONFIRM_DELETES_KEY);
  return (
    <section className="settings-section settings-danger">
      <h3>Erase all research data</h3>
      <p className="muted">Deletes every project, dataset, chat, analysis, source copy, export, temporary file and backup. Settings, the Terms acceptance and the local engine stay.</p>
      {mode !== "oneclick" && <input aria-label="Type ERASE to confirm" placeholder="Type ERASE" value={typed} onChange={(e) => setTyped(e.target.value)} />}
      <button type="button" className="danger" disabled={!eraseAllowed(typed, mode)} onClick={async () => {
        const r = await saveSetting<{ receipt: string }>("/data-erase/execute", { confirm: "ERASE" });
        if (r.ok && r.data) setReceipt(r.data.receipt);
        else setError(r.error);
      }}>Erase everything</button>
      {error && <p className="error-text" role="alert">{error}</p>}
      {receipt && <pre className="settings-receipt">{receipt}</pre>}
    </section>
  );
}

export function DataTab() {
  return (
    <>
      <Backup />
      <ProjectFiles />
      <Upkeep />
      <Erase />
    </>
  );
}
