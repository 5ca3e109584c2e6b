import type { ReplyOf, RouteOf } from "../../../shared/api";

/**
 * What the Statistical Tests tab keeps for the page session: the last result of
 * each test per dataset (restored only at the same dataset version), the
 * session test log, and the remembered test per dataset.
 */

export interface ResultEntry {
  params: Record<string, unknown>;
  payload: { result: unknown; [key: string]: unknown } | null;
  error: string | null;
  version: string;
  ts: number;
}

export interface SessionLogEntry {
  testType: string;
  pValue: number;
  version: string;
  columns: string[];
  ts: number;
  /** The backend's id of the same run, so the strip does not count it twice. */
  runId?: string | null;
}

type Listener = () => void;

const results = new Map<string, ResultEntry>();
const logs = new Map<string, SessionLogEntry[]>();
const chosen = new Map<string, string>();
const listeners = new Set<Listener>();
let changes = 0;

const notify = () => {
  changes += 1;
  for (const l of [...listeners]) l();
};

/** The key of results that describe no dataset (a project screen, power planning). */
export const NO_DATASET = "";

export const resultKey = (testType: string, dataset: string) => `${testType}::${dataset}`;

export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const changeCount = () => changes;

export function storeResult(testType: string, dataset: string, entry: Omit<ResultEntry, "ts">): void {
  results.set(resultKey(testType, dataset), { ...entry, ts: Date.now() });
  notify();
}

/**
 * The reply a kept entry holds, as the route that answered it declares it. Only this page
 * stores results, each under the name of the test whose route answered it.
 */
export function keptReply<R extends RouteOf<"post">>(entry: ResultEntry | null | undefined, _route: R): ReplyOf<"post", R> | null {
  return (entry?.payload?.result ?? null) as ReplyOf<"post", R> | null;
}

export function storedResult(testType: string, dataset: string): ResultEntry | null {
  return results.get(resultKey(testType, dataset)) ?? null;
}

/** The stored result only when it was made at the dataset version in force now. */
export function restorableResult(testType: string, dataset: string, version: string): ResultEntry | null {
  const found = storedResult(testType, dataset);
  return found && found.version === version ? found : null;
}

/** The dataset version: its last applied change, then the declared weight. */
export function datasetVersion(lastChange: string | null | undefined, weightColumn: string | null | undefined): string {
  const base = lastChange ?? "";
  return weightColumn ? `${base}|weight:${weightColumn}` : base;
}

const COLUMN_INPUTS: Record<string, string[]> = {
  ttest: ["colA", "colB"],
  chi2: ["colA", "colB"],
  group_ttest: ["numericCol", "groupCol"],
  anova: ["numericCol", "groupCol"],
  rmanova: ["selected"],
};

/** The p-value a run is logged with: rmanova's recommended p when it has one. */
export function loggedP(testType: string, reply: Record<string, unknown> | null | undefined): number | null {
  if (!reply) return null;
  const rec = reply.recommended_p;
  if (testType === "rmanova" && typeof rec === "number" && Number.isFinite(rec)) return rec;
  const p = reply.p_value;
  return typeof p === "number" && Number.isFinite(p) ? p : null;
}

export function logRun(dataset: string, testType: string, reply: Record<string, unknown> | null, params: Record<string, unknown>, version: string): void {
  const p = loggedP(testType, reply);
  if (p === null) return;
  const columns = (COLUMN_INPUTS[testType] ?? []).flatMap((k) => {
    const v = params[k];
    return Array.isArray(v) ? v.map(String) : typeof v === "string" && v ? [v] : [];
  });
  const ref = reply?._orven_stats_run_ref;
  const runId = ref && typeof ref === "object" && "id" in ref && typeof ref.id === "string" ? ref.id : null;
  const list = logs.get(dataset) ?? [];
  logs.set(dataset, [...list, { testType, pValue: p, version, columns, ts: Date.now(), runId }]);
  notify();
}

export function sessionLog(dataset: string): SessionLogEntry[] {
  return logs.get(dataset) ?? [];
}

export function clearSessionLog(dataset: string): void {
  logs.delete(dataset);
  notify();
}

export function rememberTest(dataset: string, testType: string): void {
  chosen.set(dataset, testType);
}

export function rememberedTest(dataset: string): string | null {
  return chosen.get(dataset) ?? null;
}

/** Forgets everything (tests). */
export function resetStatsSession(): void {
  results.clear();
  logs.clear();
  chosen.clear();
  notify();
}
