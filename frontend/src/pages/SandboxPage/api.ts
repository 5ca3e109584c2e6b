/** The predict page's requests and the shapes of their replies. */
import { apiFetch, apiJson, errorText } from "../../shared/api";
import type { Quality } from "../../shared/predict/outcomeQuality";
import type { DeepConfig, SplitChoice } from "./predictRules";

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
  provenance?: { leakage_notes?: string[]; leakage_inflated?: boolean; n_test?: number; order_split_used?: boolean; order_split_column?: string | null; group_split_used?: boolean; holdout_column_used?: boolean; split_reason?: string };
  n_rows?: number;
  rows_before_drop?: number;
  trained_at?: string;
  multi_target?: boolean;
  outcomes?: { target_column: string; status: string; result?: QuickResult; error?: string }[];
}

export interface Champion {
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
  scoreable?: boolean;
  scoreable_reason?: string | null;
  champion: Champion | null;
  champion_model_path: string | null;
  decision: { replaced: boolean; new_score: number; old_score: number | null; reason: string } | null;
  created_at?: string;
}

export interface SavedModel {
  model_path: string;
  dataset_id?: string | null;
  target_column: string;
  feature_columns: unknown;
  task_type: string;
  trained_at: string;
  trained_on?: string;
  kind: string;
  run_id?: string | null;
  metrics: Record<string, unknown>;
  quality?: Quality | null;
  feature_importance?: { feature: string; importance: number }[];
  class_labels?: string[];
  champion?: Champion | null;
}

export async function postJson<T>(path: string, body: unknown, signal?: AbortSignal): Promise<T> {
  const res = await apiFetch(path, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" }, signal });
  const payload: unknown = await res.json().catch(() => null);
  if (!res.ok || (payload as { success?: boolean } | null)?.success === false) {
    throw new Error(errorText(payload, `Request failed (${res.status})`));
  }
  return ((payload as { data?: T } | null)?.data ?? payload) as T;
}

export async function getJson<T>(path: string, signal?: AbortSignal): Promise<T> {
  const body = await apiJson<T>(path, { signal });
  return body.data as T;
}

export interface StartBody {
  dataset_name: string;
  target_column: string;
  feature_columns: string[];
  time_budget_seconds: number;
  cv_folds: number;
  split_choice?: SplitChoice;
}

export const startQuick = (body: StartBody) => postJson<{ job_id: string }>("/automl/run", body);
export const startMulti = (body: Omit<StartBody, "target_column"> & { target_columns: string[] }) => postJson<{ job_id: string }>("/automl/multi", body);
export const stopQuick = (jobId: string) => apiFetch(`/automl/run/${encodeURIComponent(jobId)}/stop`, { method: "POST" });
export const startDeep = (body: Record<string, unknown>) => postJson<{ run_id: string; already_running: boolean }>("/automl/deep", body);
export const stopDeep = (runId: string) => apiFetch(`/automl/deep/${encodeURIComponent(runId)}/stop`, { method: "POST" });
export const readDeep = (runId: string) => getJson<DeepRun>(`/automl/deep/${encodeURIComponent(runId)}`, AbortSignal.timeout(10_000));
export const listDeep = (dataset: string, target?: string) =>
  getJson<{ runs: DeepRun[] }>(`/automl/deep?dataset_name=${encodeURIComponent(dataset)}${target ? `&target_column=${encodeURIComponent(target)}` : ""}`);
