/** Requests of the model's use views; a failure is the one ApiError, its status and the backend's text. */
import { api, apiFetch, readEnvelopeOrThrow, type BodyOf } from "../../../shared/api";
import type { SavedModel } from "../api";
import type { WhatifMeta } from "./useRules";

export interface ModelRef {
  dataset: string;
  target: string;
  modelPath: string;
}

export interface Freshness {
  fresh: boolean;
  trained_rows: number | null;
  reason: string | null;
}

export interface Prediction {
  prediction: number | { class_index: number; confidence: number };
  predicted_label: string | null;
  probabilities: Record<string, number> | null;
  interval: { available: boolean; lo: number | null; hi: number | null; coverage: string; n_calibration: number; adaptive: boolean; exact: boolean; order_split_used: boolean; message: string | null; floor?: number | null } | null;
  class_set: { kind: string; classes: string[]; confidence: string; n_calibration: number; message: string | null } | null;
  filled_defaults: Record<string, unknown>;
  row_count: number;
  freshness: Freshness;
}

export interface Contribution {
  feature: string;
  shap_value: number;
  value: unknown;
  imputed: boolean;
}

export interface LocalExplanation {
  prediction: number;
  base_value: number;
  task_type: string;
  contributions: Contribution[];
  class_index: number | null;
  class_label: string | null;
  class_labels: string[];
}

export interface GlobalExplanation {
  feature_importance: { feature: string; importance: number }[];
  sequential_index_features: string[];
  chart: Record<string, unknown> & { data: { values: { feature: string; importance: number }[] } };
  class_label: string | null;
  n_samples_used: number;
  total_rows: number;
  suppression: { withheld_count: number } | null;
}

export interface Dependence {
  grid: (number | string)[];
  pdp: number[];
  ice: number[][];
  class_label: string | null;
  n_samples_used: number;
  total_rows: number;
}

/** Typed values as the backend takes them: a text, a number, a yes/no or nothing. */
type Values = BodyOf<"post", "/sandbox/predict">["input_values"];
const values = (v: Record<string, unknown>) => v as Values;

/** The cache key of a request about a model: the model, then what is asked of it. */
export const modelKey = (m: ModelRef, ...more: unknown[]) => ["model-use", m.dataset, m.target, m.modelPath, ...more];

const ref = (m: ModelRef) => ({ dataset_name: m.dataset, target_column: m.target, model_path: m.modelPath });

// The backend declares several of these replies' inner records as open objects; the
// views read them as the types above.
export async function whatifMeta(m: ModelRef): Promise<WhatifMeta> {
  return (await api.get("/sandbox/whatif-meta", { params: { query: ref(m) } })) as unknown as WhatifMeta;
}

/** The saved-model record of the model in use, with what changed in the data since it trained; null when not listed. */
export async function savedRecord(m: ModelRef): Promise<SavedModel | null> {
  const meta = await api.get("/sandbox/model-meta", { params: { query: { dataset_name: m.dataset } } });
  return ((meta?.models ?? []) as unknown as SavedModel[]).find((x) => x.model_path === m.modelPath) ?? null;
}

export const whatifRow = (m: ModelRef, rowIndex: number) => api.get("/sandbox/whatif-row", { params: { query: { ...ref(m), row_index: rowIndex } } });

export const predictOne = async (m: ModelRef, input_values: Record<string, unknown>, signal?: AbortSignal) =>
  (await api.post("/sandbox/predict", { body: { ...ref(m), input_values: values(input_values), allow_partial: true }, signal })) as unknown as Prediction;

/** Explains one prediction: a loaded row by its index (so the backend reads the real row), else the typed values. */
export const explainLocal = async (m: ModelRef, input_values: Record<string, unknown>, class_index: number | null, row_index: number | null = null) =>
  (await api.post("/sandbox/explain/local", { body: row_index !== null ? { ...ref(m), row_index, class_index } : { ...ref(m), input_values: values(input_values), class_index } })) as unknown as LocalExplanation;

export const explainGlobal = async (m: ModelRef, class_index: number | null) =>
  (await api.post("/sandbox/explain/global", { body: { ...ref(m), class_index } })) as unknown as GlobalExplanation;

export const dependence = async (m: ModelRef, feature: string, class_index: number | null, grid_points?: number) =>
  (await api.post("/sandbox/explain/partial-dependence", { body: { ...ref(m), feature, class_index, ...(grid_points ? { grid_points } : {}) } })) as unknown as Dependence;

export const scoreDataset = async (m: ModelRef, project: string | null) =>
  (await api.post("/sandbox/score-dataset", { body: { ...ref(m), project_id: project } })) as unknown as {
    new_name: string;
    prediction_column: string;
    rows: number;
    freshness: Freshness;
    unmarked_columns: string[];
    unlabelled_code_count: number;
  };

export const simulate = async (m: ModelRef, varied: { column: string; low?: number; high?: number }[], threshold: number | null) =>
  (await api.post("/sandbox/simulate", { body: { ...ref(m), varied, threshold } })) as unknown as {
    percentiles: Record<"p5" | "p25" | "p50" | "p75" | "p95", number>;
    prob_above: number | null;
    prob_below: number | null;
    histogram: { edges: number[]; counts: number[] };
    tornado: { column: string; rank_correlation: number }[];
    missing_codes_caveats: string[];
    method_line: string;
  };

export const scenarioGrid = (m: ModelRef, factors: { column: string; levels: (number | string)[] }[]) => api.post("/sandbox/scenario-grid", { body: { ...ref(m), factors } });

/** Posts a file to be scored; answers the CSV and the reply's headers, or throws with the backend's text. */
export async function batchPredict(m: ModelRef, file: File, allowPartial: boolean): Promise<{ csv: Blob; assumed: Record<string, unknown>; unlabelled: number }> {
  const form = new FormData();
  form.append("file", file);
  form.append("dataset_name", m.dataset);
  form.append("target_column", m.target);
  form.append("model_path", m.modelPath);
  form.append("allow_partial", allowPartial ? "true" : "false");
  // The scored rows come back as a file with headers beside it, which the typed client does not read.
  const res = await apiFetch("/sandbox/batch-predict", { method: "POST", body: form });
  // A refusal reads as the backend's envelope; the scored file comes as it is.
  if (!res.ok) await readEnvelopeOrThrow(res);
  const header = res.headers.get("X-ORVEN-Assumed-Columns");
  let assumed: Record<string, unknown> = {};
  try {
    assumed = header ? (JSON.parse(decodeURIComponent(header)) as Record<string, unknown>) : {};
  } catch {
    assumed = {};
  }
  return { csv: await res.blob(), assumed, unlabelled: Number(res.headers.get("X-ORVEN-Unlabelled-Codes") ?? 0) };
}
