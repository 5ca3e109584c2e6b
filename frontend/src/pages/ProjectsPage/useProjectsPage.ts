import { startTransition, useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useNavigate } from "react-router";
import {
  api,
  ApiError,
  describeError,
  ENGINE_UNREACHABLE_TEXT,
  invalidateApiCache,
  withPatientTimeout,
} from "../../shared/api";
import { isNetworkError } from "../../shared/api/errorMessages";
import { useBackendStatus } from "../../shared/backend/backendStatusContext";
import { PENDING_QUESTION_KEY } from "../../shared/columns/notices";
import { isDemoProjectName, useDemoLibrary, useDemoSeed } from "../../shared/demo";
import type { JobResultOf } from "../../shared/api/jobEnvelope";
import { waitForJob } from "../../shared/jobs/waitForJob";
import { cleanupReport, hasCleanupFailures, type DeleteResult } from "../../shared/overlay/cleanupReport";
import { landingRoute } from "../../shared/project/lastScreen";
import type { PageProps } from "../../shared/project/pageProps";
import { activeDatasetsKey, lastDatasetKey, type ProjectRecord } from "../../shared/project/projectKeys";
import { useStartProjectFromFile } from "../../shared/project/useStartProjectFromFile";
import { useEngineSetup } from "../../shared/setup/OllamaSetupContext";
import { forgetStatsRunVariables, statsLogDatasetIds } from "../../shared/statsRunVariables";
import { readStored, writeStored } from "../../shared/storage";
import { useToast } from "../../shared/toast/ToastContext";
import { useDigest } from "./ActivityPanel";
import type { DigestItem } from "./digest";
import { type CardActions } from "./ProjectCard";
import {
  CONFIRM_DELETES_KEY,
  duplicateDoneText,
  lastOpenedKey,
  mostRecentProject,
  quoted,
  readPinned,
  sortProjects,
  togglePinned,
  type SortOrder,
} from "./projectRules";
import { type SearchResult } from "./SearchBox";
import { newPatternsSince, type NewPatterns } from "./sinceLastVisit";

export const LIST_TIMEOUT_MS = 15_000;
/** The list waits this long in all while the engine answers its liveness probe (a slow start). */
export const LIST_PATIENCE_MS = 60_000;
export const LOAD_FAILED_TEXT = "ORVEN could not load your projects because its engine is not answering yet.";
export const DELETE_PROJECT_MESSAGE = [
  "This permanently deletes this project and everything in it: its datasets, your chat history, your analysis results and what Chat uses to find answers in them. This cannot be undone.",
  "Backups of your library may still hold a copy until they are replaced or you erase all research data: automatic backups, and the copy made before any restore (kept for at least 30 days, and the newest one is always kept). Reports you exported are kept.",
];

export function loadErrorText(e: unknown): string {
  if (isNetworkError(e) || (e instanceof ApiError && e.status === 0)) return ENGINE_UNREACHABLE_TEXT;
  if (e instanceof Error && e.name === "AbortError") return ENGINE_UNREACHABLE_TEXT;
  return e instanceof Error && e.message ? e.message : "Failed to load projects";
}

export function isPartialDelete(e: unknown): boolean {
  if (!(e instanceof ApiError)) return false;
  const d = e.detail;
  return typeof d === "object" && d !== null && "error" in d && d.error === "project_delete_partial_failure";
}

/** Ctrl+K (Cmd+K), or "/" outside a text field, goes to the search box. */
function useSearchShortcut(searchRef: RefObject<HTMLInputElement | null>) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = /mac/i.test(navigator.platform) ? e.metaKey : e.ctrlKey;
      const el = e.target as HTMLElement | null;
      const inText = Boolean(el?.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
      if ((mod && e.key.toLowerCase() === "k") || (e.key === "/" && !inText && !e.ctrlKey && !e.metaKey && !e.altKey)) {
        if (!searchRef.current) return;
        e.preventDefault();
        searchRef.current.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [searchRef]);
}

/** Starts a project job and follows it in one progress toast that ends in its outcome. */
function useJobToast() {
  const { toast, update } = useToast();
  const followProjectJob = async <K extends "project_duplicate" | "project_export">(
    kind: K,
    start: () => Promise<{ job_id?: string | null }>,
    texts: { working: string; notStarted: string; failed: string },
    finish: (result: JobResultOf<K>) => { text: string; variant: "success" | "warning"; duration: number },
  ) => {
    const id = toast({ variant: "progress", message: texts.working, progress: 5 });
    let jobId: string | undefined;
    try {
      jobId = (await start()).job_id ?? undefined;
    } catch (e) {
      const text = isNetworkError(e) ? ENGINE_UNREACHABLE_TEXT : texts.notStarted;
      update(id, { variant: "error", message: text, duration: 5_000, progress: undefined });
      return;
    }
    if (!jobId) {
      update(id, { variant: "error", message: texts.notStarted, duration: 5_000, progress: undefined });
      return;
    }
    const outcome = await waitForJob(jobId, {
      kind,
      onProgress: (progress) => update(id, { progress: progress > 0 ? progress : 30 }),
    });
    if (outcome.status === "complete" && outcome.result) {
      const done = finish(outcome.result);
      update(id, { variant: done.variant, message: done.text, duration: done.duration, progress: undefined });
    } else {
      update(id, { variant: "error", message: outcome.error || texts.failed, duration: 5_000, progress: undefined });
    }
  };
  return followProjectJob;
}

export type ProjectsPageProps = Partial<PageProps>;

/** ProjectsPage's state and the actions on it; the view draws it. */
export function useProjectsPage({ setActiveProject }: ProjectsPageProps) {
  const navigate = useNavigate();
  const { toast, update } = useToast();
  const engine = useEngineSetup();
  const backendStatus = useBackendStatus();
  const [projects, setProjects] = useState<ProjectRecord[] | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadFailed, setLoadFailed] = useState(false);
  const [pageError, setPageError] = useState<string | null>(null);
  const [pinned, setPinned] = useState<string[]>(readPinned);
  const [sort, setSort] = useState<SortOrder>("recent");
  const [archivedOpen, setArchivedOpen] = useState(false);
  const [deleting, setDeleting] = useState<ProjectRecord | null>(null);
  const [cleanup, setCleanup] = useState<string[] | null>(null);
  const [sinceVisit, setSinceVisit] = useState<{ project: ProjectRecord; found: NewPatterns } | null>(null);
  const [demosOpen, setDemosOpen] = useState(false);
  const demos = useDemoLibrary();
  const { handleSelectDemo, seedingIds } = useDemoSeed({ navigate, toast, update, setActiveProject: setActiveProject ?? undefined });
  const startFromFile = useStartProjectFromFile(setActiveProject);
  const searchRef = useRef<HTMLInputElement>(null);
  const retriedAfterRecovery = useRef(false);
  const loadSeq = useRef(0);

  const load = useCallback(async () => {
    const n = ++loadSeq.current;
    setLoading(true);
    const { signal, cleanup: done } = withPatientTimeout(LIST_TIMEOUT_MS, { maxMs: LIST_PATIENCE_MS });
    try {
      const list = await api.get("/projects", { signal });
      if (n !== loadSeq.current) return;
      setProjects(list);
      setLoadFailed(false);
      retriedAfterRecovery.current = false;
      setPageError((e) => (e === ENGINE_UNREACHABLE_TEXT ? null : e));
    } catch (e) {
      if (n !== loadSeq.current) return;
      setLoadFailed(true);
      setPageError(loadErrorText(e));
    } finally {
      done();
      if (n === loadSeq.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // A load that failed while the backend was away is tried once more when it answers again.
  useEffect(() => {
    if (backendStatus === "ok" && loadFailed && !retriedAfterRecovery.current) {
      retriedAfterRecovery.current = true;
      void load();
    }
  }, [backendStatus, loadFailed, load]);

  const active = useMemo(() => (projects ?? []).filter((p) => !p.archived), [projects]);
  const archived = useMemo(() => (projects ?? []).filter((p) => p.archived), [projects]);
  const sorted = useMemo(() => sortProjects(active, pinned, sort), [active, pinned, sort]);
  const recent = useMemo(() => mostRecentProject(projects ?? []), [projects]);
  const projectKey = useMemo(() => (projects ?? []).map((p) => p.id).sort().join(","), [projects]);
  const digest = useDigest(projectKey, (projects?.length ?? 0) > 0);

  const activate = useCallback(
    (project: { id: string; name: string }, to: string) => {
      // The router changes the address in a transition; the project joins it so
      // the layout never shows (or records) the old address.
      startTransition(() => {
        void navigate(to);
        setActiveProject?.(project);
      });
    },
    [navigate, setActiveProject],
  );

  const openNormally = useCallback(
    async (project: ProjectRecord) => {
      activate(project, await landingRoute(project));
    },
    [activate],
  );

  const open = useCallback(
    async (project: ProjectRecord) => {
      const key = lastOpenedKey(project.id);
      const previous = readStored(key);
      writeStored(key, new Date().toISOString());
      if (previous) {
        const found = await newPatternsSince(project.id, previous);
        if (found) {
          setSinceVisit({ project, found });
          return;
        }
      }
      await openNormally(project);
    },
    [openNormally],
  );

  const create = async (name: string, goal: string): Promise<boolean> => {
    setPageError(null);
    try {
      const created = await api.post("/projects", { body: goal ? { name, goal } : { name } });
      void load();
      if (created.id) activate(created, "/files");
      return true;
    } catch (e) {
      setPageError(describeError(e, "Could not create the project."));
      return false;
    }
  };

  const setName = (id: string, name: string) =>
    setProjects((list) => list?.map((p) => (p.id === id ? { ...p, name } : p)) ?? list);

  const followProjectJob = useJobToast();

  const deleteNow = async (project: ProjectRecord) => {
    setPageError(null);
    setCleanup(null);
    const position = (projects ?? []).findIndex((p) => p.id === project.id);
    setProjects((list) => list?.filter((p) => p.id !== project.id) ?? list);
    const ids = new Set<string>();
    try {
      const datasets = await api.get("/projects/{project_id}/datasets", { params: { path: { project_id: project.id } } });
      for (const d of datasets) {
        for (const id of await statsLogDatasetIds(d.id)) ids.add(id);
      }
    } catch {
      /* a failed read adds nothing */
    }
    try {
      const reply = await api.delete("/projects/{project_id}", { params: { path: { project_id: project.id } } });
      // A linked data set left behind is named by the `dataset` the backend writes for it.
      const result: DeleteResult = {
        cascade_failures: reply.cascade_failures,
        linked_deletion_failures: reply.linked_deletion_failures.map((f) => ({ display_name: f.dataset })),
      };
      forgetStatsRunVariables([...ids]);
      invalidateApiCache("/projects");
      if (hasCleanupFailures(result)) setCleanup(cleanupReport(result, "project"));
    } catch (e) {
      if (isPartialDelete(e)) {
        void load();
      } else {
        setProjects((list) => {
          if (!list || list.some((p) => p.id === project.id)) return list;
          const next = [...list];
          next.splice(position < 0 ? next.length : Math.min(position, next.length), 0, project);
          return next;
        });
      }
      setPageError(describeError(e, "Could not delete the project."));
    }
  };

  const actions: CardActions = {
    open: (p) => void open(p),
    rename: (p, name) => {
      const old = p.name;
      setName(p.id, name);
      setPageError(null);
      api.patch("/projects/{project_id}", { params: { path: { project_id: p.id } }, body: { name } }).then(
        () => invalidateApiCache("/projects"),
        (e: unknown) => {
          setName(p.id, old);
          setPageError(describeError(e, "Could not rename the project."));
        },
      );
    },
    togglePin: (p) => setPinned(togglePinned(p.id)),
    duplicate: (p) =>
      void followProjectJob(
        "project_duplicate",
        () => api.post("/projects/{project_id}/duplicate", { params: { path: { project_id: p.id } } }),
        { working: `Duplicating ${quoted(p.name)}…`, notStarted: "Could not start duplication.", failed: "Duplication failed." },
        (result) => {
          const done = duplicateDoneText(p.name, result.tables_without_data);
          void load();
          return done.warning
            ? { text: done.text, variant: "warning", duration: 8_000 }
            : { text: done.text, variant: "success", duration: 4_000 };
        },
      ),
    exportProject: (p) =>
      void followProjectJob(
        "project_export",
        () => api.post("/system/export-project", { body: { project_id: p.id } }),
        { working: `Exporting ${quoted(p.name)}…`, notStarted: "Could not start export.", failed: "Export failed." },
        (result) => {
          return { text: `Exported to ${result.path || "disk"}.`, variant: "success", duration: 8_000 };
        },
      ),
    archive: (p, archivedNow) => {
      setPageError(null);
      api.post("/projects/{project_id}/archive", { params: { path: { project_id: p.id } }, body: { archived: archivedNow } }).then(
        () => void load(),
        (e: unknown) => setPageError(describeError(e, archivedNow ? "Could not archive the project." : "Could not restore the project.")),
      );
    },
    remove: (p) => {
      if (isDemoProjectName(p.name) || readStored(CONFIRM_DELETES_KEY) === "oneclick") void deleteNow(p);
      else setDeleting(p);
    },
  };

  const openSearchResult = (r: SearchResult, query: string) => {
    writeStored(lastDatasetKey(r.project_id), r.display_name);
    writeStored(activeDatasetsKey(r.project_id), JSON.stringify([r.display_name]));
    try {
      sessionStorage.setItem(PENDING_QUESTION_KEY, query);
    } catch {
      /* Chat then simply starts without the question */
    }
    activate({ id: r.project_id, name: r.project_name }, "/chat");
  };

  const openDigestItem = useCallback(
    (item: DigestItem) => {
      if (!item.project_id) return;
      const p = { id: item.project_id, name: item.project_name ?? "" };
      if (item.route) activate(p, item.route);
      else void landingRoute(p).then((to) => activate(p, to));
    },
    [activate],
  );

  useSearchShortcut(searchRef);

  const [bgMenu, setBgMenu] = useState<{ x: number; y: number } | null>(null);

  return {
    engine,
    projects,
    loading,
    pageError,
    setPageError,
    pinned,
    sort,
    setSort,
    archivedOpen,
    setArchivedOpen,
    deleting,
    setDeleting,
    cleanup,
    setCleanup,
    sinceVisit,
    setSinceVisit,
    demosOpen,
    setDemosOpen,
    demos,
    handleSelectDemo,
    seedingIds,
    startFromFile,
    searchRef,
    load,
    active,
    archived,
    sorted,
    recent,
    digest,
    activate,
    openNormally,
    open,
    create,
    deleteNow,
    actions,
    openSearchResult,
    openDigestItem,
    bgMenu,
    setBgMenu,
  };
}
