import { ErrorBanner } from "../../shared/components/ErrorBanner";
import { DemoGrid, useDemoPickerShown } from "../../shared/demo";
import { ConfirmDeleteModal } from "../../shared/overlay/ConfirmDeleteModal";
import { ContextMenu } from "../../shared/menu/ContextMenu";
import { requestNewProject } from "../../shared/project/newProjectRequest";
import { ProjectsHeader } from "../../shared/project/ProjectsHeader";
import { ActivityPanel } from "./ActivityPanel";
import { NewProjectCard } from "./NewProjectCard";
import { ProjectCard } from "./ProjectCard";
import { SORT_LABELS, SORT_THRESHOLD, type SortOrder } from "./projectRules";
import { SearchBox } from "./SearchBox";
import "./ProjectsPage.css";
import { DELETE_PROJECT_MESSAGE, LOAD_FAILED_TEXT, useProjectsPage, type ProjectsPageProps } from "./useProjectsPage";

export { LIST_TIMEOUT_MS, LOAD_FAILED_TEXT, DELETE_PROJECT_MESSAGE } from "./useProjectsPage";
export { duplicateDoneText } from "./projectRules";

export default function ProjectsPage(props: ProjectsPageProps) {
  const { engine, projects, loading, pageError, setPageError, pinned, sort, setSort, archivedOpen, setArchivedOpen, deleting, setDeleting, cleanup, setCleanup, sinceVisit, setSinceVisit, demosOpen, setDemosOpen, demos, handleSelectDemo, seedingIds, startFromFile, searchRef, load, active, archived, sorted, recent, digest, activate, openNormally, open, create, deleteNow, actions, openSearchResult, openDigestItem, bgMenu, setBgMenu } = useProjectsPage(props);
  const newProjectCard = <NewProjectCard gated={engine.uploadGated} onCreate={create} />;

  const hasDemos = demos.types.length > 0;
  const listed = projects !== null && projects.length > 0;
  useDemoPickerShown(hasDemos && projects !== null && (!listed || demosOpen), listed, demos.types.length);
  const demoSection = (withProjects: boolean) =>
    hasDemos && (
      <section className="demo-section" aria-label="Demo datasets">
        <div className="demo-section-head">
          <h3>Start with a demo dataset</h3>
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setDemosOpen(false);
              void startFromFile();
            }}
          >
            Upload your own data
          </button>
        </div>
        <DemoGrid types={demos.types} level={demos.level} seedingIds={seedingIds} onSelect={(t, l) => void handleSelectDemo(t, l)}>
          {!withProjects && (
            <li>
              <button type="button" className="demo-card demo-tile" onClick={() => void startFromFile()}>
                Or upload your own data instead
              </button>
            </li>
          )}
        </DemoGrid>
      </section>
    );

  let body: React.ReactNode;
  if (projects === null && loading) {
    body = (
      <div className="projects-loading" aria-busy="true">
        <p className="muted">Loading your projects…</p>
        <ul className="project-grid">
          {[0, 1, 2].map((i) => (
            <li key={i} className="project-card skeleton" aria-hidden />
          ))}
        </ul>
      </div>
    );
  } else if (projects === null) {
    body = (
      <div className="empty-state">
        <p>{LOAD_FAILED_TEXT}</p>
        <div className="empty-state-actions">
          <button type="button" className="btn primary" onClick={() => void load()}>
            Try again
          </button>
        </div>
      </div>
    );
  } else if (projects.length === 0) {
    body = (
      <>
        {demoSection(false)}
        <p className="muted">Or start from scratch with your own data.</p>
        <ul className="project-grid">{newProjectCard}</ul>
      </>
    );
  } else {
    body = (
      <>
        <div className="projects-tools">
          {hasDemos && (
            <button type="button" className="btn" aria-expanded={demosOpen} onClick={() => setDemosOpen((o) => !o)}>
              {demosOpen ? "Hide demo datasets" : "Try a demo dataset"}
            </button>
          )}
          <SearchBox ref={searchRef} onOpen={openSearchResult} />
          {active.length > SORT_THRESHOLD && (
            <label className="projects-sort">
              Sort
              <select value={sort} onChange={(e) => setSort(e.target.value as SortOrder)}>
                {(Object.keys(SORT_LABELS) as SortOrder[]).map((k) => (
                  <option key={k} value={k}>
                    {SORT_LABELS[k]}
                  </option>
                ))}
              </select>
            </label>
          )}
        </div>
        {demosOpen && demoSection(true)}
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
        <ul className="project-grid">
          {newProjectCard}
          {sorted.map((p) => (
            <ProjectCard key={p.id} project={p} pinned={pinned.includes(p.id)} actions={actions} />
          ))}
        </ul>
        {archived.length > 0 && (
          <section className="archived-projects">
            <button type="button" className="archived-toggle" aria-expanded={archivedOpen} onClick={() => setArchivedOpen((o) => !o)}>
              {archivedOpen ? "▾" : "▸"} Archived ({archived.length})
            </button>
            {archivedOpen && (
              <ul className="project-grid">
                {archived.map((p) => (
                  <ProjectCard key={p.id} project={p} pinned={false} actions={actions} />
                ))}
              </ul>
            )}
          </section>
        )}
        <ActivityPanel digest={digest} onOpen={openDigestItem} />
      </>
    );
  }

  return (
    <div
      className="projects-page"
      onContextMenu={(e) => {
        if ((e.target as Element).closest("input, textarea, button, a, .project-card")) return;
        e.preventDefault();
        setBgMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <ProjectsHeader recent={recent} onResume={recent ? () => void open(recent) : undefined} />
      <h2 className="sr-only">Projects</h2>
      {pageError && <ErrorBanner error={pageError} onDismiss={() => setPageError(null)} />}
      {body}
      {sinceVisit && (
        <div className="since-visit banner teal" role="status">
          <p>
            ORVEN found {sinceVisit.found.count} {sinceVisit.found.count === 1 ? "pattern" : "patterns"} in {sinceVisit.found.dataset} since your last
            visit.
          </p>
          <button
            type="button"
            className="btn small primary"
            onClick={() => {
              const p = sinceVisit.project;
              setSinceVisit(null);
              activate(p, "/signals");
            }}
          >
            See insights →
          </button>
          <button
            type="button"
            className="btn small"
            onClick={() => {
              const p = sinceVisit.project;
              setSinceVisit(null);
              void openNormally(p);
            }}
          >
            Skip →
          </button>
        </div>
      )}
      {deleting && (
        <ConfirmDeleteModal
          title="Delete project?"
          confirmName={deleting.name}
          message={DELETE_PROJECT_MESSAGE.map((p) => (
            <p key={p}>{p}</p>
          ))}
          resultSubject="project"
          onCancel={() => setDeleting(null)}
          onConfirm={async () => {
            const p = deleting;
            setDeleting(null);
            void deleteNow(p);
            return null;
          }}
          onDeleted={() => setDeleting(null)}
        />
      )}
      {bgMenu && (
        <BackgroundMenu
          at={bgMenu}
          onClose={() => setBgMenu(null)}
          onNew={() => {
            requestNewProject();
          }}
          onRefresh={() => void load()}
        />
      )}
    </div>
  );
}

function BackgroundMenu({ at, onClose, onNew, onRefresh }: { at: { x: number; y: number }; onClose: () => void; onNew: () => void; onRefresh: () => void }) {
  return (
    <ContextMenu
      open
      position={at}
      label="Projects actions"
      onClose={onClose}
      items={[
        { id: "new", label: "New project", onSelect: onNew },
        { id: "refresh", label: "Refresh", onSelect: onRefresh },
      ]}
    />
  );
}
