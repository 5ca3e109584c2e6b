import { ArrowLeft } from "lucide-react";
import { Suspense, useEffect } from "react";
import { useNavigate } from "react-router";
import { SkeletonBars } from "../../shared/components/Spinner";
import { ErrorBoundary } from "../ErrorBoundary";
import { Pages } from "../routes/lazyPages";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";

/** Settings reached before any project is open. */
export function SettingsFrame() {
  const navigate = useNavigate();
  const project = useActiveProject();
  useEffect(() => {
    document.title = "ORVEN - Settings";
  }, []);
  return (
    <div className="settings-frame">
      <button type="button" className="btn" onClick={() => navigate("/")}>
        <ArrowLeft aria-hidden size={16} />
        Back to Projects
      </button>
      <main id="main" tabIndex={-1} aria-label="Settings" data-region="main">
        <h1 className="sr-only">Settings</h1>
        <ErrorBoundary pageTitle="Settings" resetKey="/settings">
          <Suspense fallback={<SkeletonBars />}>
            <Pages.settings
              activeProject={null}
              activeProjectName=""
              activeDataset={null}
              setActiveProject={project.setActiveProject}
              onDatasetLoaded={project.onDatasetLoaded}
              setActiveDataset={project.setActiveDataset}
            />
          </Suspense>
        </ErrorBoundary>
      </main>
    </div>
  );
}
