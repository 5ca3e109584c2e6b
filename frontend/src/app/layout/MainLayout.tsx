import { Suspense, useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from "react";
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
import { ROUTES, type PageName, type RouteEntry } from "../../shared/platform/routeTable";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";
import { pagePropsOf } from "../../shared/project/pageProps";
import { documentTitleFor, pageTitleFor } from "./pageTitle";
import { PageActionsMenu } from "./PageActionsMenu";
import { focusOpenedScreen } from "./screenFocus";
import { Sidebar } from "./Sidebar";
import { DownloadNotices } from "../shell/DownloadNotices";
import { useSidebarCollapsed } from "./sidebarState";
import { useBackgroundJobWatcher } from "../../shared/upload/useBackgroundJobWatcher";
import { TitleBar } from "./TitleBar";
import { useBootState } from "../../shared/backend/backendStatusContext";
import { useHardwareProfile } from "../../shared/hardware/useGpuStatus";
import { AiEngineNotice } from "../notices/AiEngineNotice";
import { DriftBanner } from "../notices/DriftBanner";
import { FrameAnnouncements } from "../notices/FrameNotices";
import { SystemBanners } from "../notices/SystemBanners";
import { useEngineSetup } from "../../shared/setup/OllamaSetupContext";
import { CommandPalette } from "../keyboard/CommandPalette";
import { ShortcutSheet } from "../../shared/keyboard/ShortcutSheet";
import { useGlobalShortcuts } from "../keyboard/useGlobalShortcuts";
import { watchBox } from "../../shared/hooks/watchBox";

function RouteCommit({ path, children }: { path: string; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const started = useRef(performance.now());
  useEffect(() => {
    focusOpenedScreen(ref.current);
    performance.mark?.(`orven:route-paint:${path}`);
    console.info(`[ORVEN] route → ${path} committed in ${(performance.now() - started.current).toFixed(1)}ms`);
  }, [path]);
  return (
    <div ref={ref} className="route-container" tabIndex={-1}>
      {children}
    </div>
  );
}

const FILE_TAB_SKELETON = { columns: "Loading columns…", preview: "Loading preview…" } as const;

function LoadingFallback({ path }: { path: string }) {
  if (path.startsWith("/chat")) return <SkeletonBars label="Loading Chat…" bars={3} />;
  return <SkeletonBars label="Loading…" />;
}

/** Keeps the toast viewport aligned with the main region. */
function useMainContentVars(ref: React.RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    return watchBox(el, () => {
      const r = el.getBoundingClientRect();
      document.documentElement.style.setProperty("--main-content-left", `${Math.round(r.left)}px`);
      document.documentElement.style.setProperty("--main-content-width", `${Math.round(r.width)}px`);
    });
  }, [ref]);
}

export function MainLayout({ health, clearExitRecord }: { health: HealthSnapshot; clearExitRecord: () => void }) {
  const location = useLocation();
  const navigate = useNavigate();
  const path = location.pathname;
  const project = useActiveProject();
  const frame = useFrame();
  const [collapsed, toggleSidebar] = useSidebarCollapsed();
  useGlobalShortcuts();
  const profile = useHardwareProfile();
  const boot = useBootState();
  const engineSetup = useEngineSetup();
  const engineSetupView = useMemo(() => ({
    installing: engineSetup.installing,
    stage: engineSetup.checked ? engineSetup.stage : null,
    percent: engineSetup.percent,
    readyAt: engineSetup.readyAt ?? null,
    error: engineSetup.error ?? null,
  }), [engineSetup.installing, engineSetup.checked, engineSetup.stage, engineSetup.percent,
    engineSetup.readyAt, engineSetup.error]);
  const mainRef = useRef<HTMLElement>(null);
  const title = pageTitleFor(path);
  const firstTitle = useRef(true);

  const name = project.activeDataset || project.activeProjectName;
  useEffect(() => {
    const text = documentTitleFor(title, name);
    document.title = text;
    // The document title is already set; the window title is a copy of it.
    if (isShell()) void shellWindow.setTitle(text).catch(() => {});
  }, [title, name]);

  useEffect(() => {
    if (firstTitle.current) {
      firstTitle.current = false;
      return;
    }
    focusOpenedScreen(mainRef.current);
  }, [title]);

  useLastScreenReport(project.activeProject, path);
  useBackgroundJobWatcher(path);
  useMainContentVars(mainRef);

  const pageProps = pagePropsOf(project);
  // Props a page gets beyond the common ones.
  const extraProps: Partial<Record<PageName, object>> = { chat: frame.chat };

  const page = (el: ReactNode, guarded = false) => (
    <ErrorBoundary pageTitle={title} resetKey={path}>
      <Suspense fallback={<LoadingFallback path={path} />}>{guarded ? <DatasetGuard>{el}</DatasetGuard> : el}</Suspense>
    </ErrorBoundary>
  );
  const elementFor = (entry: RouteEntry): ReactNode => {
    if (entry.redirect) return <Navigate to={entry.redirect} replace />;
    if (!entry.page) return null;
    const Page = Pages[entry.page];
    let el: ReactNode = <Page {...pageProps} {...extraProps[entry.page]} />;
    if (entry.fileTab) {
      el = <FileRedirect tab={entry.fileTab} skeleton={<SkeletonBars label={FILE_TAB_SKELETON[entry.fileTab]} />} fallback={el} />;
    }
    return page(el, entry.guarded === true);
  };

  return (
    <div className="main-layout">
      <DownloadNotices />
      <CommandPalette />
      <ShortcutSheet />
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
        {/* This layout mounts only after the launch checks; the reduced-mode list also waits for the Terms. */}
        <SystemBanners health={health.health} degradedEnabled={!frame.termsReadOnly} />
        <AiEngineNotice health={health.health} os={profile?.os ?? null} onRecheck={boot.recheckHealth} setup={engineSetupView} onSetUp={engineSetup.kickoff} />
        <DriftBanner dataset={project.activeDataset} />
        <FrameAnnouncements health={health.health} projectId={project.activeProject} dataset={project.activeDataset} />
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
              {ROUTES.map((entry) => (
                <Route key={entry.path} path={entry.path} element={elementFor(entry)} />
              ))}
              <Route path="*" element={<Navigate to="/" replace />} />
            </Routes>
          </RouteCommit>
        </main>
      </div>
    </div>
  );
}
