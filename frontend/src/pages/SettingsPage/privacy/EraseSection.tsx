import { useState } from "react";
import { api, describeError, type ReplyOf } from "../../../shared/api";
import { ConfirmDeleteModal } from "../../../shared/overlay/ConfirmDeleteModal";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { saveExport } from "../../../shared/shell/saveExport";
import { readStored } from "../../../shared/storage";
import { clearRunVariables } from "../../../shared/statsRunVariables";
import { useToast } from "../../../shared/toast/ToastContext";
import { Card } from "./UsageSections";
import { counted, erasePlanSentence } from "./privacyTexts";

type EraseReply = NonNullable<ReplyOf<"post", "/data-erase/execute">>;

/** One-click deletes only when the user chose them; anything else (or unreadable) asks for ERASE. */
export function eraseNeedsTyping(): boolean {
  try {
    return readStored("orven-confirm-deletes") !== "oneclick";
  } catch {
    return true;
  }
}

export function EraseSection() {
  const { toast } = useToast();
  const [plan, setPlan] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<EraseReply | null>(null);
  const ask = async () => {
    setChecking(true);
    setError(null);
    try {
      const r = await api.get("/data-erase/plan");
      if (!r) throw new Error("Could not read what would be deleted. Please try again.");
      setPlan(erasePlanSentence(r));
    } catch (e) {
      setError(describeError(e) || "Could not read what would be deleted. Please try again.");
    } finally {
      setChecking(false);
    }
  };
  const erase = async (): Promise<null> => {
    try {
      const r = await api.post("/data-erase/execute", { body: { confirm: "ERASE" } });
      if (!r) throw new Error("empty reply");
      clearRunVariables();
      setDone(r);
      setPlan(null);
      return null;
    } catch (e) {
      throw new Error(describeError(e) || "The erase did not complete. Please try again.");
    }
  };
  const errors = done?.result.errors ?? [];
  return (
    <Card title="Erase all research data">
      <p>
        Permanently deletes every project, dataset, chat and analysis ORVEN holds on this computer. ORVEN itself stays installed. This cannot be
        undone. It is meant for when a study ends and a data agreement requires the data to be destroyed. It deletes files; it is not a forensic
        wipe, and it cannot reach copies made elsewhere.
      </p>
      {done ? (
        <button
          type="button"
          className="btn"
          onClick={() =>
            void saveExport(new Blob([done.receipt_text], { type: "text/plain" }), "orven_data_erase_receipt.txt").catch((e: unknown) =>
              toast({ variant: "error", message: describeError(e) }),
            )
          }
        >
          Save the record
        </button>
      ) : (
        <button type="button" className="btn danger" disabled={checking} onClick={() => void ask()}>
          {checking ? "Checking…" : "Erase data"}
        </button>
      )}
      {error && <p className="danger-text">{error}</p>}
      {done && errors.length > 0 && (
        <div className="warning-text" role="alert">
          <p>The erase did not fully complete. {counted(errors.length, "item")} could not be removed:</p>
          <ul>
            {errors.map((e) => (
              <li key={e}>{e}</li>
            ))}
          </ul>
          <p>Save the record below. It lists these items under INCOMPLETE ITEMS.</p>
        </div>
      )}
      {done && errors.length === 0 && <p role="status">Erased. Save the record below for your files.</p>}
      {plan && eraseNeedsTyping() && (
        <ConfirmDeleteModal
          confirmName="ERASE"
          title="Erase all research data?"
          message={
            <>
              {plan}
              <br />
              <br />
              Type ERASE to confirm. This cannot be undone.
            </>
          }
          onConfirm={erase}
          onCancel={() => setPlan(null)}
          onDeleted={() => setPlan(null)}
        />
      )}
      {plan && !eraseNeedsTyping() && (
        <ConfirmModal
          title="Erase all research data?"
          message={
            <>
              {plan}
              <br />
              <br />
              This cannot be undone.
            </>
          }
          confirmLabel="Erase"
          danger
          onConfirm={() => void erase().catch((e: unknown) => setError(e instanceof Error ? e.message : "The erase did not complete. Please try again."))}
          onCancel={() => setPlan(null)}
        />
      )}
    </Card>
  );
}
