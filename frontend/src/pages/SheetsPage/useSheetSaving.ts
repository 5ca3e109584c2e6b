/**
 * The Sheets page's save queue and what the user is told about it: operations wait in
 * the queue, go to the backend on the chosen cadence, come back refused or stale, and
 * are sent with the page when it closes.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { api, ApiError, invalidateApiCache, refusalText, type ReplyOf } from "../../shared/api";
import { quoteText } from "../../shared/format/columnNames";
import { isUserEditing } from "../../shared/useUserEditing";
import { refusalBanner, type Op, type Refusal } from "./changes";
import {
  batchIdFor,
  enqueue,
  isStaleMessage,
  needsReload,
  putBack,
  serialise,
  staleNoticeText,
  takeBatch,
  withoutStale,
  type FailedBatch,
  type Queued,
} from "./saveQueue";
import { HEADER_ROWS, labelDisplay, SHEET_ID, WORKBOOK_ID } from "./sheetData";
import type { SheetRefs } from "./sheetRefs";
import { saveRefusal, type SaveStatus } from "./sheetsRules";
import type { SheetData } from "./useSheetData";

const SAVE_STATUS_BLOCK_VERSION = "Sheets could not confirm this data is current; reload the page to keep editing.";

type SavingInput = Pick<
  SheetData,
  "datasetId" | "linked" | "cadence" | "data" | "valueLabels" | "loadUnmapped" | "currentId" | "dataVersion" | "versionUnavailable" | "reload"
> & { dataset: string | null; refs: SheetRefs };

export function useSheetSaving({ dataset, datasetId, linked, cadence, data, valueLabels, loadUnmapped, currentId, dataVersion, versionUnavailable, reload, refs }: SavingInput) {
  const { apiRef, mirror, restoring, pendingName } = refs;
  const [banner, setBanner] = useState<string | null>(null);
  const [staleNotice, setStaleNotice] = useState<string | null>(null);
  const [status, setStatus] = useState<SaveStatus>("saved");
  const [blocked, setBlocked] = useState<string | null>(null);
  const [refusedState, setRefusedState] = useState<string | null>(null);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [now, setNow] = useState(Date.now());

  const queue = useRef<Queued[]>([]);
  const saving = useRef(false);
  const timer = useRef<number | null>(null);
  const lastFailed = useRef<FailedBatch | null>(null);
  const blockedRef = useRef<string | null>(null);
  const reloadWanted = useRef(false);
  const lastInput = useRef(Date.now());

  useEffect(() => {
    const t = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(t);
  }, []);

  // -- refusals --------------------------------------------------------------------------
  const addNotice = useCallback((text: string) => setBanner((b) => (b ? `${b} ${text}` : text)), []);

  const shownValue = useCallback(
    (col: number, value: unknown) => {
      const column = data?.columns[col];
      const labelsOf = column ? valueLabels[column] : undefined;
      if (labelsOf && value !== null && value !== undefined) {
        const shown = labelDisplay(labelsOf)[String(value)];
        if (shown !== undefined) return shown;
      }
      if (typeof value === "boolean") {
        const b = column ? data?.booleanLabels[column] : undefined;
        return b ? (value ? b.true : b.false) : value ? "TRUE" : "FALSE";
      }
      return value;
    },
    [data, valueLabels],
  );

  const restoreCells = useCallback(
    (refusals: Refusal[]) => {
      const api = apiRef.current;
      if (!api || !refusals.length) return;
      const cellValue: Record<number, Record<number, unknown>> = {};
      let n = 0;
      for (const r of refusals) {
        const value = mirror.current.has(`${r.row},${r.col}`) ? mirror.current.get(`${r.row},${r.col}`) : r.old;
        (cellValue[r.row] ??= {})[r.col] = value === null || value === undefined ? { v: null } : { v: shownValue(r.col, value) as string | number };
        n++;
      }
      restoring.current = true;
      api
        .executeCommand("sheet.mutation.set-range-values", { unitId: WORKBOOK_ID, subUnitId: SHEET_ID, cellValue })
        .catch(() => console.warn(`[sheets] could not restore ${n} refused cell(s)`))
        .finally(() => {
          restoring.current = false;
        });
    },
    [shownValue, apiRef, mirror, restoring],
  );

  const refuse = useCallback(
    (refusals: Refusal[]) => {
      const text = refusalBanner(refusals);
      if (!text) return;
      addNotice(text);
      setRefusedState(refusals[0].reason);
      restoreCells(refusals);
    },
    [addNotice, restoreCells],
  );

  // -- saving ----------------------------------------------------------------------------
  const slotValues = useCallback(
    (_name: string) => {
      const api = apiRef.current;
      const sheet = api?.getActiveWorkbook()?.getActiveSheet();
      if (!sheet || !data) return [];
      const C = data.columns.length;
      return data.rows.map((_, r) => {
        const v = sheet.getRange(r + HEADER_ROWS, C).getValue();
        return v === "" || v === undefined ? null : v;
      });
    },
    [data, apiRef],
  );

  const saveRef = useRef<() => Promise<void>>(async () => undefined);
  const schedule = useCallback(
    (reason: "change" | "after") => {
      if (cadence === "manual" || blockedRef.current) return;
      const delay = cadence === "pause_2s" ? 2_000 : cadence === "every_30s" ? 30_000 : 300_000;
      if (cadence === "pause_2s" || reason === "after") {
        if (timer.current) window.clearTimeout(timer.current);
      } else if (timer.current) return;
      timer.current = window.setTimeout(() => {
        timer.current = null;
        void saveRef.current();
      }, delay);
    },
    [cadence],
  );

  const block = (reason: string | null) => {
    blockedRef.current = reason;
    setBlocked(reason);
  };

  const save = useCallback(async () => {
    if (saving.current || !queue.current.length) return;
    const { batch, rest } = takeBatch(queue.current);
    const id = batch[0].datasetId;
    if (!id) return;
    const positional = batch.some((q) => ["add_computed_column", "paste_block", "fill_down"].includes(q.op.op));
    if (id === datasetId && dataVersion.current === null && versionUnavailable.current && positional) {
      setStatus("pending");
      block(SAVE_STATUS_BLOCK_VERSION);
      return;
    }
    saving.current = true;
    setStatus("saving");
    queue.current = rest;
    const ops = serialise(batch, dataVersion.current, slotValues);
    const { id: batchId, text } = batchIdFor(ops, lastFailed.current, () => crypto.randomUUID());
    let reply: ReplyOf<"post", "/sheets/{dataset_id}/ops">;
    try {
      reply = await api.post("/sheets/{dataset_id}/ops", { params: { path: { dataset_id: id } }, body: { ops, batch_id: batchId } });
    } catch (e) {
      saving.current = false;
      if (!(e instanceof ApiError) || e.status === 0) {
        lastFailed.current = { text, id: batchId };
        queue.current = putBack(batch, queue.current);
        setStatus("pending");
        block("no connection");
        return;
      }
      // A refusal without words of its own is judged by its status alone.
      const { message, stale } = saveRefusal({ error: refusalText(e, ""), detail: e.detail });
      const trimmed = withoutStale(batch, stale);
      if (trimmed) {
        queue.current = [trimmed, ...queue.current];
        setStaleNotice(staleNoticeText(stale.length, message));
        setStatus("pending");
        schedule("after");
        return;
      }
      queue.current = [...batch, ...queue.current];
      if (isStaleMessage(message) || stale.length) {
        const count = stale.length || batch.reduce((n, q) => n + (q.op.op === "edit_cells" ? q.op.cells.length : 1), 0);
        setStaleNotice(staleNoticeText(count, message));
      }
      setStatus("pending");
      block(message || "Save failed. Try again in a moment.");
      return;
    }
    saving.current = false;
    lastFailed.current = null;
    // A save for a dataset the page has left says nothing about the one now shown.
    if (typeof reply.data_version === "number" && id === currentId.current) dataVersion.current = reply.data_version;
    const dropped = reply.dropped_helper_cells;
    if (batch.some((q) => q.op.op === "add_computed_column" && q.op.name === pendingName.current)) pendingName.current = null;
    setSavedAt(Date.now());
    setRefusedState(null);
    if (dropped?.message) {
      // Each dropped cell counts as a refused one; the grid does not show helper columns.
      const reason = dropped.message;
      addNotice(refusalBanner(Array.from({ length: Math.max(1, dropped.cells?.length ?? 0) }, () => ({ row: -1, col: -1, reason, old: null }))) ?? reason);
      setRefusedState(reason);
    }
    block(null);
    setStatus(queue.current.length ? "pending" : "saved");
    if (queue.current.length) schedule("after");
    window.setTimeout(loadUnmapped, 7_000);
    invalidateApiCache(`/datasets/${encodeURIComponent(id)}/flags`);
    if (needsReload(ops, Boolean(dropped?.cells?.length))) reloadWanted.current = true;
  }, [datasetId, slotValues, schedule, addNotice, loadUnmapped, currentId, dataVersion, versionUnavailable, pendingName]);
  saveRef.current = save;

  // Another dataset: the failed batch and the pending new column are forgotten, and what
  // is queued for the old one is saved.
  useEffect(() => {
    lastFailed.current = null;
    pendingName.current = null;
    void saveRef.current();
  }, [dataset, pendingName]);

  // Reloads after a save wait while the user types or a new column is pending.
  useEffect(() => {
    const t = window.setInterval(() => {
      if (!reloadWanted.current || saving.current || queue.current.length) return;
      const idle = Date.now() - lastInput.current >= 60_000;
      if (pendingName.current) {
        if (!idle) return;
        addNotice(`Your new column ${quoteText(pendingName.current)} was not saved because it had no formula yet. Add it again when you are ready.`);
        pendingName.current = null;
      } else if (isUserEditing() && !idle) return;
      reloadWanted.current = false;
      reload();
    }, 500);
    const note = () => {
      lastInput.current = Date.now();
    };
    document.addEventListener("keydown", note, true);
    document.addEventListener("pointerdown", note, true);
    return () => {
      window.clearInterval(t);
      document.removeEventListener("keydown", note, true);
      document.removeEventListener("pointerdown", note, true);
    };
  }, [addNotice, reload, pendingName]);

  const queueOps = useCallback(
    (ops: Op[], fromTool = false) => {
      if (linked || !ops.length) return;
      for (const op of ops) queue.current = enqueue(queue.current, { datasetId, op, fromTool });
      setStatus("pending");
      if (fromTool) reloadWanted.current = true;
      schedule("change");
    },
    [datasetId, linked, schedule],
  );

  // Unload: what is queued goes with keepalive.
  useEffect(() => {
    const onUnload = () => {
      const { batch } = takeBatch(queue.current);
      if (!batch.length || !batch[0].datasetId) return;
      const ops = serialise(batch, dataVersion.current, slotValues);
      // The window is closing: nobody is left to tell. Only a request that keeps alive
      // outlives the page.
      void api
        .post("/sheets/{dataset_id}/ops", { params: { path: { dataset_id: batch[0].datasetId } }, body: { ops, batch_id: crypto.randomUUID() }, keepalive: true })
        .catch(() => undefined);
    };
    window.addEventListener("beforeunload", onUnload);
    return () => window.removeEventListener("beforeunload", onUnload);
  }, [slotValues, dataVersion]);

  /** The user's retry: the block is lifted and the queue is sent now. */
  const retry = () => {
    block(null);
    void save();
  };
  const dismissBanner = () => setBanner(null);
  /** The stale notice's reload: the notice goes and the rows are read again. */
  const reloadStale = () => {
    setStaleNotice(null);
    reload();
  };

  return { banner, dismissBanner, staleNotice, reloadStale, status, blocked, refusedState, savedAt, now, addNotice, refuse, save, saveRef, retry, queueOps };
}

export type SheetSaving = ReturnType<typeof useSheetSaving>;
