import { api, type BodyOf } from "../../shared/api";
import { datasetBody, type DatasetRef } from "./activeDataset";
import type { StepReply } from "./janitorRules";

/** The routes that record one step of the Clean page's tools, each undoable from History. */
export type StepRoute =
  | "/janitor/cast-column"
  | "/janitor/cast-decimal-comma"
  | "/janitor/fill-empty"
  | "/janitor/standardize-nulls"
  | "/janitor/remove-duplicates"
  | "/janitor/rename-column"
  | "/janitor/split-column"
  | "/janitor/merge-columns"
  | "/janitor/drop-columns"
  | "/janitor/drop-rows"
  | "/janitor/remove-rows-where"
  | "/janitor/remove-rows-quality"
  | "/sheets/{dataset_id}/ops";

type StepBodies = { [P in StepRoute]: Omit<BodyOf<"post", P>, "dataset_name" | "dataset_id"> };
/** A step's body as a tool writes it: the poster names the dataset. */
export type StepBody<P extends StepRoute> = StepBodies[P];

/** Records one step; true when it was recorded (a failure or a step with nothing to do is said in a toast). */
export type ApplyStep = <P extends StepRoute>(path: P, body: StepBodies[P]) => Promise<boolean>;

type StepPosters = { [P in StepRoute]: (ds: DatasetRef, body: StepBodies[P]) => Promise<StepReply> };

/**
 * One typed call per step route. Each is named here rather than typed over every POST
 * route, which the type checker would have to expand for every call.
 */
const POSTERS: StepPosters = {
  "/janitor/cast-column": (ds, body) => api.post("/janitor/cast-column", { body: datasetBody(ds, body) }),
  "/janitor/cast-decimal-comma": (ds, body) => api.post("/janitor/cast-decimal-comma", { body: datasetBody(ds, body) }),
  "/janitor/fill-empty": (ds, body) => api.post("/janitor/fill-empty", { body: datasetBody(ds, body) }),
  "/janitor/standardize-nulls": (ds, body) => api.post("/janitor/standardize-nulls", { body: datasetBody(ds, body) }),
  "/janitor/remove-duplicates": (ds, body) => api.post("/janitor/remove-duplicates", { body: datasetBody(ds, body) }),
  "/janitor/rename-column": (ds, body) => api.post("/janitor/rename-column", { body: datasetBody(ds, body) }),
  "/janitor/split-column": (ds, body) => api.post("/janitor/split-column", { body: datasetBody(ds, body) }),
  "/janitor/merge-columns": (ds, body) => api.post("/janitor/merge-columns", { body: datasetBody(ds, body) }),
  "/janitor/drop-columns": (ds, body) => api.post("/janitor/drop-columns", { body: datasetBody(ds, body) }),
  "/janitor/drop-rows": (ds, body) => api.post("/janitor/drop-rows", { body: datasetBody(ds, body) }),
  "/janitor/remove-rows-where": (ds, body) => api.post("/janitor/remove-rows-where", { body: datasetBody(ds, body) }),
  "/janitor/remove-rows-quality": (ds, body) => api.post("/janitor/remove-rows-quality", { body: datasetBody(ds, body) }),
  "/sheets/{dataset_id}/ops": (ds, body) => api.post("/sheets/{dataset_id}/ops", { params: { path: { dataset_id: ds.id ?? "" } }, body }),
};

/** Posts one step for the dataset; resolves with its reply, rejects with the one `ApiError`. */
export function postStep<P extends StepRoute>(ds: DatasetRef, path: P, body: StepBodies[P]): Promise<StepReply> {
  return POSTERS[path](ds, body);
}
