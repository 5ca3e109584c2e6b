import { Suspense, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import { SkeletonBars } from "../../shared/components/Spinner";
import { useLastScreenReport } from "../../shared/project/useLastScreenReport";
import { isShell } from "../../shared/shell/bridge";
import { shellWindow } from "../../shared/shell/shellWindow";
import { ErrorBoundary } from "../ErrorBoundary";
import { useFrame } from "../FrameContext";
import type { HealthSnapshot } from "../backend/healthMonitor";
import { DatasetGuard } from "../routes/DatasetGuard";
import { FileRedirect } from "../routes/FileRedirect";
import { Pages } from "../routes/lazyPages";
import type { PageProps } from "../routes/pageProps";
import { useActiveProject } from "../state/ActiveProjectContext";
import { documentTitleFor, pageTitleFor } from "./pageTitle";
import { PageActionsMenu } from "./PageActionsMenu";
import { Sidebar } from "./Sidebar";
import { DownloadNotices } from "../shell/DownloadNotices";
import { useSidebarCollapsed } from "./sidebarState";
import { TitleBar } from "./TitleBar";

function RouteCommit({ path, children }: { path: string; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const started = useRef(performance.now());
  useEffect(() => {
    ref.current?.focus({ preventScroll: true });
    performance.mark?.(`orven:route-paint:${path}`);
    console.info(`[ORVEN] route → ${path} committed in ${(performance.now() - started.current).toFixed(1)}ms`);
  }, [path]);
  return (
    <div ref={ref} className="route-container" tabIndex={-1}>
      {children}
    </div>
  );
}

function LoadingFallback({ path }: { path: string }) {
  if (path.startsWith("/chat")) return <SkeletonBars label="Loading Chat…" bars={3} />;
  return <SkeletonBars label="Loading…" />;
}

/** Keeps the toast viewport aligned with the main region. */
function useMainContentVars(ref: React.RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const update = () => {
      const r = el.getBoundingClientRect();
      document.documentElement.style.setProperty("--main-content-left", `${Math.round(r.left)}px`);
      document.documentElement.style.setProperty("--main-content-width", `${Math.round(r.width)}px`);
    };
    update();
    window.addEventListener("resize", update);
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(update) : null;
    ro?.observe(el);
    return () => {
      window.removeEventListener("resize", update);
      ro?.disconnect();
    };
  }, [ref]);
}

export function MainLayout({ health, clearExitRecord }: { health: HealthSnapshot; clearExitRecord: () => void }) {
  const location = useLocation();
  const navigate = useNavigate();
  const path = location.pathname;
  const project = useActiveProject();
  const frame = useFrame();
  const [collapsed, toggleSidebar] = useSidebarCollapsed();
  const mainRef = useRef<HTMLElement>(null);
  const title = pageTitleFor(path);
  const firstTitle = useRef(true);

  const name = project.activeDataset || project.activeProjectName;
  useEffect(() => {
    const text = documentTitleFor(title, name);
    document.title = text;
    if (isShell()) void shellWindow.setTitle(text).catch(() => {});
  }, [title, name]);

  useEffect(() => {
    if (firstTitle.current) {
      firstTitle.current = false;
      return;
    }
    mainRef.current?.focus({ preventScroll: true });
  }, [title]);

  useLastScreenReport(project.activeProject, path);
  useMainContentVars(mainRef);

  const pageProps: PageProps = {
    activeProject: project.activeProject,
    activeProjectName: project.activeProjectName,
    activeDataset: project.activeDataset,
    setActiveProject: project.setActiveProject,
    onDatasetLoaded: project.onDatasetLoaded,
    setActiveDataset: project.setActiveDataset,
    isProjectSwitching: project.isProjectSwitching,
  };

  const page = (el: ReactNode, guarded = false) => (
    <ErrorBoundary pageTitle={title} resetKey={path}>
      <Suspense fallback={<LoadingFallback path={path} />}>{guarded ? <DatasetGuard>{el}</DatasetGuard> : el}</Suspense>
    </ErrorBoundary>
  );
  const P = Pages;

  return (
    <div className="main-layout">
      <DownloadNotices />
      <Sidebar
        path={path}
        collapsed={collapsed}
        onToggle={toggleSidebar}
        activeProject={project.activeProject!}
        activeProjectName={project.activeProjectName}
        activeDataset={project.activeDataset}
        questionSets={frame.questionSets}
        onChangeProject={frame.switchProject}
        health={health}
        clearExitRecord={clearExitRecord}
      />
      <div className="main-column">
        <TitleBar
          gateMode={false}
          title={title}
          path={path}
          activeProject={project.activeProject}
          activeDataset={project.activeDataset}
        />
        <PageActionsMenu
          mainRef={mainRef}
          readOnly={frame.termsReadOnly}
          onUpload={() => navigate("/")}
        />
        <main
          ref={mainRef}
          id="main"
          className="main-region"
          aria-label={title}
          tabIndex={-1}
          data-region="main"
        >
          {!path.startsWith("/files/") && <h1 className="sr-only">{title}</h1>}
          <RouteCommit key={path} path={path}>
            <Routes>
              <Route path="/" element={page(<P.upload {...pageProps} />)} />
              <Route path="/files" element={page(<P.files {...pageProps} />)} />
              <Route path="/history" element={page(<P.projectHistory {...pageProps} />)} />
              <Route path="/files/:fileId" element={page(<P.fileDetail {...pageProps} />)} />
              <Route
                path="/schema"
                element={page(
                  <FileRedirect tab="columns" skeleton={<SkeletonBars label="Loading columns…" />} fallback={<P.columns {...pageProps} />} />,
                  true,
                )}
              />
              <Route path="/health" element={<Navigate to="/files" replace />} />
              <Route path="/describe" element={page(<P.describe {...pageProps} />, true)} />
              <Route path="/janitor" element={page(<P.janitor {...pageProps} />, true)} />
              <Route
                path="/preview"
                element={page(
                  <FileRedirect tab="preview" skeleton={<SkeletonBars label="Loading preview…" />} fallback={<P.preview {...pageProps} />} />,
                  true,
                )}
              />
              <Route path="/chat" element={page(<P.chat {...pageProps} {...frame.chat} />)} />
              <Route path="/factors" element={page(<P.factors {...pageProps} />, true)} />
              <Route path="/signals" element={page(<P.signals {...pageProps} />, true)} />
              <Route path="/charts" element={page(<P.charts {...pageProps} />, true)} />
              <Route path="/saved-charts" element={page(<P.savedCharts {...pageProps} />)} />
              <Route path="/dashboards" element={page(<P.dashboards {...pageProps} />, true)} />
              <Route path="/templates" element={page(<P.templates {...pageProps} />, true)} />
              <Route path="/sandbox" element={page(<P.sandbox {...pageProps} />, true)} />
              <Route path="/experiments" element={page(<P.experiments {...pageProps} />, true)} />
              <Route path="/sheets/:datasetName" element={page(<P.sheets {...pageProps} />, true)} />
              <Route path="/settings" element={page(<P.settings {...pageProps} />)} />
              <Route path="*" element={<Navigate to="/" replace />} />
            </Routes>
          </RouteCommit>
        </main>
      </div>
    </div>
  );
}

export function usePreloadWhenIdle(load: () => Promise<unknown>, timeoutMs: number, enabled: boolean) {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!enabled || done) return;
    const run = () => {
      setDone(true);
      void load().catch(() => {});
    };
    const w = window as Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number; cancelIdleCallback?: (id: number) => void };
    if (w.requestIdleCallback) {
      const id = w.requestIdleCallback(run, { timeout: timeoutMs });
      return () => w.cancelIdleCallback?.(id);
    }
    const t = setTimeout(run, 2_000);
    return () => clearTimeout(t);
  }, [load, timeoutMs, enabled, done]);
}
