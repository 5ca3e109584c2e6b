/** The experiment page's names for the backend's replies. */
import type { ApiComponents, ReplyOf } from "../../shared/api";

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
