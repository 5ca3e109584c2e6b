/** The predict page's requests and the shapes of their replies. */
import { api, ApiError, DATASET_LOOKUP_CACHE_TTL_MS, queryClient, routePath, useApiQuery, withTimeout, type BodyOf, type ReplyOf } from "../../shared/api";
import type { Quality } from "../../shared/predict/outcomeQuality";
import { refreshDeepRuns } from "../../shared/deepRuns/deepRunFeed";
import type { DeepConfig, ScopeAtStart, SplitChoice } from "./predictRules";

export interface QuickResult {
  task_type: string;
  model_family?: string;
  metrics: Record<string, unknown>;
  feature_importance: { feature: string; importance: number }[];
  training_time_seconds?: number;
  model_saved?: boolean;
  artifacts_error?: string | null;
  model_path?: string | null;
  class_labels?: string[];
  quality?: Quality | null;
  provenance?: { leakage_notes?: string[]; leakage_inflated?: boolean; n_test?: number; order_split_used?: boolean; order_split_column?: string | null; group_split_used?: boolean; holdout_column_used?: boolean; split_reason?: string; scope?: ScopeAtStart | null; class_weight?: unknown };
  n_rows?: number;
  rows_before_drop?: number;
  rows_excluded_by_column?: { column: string; rows: number; only_rows: number }[];
  rows_excluded_no_outcome?: number;
  rows_excluded_non_finite?: number;
  trained_at?: string;
  multi_target?: boolean;
  outcomes?: { target_column: string; status: string; result?: QuickResult; error?: string }[];
}

export interface Champion {
  scope?: ScopeAtStart | null;
  family: string;
  model: unknown;
  task_type: string;
  feature_columns: string[];
  engineered_features?: string[];
  feature_selection?: { manual: boolean; from: number };
  cv_metric: string;
  cv_score: number;
  cv_score_std?: number;
  cv_fold_std?: number;
  secondary_metric?: string | null;
  secondary_score?: number | null;
  n_folds: number;
  seeds: number[];
  group_split_used?: boolean;
  order_split_used?: boolean;
  n_rows?: number;
  rows_before_drop?: number;
  importance_source?: string;
  feature_importance?: { feature: string; importance: number }[];
  trained_at?: string;
  refit_of?: string | null;
  rows_excluded_by_column?: { column: string; rows: number; only_rows: number }[];
  rows_excluded_no_outcome?: number;
  rows_excluded_non_finite?: number;
  class_weight?: { unsupported_families?: string[] };
  stack_negative_weight?: boolean;
  score_withheld?: boolean;
}

export interface LeaderboardEntry {
  family: string;
  metric: string;
  score: number;
  oof_score?: number | null;
  auc?: number | null;
  members?: { family: string }[];
}

export interface DeepRun {
  run_id: string;
  dataset_name?: string | null;
  status: "running" | "paused" | "complete" | "error";
  worker_alive: boolean;
  progress: number;
  current_stage: string | null;
  stages: { name: string; done: boolean }[];
  n_trials_evaluated: number;
  leaderboard: LeaderboardEntry[];
  config: DeepConfig & { families_dropped?: string[]; families_failed?: string[]; left_out_derived?: { name: string; reason: string }[]; lineage_unchecked?: boolean };
  error_hint: string | null;
  last_error: string | null;
  resumable: boolean;
  target_column: string;
  /** The inputs the search was started with. */
  feature_columns?: unknown;
  scoreable?: boolean;
  scoreable_reason?: string | null;
  champion: Champion | null;
  champion_model_path: string | null;
  decision: {
    replaced: boolean;
    new_score: number;
    old_score: number | null;
    reason: string;
    previous_scope?: ScopeAtStart | null;
    scope?: ScopeAtStart | null;
  } | null;
  created_at?: string;
  updated_at?: string;
  /** Whether the dataset's rows are still those the run searched on. */
  data_current?: boolean;
  codes_stale?: { kind: string; columns: string[] } | null;
}

export interface SavedModel {
  model_path: string;
  dataset_id?: string | null;
  target_column: string;
  feature_columns: unknown;
  task_type: string;
  trained_at: string;
  trained_on?: string;
  project_id?: string | null;
  project_name?: string | null;
  kind: string;
  run_id?: string | null;
  metrics: Record<string, unknown>;
  quality?: Quality | null;
  feature_importance?: { feature: string; importance: number }[];
  class_labels?: string[];
  champion?: Champion | null;
  provenance?: { scope?: ScopeAtStart | null };
  codes_stale?: { kind: string; columns: string[] } | null | false;
  nominal_regression?: boolean;
  columns_added?: string[];
}

export interface StartBody {
  dataset_name: string;
  dataset_id?: string | null;
  target_column: string;
  feature_columns: string[];
  time_budget_seconds: number;
  cv_folds: number;
  split_choice?: SplitChoice;
}

export const startQuick = (body: StartBody) => api.post("/automl/run", { body });
export const startMulti = (body: Omit<StartBody, "target_column"> & { target_columns: string[] }) => api.post("/automl/multi", { body });
/** Whether the backend took the stop; a stop that never reached it rejects. */
async function stopped(send: Promise<unknown>): Promise<{ ok: boolean }> {
  try {
    await send;
    return { ok: true };
  } catch (e) {
    if (e instanceof ApiError && e.status !== 0) return { ok: false };
    throw e;
  }
}
export const stopQuick = (jobId: string) => stopped(api.post("/automl/run/{job_id}/stop", { params: { path: { job_id: jobId } } }));
/** Starts or resumes a search; the shared run list is read again so the shell sees it. */
export async function startDeep(body: BodyOf<"post", "/automl/deep">) {
  const reply = await api.post("/automl/deep", { body });
  refreshDeepRuns();
  return reply;
}
export const stopDeep = (runId: string) => stopped(api.post("/automl/deep/{run_id}/stop", { params: { path: { run_id: runId } } }));
// The backend declares a run's inner records (its config, leaderboard, champion) as open
// objects; the page reads a run as the type above.
export const readDeep = async (runId: string, signal?: AbortSignal) => {
  const { signal: waited, cleanup } = withTimeout(10_000, signal);
  try {
    return (await api.get("/automl/deep/{run_id}", { params: { path: { run_id: runId } }, signal: waited })) as unknown as DeepRun;
  } finally {
    cleanup();
  }
};
export const listDeep = async (dataset: string, target?: string) =>
  (await api.get("/automl/deep", { params: { query: { dataset_name: dataset, target_column: target } } })) as unknown as { runs: DeepRun[] };

type ProjectDatasets = Awaited<ReturnType<typeof readProjectDatasets>>;
const readProjectDatasets = (project: string) => api.get("/projects/{project_id}/datasets", { params: { path: { project_id: project } } });
const idIn = (list: ProjectDatasets | undefined, dataset: string | null) => {
  const hit = (Array.isArray(list) ? list : []).find((d) => d.display_name === dataset);
  return hit ? String(hit.id) : null;
};

/** The id of the named dataset in the project, or null when it cannot be found. */
export async function datasetIdOf(dataset: string, project: string | null): Promise<string | null> {
  if (!project) return null;
  try {
    const path = routePath("/projects/{project_id}/datasets", { path: { project_id: project } });
    const list = await queryClient.fetchQuery({
      queryKey: ["project-datasets", path],
      queryFn: () => readProjectDatasets(project),
      staleTime: DATASET_LOOKUP_CACHE_TTL_MS,
      gcTime: DATASET_LOOKUP_CACHE_TTL_MS,
    });
    return idIn(list, dataset);
  } catch {
    // Without the list the name alone identifies the dataset.
    return null;
  }
}

/** The id of the named dataset in the project, null until it is known or when it cannot be found. */
export function useDatasetId(dataset: string | null, project: string | null): string | null {
  const { data } = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: project ?? "" } },
    enabled: !!project && !!dataset,
    ttlMs: DATASET_LOOKUP_CACHE_TTL_MS,
  });
  return idIn(data, dataset);
}

export type MultiPlan = ReplyOf<"post", "/automl/multi/plan">;

/** The plan for several outcomes at once, or the backend's refusal (a 422 with its message); other failures reject. */
export async function planMulti(body: BodyOf<"post", "/automl/multi/plan">, signal?: AbortSignal): Promise<{ plan: MultiPlan } | { refused: string }> {
  try {
    return { plan: await api.post("/automl/multi/plan", { body, signal }) };
  } catch (e) {
    if (e instanceof ApiError && e.status === 422) return { refused: e.detail === undefined ? "ORVEN will not run these outcomes together." : e.message };
    throw e;
  }
}

