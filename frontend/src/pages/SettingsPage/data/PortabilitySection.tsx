import { useMemo, useState } from "react";
import { api, ApiError, describeError, refusalText, useApiQuery } from "../../../shared/api";
import { ExportCheckDialog } from "../../../shared/exportCheck/ExportCheckDialog";
import { saveExport } from "../../../shared/shell/saveExport";
import { ChooseFileButton } from "./chooseFile";
import { fileToBackendPath, type ChosenFile } from "./fileToBackendPath";
import { ProjectResult } from "./ProjectResult";
import { JobBlock } from "./JobBlock";
import { importResultLines, codebookFileName, type ImportResult } from "./texts";
import { ProjectSelect, type ProjectItem } from "./useDataProjects";
import { useSectionJob } from "./useSectionJob";

function ExportProject({ chosen }: { chosen: string }) {
  const { job, setJob, running, startSectionJob } = useSectionJob("project_export");
  const [saved, setSaved] = useState<string | null>(null);
  const go = async () => {
    setSaved(null);
    setJob({ status: "running", progress: 5, message: "Exporting project..." });
    await startSectionJob(() => api.post("/system/export-project", { body: { project_id: chosen } }), "Export failed.", (result) => {
      if (result.path) setSaved(result.path);
    });
  };
  return (
    <>
      <button type="button" disabled={running || !chosen} onClick={() => void go()}>
        {running ? "Exporting..." : "Export Project"}
      </button>
      <JobBlock job={job} onRetry={() => void go()} />
      {saved && job.status === "complete" && <p role="status">Saved to {saved}</p>}
    </>
  );
}

const FORMATS = [
  ["html", "HTML"],
  ["md", "Markdown"],
  ["csv", "CSV"],
  ["docx", "Word (.docx)"],
] as const;

function CodebookExport({ chosen }: { chosen: string }) {
  // No list: the select says "No datasets".
  const read = useApiQuery("/projects/{project_id}/datasets", { params: { path: { project_id: chosen } }, enabled: !!chosen });
  const sets = useMemo(() => (chosen && Array.isArray(read.data) ? read.data : []), [chosen, read.data]);
  const [picked, setDataset] = useState<string | null>(null);
  // The first dataset of the project is chosen until the user picks one of its own.
  const dataset = picked !== null && sets.some((s) => s.display_name === picked) ? picked : (sets[0]?.display_name ?? "");
  const [fmt, setFmt] = useState<(typeof FORMATS)[number][0]>("html");
  const [unreviewed, setUnreviewed] = useState(false);
  const [checking, setChecking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const exportNow = async () => {
    setBusy(true);
    setError(null);
    setDone(false);
    try {
      // The reply is the file itself: its bytes are read from the response.
      let res: Response;
      try {
        res = await api.response.post("/export/codebook", { body: { dataset_name: dataset, project_id: chosen, fmt, include_unreviewed: unreviewed } });
      } catch (e) {
        // A refusal without words of its own leaves the plain sentence.
        if (!(e instanceof ApiError) || e.status === 0) throw e;
        setError(refusalText(e, "Export failed"));
        return;
      }
      const outcome = await saveExport(await res.blob(), codebookFileName(dataset, fmt));
      if (outcome.status === "cancelled") return;
      setDone(true);
      setTimeout(() => setDone(false), 3_000);
    } catch (e) {
      setError(describeError(e, "Export failed."));
    } finally {
      setBusy(false);
    }
  };
  const id = sets.find((s) => s.display_name === dataset)?.id ?? null;
  return (
    <div className="settings-subsection">
      <h4>Export Data Dictionary</h4>
      <p className="muted">Generate a formatted reference document describing all columns, types, and AI-generated descriptions.</p>
      {sets.length === 0 ? (
        <p className="muted">No datasets</p>
      ) : (
        <select aria-label="Dataset" value={dataset} onChange={(e) => setDataset(e.target.value)}>
          {sets.map((s) => (
            <option key={s.id} value={s.display_name}>
              {s.display_name}
            </option>
          ))}
        </select>
      )}
      <div className="settings-row" role="group" aria-label="Format">
        {FORMATS.map(([value, label]) => (
          <button key={value} type="button" aria-pressed={fmt === value} onClick={() => setFmt(value)}>
            {label}
          </button>
        ))}
      </div>
      <label title="A description enrichment wrote is a guess, not a verified fact. Leave this off so the export only carries text you've confirmed yourself.">
        <input type="checkbox" checked={unreviewed} onChange={(e) => setUnreviewed(e.target.checked)} /> Include AI-generated descriptions you
        haven't reviewed yet
      </label>
      <button type="button" disabled={busy || !dataset} onClick={() => setChecking(true)}>
        {busy ? "Exporting..." : "Export Codebook"}
      </button>
      {done && <p role="status">Codebook downloaded.</p>}
      {error && (
        <div className="error-banner" role="alert">
          <span>{error}</span>{" "}
          <button type="button" onClick={() => void exportNow()}>
            Retry
          </button>
        </div>
      )}
      {checking && (
        <ExportCheckDialog
          datasetName={dataset}
          datasetId={id}
          carriesRows={false}
          exportLabel="Export Codebook"
          onCancel={() => setChecking(false)}
          onExport={() => {
            setChecking(false);
            void exportNow();
          }}
        />
      )}
    </div>
  );
}

function ImportProject({ onImported }: { onImported: () => void }) {
  const { job, setJob, running, startSectionJob } = useSectionJob("project_import");
  const [result, setResult] = useState<ImportResult | null>(null);
  const [last, setLast] = useState<ChosenFile | null>(null);
  const go = async (file: ChosenFile) => {
    setLast(file);
    setResult(null);
    setJob({ status: "running", progress: 10, message: "Uploading file..." });
    let path: string;
    try {
      path = await fileToBackendPath(file);
    } catch (e) {
      setJob({ status: "error", error: describeError(e, "Import failed.") });
      return;
    }
    setJob({ status: "running", progress: 25, message: "Importing project..." });
    await startSectionJob(() => api.post("/system/import-project", { body: { orven_path: path } }), "Import failed.", (r) => {
      setResult(r);
      onImported();
    });
  };
  return (
    <div className="settings-subsection">
      <h4>Import a .orven file</h4>
      <p className="muted">Add a project exported from another ORVEN installation.</p>
      <ChooseFileButton label="Choose .orven file..." busyLabel="Importing..." busy={running} filter={["ORVEN Project", ["orven"]]} accept=".orven" onChosen={(f) => void go(f)} />
      <JobBlock job={job} onRetry={last ? () => void go(last) : undefined} />
      {result && job.status === "complete" && (
        <ProjectResult lines={importResultLines(result)} projectId={result.project_id} projectName={result.project_name} />
      )}
    </div>
  );
}

export function PortabilitySection({ projects, chosen, onChoose, reloadProjects }: {
  projects: ProjectItem[];
  chosen: string;
  onChoose: (id: string) => void;
  reloadProjects: () => void;
}) {
  return (
    <section className="settings-card">
      <h3>Project Portability</h3>
      <div className="settings-subsection">
        <h4>Export a project</h4>
        <p className="muted">Save a single project as a .orven file that can be opened on any machine.</p>
        <p className="muted">
          Includes your raw data files, unmodified. Treat this file like the original dataset: only send it to people who are already allowed to see
          the raw records.
        </p>
        <ProjectSelect projects={projects} chosen={chosen} onChange={onChoose} />
        <ExportProject chosen={chosen} />
      </div>
      <div className="settings-subsection">
        <h4>Back up everything</h4>
        <p className="muted">
          To save every project, dataset, and AI index in one archive, use Export Backup under Backup &amp; Restore at the top of this tab: no need to
          export each project separately.
        </p>
      </div>
      <CodebookExport chosen={chosen} />
      <ImportProject onImported={reloadProjects} />
    </section>
  );
}
