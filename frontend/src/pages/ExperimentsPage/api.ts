import { api, ApiError, apiFetch } from "../../shared/api";
import type { Condition, Constant, Direction, Factor } from "./experimentRules";

export interface Trial {
  trial_id: string | null;
  params: Record<string, string | number>;
  outcome: number;
  outcome_label: string | null;
  source: string;
  created_at: string | null;
}

export interface Best {
  params: Record<string, string | number>;
  outcome: number;
  outcome_label: string | null;
  source: string;
}

export interface Constraint {
  id: string;
  conditions: Condition[];
  note: string | null;
}

export interface Experiment {
  id: string;
  name: string;
  dataset_name?: string;
  outcome_column: string;
  direction: Direction;
  outcome_levels: string[] | null;
  factors: Factor[];
  constants: Constant[];
  trials: Trial[];
  best: Best | null;
  trajectory: { run: number; best: number }[];
  constraints: Constraint[];
  n_trials: number;
  n_warm_start_rows: number;
  n_runs_total: number;
  n_runs_listed: number;
  updated_at: string;
}

export interface Suggestion {
  suggestion_id: string;
  params: Record<string, string | number>;
  rationale: { text: string; nearest: { params: Record<string, string | number>; outcome: number; outcome_label: string | null }[] };
}

export interface SuggestReply {
  suggestions: Suggestion[];
  message: string | null;
  warm_start: { used: number; total: number; skipped: number };
}

export interface Importance {
  importances: { column: string; importance: number }[];
  method: string;
  n_trials: number;
  n_ranked: number;
  n_observed: number;
  sampled: boolean;
  insufficient_data: boolean;
  message: string | null;
  cancelled?: boolean;
}

export interface DesignRun {
  id: string;
  run_order: number;
  block: number | null;
  replicate: number;
  params: Record<string, string | number>;
  outcome: number | null;
}

export interface PureError {
  groups_with_replicates: number;
  pooled_df: number;
  pooled_mean_square: number | null;
}

export interface Design {
  id: string;
  name: string;
  dataset_name?: string;
  design_type: string;
  factors: Factor[];
  runs: DesignRun[];
  n_replicates: number;
  n_blocks: number;
  seed: number;
  resolution: number | null;
  defining_relation: string[][] | null;
  hadamard_order: number | null;
  identifier_factor_columns: string[];
  outcome_column: string | null;
  direction: Direction | null;
  pure_error: PureError;
  n_runs?: number;
  n_recorded?: number;
}

export interface FactorDefault {
  kind: "numeric" | "categorical";
  low: number | null;
  high: number | null;
  levels: (string | number)[] | null;
  domain: { kind: string; levels: (string | number)[] | null; step: number | null } | null;
  n_unique: number;
  n_missing: number;
  typical?: string | number | null;
}

const q = (v: string) => encodeURIComponent(v);
const json = (body: unknown) => ({ headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
/** The page's view of a reply whose declaration leaves factors, directions and params open. */
const view = <T,>(reply: unknown): T => reply as T;
const experiment = (id: string) => ({ path: { experiment_id: id } });
const design = (id: string) => ({ path: { design_id: id } });

/**
 * The experiment requests; each answers the reply's data and fails with the one
 * `ApiError`. The page's own types name what it reads where the reply declares a
 * field as any value (a factor's kind, a direction, a trial's params).
 */
export const experimentsApi = {
  setDesigned: async (dataset: string, project: string | null, designed: boolean) =>
    (await api.put("/experiments/gate/designed-runs", { body: { dataset_name: dataset, project_id: project, designed } })).designed,
  defaults: async (dataset: string, columns: string[]) =>
    view<Record<string, FactorDefault>>((await api.post("/experiments/factor-defaults", { body: { dataset_name: dataset, columns } })).defaults),
  rank: (dataset: string, target: string) => api.post("/factors/rank", { body: { dataset_name: dataset, target_column: target } }),
  list: async (dataset: string) => view<Experiment[]>((await api.get("/experiments", { params: { query: { dataset_name: dataset } } })).experiments),
  get: async (id: string) => view<Experiment>(await api.get("/experiments/{experiment_id}", { params: experiment(id) })),
  create: async (body: Record<string, unknown>) => view<Experiment>(await api.post("/experiments", { body: view<never>(body) })),
  remove: async (id: string) => {
    await api.delete("/experiments/{experiment_id}", { params: experiment(id) });
  },
  suggest: async (id: string, exploration: number) =>
    view<SuggestReply>(await api.post("/experiments/{experiment_id}/suggest", { params: experiment(id), body: { n: 3, exploration } })),
  record: async (id: string, body: Record<string, unknown>) =>
    view<{ best: Best | null; previous_best: Best | null; improved: boolean }>(
      await api.post("/experiments/{experiment_id}/trials", { params: experiment(id), body: view<never>(body) }),
    ),
  removeTrial: async (id: string, trial: string) => {
    await api.delete("/experiments/{experiment_id}/trials/{trial_id}", { params: { path: { experiment_id: id, trial_id: trial } } });
  },
  setConstants: (id: string, constants: Constant[]) =>
    api.patch("/experiments/{experiment_id}/constants", { params: experiment(id), body: view<never>({ constants }) }),
  /** The ranking, or "timeout" when the backend gave up on it (504). */
  importance: async (id: string, requestId: string, signal?: AbortSignal): Promise<Importance | "timeout"> => {
    try {
      return view<Importance>(await api.get("/experiments/{experiment_id}/importance", { params: { ...experiment(id), query: { request_id: requestId } }, signal }));
    } catch (e) {
      if (e instanceof ApiError && e.status === 504) return "timeout";
      throw e;
    }
  },
  cancelImportance: (requestId: string) =>
    // Fire and forget: a cancel that fails leaves a ranking that is ignored anyway.
    api.post("/experiments/importance/cancel/{request_id}", { params: { path: { request_id: requestId } } }).catch(() => null),
  addConstraint: async (id: string, conditions: Condition[], note: string) => {
    await api.post("/experiments/{experiment_id}/constraints", { params: experiment(id), body: view<never>({ conditions, note: note || null }) });
  },
  removeConstraint: async (id: string, constraint: string) => {
    await api.delete("/experiments/{experiment_id}/constraints/{constraint_id}", { params: { path: { experiment_id: id, constraint_id: constraint } } });
  },
  // A report is a file, not a reply: the export menu reads its bytes.
  exportExperiment: (id: string, format: string) => apiFetch(`/experiments/${q(id)}/export`, { method: "POST", ...json({ format }) }),
  designs: async (dataset: string) => view<Design[]>((await api.get("/experiment-designs", { params: { query: { dataset_name: dataset } } })).designs),
  design: async (id: string) => view<Design>(await api.get("/experiment-designs/{design_id}", { params: design(id) })),
  createDesign: async (body: Record<string, unknown>) => view<Design>(await api.post("/experiment-designs", { body: view<never>(body) })),
  removeDesign: async (id: string) => {
    await api.delete("/experiment-designs/{design_id}", { params: design(id) });
  },
  recordOutcome: (id: string, run: string, outcome: number | null) =>
    api.patch("/experiment-designs/{design_id}/runs/{run_id}", { params: { path: { design_id: id, run_id: run } }, body: { outcome } }),
  promote: (id: string, outcome: { column: string; direction: Direction } | null) =>
    api.post("/experiment-designs/{design_id}/promote", { params: design(id), body: outcome ? { outcome } : {} }),
  exportDesign: (id: string, format: string) => apiFetch(`/experiment-designs/${q(id)}/export`, { method: "POST", ...json({ format }) }),
};
