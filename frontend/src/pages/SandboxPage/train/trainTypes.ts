/** What the Train tab's hooks and views share: its steps, result formats and stored shapes. */
import { readStored } from "../../../shared/storage";
import type { ReplyOf } from "../../../shared/api";
import type { JobReading, JobResultOf } from "../../../shared/api/jobEnvelope";
import { DISMISSED_RUNS_KEY, type QuickResult } from "../predictRules";
import type { UseView } from "../use/UseModel";

export type Step = 1 | 2 | 3 | "running" | "results" | "deep";
export type ResultsFormat = "predictions" | "whatif" | "report";
export const RESULT_FORMATS: { key: ResultsFormat; label: string; text: string; view: UseView }[] = [
  { key: "predictions", label: "Score every row", text: "Add a prediction to each row of your data.", view: "score" },
  { key: "whatif", label: "Try what-if values", text: "Type in values and see the predicted outcome.", view: "whatif" },
  { key: "report", label: "See a model report", text: "Quality score and what drives the prediction.", view: "report" },
];
export const MAX_OUTCOMES = 5;

export interface StoredJob {
  jobId: string;
  /** A run over one outcome, or over several. */
  kind: "automl" | "automl_multi";
  target: string;
  projectId: string | null;
  budget: number;
  startedAt: number;
}

/** A reading of a stored quick job, its result typed by the job's kind. */
export type QuickJobReading = JobReading<JobResultOf<StoredJob["kind"]>>;

/** A baseline trained ahead for an outcome, done or still training. */
export type Baseline = ReplyOf<"get", "/automl/pretrain/status">["baselines"][number];
export type DoneBaseline = Extract<Baseline, { status: "complete" }>;
export const isDoneBaseline = (b: Baseline): b is DoneBaseline => b.status === "complete";

/** The inputs ranked by how strongly each relates to the outcome. */
export type RankReply = ReplyOf<"post", "/factors/rank">;

export function readDismissed(): string[] {
  try {
    const v: unknown = JSON.parse(readStored(DISMISSED_RUNS_KEY) ?? "[]");
    return Array.isArray(v) ? v.map(String) : [];
  } catch {
    return [];
  }
}

/** A run handed over by My models (a re-fit or re-search just started) to watch here. */
export interface WatchRequest {
  runId: string;
  notice: string | null;
}

export interface QuickStatus {
  key: string;
  satisfied: boolean;
  trained_at?: string | null;
  result?: QuickResult | null;
}

export type PlanState = { key: string; plan?: ReplyOf<"post", "/automl/multi/plan">; refused?: string; failed?: boolean } | null;

export interface TrainTabProps {
  dataset: string;
  project: string | null;
  onSaved: () => void;
  watch?: WatchRequest | null;
  onWatched?: () => void;
}


export const LOST_RUN_CONTACT =
  "Lost contact with ORVEN's backend while checking on this run. It may still be running: check My Models to resume watching it.";
