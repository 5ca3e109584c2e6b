import { Suspense, useEffect } from "react";
import { useLocation, useNavigate } from "react-router";
import { SkeletonBars } from "../../shared/components/Spinner";
import { ErrorBoundary } from "../ErrorBoundary";
import { Pages } from "../routes/lazyPages";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";
import { pagePropsOf } from "../../shared/project/pageProps";

/** Without an active project the whole window is the projects page. */
export function ProjectsFrame() {
  const location = useLocation();
  const navigate = useNavigate();
  const project = useActiveProject();
  useEffect(() => {
    document.title = "ORVEN - Projects";
  }, []);
  useEffect(() => {
    if (location.pathname !== "/") navigate("/", { replace: true });
    // Only on mount: later navigation inside the page is its own business.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <main className="projects-frame" id="main" tabIndex={-1} aria-label="Projects" data-region="main">
      <ErrorBoundary pageTitle="Projects" resetKey="/">
        <Suspense fallback={<SkeletonBars />}>
          <Pages.projects {...pagePropsOf(project)} />
        </Suspense>
      </ErrorBoundary>
    </main>
  );
}
