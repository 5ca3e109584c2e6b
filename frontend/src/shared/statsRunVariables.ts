import { api } from "./api";
import { isRecord, recordOf } from "./api/checked";
import { readStored, writeStored } from "./storage";

export const STATS_RUN_VARIABLES_KEY = "orven.statsRunVariables.v1";

/** Drops the remembered variables of every statistics run of these datasets. */
export function forgetStatsRunVariables(datasetIds: Array<string | number>): void {
  const raw = readStored(STATS_RUN_VARIABLES_KEY);
  if (!raw) return;
  let record: Record<string, unknown>;
  try {
    record = JSON.parse(raw) as Record<string, unknown>;
  } catch {
    return;
  }
  let changed = false;
  for (const id of datasetIds) {
    if (String(id) in record) {
      delete record[String(id)];
      changed = true;
    }
  }
  if (changed) writeStored(STATS_RUN_VARIABLES_KEY, JSON.stringify(record));
}

/**
 * The dataset and every dataset its statistics log points at (runs on derived
 * copies are logged under their own ids); a failed read gives the dataset alone.
 */
export async function statsLogDatasetIds(datasetId: string | number): Promise<string[]> {
  const ids = new Set([String(datasetId)]);
  try {
    const log = await api.get("/stats/log", { params: { query: { dataset_id: String(datasetId) } } });
    for (const r of log?.runs ?? []) if (r?.dataset_id !== undefined && r.dataset_id !== null) ids.add(String(r.dataset_id));
  } catch {
    /* the dataset's own id is enough to go on */
  }
  return [...ids];
}

/** One remembered variable entry of a run; the last entry of a record is the Rows one. */
export interface RunVariableEntry {
  label: string | null;
  names?: unknown;
  text?: string;
}

type RunRecord = Record<string, Record<string, RunVariableEntry[]>>;

/** The inputs each test's variables come from, with their labels (null: no label). */
const INPUTS: Record<string, Array<[string, string | null]>> = {
  ttest: [["colA", null], ["colB", null]],
  chi2: [["colA", null], ["colB", null]],
  mannwhitney: [["colA", null], ["colB", null]],
  wilcoxon: [["colA", null], ["colB", null]],
  group_ttest: [["numericCol", "Outcome"], ["groupCol", "Groups"]],
  anova: [["numericCol", "Outcome"], ["groupCol", "Groups"]],
  kruskal: [["numericCol", "Outcome"], ["groupCol", "Groups"]],
  tukey: [["numericCol", "Outcome"], ["groupCol", "Groups"]],
  mannwhitney_grouped: [["numericCol", "Outcome"], ["groupCol", "Groups"]],
  ancova: [["outcomeCol", "Outcome"], ["factorCol", "Groups"], ["covariateCol", "Covariate"]],
  calibration: [["xCol", null], ["yCol", null], ["blankCol", null]],
  cox: [["duration", "Time"], ["eventCol", "Event"], ["covariates", "Covariates"]],
  factor: [["selected", "Items"]],
  icc: [["selected", "Items"]],
  reliability: [["selected", "Items"]],
  friedman: [["selected", "Conditions"]],
  rmanova: [["selected", "Conditions"]],
  correlation: [["selected", null]],
  hierarchical: [["target", "Outcome"], ["blocks", "Predictors"]],
  its: [["measureCol", "Outcome"], ["orderCol", "Time"]],
  kaplan_meier: [["duration", "Time"], ["eventCol", "Event"], ["groupCol", "Groups"]],
  multinomial: [["target", "Outcome"], ["features", "Predictors"]],
  logistic: [["target", "Outcome"], ["features", "Predictors"], ["clusterCol", "Clustered by"]],
  regression: [["target", "Outcome"], ["features", "Predictors"], ["absorbCol", "Absorbed"], ["clusterCol", "Clustered by"]],
  panel_regression: [["target", "Outcome"], ["features", "Predictors"], ["entityCol", "Entity"], ["timeCol", "Time"]],
  count_glm: [["target", "Outcome"], ["features", "Predictors"], ["exposureCol", "Exposure"]],
  pre_post_group: [["colBefore", "Before"], ["colAfter", "After"], ["groupCol", "Groups"], ["participantCol", "Participant"]],
  epi_rate: [["countCol", "Count"], ["populationCol", "Population"]],
  epi_standardize: [["bandCol", "Bands"], ["countCol", "Count"], ["populationCol", "Population"]],
  factorial_anova: [["outcomeCol", "Outcome"], ["factorA", "Factors"], ["factorB", "Factors"]],
  blocked_anova: [["outcomeCol", "Outcome"], ["treatmentCol", "Treatment"], ["blockCol", "Block"], ["siteCol", "Site"]],
  mediation: [["xCol", "Predictor"], ["mCol", "Mediator"], ["yCol", "Outcome"]],
  moderation: [["xCol", "Predictor"], ["wCol", "Moderator"], ["yCol", "Outcome"]],
  moderated_mediation: [["xCol", "Predictor"], ["mCol", "Mediator"], ["wCol", "Moderator"], ["yCol", "Outcome"]],
  ordinal: [["outcomeCol", "Outcome"], ["featureCols", "Predictors"]],
  psm: [["treatmentCol", "Treatment"], ["outcomeCol", "Outcome"], ["covariateCols", "Covariates"]],
  epi2x2: [["colA", "Exposure"], ["colB", "Outcome"]],
  nonlinear: [["xCol", "Dose"], ["yCol", "Response"]],
  did: [["outcomeCol", "Outcome"], ["timeCol", "Time"], ["groupCol", "Groups"], ["statusCol", "Status"], ["postCol", "Post"], ["unitCol", "Unit"]],
  mixed: [["outcome", "Outcome"], ["groupCol", "Grouping"], ["fixedEffects", "Fixed effects"]],
};

export const MAX_RUNS_PER_DATASET = 300;

const filled = (v: unknown): boolean =>
  Array.isArray(v) ? v.some(filled) : typeof v === "string" ? v.length > 0 : v !== null && v !== undefined;

/** The run's variables from its inputs; entries sharing a label are merged. */
/** Test ids of the catalogue whose variable table goes by another name. */
const ALIASES: Record<string, string> = { anova_factorial: "factorial_anova", anova_blocked: "blocked_anova", hierarchical_regression: "hierarchical", calibration_lod_loq: "calibration", nonlinear_fit: "nonlinear" };

export function runVariables(testType: string, params: Record<string, unknown>): Array<{ label: string | null; names: unknown }> {
  if (testType === "mixed" && (params.nesting || params.interaction)) return [];
  const out: Array<{ label: string | null; names: unknown }> = [];
  for (const [input, label] of INPUTS[ALIASES[testType] ?? testType] ?? []) {
    const value = params[input];
    if (!filled(value)) continue;
    const same = out.find((e) => e.label === label);
    if (same) same.names = [...(Array.isArray(same.names) ? same.names : [same.names]), ...(Array.isArray(value) ? value : [value])];
    else out.push({ label, names: value });
  }
  return out;
}

export interface RunScope {
  description?: string | null;
  conditions?: unknown[] | null;
  n?: unknown;
  total_n?: unknown;
}

/** The scope a stored reply reports, read field by field; anything else reads as no scope. */
function runScopeOf(value: unknown): RunScope | null {
  if (!isRecord(value)) return null;
  const { description, conditions, n, total_n } = value;
  return { description: typeof description === "string" ? description : null, conditions: Array.isArray(conditions) ? conditions : null, n, total_n };
}

/** The Rows entry's text. */
export function rowsText(scope: RunScope | null | undefined): string {
  const desc = scope?.description?.trim();
  if (desc) {
    const { n, total_n: total } = scope ?? {};
    const counts = Number.isInteger(n) && Number.isInteger(total) && (n as number) <= (total as number) ? ` (${n} of ${total} rows)` : "";
    return `only where ${desc}${counts}`;
  }
  if (scope?.conditions && scope.conditions.length > 0) return "filtered by your row filter";
  return "all rows";
}

function readRecord(): RunRecord {
  const raw = readStored(STATS_RUN_VARIABLES_KEY);
  if (!raw) return {};
  try {
    const parsed = JSON.parse(raw);
    return parsed && typeof parsed === "object" ? (parsed as RunRecord) : {};
  } catch {
    return {};
  }
}

function runRef(payload: Record<string, unknown> | null | undefined): { id: string; dataset_id: string } | null {
  for (const part of ["result", "coefficients", "diagnostics"]) {
    const ref = recordOf(recordOf(payload?.[part])._orven_stats_run_ref);
    if (ref.id !== undefined && ref.dataset_id !== undefined) return { id: String(ref.id), dataset_id: String(ref.dataset_id) };
  }
  return null;
}

/** Writes the run-variable record of a stored reply that names its run. */
export function recordRunVariables(payload: Record<string, unknown> | null | undefined, testType: string, params: Record<string, unknown>): void {
  const ref = runRef(payload);
  if (!ref) return;
  const variables = runVariables(testType, params);
  if (variables.length === 0) return;
  const result = recordOf(payload?.result ?? payload?.coefficients);
  const record = readRecord();
  const runs = { ...(record[ref.dataset_id] ?? {}) };
  delete runs[ref.id];
  runs[ref.id] = [...variables, { label: "Rows", text: rowsText(runScopeOf(result.scope)) }];
  const ids = Object.keys(runs);
  for (const old of ids.slice(0, Math.max(0, ids.length - MAX_RUNS_PER_DATASET))) delete runs[old];
  record[ref.dataset_id] = runs;
  writeStored(STATS_RUN_VARIABLES_KEY, JSON.stringify(record));
}

export function runVariableRecord(datasetId: string, runId: string): RunVariableEntry[] | null {
  return readRecord()[String(datasetId)]?.[runId] ?? null;
}

/** "{label}: {names}" per entry, joined by " · "; "Variables" for an unlabelled entry. */
export function variablesLine(entries: RunVariableEntry[], displayName: (name: string) => string = (n) => n): string {
  const flat = (v: unknown): string[] => (Array.isArray(v) ? v.flatMap(flat) : v === null || v === undefined ? [] : [String(v)]);
  return entries
    .filter((e) => e.label !== "Rows")
    .map((e) => `${e.label ?? "Variables"}: ${flat(e.names).map(displayName).join(", ")}`)
    .join(" · ");
}

export function rowsLine(entries: RunVariableEntry[]): string | null {
  const rows = entries.find((e) => e.label === "Rows");
  return rows?.text ? `Rows: ${rows.text}` : null;
}

function writeRecord(mutate: (r: RunRecord) => void): void {
  const record = readRecord();
  mutate(record);
  writeStored(STATS_RUN_VARIABLES_KEY, JSON.stringify(record));
}

/** Drops the runs the backend no longer lists for this dataset. */
export function pruneRunVariables(datasetId: string, listed: Iterable<string>): void {
  const keep = new Set(listed);
  writeRecord((r) => {
    const runs = r[String(datasetId)];
    if (!runs) return;
    for (const id of Object.keys(runs)) if (!keep.has(id)) delete runs[id];
  });
}

export function forgetRunVariables(datasetId: string, runId: string): void {
  writeRecord((r) => {
    delete r[String(datasetId)]?.[runId];
  });
}

export function clearRunVariables(): void {
  writeStored(STATS_RUN_VARIABLES_KEY, "{}");
}
