import { useCallback, useEffect, useRef, useState } from "react";
import { api, describeError, type ParamsOf, type ReplyOf } from "../api";
import { healthScoreDelta } from "../healthScoreBaseline";

export const DEFAULT_MISSING_THRESHOLD = 50;
export const DEFAULT_OUTLIER_METHOD = "iqr";
export type OutlierMethod = "iqr" | "zscore";
/** The threshold slider asks again this long after its last change. */
export const THRESHOLD_DEBOUNCE_MS = 500;

/**
 * Quality-issue kinds the Clean page fixes with the user's confirmation; pages
 * that list problems leave them out.
 */
export const CONFIRMABLE_QUALITY_KINDS = ["category_variants", "spelling_variants", "ambiguous_date", "html_artifacts"] as const;

/** A dataset's health report as GET /data-health sends it. */
export type HealthReport = ReplyOf<"get", "/data-health">;
export type HealthColumn = HealthReport["columns"][number];
export type HealthIssue = HealthReport["issues"][number];

type HealthQuery = NonNullable<ParamsOf<"get", "/data-health">["query"]>;

/** The request's query: settings at their defaults are left out, and a recorded check only with both at them. */
export function dataHealthParams(
  dataset: string,
  datasetId: string | number | null | undefined,
  threshold: number,
  method: OutlierMethod,
  record: boolean,
): HealthQuery {
  const q: HealthQuery = { dataset_name: dataset };
  if (datasetId !== null && datasetId !== undefined && datasetId !== "") q.dataset_id = String(datasetId);
  if (threshold !== DEFAULT_MISSING_THRESHOLD) q.high_missing_pct = threshold / 100;
  if (method !== DEFAULT_OUTLIER_METHOD) q.outlier_method = method;
  // A recorded check is written record=1 in the address, which the backend reads as true.
  if (record && threshold === DEFAULT_MISSING_THRESHOLD && method === DEFAULT_OUTLIER_METHOD) Object.assign(q, { record: 1 });
  return q;
}

/** The same query as the request's address writes it. */
export function dataHealthQuery(...args: Parameters<typeof dataHealthParams>): string {
  return new URLSearchParams(Object.entries(dataHealthParams(...args)).map(([k, v]) => [k, String(v)])).toString();
}

interface Loaded {
  key: string;
  data: HealthReport;
}

/**
 * A dataset's health report with the page's settings. The threshold is read 500 ms
 * after its last change; with both settings at their defaults the score is compared
 * with the last one stored for the dataset, and `scoreDelta` is the difference.
 */
export function useDataHealth(dataset: string | null | undefined, datasetId?: string | number | null) {
  const [threshold, setThreshold] = useState(DEFAULT_MISSING_THRESHOLD);
  const [settled, setSettled] = useState(DEFAULT_MISSING_THRESHOLD);
  const [method, setMethod] = useState<OutlierMethod>(DEFAULT_OUTLIER_METHOD);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [scoreDelta, setScoreDelta] = useState<number | null>(null);
  const [historyVersion, setHistoryVersion] = useState(0);
  // Each user refresh asks once more, and that one ask records the score.
  const [asks, setAsks] = useState(0);
  const recordNext = useRef(false);
  const seq = useRef(0);

  useEffect(() => {
    if (threshold === settled) return;
    const timer = setTimeout(() => setSettled(threshold), THRESHOLD_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [threshold, settled]);

  const datasetKey = dataset ? `${dataset}\u0000${datasetId ?? ""}` : null;

  useEffect(() => {
    const mine = ++seq.current;
    const record = recordNext.current;
    recordNext.current = false;
    if (!dataset || !datasetKey) {
      setLoading(false);
      return;
    }
    const defaults = settled === DEFAULT_MISSING_THRESHOLD && method === DEFAULT_OUTLIER_METHOD;
    setLoading(true);
    setError(null);
    api.get("/data-health", { params: { query: dataHealthParams(dataset, datasetId, settled, method, record) } }).then(
      (data) => {
        if (mine !== seq.current) return;
        if (!data) {
          setError("Data health is not available for this dataset.");
        } else {
          setLoaded({ key: datasetKey, data });
          const baselineId = data.dataset_id ?? datasetId ?? dataset;
          setScoreDelta(defaults && typeof data.score === "number" ? healthScoreDelta(baselineId, data.score) : null);
          if (record && defaults) setHistoryVersion((v) => v + 1);
        }
        setLoading(false);
      },
      (e: unknown) => {
        if (mine !== seq.current) return;
        setError(describeError(e, "Could not check this dataset's health."));
        setLoading(false);
      },
    );
  }, [dataset, datasetId, datasetKey, settled, method, asks]);

  // A dataset change forgets what the last one's report said.
  useEffect(() => {
    setScoreDelta(null);
    setError(null);
  }, [datasetKey]);

  const refresh = useCallback(() => {
    if (threshold !== settled) {
      setSettled(threshold);
      return;
    }
    recordNext.current = true;
    setAsks((n) => n + 1);
  }, [threshold, settled]);

  const data = loaded && loaded.key === datasetKey ? loaded.data : null;
  return {
    data,
    loading,
    error,
    scoreDelta: data ? scoreDelta : null,
    historyVersion,
    threshold,
    setThreshold,
    outlierMethod: method,
    setOutlierMethod: setMethod,
    refresh,
  };
}
