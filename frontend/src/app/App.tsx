import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { Route, Routes, useLocation, useNavigate } from "react-router";
import { checkProjectFiles } from "../shared/project/filesCheck";
import {
  BackendExitContext,
  BackendStatusContext,
  BootStateContext,
  EngineAvailableContext,
  GpuCorrectionContext,
} from "../shared/backend/backendStatusContext";
import { SkeletonBars } from "../shared/components/Spinner";
import { EngineFactContext, engineFactOf } from "../shared/engine/engineState";
import { TemplatesFeatureProvider, useTemplatesFeature } from "../shared/templatesFeature";
import { ErrorBoundary } from "./ErrorBoundary";
import { FrameContext, type FrameValue } from "./FrameContext";
import { HealthMonitor } from "./backend/healthMonitor";
import { launchFactsOf } from "./backend/launchFacts";
import { completeFirstRun, useAppBootstrap } from "./backend/useAppBootstrap";
import { useHealthMonitor } from "./backend/useHealthMonitor";
import { BootSplash } from "./boot/BootSplash";
import { ProjectsFrame } from "./frames/ProjectsFrame";
import { SettingsFrame } from "./frames/SettingsFrame";
import { chooseGate } from "./gates/chooseGate";
import { usePreloadWhenIdle } from "./layout/preloadWhenIdle";
import { TitleBar } from "./layout/TitleBar";
import { loadProjectsPage, loadSettingsPage, Pages } from "./routes/lazyPages";
import { SETUP_ROUTES, type PageName } from "../shared/platform/routeTable";
import { pagePropsOf } from "../shared/project/pageProps";
import { ACTIVE_PROJECT_KEY } from "../shared/project/projectKeys";
import { readStored } from "../shared/storage";
import { ActiveProjectContext } from "../shared/project/ActiveProjectContext";
import { useActiveProjectState, type ActiveProjectState } from "./state/useActiveProjectState";
import { useChatAvailability } from "./state/useChatAvailability";
import { useSwitchProject } from "./state/useSwitchProject";
import { useUsageTracking } from "./usage/useUsageTracking";
import ConsentStep from "./consent/ConsentStep";
import { useUsageConsent } from "./consent/useUsageConsent";
import { LibpackSetupProvider } from "../shared/setup/LibpackSetupContext";
import { OllamaSetupProvider } from "../shared/setup/OllamaSetupContext";
import { isShell } from "../shared/shell/bridge";
import { autoStartEngine } from "../shared/shell/engineStart";
import { QuitPrompt } from "./shell/QuitPrompt";
import { UpdateBanner } from "./shell/UpdateBanner";
import { NoticeProviders } from "./notices/FrameNotices";
import { SystemBanners } from "./notices/SystemBanners";
import { WindowFileDrop } from "./notices/WindowFileDrop";
import { useMenuRoutes } from "./shell/useMenuRoutes";
import RecoveryGate from "./recovery/RecoveryGate";
import TermsGate from "./terms/TermsGate";
import { ProductTour } from "./keyboard/ProductTour";
import { TermsReadOnly } from "./terms/TermsReadOnly";
import { useTermsGate } from "./terms/useTermsState";

// The frame of an open project (sidebar, palette, notices) is not part of the first
// screen: it loads beside the projects list and is fetched early while the page is idle.
const loadMainLayout = () => import("./layout/MainLayout");
const MainLayout = lazy(() => loadMainLayout().then((m) => ({ default: m.MainLayout })));

function useBootTiming(launchReady: boolean) {
  useEffect(() => {
    performance.mark?.("orven:app-mounted");
    console.info(`[ORVEN] frontend mounted at ${Math.round(performance.now())}ms (since navigation start)`);
  }, []);
  const done = useRef(false);
  useEffect(() => {
    if (!launchReady || done.current) return;
    done.current = true;
    performance.mark?.("orven:boot-complete");
    try {
      performance.measure?.("orven:mount-to-boot-complete", "orven:app-mounted", "orven:boot-complete");
    } catch {
      /* the mount mark may be missing after a hot reload */
    }
    console.info(`[ORVEN] frontend ready (boot complete) at ${Math.round(performance.now())}ms (since navigation start)`);
  }, [launchReady]);
}

/** Checks the project's files against the disk once per page load, through the one
 * clock the Files pages use too, so a page opened next does not check them again. */
function useProjectFilesCheck(launchReady: boolean, projectId: string | null) {
  const checked = useRef(false);
  useEffect(() => {
    if (!launchReady || !projectId || checked.current) return;
    checked.current = true;
    checkProjectFiles(projectId);
  }, [launchReady, projectId]);
}

/** Fetches the first screen's module once the splash is up, so the frame does not wait for it. */
function usePreloadFirstScreen() {
  useEffect(() => {
    // A failed preload is retried by the real load, which reports its failure.
    void loadProjectsPage().catch(() => {});
    // A project left open last time reopens in its frame.
    if (readStored(ACTIVE_PROJECT_KEY)) void loadMainLayout().catch(() => {});
  }, []);
}

/** Starts the local model engine once per page inside the shell. */
function useEngineAutoStart() {
  const started = useRef(false);
  useEffect(() => {
    if (!isShell() || started.current) return;
    started.current = true;
    void autoStartEngine();
  }, []);
}

/** "Skip to main content", offered only while a focusable main region exists. */
function SkipLink() {
  const [hasMain, setHasMain] = useState(false);
  useEffect(() => {
    const check = () => setHasMain(document.querySelector('main[tabindex="-1"]') !== null);
    check();
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  if (!hasMain) return null;
  const focusMain = (e: React.MouseEvent) => {
    const main = document.querySelector<HTMLElement>('main[tabindex="-1"]');
    if (!main) return;
    e.preventDefault();
    main.focus();
  };
  return (
    <a href="#main" className="skip-link" onClick={focusMain}>
      Skip to main content
    </a>
  );
}

export interface AppProps {
  /** Tests hand in a monitor with fake dependencies. */
  monitorFactory?: () => HealthMonitor;
}

export function App(props: AppProps) {
  // A fault in the frame's own hooks (a reply it cannot read) shows an error with a way
  // back instead of an empty window; a page's fault stays inside that page's boundary.
  return (
    <ErrorBoundary wholeWindow resetKey="frame">
      <TemplatesFeatureProvider active>
        <AppFrame {...props} />
      </TemplatesFeatureProvider>
    </ErrorBoundary>
  );
}

function AppFrame({ monitorFactory }: AppProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const { monitor, snapshot: health } = useHealthMonitor(monitorFactory);

  const databaseFailedIntegrity = health.health?.db_integrity === false;
  // The first screen is decided from the backend's first answer, which carries the
  // facts the launch checks would otherwise ask three routes for.
  const launch = launchFactsOf(health.health);
  const { terms, termsBlocking, launchChecksEnabled } = useTermsGate({
    backendReady: health.ready,
    launchStatus: launch?.terms ?? null,
    dbIntegrityOk: !databaseFailedIntegrity,
    foreignOwner: health.foreignOwner !== null,
  });
  const termsReadOnly = terms.readOnly;
  // The usage-data question is asked only once the Terms are agreed.
  const consent = useUsageConsent(terms.passed, launch?.consent ?? null);
  const consentDue = consent.due;

  const boot = useAppBootstrap({
    ready: health.ready,
    exitRecord: health.exitRecord,
    bootProgress: health.bootProgress,
    mayRunChecks: launchChecksEnabled,
    recheckHealth: monitor.recheck,
    launchFirstRun: launch?.firstRun ?? null,
  });
  const launchReady = boot.launchChecked;
  const project = useActiveProjectState(health.ready && launchReady && !boot.firstRunPending);
  const switchProject = useSwitchProject(project);
  const chat = useChatAvailability(project.activeProject, project.activeDataset, location.pathname === "/chat");
  const templates = useTemplatesFeature();
  useUsageTracking({ active: launchReady && consent.answered, hasProject: project.activeProject !== null });
  useProjectFilesCheck(launchReady, project.activeProject);
  useBootTiming(launchReady);
  useMenuRoutes(switchProject);
  useEngineAutoStart();
  usePreloadFirstScreen();
  usePreloadWhenIdle(loadSettingsPage, 4_000, project.activeProject !== null);
  usePreloadWhenIdle(loadMainLayout, 2_000, launchReady);

  const gate = chooseGate({
    termsBlocking,
    foreignOwner: health.foreignOwner !== null,
    launchReady: launchReady && !consent.checking,
    databaseFailedIntegrity,
    consentDue,
  });

  const frame: FrameValue = useMemo(
    () => ({ chat, termsReadOnly, questionSets: templates.enabled, switchProject }),
    [chat, termsReadOnly, templates.enabled, switchProject],
  );

  const exitValue = useMemo(
    () => ({ backendExited: health.exitRecord, onBackendRestart: monitor.clearExitRecord }),
    [health.exitRecord, monitor],
  );
  const bootState = useMemo(
    () => ({ booting: health.booting, busy: health.busy, recheckHealth: monitor.recheck }),
    [health.booting, health.busy, monitor],
  );
  const engineAvailable =
    health.health?.inference_backend === "onnx" || health.health?.ollama_running !== false;
  const engineState = engineFactOf(health.health);
  const engineFact = useMemo(() => ({ state: engineState.state, reason: engineState.reason }), [engineState.state, engineState.reason]);

  const finishSetup = (p?: { id?: string; name?: string } | null) => {
    completeFirstRun();
    boot.markSetupComplete();
    if (p?.id) project.setActiveProject(p);
    navigate("/welcome", { replace: true });
  };

  let content: React.ReactNode;
  if (gate === "terms") {
    content = <TermsGate terms={terms} />;
  } else if (gate === "boot") {
    content = (
      <BootSplash
        foreignOwner={health.foreignOwner}
        corsBlocked={health.corsBlocked}
        failed={boot.failed}
        failureReason={boot.failureReason}
        checking={health.ready}
        slow={boot.slow}
        bootProgress={health.bootProgress}
        giveUpRecord={health.exitRecord?.giveUp === true}
        onRetry={boot.retry}
        clearExitRecord={monitor.clearExitRecord}
      />
    );
  } else if (gate === "recovery") {
    content = <RecoveryGate />;
  } else if (gate === "consent") {
    content = <ConsentStep noticeVersion={terms.status?.current_version} consent={consent} />;
  } else if (gate === "app") {
    content = (
      <TermsReadOnly active={termsReadOnly} onReview={terms.undefer}>
        <ApplicationRoutes
          project={project}
          // While a first run is pending the page is on its way to the set-up
          // screens; the catch-all frame must not mount meanwhile, or its
          // redirect to "/" overtakes that navigation.
          launchReady={launchReady && !boot.firstRunPending}
          onSetupDone={finishSetup}
          health={health}
          clearExitRecord={monitor.clearExitRecord}
        />
      </TermsReadOnly>
    );
  } else {
    content = null;
  }

  const gateMode = gate !== "app";
  return (
    <BackendStatusContext.Provider value={health.status}>
      <GpuCorrectionContext.Provider value={health.health?.ollama_gpu_correction ?? null}>
        <BackendExitContext.Provider value={exitValue}>
          <BootStateContext.Provider value={bootState}>
            <EngineAvailableContext.Provider value={engineAvailable}>
              <EngineFactContext.Provider value={engineFact}>
                <ActiveProjectContext.Provider value={project}>
                  <FrameContext.Provider value={frame}>
                    <div className="app-root">
                      <SkipLink />
                      {(gateMode || !project.activeProject) && <TitleBar gateMode={gateMode} path={location.pathname} />}
                      {gate === "app" && isShell() && <UpdateBanner />}
                      {gate === "app" && launchReady && !project.activeProject && (
                        <SystemBanners health={health.health} degradedEnabled={!termsBlocking && !termsReadOnly} />
                      )}
                      <NoticeProviders projectId={project.activeProject} dataset={project.activeDataset}>
                        <div className="content-area">{content}</div>
                      </NoticeProviders>
                      {gate === "app" && launchReady && <WindowFileDrop hasProject={project.activeProject !== null} readOnly={termsReadOnly} />}
                      {isShell() && <QuitPrompt />}
                    </div>
                  </FrameContext.Provider>
                </ActiveProjectContext.Provider>
              </EngineFactContext.Provider>
            </EngineAvailableContext.Provider>
          </BootStateContext.Provider>
        </BackendExitContext.Provider>
      </GpuCorrectionContext.Provider>
    </BackendStatusContext.Provider>
  );
}

function ApplicationRoutes({
  project,
  launchReady,
  onSetupDone,
  health,
  clearExitRecord,
}: {
  project: ActiveProjectState;
  launchReady: boolean;
  onSetupDone: (p?: { id?: string; name?: string } | null) => void;
  health: ReturnType<typeof useHealthMonitor>["snapshot"];
  clearExitRecord: () => void;
}) {
  const location = useLocation();
  const navigate = useNavigate();
  const screen = (el: React.ReactNode) => (
    <ErrorBoundary>
      <Suspense fallback={<SkeletonBars />}>{el}</Suspense>
    </ErrorBoundary>
  );
  const pageProps = pagePropsOf(project);
  // What each set-up screen does when the user moves on.
  const setupProps: Partial<Record<PageName, object>> = {
    first_run: { onGetStarted: () => navigate("/setup/hardware"), onSkip: () => onSetupDone(null) },
    setup: { onComplete: onSetupDone, onSkip: () => onSetupDone(null) },
  };
  let rest: React.ReactNode = null;
  if (launchReady) {
    if (!project.activeProject && location.pathname === "/settings") rest = <SettingsFrame />;
    else if (project.activeProject)
      rest = (
        <Suspense fallback={<SkeletonBars />}>
          <MainLayout health={health} clearExitRecord={clearExitRecord} />
        </Suspense>
      );
    else rest = <ProjectsFrame />;
  }
  return (
    <OllamaSetupProvider>
      <LibpackSetupProvider>
        <Routes>
          {SETUP_ROUTES.map(({ path, page }) => {
            const Page = Pages[page!];
            return <Route key={path} path={path} element={screen(<Page {...pageProps} {...setupProps[page!]} />)} />;
          })}
          <Route path="*" element={rest} />
        </Routes>
        {launchReady && <ProductTour />}
      </LibpackSetupProvider>
    </OllamaSetupProvider>
  );
}
