import { api, ApiError, apiFetch, type ApiComponents, type BodyOf, type ReplyOf } from "../../shared/api";
import type { Condition, Direction } from "./experimentRules";

type Schemas = ApiComponents["schemas"];

export type Experiment = ReplyOf<"get", "/experiments/{experiment_id}">;
export type ListedExperiment = ReplyOf<"get", "/experiments">["experiments"][number];
export type Trial = Schemas["ExperimentRun"];
export type Best = Schemas["ExperimentBest"];
export type Constraint = Schemas["Constraint"];
export type Suggestion = Schemas["Suggestion"];
export type SuggestReply = ReplyOf<"post", "/experiments/{experiment_id}/suggest">;
export type Importance = ReplyOf<"get", "/experiments/{experiment_id}/importance">;
export type Design = ReplyOf<"get", "/experiment-designs/{design_id}">;
export type ListedDesign = ReplyOf<"get", "/experiment-designs">["designs"][number];
export type DesignRun = Design["runs"][number];
export type FactorDefault = Schemas["FactorDefault"];

const q = (v: string) => encodeURIComponent(v);
const json = (body: unknown) => ({ headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
const experiment = (id: string) => ({ path: { experiment_id: id } });
const design = (id: string) => ({ path: { design_id: id } });

/** The experiment requests; each answers the reply's data and fails with the one `ApiError`. */
export const experimentsApi = {
  setDesigned: async (dataset: string, project: string | null, designed: boolean) =>
    (await api.put("/experiments/gate/designed-runs", { body: { dataset_name: dataset, project_id: project, designed } })).designed,
  defaults: async (dataset: string, columns: string[]) =>
    (await api.post("/experiments/factor-defaults", { body: { dataset_name: dataset, columns } })).defaults,
  rank: (dataset: string, target: string) => api.post("/factors/rank", { body: { dataset_name: dataset, target_column: target } }),
  list: async (dataset: string) => (await api.get("/experiments", { params: { query: { dataset_name: dataset } } })).experiments,
  get: async (id: string) => await api.get("/experiments/{experiment_id}", { params: experiment(id) }),
  create: (body: BodyOf<"post", "/experiments">) => api.post("/experiments", { body }),
  remove: async (id: string) => {
    await api.delete("/experiments/{experiment_id}", { params: experiment(id) });
  },
  suggest: (id: string, exploration: number) =>
    api.post("/experiments/{experiment_id}/suggest", { params: experiment(id), body: { n: 3, exploration } }),
  record: (id: string, body: BodyOf<"post", "/experiments/{experiment_id}/trials">) =>
    api.post("/experiments/{experiment_id}/trials", { params: experiment(id), body }),
  removeTrial: async (id: string, trial: string) => {
    await api.delete("/experiments/{experiment_id}/trials/{trial_id}", { params: { path: { experiment_id: id, trial_id: trial } } });
  },
  setConstants: (id: string, constants: BodyOf<"patch", "/experiments/{experiment_id}/constants">["constants"]) =>
    api.patch("/experiments/{experiment_id}/constants", { params: experiment(id), body: { constants } }),
  /** The ranking, or "timeout" when the backend gave up on it (504). */
  importance: async (id: string, requestId: string, signal?: AbortSignal): Promise<Importance | "timeout"> => {
    try {
      return await api.get("/experiments/{experiment_id}/importance", { params: { ...experiment(id), query: { request_id: requestId } }, signal });
    } catch (e) {
      if (e instanceof ApiError && e.status === 504) return "timeout";
      throw e;
    }
  },
  cancelImportance: (requestId: string) =>
    // Fire and forget: a cancel that fails leaves a ranking that is ignored anyway.
    api.post("/experiments/importance/cancel/{request_id}", { params: { path: { request_id: requestId } } }).catch(() => null),
  addConstraint: async (id: string, conditions: Condition[], note: string) => {
    await api.post("/experiments/{experiment_id}/constraints", { params: experiment(id), body: { conditions, note: note || null } });
  },
  removeConstraint: async (id: string, constraint: string) => {
    await api.delete("/experiments/{experiment_id}/constraints/{constraint_id}", { params: { path: { experiment_id: id, constraint_id: constraint } } });
  },
  // A report is a file, not a reply: the export menu reads its bytes.
  exportExperiment: (id: string, format: string) => apiFetch(`/experiments/${q(id)}/export`, { method: "POST", ...json({ format }) }),
  designs: async (dataset: string) => (await api.get("/experiment-designs", { params: { query: { dataset_name: dataset } } })).designs,
  design: (id: string) => api.get("/experiment-designs/{design_id}", { params: design(id) }),
  createDesign: (body: BodyOf<"post", "/experiment-designs">) => api.post("/experiment-designs", { body }),
  removeDesign: async (id: string) => {
    await api.delete("/experiment-designs/{design_id}", { params: design(id) });
  },
  recordOutcome: (id: string, run: string, outcome: number | null) =>
    api.patch("/experiment-designs/{design_id}/runs/{run_id}", { params: { path: { design_id: id, run_id: run } }, body: { outcome } }),
  promote: (id: string, outcome: { column: string; direction: Direction } | null) =>
    api.post("/experiment-designs/{design_id}/promote", { params: design(id), body: outcome ? { outcome } : {} }),
  exportDesign: (id: string, format: string) => apiFetch(`/experiment-designs/${q(id)}/export`, { method: "POST", ...json({ format }) }),
};
