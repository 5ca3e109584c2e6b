import { useState } from "react";
import { api, invalidateApiCache, refusalText, type ReplyOf } from "../api";
import { forgetStatsRunVariables, statsLogDatasetIds } from "../statsRunVariables";
import { ModalShell } from "./ModalShell";
import { cleanupReport, hasCleanupFailures, typedNameMatches, type DeleteResult, type Subject } from "./cleanupReport";

export const DELETE_DATASET_MESSAGE = [
  "This permanently deletes this dataset and everything built from it: your chat history, your analysis results and what Chat uses to find answers in it. This cannot be undone.",
  "Backups of your library may still hold a copy until they are replaced or you erase all research data: automatic backups, and the copy made before any restore (kept for at least 30 days, and the newest one is always kept). Reports you exported are kept.",
];

interface Props {
  dataset?: { id: string | number; display_name: string };
  confirmName?: string;
  title?: string;
  message?: React.ReactNode;
  onConfirm?: () => Promise<DeleteResult | null | undefined>;
  onCancel: () => void;
  onDeleted?: () => void;
  resultSubject?: Subject;
}

async function deleteDataset(id: string | number): Promise<DeleteResult> {
  const ids = await statsLogDatasetIds(id);
  let result: ReplyOf<"delete", "/datasets/{dataset_id}">;
  try {
    result = await api.delete("/datasets/{dataset_id}", { params: { path: { dataset_id: String(id) } } });
  } catch (e) {
    throw new Error(refusalText(e, "Delete failed"));
  }
  forgetStatsRunVariables(ids);
  invalidateApiCache("/projects/");
  // A linked dataset left behind is named by its dataset.
  return {
    cascade_failures: result?.cascade_failures ?? [],
    linked_deletion_failures: (result?.linked_deletion_failures ?? []).map((l) => ({ display_name: l.dataset })),
  };
}

/** Deleting for good asks the user to type the name first. */
export function ConfirmDeleteModal({
  dataset,
  confirmName,
  title = "Delete dataset?",
  message,
  onConfirm,
  onCancel,
  onDeleted,
  resultSubject = "dataset",
}: Props) {
  const name = confirmName ?? dataset?.display_name ?? "";
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [report, setReport] = useState<string[] | null>(null);
  const matches = typedNameMatches(typed, name);

  const run = async () => {
    if (!matches || busy) return;
    setBusy(true);
    setError(null);
    try {
      const result = onConfirm ? await onConfirm() : dataset ? await deleteDataset(dataset.id) : null;
      if (result && hasCleanupFailures(result)) setReport(cleanupReport(result, resultSubject));
      else onDeleted?.();
    } catch (e) {
      setError(e instanceof Error ? e.message : "Delete failed");
    } finally {
      setBusy(false);
    }
  };

  if (report) {
    return (
      <ModalShell
        title={title}
        onClose={() => onDeleted?.()}
        footer={
          <button type="button" className="btn primary" onClick={() => onDeleted?.()}>
            Done
          </button>
        }
      >
        {report.map((p) => (
          <p key={p}>{p}</p>
        ))}
      </ModalShell>
    );
  }

  return (
    <ModalShell
      title={title}
      onClose={onCancel}
      dismissable={!busy}
      footer={
        <>
          <button type="button" className="btn" onClick={onCancel} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn danger" onClick={() => void run()} disabled={!matches || busy}>
            {busy ? "Deleting…" : "Delete permanently"}
          </button>
        </>
      }
    >
      {message ?? DELETE_DATASET_MESSAGE.map((p) => <p key={p}>{p}</p>)}
      <label className="field-label" htmlFor="confirm-delete-name">
        Type the name to confirm:
      </label>
      <input
        id="confirm-delete-name"
        className="text-input"
        placeholder={name}
        value={typed}
        autoComplete="off"
        onChange={(e) => setTyped(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void run();
          }
        }}
      />
      {error && matches && (
        <div className="banner danger" role="alert">
          {error}{" "}
          <button type="button" className="btn small" onClick={() => void run()}>
            Retry
          </button>
          <button type="button" className="btn small" onClick={() => setError(null)}>
            Dismiss
          </button>
        </div>
      )}
    </ModalShell>
  );
}
