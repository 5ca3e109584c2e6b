import { useState } from "react";
import { invalidateProjectDatasets } from "../api";
import { ModalShell } from "../overlay/ModalShell";
import { followJob } from "../upload/followJob";
import { sendUpload } from "../upload/uploadRequest";
import { EntryField } from "./EntryField";
import type { EntryRow } from "./entryRules";
import { TYPE_IN_KINDS, typeInPlan, usableColumns, type TypeInColumn } from "./typeIn";

/** "Type a dataset in by hand": columns and a first row, uploaded as a small CSV. */
export function TypeInDialog({ projectId, onClose, onCreated }: { projectId: string | null; onClose: () => void; onCreated: (datasetName: string) => void }) {
  const [name, setName] = useState("");
  const [columns, setColumns] = useState<TypeInColumn[]>([{ name: "", kind: "text" }]);
  const [values, setValues] = useState<EntryRow>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    const plan = typeInPlan(name, columns, values);
    if (!plan.ok) {
      setError(plan.error);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const file = new File([plan.csv], plan.fileName, { type: "text/csv" });
      const reply = await sendUpload({ file, projectId, headerRows: 1, wizardConfig: { type_overrides: plan.typeOverrides } });
      if (reply.kind !== "job") {
        setError(reply.kind === "refused" || reply.kind === "unreachable" ? reply.message : "Could not create the dataset.");
        return;
      }
      const end = await followJob(reply.jobId, { kind: "upload", intervalMs: 1_500, tickTimeoutMs: 10_000, maxFailures: 3 });
      if (end.kind === "lost") setError("Lost connection to backend during processing. Check that the server is running.");
      else if (end.kind === "done") {
        const named = end.reading.result?.dataset_name;
        if (projectId) invalidateProjectDatasets(projectId);
        onCreated(named || plan.fileName.replace(/\.csv$/, ""));
        onClose();
      } else setError(("reading" in end && end.reading.error) || "Could not create the dataset.");
    } finally {
      setBusy(false);
    }
  };

  const fields = usableColumns(columns).map((c) => ({ column: c.name, kind: c.kind, nullable: true, known_categories: [], categories_truncated: false }));
  return (
    <ModalShell
      title="Type a dataset in by hand"
      onClose={onClose}
      testId="type-in-dialog"
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={busy} onClick={() => void create()}>
            Create dataset
          </button>
        </>
      }
    >
      <label className="field-label" htmlFor="type-in-name">
        Dataset name
      </label>
      <input id="type-in-name" className="text-input" placeholder="Untitled dataset" value={name} onChange={(e) => setName(e.target.value)} />
      <h3>Columns</h3>
      {columns.map((c, i) => (
        <div key={i} className="entry-toolbar">
          <input className="text-input" aria-label={`Column ${i + 1} name`} value={c.name} onChange={(e) => setColumns((all) => all.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
          <select
            className="select"
            aria-label={`Column ${i + 1} type`}
            value={c.kind}
            onChange={(e) => setColumns((all) => all.map((x, j) => (j === i ? { ...x, kind: e.target.value as TypeInColumn["kind"] } : x)))}
          >
            {TYPE_IN_KINDS.map((k) => (
              <option key={k.kind} value={k.kind}>
                {k.label}
              </option>
            ))}
          </select>
          {columns.length > 1 && (
            <button type="button" className="btn ghost" onClick={() => setColumns((all) => all.filter((_, j) => j !== i))}>
              Remove
            </button>
          )}
        </div>
      ))}
      <button type="button" className="btn ghost" onClick={() => setColumns((all) => [...all, { name: "", kind: "text" }])}>
        Add column
      </button>
      <h3>First row</h3>
      {fields.map((f) => (
        <EntryField key={f.column} field={f} value={values[f.column] ?? null} onChange={(v) => setValues((r) => ({ ...r, [f.column]: v }))} />
      ))}
      {error && (
        <p className="entry-error" role="alert">
          {error}
        </p>
      )}
    </ModalShell>
  );
}
