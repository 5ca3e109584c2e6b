import { startTransition, useCallback, useRef, useState } from "react";
import type { NavigateFunction } from "react-router";
import {
  api,
  ApiError,
  DATASETS_CACHE_TTL_MS,
  ENGINE_UNREACHABLE_TEXT,
  invalidateApiCache,
  invalidateProjectDatasets,
} from "../api";
import { recordOf } from "../api/checked";
import { waitForJob } from "../jobs/waitForJob";
import { activeDatasetsKey, lastDatasetKey, type ProjectRecord } from "../project/projectKeys";
import { readStored, writeStored } from "../storage";
import { sendDemoSelected } from "../usage";
import type { ToastOptions } from "../toast/toastRules";
import { chooseLevel, type DemoType } from "./demoTypes";

export const DEMO_PROJECT_PREFIX = "Demo: ";
export const DEMO_JOB_INTERVAL_MS = 1_500;
export const DEMO_JOB_BUDGET_MS = 600_000;
export const DEMO_TEXTS = {
  createFailed: "Could not create the demo project.",
  uploadNotStarted: "Demo upload failed to start.",
  uploadFailed: "Demo upload failed.",
  addingInsights: "Adding insights…",
  ready: "Demo ready: explore Chat, Factors, or Patterns.",
  settingUp: (title: string) => `Setting up ${title}…`,
  opening: (title: string) => `Opening your ${title} demo.`,
};

export const pinnedKey = (datasetName: string) => `orven-pinned-${datasetName}`;

export interface SeedServices {
  toast: (options: ToastOptions) => number;
  update: (id: number, patch: ToastOptions) => void;
  /** Opens the seeded dataset's project (the caller's `onSeeded`, or activate and go to Chat). */
  open: (project: ProjectRecord, datasetName: string) => void;
}

/** Keeps the artifacts' pinned answers for the new dataset, unless it has some already. */
export function storePinnedQuestions(datasetName: string, pinned: unknown, now = Date.now()): void {
  if (!Array.isArray(pinned) || pinned.length === 0) return;
  if (readStored(pinnedKey(datasetName)) !== null) return;
  const entries = pinned.flatMap((item, i) => {
    const p = recordOf(item);
    return typeof p.content === "string" && p.content.trim() !== "" ? [{ ts: now - i, content: p.content, sqlUsed: typeof p.sql_used === "string" ? p.sql_used : null }] : [];
  });
  writeStored(pinnedKey(datasetName), JSON.stringify(entries));
}

async function findOrCreateProject(name: string): Promise<ProjectRecord | "create_failed"> {
  try {
    const projects = await api.get("/projects");
    const found = Array.isArray(projects) ? projects.find((p) => p.name === name) : undefined;
    if (found) return found;
  } catch {
    /* a failed read counts as not found */
  }
  try {
    const made = await api.post("/projects", { body: { name } });
    invalidateApiCache("/projects");
    return made;
  } catch (e) {
    if (e instanceof ApiError && e.status > 0) return "create_failed";
    throw e;
  }
}

async function hasDataset(projectId: string, title: string): Promise<boolean> {
  try {
    const datasets = await api.cached("/projects/{project_id}/datasets", { params: { path: { project_id: projectId } }, ttlMs: DATASETS_CACHE_TTL_MS });
    return Array.isArray(datasets) && datasets.some((d) => d.display_name === title);
  } catch {
    return false;
  }
}

function rememberDataset(projectId: string, name: string): void {
  writeStored(lastDatasetKey(projectId), name);
  writeStored(activeDatasetsKey(projectId), JSON.stringify([name]));
}

/** Progress of the import as the toast shows it: the job's number up to 80, else 50. */
export function importProgress(progress: unknown): number {
  return typeof progress === "number" && Number.isFinite(progress) ? Math.min(progress, 80) : 50;
}

/**
 * Seeds one demo: finds or makes its project, uploads its CSV through the ordinary
 * upload, waits for the import and hands the precomputed results to the backend.
 * A demo already imported is only opened.
 */
export async function seedDemo(type: DemoType, level: string, { toast, update, open }: SeedServices): Promise<void> {
  const chosen = chooseLevel(type, level);
  const info = chosen ? type.levels?.[chosen] : undefined;
  if (!chosen || !info) return;
  const title = type.title;
  const id = toast({ variant: "progress", message: DEMO_TEXTS.settingUp(title), progress: 8 });
  const fail = (message: string) => update(id, { variant: "error", message, duration: 5_000, progress: undefined });
  try {
    const project = await findOrCreateProject(`${DEMO_PROJECT_PREFIX}${title}`);
    if (project === "create_failed") return fail(DEMO_TEXTS.createFailed);
    const openExisting = () => {
      rememberDataset(project.id, title);
      update(id, { variant: "success", message: DEMO_TEXTS.opening(title), duration: 4_000, progress: undefined });
      open(project, title);
    };
    if (await hasDataset(project.id, title)) return openExisting();

    const bytes = await (await fetch(`/demo/${info.file}`)).arrayBuffer();
    const form = new FormData();
    form.append("file", new File([bytes], `${title}.csv`, { type: "text/csv" }));
    form.append("project_id", project.id);
    form.append("header_rows", "1");
    let jobId: string | null = null;
    try {
      jobId = (await api.upload("/janitor/upload", form)).job_id;
    } catch (e) {
      // A reply that never came is the engine's failure, said below.
      if (!(e instanceof ApiError) || e.status === 0) throw e;
      // The demo's dataset is there already.
      if (e.status === 409) {
        invalidateProjectDatasets(project.id);
        return openExisting();
      }
    }
    // A refused upload, or a reply that carries no job: the toast says the upload did not start.
    if (typeof jobId !== "string" || jobId === "") return fail(DEMO_TEXTS.uploadNotStarted);

    const outcome = await waitForJob(jobId, {
      intervalMs: DEMO_JOB_INTERVAL_MS,
      budgetMs: DEMO_JOB_BUDGET_MS,
      onProgress: (progress, message) => update(id, { progress: importProgress(progress), message: message || DEMO_TEXTS.settingUp(title) }),
    });
    if (outcome.status !== "complete") return fail(outcome.error || DEMO_TEXTS.uploadFailed);
    invalidateProjectDatasets(project.id);
    invalidateApiCache(`/projects/${project.id}/files`);
    const result = outcome.result;
    const named = typeof result === "object" && result !== null && "dataset_name" in result ? result.dataset_name : null;
    const datasetName = typeof named === "string" && named ? named : title;
    update(id, { progress: 88, message: DEMO_TEXTS.addingInsights });

    try {
      const artifacts = (await (await fetch(`/demo/${info.artifacts}`)).json()) as Record<string, unknown>;
      await api.post("/demo/seed", { body: { dataset_name: datasetName, artifacts, project_id: project.id, demo_id: type.id, level: chosen } });
      storePinnedQuestions(datasetName, artifacts.pinned_questions);
    } catch {
      /* the dataset stays usable without its insights */
    }

    rememberDataset(project.id, datasetName);
    update(id, { variant: "success", message: DEMO_TEXTS.ready, duration: 6_000, progress: undefined });
    if (type.teaching_notice) toast({ variant: "info", message: type.teaching_notice, duration: 12_000 });
    open(project, datasetName);
  } catch {
    fail(ENGINE_UNREACHABLE_TEXT);
  }
}

interface DemoSeedOptions {
  navigate: NavigateFunction;
  toast: SeedServices["toast"];
  update: SeedServices["update"];
  setActiveProject?: (project: { id: string; name?: string }) => void;
  onSeeded?: (project: ProjectRecord, datasetName: string) => void;
}

/** Starts demos from their cards; `seedingIds` holds the demos being set up, one run per demo at a time. */
export function useDemoSeed({ navigate, toast, update, setActiveProject, onSeeded }: DemoSeedOptions) {
  const [seedingIds, setSeedingIds] = useState<ReadonlySet<string>>(new Set());
  const running = useRef(new Set<string>());

  const handleSelectDemo = useCallback(
    async (type: DemoType, level: string) => {
      const chosen = chooseLevel(type, level);
      if (!chosen || running.current.has(type.id)) return;
      running.current.add(type.id);
      sendDemoSelected(type.id, chosen);
      setSeedingIds(new Set(running.current));
      const open = (project: ProjectRecord, datasetName: string) => {
        if (onSeeded) return onSeeded(project, datasetName);
        startTransition(() => {
          void navigate("/chat");
          setActiveProject?.({ id: project.id, name: project.name });
        });
      };
      try {
        await seedDemo(type, level, { toast, update, open });
      } finally {
        running.current.delete(type.id);
        setSeedingIds(new Set(running.current));
      }
    },
    [navigate, toast, update, setActiveProject, onSeeded],
  );

  return { handleSelectDemo, seedingIds };
}
