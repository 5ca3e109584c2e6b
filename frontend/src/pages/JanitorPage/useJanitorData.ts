import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { api, ApiError, type ReplyOf } from "../../shared/api";
import { isAbortError } from "../../shared/api/errorMessages";
import { sleep } from "../../shared/api/timeout";
import { withoutHelperColumns } from "../../shared/columns/helperColumns";
import type { DatasetRef } from "./activeDataset";
import type { HistoryEntry, ScanIssue } from "./janitorRules";

export interface PreviewWindow {
  columns: string[];
  dtypes: Record<string, string>;
  rows: unknown[][];
  total_rows: number;
  boolean_labels: Record<string, unknown> | null;
  offset: number;
}

/** The parts of a rows reply the window is built from; the helper lists may be absent. */
type RowsReply = Pick<ReplyOf<"get", "/janitor/rows">, "columns" | "dtypes" | "rows" | "total_rows"> &
  Partial<Pick<ReplyOf<"get", "/janitor/rows">, "boolean_labels" | "helper_columns" | "helper_columns_unknown">>;

export const LOAD_ERROR = "Could not load Clean data because the backend may be unavailable.";
export const ROWS_ERROR = "Could not load this dataset. Try again, or reopen it from your datasets.";

/** A rows reply with helper columns taken out of columns, types and cells. */
export function visibleWindow(reply: RowsReply, offset: number): PreviewWindow {
  // The backend names its helpers; a name it lists as unknown stays a column the user sees.
  const unknown = new Set(reply.helper_columns_unknown ?? []);
  const helpers = reply.helper_columns ? reply.helper_columns.filter((c) => !unknown.has(c)) : null;
  const keep = withoutHelperColumns(reply.columns ?? [], helpers);
  const idx = keep.map((c) => reply.columns.indexOf(c));
  const dtypes: Record<string, string> = {};
  keep.forEach((c) => (dtypes[c] = reply.dtypes?.[c] ?? ""));
  return {
    columns: keep,
    dtypes,
    rows: (reply.rows ?? []).map((r) => idx.map((i) => r[i])),
    total_rows: reply.total_rows ?? 0,
    boolean_labels: reply.boolean_labels ?? null,
    offset,
  };
}

/** A failure's status; 0 when no reply came. */
const statusOf = (e: unknown) => (e instanceof ApiError ? e.status : 0);

/** The query naming a dataset: its name, and its id when known. */
const byName = (ds: DatasetRef) => ({ dataset_name: ds.name, dataset_id: ds.id ?? undefined });

export async function fetchRows(ds: DatasetRef, limit: number, offset: number, signal?: AbortSignal): Promise<PreviewWindow> {
  const reply = await api.get("/janitor/rows", { params: { query: { ...byName(ds), limit, offset: offset || undefined } }, signal });
  return visibleWindow(reply, offset);
}

export interface JanitorData {
  preview: PreviewWindow | null;
  scan: ScanIssue[] | null;
  history: HistoryEntry[];
  dists: Record<string, number[]>;
  error: string | null;
  loading: boolean;
  refreshing: boolean;
  reload: () => void;
  setPreview: (w: PreviewWindow) => void;
}

/**
 * The Clean page's view of a dataset: a preview window, the scan, the history and the
 * column distributions, loaded together and again after every write.
 */
export function useJanitorData(ds: DatasetRef | null, projectId: string | null, idPending: boolean, forgetId: () => void): JanitorData {
  const [preview, setPreview] = useState<PreviewWindow | null>(null);
  const [scan, setScan] = useState<ScanIssue[] | null>(null);
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const [dists, setDists] = useState<Record<string, number[]>>({});
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [tick, setTick] = useState(0);
  const abort = useRef<AbortController | null>(null);
  const lastKey = useRef<string | null>(null);
  const forget = useRef(forgetId);
  forget.current = forgetId;

  const name = ds?.name ?? null;
  const id = ds?.id ?? null;
  // The id is read when a load starts; forgetting it must not restart the load that
  // found it gone.
  const idAtStart = useEffectEvent(() => id);

  useEffect(() => {
    if (!name || idPending) return;
    abort.current?.abort();
    const ctl = new AbortController();
    abort.current = ctl;
    const signal = ctl.signal;
    const key = `${projectId ?? ""}\u0000${name}`;
    const fresh = lastKey.current !== key;
    if (fresh) {
      setPreview(null);
      setScan(null);
      setHistory([]);
      setDists({});
      setLoading(true);
    } else {
      setRefreshing(true);
    }
    setError(null);
    let ref: DatasetRef = { name, id: idAtStart() };

    void api.get("/data-health", { params: { query: byName(ref) }, signal })
      .then((h) => {
        const out: Record<string, number[]> = {};
        for (const c of h.columns ?? []) if (Array.isArray(c.dist)) out[c.name] = c.dist.map((bar) => bar.count);
        if (!signal.aborted) setDists(out);
      })
      // The distributions are decoration; the page works without them.
      .catch(() => undefined);

    // A request sent with the id that answers 404 or 503 is sent again by name; the
    // id is forgotten once, whichever request noticed first.
    const dropId = (sentWithId: boolean) => {
      if (!sentWithId) return false;
      if (ref.id) {
        ref = { name, id: null };
        forget.current();
      }
      return true;
    };

    const loadRowsAndHistory = async () => {
      const pair = async () =>
        Promise.allSettled([fetchRows(ref, 20, 0, signal), api.get("/janitor/history", { params: { query: byName(ref) }, signal })]);
      const withId = ref.id !== null;
      let [rows, hist] = await pair();
      if (rows.status === "rejected" && [404, 503].includes(statusOf(rows.reason)) && dropId(withId)) [rows, hist] = await pair();
      if (signal.aborted) return;
      if (rows.status === "fulfilled") setPreview(rows.value);
      else if (isAbortError(rows.reason)) return;
      else setError(statusOf(rows.reason) ? ROWS_ERROR : LOAD_ERROR);
      for (let extra = 0; hist.status === "rejected" && statusOf(hist.reason) === 503 && extra < 4; extra++) {
        await sleep(2000, signal);
        try {
          hist = { status: "fulfilled", value: await api.get("/janitor/history", { params: { query: byName(ref) }, signal }) };
        } catch (e) {
          hist = { status: "rejected", reason: e };
        }
      }
      if (hist.status === "fulfilled") setHistory(Array.isArray(hist.value) ? hist.value : []);
    };

    const loadScan = async () => {
      for (let attempt = 0; attempt < 4; ) {
        const withId = ref.id !== null;
        try {
          const s = await api.get("/janitor/scan", { params: { query: byName(ref) }, signal });
          if (!signal.aborted) setScan(s.issues ?? []);
          return;
        } catch (e) {
          if (isAbortError(e) || signal.aborted) return;
          const status = statusOf(e);
          if ((status === 404 || status === 503) && dropId(withId)) continue;
          if (status !== 503) throw e;
          attempt++;
          if (attempt < 4) await sleep(2000, signal);
        }
      }
      if (!signal.aborted) setScan([]);
    };

    void Promise.all([loadRowsAndHistory(), loadScan()])
      .then(() => {
        if (!signal.aborted) lastKey.current = key;
      })
      .catch((e) => {
        if (isAbortError(e) || signal.aborted) return;
        setError(LOAD_ERROR);
        // Without a scan the tools still work; they just list no findings.
        setScan((s) => s ?? []);
      })
      .finally(() => {
        if (abort.current === ctl) {
          setLoading(false);
          setRefreshing(false);
        }
      });
    return () => ctl.abort();
  }, [name, projectId, idPending, tick]);

  const reload = useCallback(() => setTick((t) => t + 1), []);
  return { preview, scan, history, dists, error, loading, refreshing, reload, setPreview };
}
