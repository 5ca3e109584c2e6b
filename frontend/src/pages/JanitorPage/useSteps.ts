import { useCallback, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, errorText } from "../../shared/api";
import { notifyColumnHeadersChanged } from "../../shared/columns/columnHeadersChanged";
import { undoMessage, type UndoReply as FlagsUndoReply } from "../../shared/flags";
import { useToast } from "../../shared/toast/ToastContext";
import type { ToastOptions } from "../../shared/toast/toastRules";
import type { DatasetRef } from "./activeDataset";
import { postStep, type ApplyStep } from "./stepRequests";
import { dropWriteCaches } from "./writeCaches";
import { stepOutcome, type StepReply } from "./janitorRules";

type UndoReply = FlagsUndoReply & { encoding_notice?: string | null };

const withNotice = (text: string, notice: unknown) => (typeof notice === "string" && notice ? `${text}. ${notice}` : text);

/** A plain-text toast: an error when it begins with "error", else information. */
export function plainToast(message: string): ToastOptions {
  return { message, variant: /^error/i.test(message) ? "error" : "info" };
}

/** The apply operation with undo, redo and reset, sharing the toasts and reload. */
export function useSteps(ds: DatasetRef | null, reload: () => void, onHeadersChanged: () => void) {
  const { toast } = useToast();
  const navigate = useNavigate();
  const [canRedo, setCanRedo] = useState(false);
  const dsRef = useRef(ds);
  dsRef.current = ds;

  const afterWrite = useCallback(() => {
    dropWriteCaches(dsRef.current?.id ?? null);
    reload();
    onHeadersChanged();
    notifyColumnHeadersChanged();
  }, [reload, onHeadersChanged]);

  const undo = useCallback(
    async (expectOpId?: number | string) => {
      const d = dsRef.current;
      if (!d) return;
      try {
        const r: UndoReply = await api.post("/janitor/undo", { body: { ...named(d), ...(expectOpId !== undefined ? { expect_op_id: String(expectOpId) } : {}) } });
        const said = undoMessage(r);
        if (r.outcome !== "done") {
          toast(plainToast(said.message));
          return;
        }
        toast({ variant: said.variant, message: said.variant === "success" ? withNotice(said.message, r.encoding_notice) : said.message });
        setCanRedo(true);
        afterWrite();
      } catch (e) {
        toast({ variant: "error", message: `Error: ${errorText(e)}` });
      }
    },
    [toast, afterWrite],
  );

  const setIntervalLevel = useCallback(
    async (column: string) => {
      const d = dsRef.current;
      if (!d) return;
      try {
        const levels = await api.get("/schema/measurement-levels", { params: { query: { dataset_name: d.name, dataset_id: d.id ?? undefined } } });
        const old = levels?.[column];
        await setLevel(d, column, "interval_ratio");
        const back = old?.level && old.level !== "interval_ratio" ? old : null;
        toast({
          variant: "success",
          message: `${column} is now treated as a number (Interval/Ratio).`,
          action: back
            ? {
                label: "Undo",
                onClick: () =>
                  void setLevel(d, column, back.level)
                    .then(() => toast({ variant: "info", message: `${column} is back to how it was treated before.` }))
                    .catch((e) => toast({ variant: "error", message: `Could not change the level: ${errorText(e)}` })),
              }
            : undefined,
        });
      } catch (e) {
        toast({ variant: "error", message: `Could not change the level: ${errorText(e)}` });
      }
    },
    [toast],
  );

  /** POSTs one step; true when it was recorded. */
  const apply = useCallback<ApplyStep>(
    async (path, body) => {
      const d = dsRef.current;
      if (!d) return false;
      let reply: StepReply;
      try {
        reply = await postStep(d, path, body);
      } catch (e) {
        toast({ variant: "error", message: `Error: ${errorText(e)}` });
        return false;
      }
      const fields: Record<string, unknown> = body;
      const outcome = stepOutcome(path, fields, reply);
      if (!outcome.applied) {
        toast({ variant: outcome.variant, message: outcome.message });
        return false;
      }
      const opId = reply.op_id;
      const column = typeof fields.column_name === "string" ? fields.column_name : null;
      toast({
        variant: outcome.variant,
        message: outcome.message,
        action: { label: "Undo", onClick: () => void undo(opId ?? undefined) },
        secondaryAction: reply.value_labels_keep_categorical
          ? column
            ? { label: "Treat as a number (Interval/Ratio)", onClick: () => void setIntervalLevel(column) }
            : { label: "Open Data details", onClick: () => navigate("/schema", { state: { tab: "columns" } }) }
          : undefined,
      });
      setCanRedo(false);
      afterWrite();
      return true;
    },
    [toast, undo, afterWrite, setIntervalLevel, navigate],
  );

  const redo = useCallback(async () => {
    const d = dsRef.current;
    if (!d) return;
    try {
      const r = await api.post("/janitor/redo", { body: named(d) });
      if (r.outcome === "done") {
        toast({ variant: "success", message: withNotice("Redone", r.encoding_notice) });
        afterWrite();
      } else {
        toast(plainToast(r.message || "Nothing to redo"));
        setCanRedo(false);
      }
    } catch (e) {
      toast({ variant: "error", message: `Error: ${errorText(e)}` });
    }
  }, [toast, afterWrite]);

  const reset = useCallback(async () => {
    const d = dsRef.current;
    if (!d) return;
    try {
      const r = await api.post("/janitor/reset", { body: named(d) });
      toast({
        variant: "success",
        message: r.missing_codes_reoffered
          ? "Reset to original. Your missing-value choices were undone and will be offered again."
          : "Reset to original",
      });
      setCanRedo(false);
      afterWrite();
    } catch (e) {
      toast({ variant: "error", message: `Error: ${errorText(e)}` });
    }
  }, [toast, afterWrite]);

  return { apply, undo, redo, reset, canRedo, afterWrite };
}

/** The dataset as a request body names it: its name, and its id when known. */
const named = (d: DatasetRef) => (d.id ? { dataset_name: d.name, dataset_id: d.id } : { dataset_name: d.name });

async function setLevel(d: DatasetRef, column: string, level: string): Promise<void> {
  await api.patch("/schema/measurement-levels", { body: { ...named(d), column_name: column, level } });
}
