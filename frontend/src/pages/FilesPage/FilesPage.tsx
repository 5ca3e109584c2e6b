import { useState } from "react";
import { ErrorBanner } from "../../shared/components/ErrorBanner";
import { TypeInDialog } from "../../shared/entry";
import { FilesMap, LinksPanel } from "../../shared/links";
import { PromptModal } from "../../shared/overlay/ConfirmModal";
import { ConfirmDeleteModal, DELETE_DATASET_MESSAGE } from "../../shared/overlay/ConfirmDeleteModal";
import { CardMemory } from "./cardMemory";
import { DatasetCard } from "./DatasetCard";
import { DeidentifyDialog } from "./dialogs/DeidentifyDialog";
import { DetailsDialog } from "./dialogs/DetailsDialog";
import { MaterialsDialog } from "./dialogs/MaterialsDialog";
import { PiiCheckDialog } from "./dialogs/PiiCheckDialog";
import { deleteOne } from "./deleteDataset";
import { EmptyProject } from "./EmptyProject";
import { FileGroups } from "./FileGroups";
import { FilesHeader } from "./FilesHeader";
import { BulkDeleteBar, FilesToolbar } from "./FilesToolbar";
import { jobsOfDataset, SEARCH_THRESHOLD, type FilesDataset } from "./fileRules";
import "./FilesPage.css";
import { useFilesPage, type FilesPageProps } from "./useFilesPage";

export { CONFIRM_DELETES_KEY } from "./useFilesPage";

export default function FilesPage(props: FilesPageProps) {
  const { activeProjectName, activeDataset, projectId, navigate, queue, datasets, loading, loadError, reload, pageError, setPageError, cleanup, setCleanup, search, setSearch, sort, setSort, showSteps, setShowSteps, selected, setSelected, typed, setTyped, bulkBusy, dialog, setDialog, view, setView, goal, setGoal, setActive, all, foldedShown, groups, waiting, canMap, showMap, dropCaches, openIn, openDataset, removeCard, runExport, fork, handlers, bulkDelete, datasetNav, deidentified } = useFilesPage(props);
  const [cardMemory] = useState(() => new CardMemory());
  if (!projectId) {
    return (
      <div className="files-page">
        <p className="muted">Open a project to see its files.</p>
      </div>
    );
  }

  const selectedCount = all.filter((d) => selected.has(String(d.id))).length;
  const card = (d: FilesDataset) => (
    <DatasetCard
      key={d.id}
      dataset={d}
      jobs={jobsOfDataset(queue, d, projectId)}
      selected={selected.has(String(d.id))}
      active={activeDataset === d.display_name}
      handlers={handlers}
      memory={cardMemory}
    />
  );

  let body: React.ReactNode;
  if (datasets === null && loading) {
    body = (
      <ul className="files-grid" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <li key={i} className="dataset-card skeleton" aria-hidden />
        ))}
      </ul>
    );
  } else if (datasets === null || (loadError && all.length === 0)) {
    body = null;
  } else if (all.length === 0 && waiting.length === 0) {
    body = <EmptyProject onTypeIn={() => setDialog({ kind: "typeIn" })} />;
  } else {
    body = (
      <>
        <FilesToolbar
          searchable={all.length > SEARCH_THRESHOLD}
          search={search}
          setSearch={setSearch}
          sort={sort}
          setSort={setSort}
          view={canMap ? view : null}
          setView={setView}
        />
        {selectedCount > 0 && (
          <BulkDeleteBar
            count={selectedCount}
            typed={typed}
            setTyped={setTyped}
            busy={bulkBusy}
            onDelete={() => void bulkDelete()}
            onClear={() => {
              setSelected(new Set());
              setTyped("");
            }}
          />
        )}
        {showMap ? (
          <FilesMap
            projectId={projectId}
            onOpenDataset={(id) => {
              const d = all.find((x) => String(x.id) === String(id));
              if (d) openDataset(d);
            }}
          />
        ) : (
          <FileGroups
            groups={groups}
            waiting={waiting}
            folded={foldedShown.length}
            showSteps={showSteps}
            toggleSteps={() => setShowSteps((v) => !v)}
            card={card}
            openFile={(fileId, tab) => void navigate(`/files/${encodeURIComponent(String(fileId))}${tab ? `?tab=${tab}` : ""}`)}
          />
        )}
        <LinksPanel projectId={projectId} />
      </>
    );
  }

  return (
    <div className="files-page">
      <FilesHeader
        projectId={projectId}
        projectName={activeProjectName ?? ""}
        goal={goal}
        setGoal={setGoal}
        hasDatasets={all.length > 0}
        onError={(m) => setPageError(m)}
      />
      {(pageError || loadError) && <ErrorBanner error={(pageError ?? loadError)!} onDismiss={pageError ? () => setPageError(null) : undefined} />}
      {cleanup && (
        <div className="banner warning cleanup-summary" role="status">
          {cleanup.map((p) => (
            <p key={p}>{p}</p>
          ))}
          <button type="button" className="btn small" onClick={() => setCleanup(null)}>
            Dismiss
          </button>
        </div>
      )}
      {body}
      {dialog?.kind === "pii" && (
        <PiiCheckDialog
          name={dialog.dataset.display_name}
          flags={dialog.flags}
          onCancel={() => setDialog(null)}
          onDeidentify={() => setDialog({ kind: "deidentify", dataset: dialog.dataset })}
          onExport={() => {
            const d = dialog.dataset;
            setDialog(null);
            void runExport(d, "csv");
          }}
        />
      )}
      {dialog?.kind === "deidentify" && <DeidentifyDialog name={dialog.dataset.display_name} onClose={() => setDialog(null)} onDone={deidentified} />}
      {dialog?.kind === "materials" && <MaterialsDialog name={dialog.dataset.display_name} projectId={projectId} onClose={() => setDialog(null)} />}
      {dialog?.kind === "fork" && (
        <PromptModal
          title="Save as a new dataset"
          message={`This makes a copy of "${dialog.dataset.display_name}" as it is right now. The original is not changed. The copy remembers what it came from, and appears alongside it under the same file.`}
          initialValue={`${dialog.dataset.display_name} (copy)`}
          confirmLabel="Save copy"
          busy={dialog.busy}
          error={dialog.error}
          onCancel={() => setDialog(null)}
          onConfirm={(name) => void fork(dialog.dataset, name)}
        />
      )}
      {dialog?.kind === "details" && (
        <DetailsDialog
          dataset={dialog.dataset}
          health={dialog.health}
          nav={datasetNav(dialog.dataset)}
          onOpenEncodings={() => {
            const d = dialog.dataset;
            setDialog(null);
            openIn(d, "/schema?view=encodings");
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "delete" && (
        <ConfirmDeleteModal
          dataset={dialog.dataset}
          message={DELETE_DATASET_MESSAGE.map((p) => (
            <p key={p}>{p}</p>
          ))}
          onCancel={() => setDialog(null)}
          onConfirm={async () => {
            const d = dialog.dataset;
            const result = await deleteOne(d);
            removeCard(d);
            return result;
          }}
          onDeleted={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "typeIn" && (
        <TypeInDialog
          projectId={projectId}
          onClose={() => setDialog(null)}
          onCreated={(name: string) => {
            setDialog(null);
            dropCaches();
            setActive(name);
            reload();
          }}
        />
      )}
    </div>
  );
}
