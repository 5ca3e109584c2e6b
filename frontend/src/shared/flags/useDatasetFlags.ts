import { useCallback, useMemo, useState } from "react";
import { api, describeError, invalidateApiCache, useApiQuery, type BodyOf } from "../api";
import { ApiError } from "../api/apiError";
import { useToast } from "../toast/ToastContext";
import type { ToastOptions } from "../toast/toastRules";
import { flagKey, indexFlags, needsChoice, type DatasetFlag, type FlagFixAction, type UndoReply } from "./flagTypes";
import { stepLabel } from "./operationLabels";

/** The one fix route the backend offers today; a flag naming another is not sent anywhere. */
export const FLAG_FIX_ROUTE = "/janitor/flags/fix" as const;

export const FIXED_TEXT = "Fixed: the value is no longer flagged";
export const DISMISSED_TEXT = "Dismissed: kept as reviewed";
export const NOTHING_TO_UNDO_TEXT = "Nothing to undo";
export const TYPE_NOT_RESTORED_TEXT = "Undone, but one or more columns did not keep their original type.";

export interface DatasetFlagsOptions {
  /** Needed by undo when the page knows the dataset by name. */
  datasetName?: string | null;
  /** Called after a fix or undo instead of reloading the flags and their summary. */
  refresh?: () => void;
  /** How the page shows the hook's toasts; by default as they are given. */
  shapeToast?: (t: ToastOptions) => ToastOptions;
}

export interface DatasetFlagsState {
  flags: DatasetFlag[];
  dismissed: DatasetFlag[];
  counts: Record<string, number>;
  staleIngestAlerts: number;
  dataVersion: number | null;
  loading: boolean;
  error: string | null;
  /** The open flags of one cell. */
  flagsAt: (rowKey: number | string, column: string) => DatasetFlag[];
  /** The flag being fixed or dismissed ("<row_key>::<column>"), if any. */
  busy: string | null;
  fix: (flag: DatasetFlag, action?: FlagFixAction) => Promise<boolean>;
  dismiss: (flag: DatasetFlag) => Promise<boolean>;
  undoDismissal: () => Promise<boolean>;
  reload: () => void;
}

/** The words of an undo reply, as the toast shows them. */
export function undoMessage(reply: UndoReply): { variant: "success" | "warning" | "info"; message: string } {
  if (reply.outcome !== "done") return { variant: "info", message: reply.message || NOTHING_TO_UNDO_TEXT };
  if (reply.dtype_restored === false || reply.value_meta_restored === false) {
    return { variant: "warning", message: reply.message || TYPE_NOT_RESTORED_TEXT };
  }
  // The reply names the step by its operation and that operation's label; it carries
  // no settings of the step.
  const step = reply.operation_undone;
  return { variant: "success", message: step?.op ? `Undone: ${stepLabel(step)}` : "Undone" };
}

function isStaleDismissal(e: unknown): boolean {
  if (!(e instanceof ApiError)) return false;
  const detail = e.detail;
  return e.code === "flag_dismiss_stale" || (typeof detail === "object" && detail !== null && "error" in detail && detail.error === "flag_dismiss_stale");
}

/**
 * The flags of one dataset: cells the backend flagged for review, with their fix,
 * dismissal and undo. Open and dismissed flags load together; a newer load wins,
 * and the flags load again whenever `/datasets/<id>/flags` is invalidated.
 */
export function useDatasetFlags(datasetId: string | null | undefined, options: DatasetFlagsOptions = {}): DatasetFlagsState {
  const { toast: showToast } = useToast();
  const { datasetName, refresh, shapeToast } = options;
  const toast = useCallback((t: ToastOptions) => showToast(shapeToast ? shapeToast(t) : t), [showToast, shapeToast]);
  const [busy, setBusy] = useState<string | null>(null);
  const flagsPath = datasetId ? `/datasets/${encodeURIComponent(datasetId)}/flags` : null;
  const on = { params: { path: { dataset_id: datasetId ?? "" } }, enabled: !!datasetId };
  const openRead = useApiQuery("/datasets/{dataset_id}/flags", on);
  const dismissedRead = useApiQuery("/datasets/{dataset_id}/flags", { ...on, params: { ...on.params, query: { dismissed: true } } });
  const open = datasetId ? (openRead.data ?? null) : null;
  const dismissed = useMemo(() => (datasetId ? (dismissedRead.data?.flags ?? []) : []), [datasetId, dismissedRead.data]);
  const readError = openRead.error ?? dismissedRead.error;
  const error = readError ? describeError(readError, "Could not load the flags of this dataset.") : null;
  const loading = openRead.loading || dismissedRead.loading;
  // Open and dismissed flags read again together, as after any change to them.
  const load = useCallback(() => {
    if (flagsPath) invalidateApiCache(flagsPath);
  }, [flagsPath]);

  const index = useMemo(() => indexFlags(open?.flags ?? []), [open]);
  const flagsAt = useCallback((rowKey: number | string, column: string) => index.get(flagKey(rowKey, column)) ?? [], [index]);

  const afterChange = useCallback(() => {
    if (refresh) refresh();
    // Reloads the flags and their summary.
    else load();
  }, [load, refresh]);

  const fail = useCallback((e: unknown) => toast({ variant: "error", message: `Error: ${describeError(e)}` }), [toast]);

  const fix = useCallback(
    async (flag: DatasetFlag, action?: FlagFixAction) => {
      const op = flag.fix_op;
      if (!op || op.route !== FLAG_FIX_ROUTE) {
        toast({ variant: "error", message: "Error: ORVEN has no fix for this flag." });
        return false;
      }
      if (needsChoice(flag) && !action) {
        toast({ variant: "error", message: "Error: Choose how to fix this value." });
        return false;
      }
      setBusy(flagKey(flag.row_key, flag.column));
      try {
        // The fix's parameters are the ones the backend offered with the flag.
        await api.post(FLAG_FIX_ROUTE, { body: { ...op.params, ...(action ? { action } : {}) } as BodyOf<"post", typeof FLAG_FIX_ROUTE> });
        toast({ variant: "success", message: FIXED_TEXT });
        afterChange();
        return true;
      } catch (e) {
        fail(e);
        return false;
      } finally {
        setBusy(null);
      }
    },
    [afterChange, fail, toast],
  );

  const dismiss = useCallback(
    async (flag: DatasetFlag) => {
      if (!datasetId) return false;
      setBusy(flagKey(flag.row_key, flag.column));
      try {
        const body = { ops: [{ op: "dismiss_flag", column: flag.column, row_key: flag.row_key, rule_id: flag.rule_id, data_version: open?.data_version }] };
        await api.post("/sheets/{dataset_id}/ops", { params: { path: { dataset_id: datasetId } }, body });
        toast({ variant: "success", message: DISMISSED_TEXT });
        afterChange();
        return true;
      } catch (e) {
        fail(e);
        if (isStaleDismissal(e)) load();
        return false;
      } finally {
        setBusy(null);
      }
    },
    [afterChange, datasetId, fail, load, open, toast],
  );

  const undoDismissal = useCallback(async () => {
    if (!datasetId) return false;
    try {
      const reply = await api.post("/janitor/undo", { body: { dataset_name: datasetName ?? null, dataset_id: datasetId } });
      toast(undoMessage(reply));
      if (reply.outcome === "done") afterChange();
      return reply.outcome === "done";
    } catch (e) {
      fail(e);
      return false;
    }
  }, [afterChange, datasetId, datasetName, fail, toast]);

  return {
    flags: open?.flags ?? [],
    dismissed,
    counts: open?.counts ?? {},
    staleIngestAlerts: open?.stale_ingest_alerts ?? 0,
    dataVersion: open?.data_version ?? null,
    loading,
    error,
    flagsAt,
    busy,
    fix,
    dismiss,
    undoDismissal,
    reload: load,
  };
}
