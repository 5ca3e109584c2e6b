import { useState } from "react";
import { api, describeError } from "../../../shared/api";
import { ChooseFileButton } from "./chooseFile";
import { fileToBackendPath, type ChosenFile } from "./fileToBackendPath";
import { ProjectResult } from "./ProjectResult";
import { JobBlock } from "./JobBlock";
import { SavedPathLine } from "./SavedPathLine";
import { mergeResultLines, syncPreviewLine, type MergeResult, type SyncPreview } from "./texts";
import { ProjectSelect, type ProjectItem } from "./useDataProjects";
import { useSectionJob } from "./useSectionJob";

const SYNC_FILTER: [string, string[]] = ["ORVEN Sync", ["orvensync"]];

function ShareProject({ chosen }: { chosen: string }) {
  const { job, setJob, running, startSectionJob } = useSectionJob("sync_export");
  const [saved, setSaved] = useState<string | null>(null);
  const go = async () => {
    setSaved(null);
    setJob({ status: "running", progress: 5, message: "Building sync bundle..." });
    await startSectionJob(() => api.post("/sync/export", { body: { project_id: chosen, filename: "orven_sync.orvensync" } }), "Export failed.", (r) => {
      if (r.path) setSaved(r.path);
    });
  };
  return (
    <>
      <button type="button" disabled={running || !chosen} onClick={() => void go()}>
        {running ? "Exporting..." : "Create sync bundle"}
      </button>
      <JobBlock job={job} onRetry={() => void go()} />
      {saved && job.status === "complete" && <SavedPathLine path={saved} copyName="orven_sync.orvensync" filters={[SYNC_FILTER]} />}
    </>
  );
}

function MergeBundle({ onMerged }: { onMerged: () => void }) {
  const { job, setJob, running, startSectionJob } = useSectionJob("sync_import");
  const [bundle, setBundle] = useState<{ path: string; preview: SyncPreview } | null>(null);
  const [result, setResult] = useState<MergeResult | null>(null);

  const inspect = async (file: ChosenFile) => {
    setJob({ status: "running", progress: 30, message: "Reading bundle..." });
    try {
      const path = await fileToBackendPath(file);
      const preview = await api.post("/sync/inspect", { body: { path } });
      setBundle({ path, preview: preview ?? {} });
      setJob({ status: "idle" });
    } catch (e) {
      setJob({ status: "error", error: describeError(e, "Could not read this bundle.") });
    }
  };
  const merge = async () => {
    if (!bundle) return;
    setJob({ status: "running", progress: 10, message: "Merging sync bundle..." });
    await startSectionJob(() => api.post("/sync/import", { body: { path: bundle.path, strategy: "newest" } }), "Merge failed.", (r) => {
      setResult(r);
      setBundle(null);
      onMerged();
    });
  };
  return (
    <div className="settings-subsection">
      <h4>Merge a .orvensync bundle</h4>
      <p className="muted">Import shared annotations from a teammate. Existing datasets are merged (newest wins); nothing is overwritten by an older copy.</p>
      <ChooseFileButton
        label="Choose .orvensync file..."
        busyLabel="Working..."
        busy={running}
        filter={SYNC_FILTER}
        accept=".orvensync"
        onChosen={(f) => {
          setBundle(null);
          setResult(null);
          void inspect(f);
        }}
      />
      {bundle && (
        <p>
          {syncPreviewLine(bundle.preview)}{" "}
          <button type="button" disabled={running} onClick={() => void merge()}>
            Merge into ORVEN
          </button>
        </p>
      )}
      <JobBlock job={job} onRetry={bundle ? () => void merge() : undefined} />
      {result && job.status === "complete" && (
        <ProjectResult lines={mergeResultLines(result)} projectId={result.project_id} projectName={result.project_name} />
      )}
    </div>
  );
}

export function SyncSection({ projects, chosen, onChoose, reloadProjects }: {
  projects: ProjectItem[];
  chosen: string;
  onChoose: (id: string) => void;
  reloadProjects: () => void;
}) {
  return (
    <section className="settings-card">
      <h3>Team Sync</h3>
      <div className="settings-subsection">
        <h4>Share a project</h4>
        <p className="muted">
          Export a project as a portable .orvensync bundle: the data, column units and notes, the glossary, saved question sets and dashboards. A
          teammate can merge it on another machine: re-importing a newer copy updates shared labels, descriptions, and summaries instead of
          duplicating data.
        </p>
        <ProjectSelect projects={projects} chosen={chosen} onChange={onChoose} />
        <ShareProject chosen={chosen} />
      </div>
      <MergeBundle onMerged={reloadProjects} />
    </section>
  );
}
