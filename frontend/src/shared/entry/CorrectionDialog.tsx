import { useEffect, useState } from "react";
import { api, useApiQuery } from "../api";
import { ModalShell } from "../overlay/ModalShell";
import { useToast } from "../toast/ToastContext";
import { EntryField } from "./EntryField";
import { changedFields, hasErrors, type EntryRow, type RowErrors } from "./entryRules";

/** "Correct this row": only the fields whose text changed are sent, with the row as it was. */
export function CorrectionDialog({ datasetName, row, onClose, onSaved }: { datasetName: string; row: EntryRow; onClose: () => void; onSaved: () => void }) {
  const { toast } = useToast();
  const entry = { params: { path: { name: datasetName } } };
  const read = useApiQuery("/entries/{name}/form", entry);
  const form = read.data ?? null;
  const failed = read.error !== null;
  const [values, setValues] = useState<EntryRow>(row);
  const [errors, setErrors] = useState<RowErrors>({});
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (failed) setMessage("Could not load the entry form.");
  }, [failed]);

  const save = async () => {
    const changes = changedFields(row, values);
    if (Object.keys(changes).length === 0) {
      onClose();
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const found = (await api.patch("/entries/{name}/row", { ...entry, body: { match: row, changes } })).errors ?? {};
      if (hasErrors(found)) {
        setErrors(found);
        setMessage("This correction needs fixing before it can be saved.");
        return;
      }
      toast({ variant: "success", message: "Correction saved. This change is on the record in History." });
      onSaved();
      onClose();
    } catch {
      setMessage("Could not save this correction.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalShell
      title="Correct this row"
      dismissable={false}
      onClose={onClose}
      testId="correction-dialog"
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={() => void save()} disabled={busy || !form}>
            Save correction
          </button>
        </>
      }
    >
      <p className="muted">{datasetName}</p>
      {form?.fields.map((f) => (
        <EntryField key={f.column} field={f} value={values[f.column] ?? null} error={errors[f.column]} onChange={(v) => setValues((r) => ({ ...r, [f.column]: v }))} />
      ))}
      {message && (
        <p className="entry-error" role="alert">
          {message}
        </p>
      )}
    </ModalShell>
  );
}
