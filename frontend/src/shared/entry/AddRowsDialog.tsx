import { useCallback, useEffect, useRef, useState } from "react";
import { api, ApiError, useApiQuery } from "../api";
import { ENGINE_UNREACHABLE_TEXT } from "../api/errorMessages";
import { ModalShell } from "../overlay/ModalShell";
import { useToast } from "../toast/ToastContext";
import { EntryField } from "./EntryField";
import {
  addedToast,
  entryRowOf,
  commitLabel,
  hasErrors,
  isEmptyRow,
  parsePastedRows,
  queuedRowSummary,
  refusedRowErrors,
  undoFailureText,
  UNDO_TEXTS,
  type EntryRow,
  type RowErrors,
} from "./entryRules";

const entry = (name: string) => ({ params: { path: { name } } });

async function validateRow(name: string, row: EntryRow): Promise<RowErrors> {
  return (await api.post("/entries/{name}/validate", { ...entry(name), body: { row } })).errors ?? {};
}

interface Queued {
  row: EntryRow;
  errors: RowErrors;
}

/** Undoes an addition by its snapshot, with the texts the page shows. */
export async function undoAddition(
  toast: ReturnType<typeof useToast>["toast"],
  datasetName: string,
  datasetId: string | null,
  snapshotId: string,
  onDone: () => void,
): Promise<void> {
  try {
    const undone = await api.post("/advisor/undo", { body: { dataset_name: datasetName, dataset_id: datasetId, op_id: snapshotId } });
    const encodingNotice = undone?.encoding_notice ?? null;
    toast({ variant: "success", message: UNDO_TEXTS.done });
    if (encodingNotice) toast({ variant: "info", message: encodingNotice });
    onDone();
  } catch (e) {
    const status = e instanceof ApiError ? e.status : 0;
    const message = e instanceof ApiError ? e.message : ENGINE_UNREACHABLE_TEXT;
    toast({ variant: "error", message: undoFailureText(status, message) });
  }
}

/** "Add a row of data": typed rows, queued rows and pasted rows, added all at once. */
export function AddRowsDialog({
  datasetName,
  onClose,
  onAdded,
  onEditRow,
}: {
  datasetName: string;
  onClose: () => void;
  onAdded: () => void;
  onEditRow?: (row: EntryRow) => void;
}) {
  const { toast } = useToast();
  const read = useApiQuery("/entries/{name}/form", entry(datasetName));
  const form = read.data ?? null;
  const loadError = read.error ? "Could not load the entry form." : null;
  const [row, setRow] = useState<EntryRow>({});
  const [rowErrors, setRowErrors] = useState<RowErrors>({});
  const [checkError, setCheckError] = useState<string | null>(null);
  const [queue, setQueue] = useState<Queued[]>([]);
  const [editing, setEditing] = useState<number | null>(null);
  const [pasting, setPasting] = useState(false);
  const [pasteText, setPasteText] = useState("");
  const [pasteError, setPasteError] = useState<string | null>(null);
  const [pasteBusy, setPasteBusy] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [datasetName],
  );

  const check = useCallback(
    (next: EntryRow) => {
      if (timer.current) clearTimeout(timer.current);
      const ticket = ++latest.current;
      if (isEmptyRow(next)) {
        setRowErrors({});
        setCheckError(null);
        return;
      }
      timer.current = setTimeout(() => {
        validateRow(datasetName, next).then(
          (errors) => {
            if (ticket !== latest.current) return;
            setRowErrors(errors);
            setCheckError(null);
          },
          () => ticket === latest.current && setCheckError("Could not check this row."),
        );
      }, 400);
    },
    [datasetName],
  );

  const setField = (column: string, value: EntryRow[string]) => {
    const next = { ...row, [column]: value };
    setRow(next);
    check(next);
  };

  const typedReady = !isEmptyRow(row) && !hasErrors(rowErrors) && editing === null;
  const queueBad = queue.some((q) => hasErrors(q.errors));
  const count = queue.length + (typedReady ? 1 : 0);

  const clearFields = () => {
    latest.current++;
    setRow({});
    setRowErrors({});
  };

  const queueTyped = () => {
    if (isEmptyRow(row) || hasErrors(rowErrors)) return;
    if (editing !== null) {
      setQueue((q) => q.map((item, i) => (i === editing ? { row, errors: {} } : item)));
      setEditing(null);
    } else setQueue((q) => [...q, { row, errors: {} }]);
    clearFields();
  };

  const duplicateLast = async () => {
    try {
      const stored = (await api.get("/entries/{name}/last", entry(datasetName)))?.row;
      const last = stored ? entryRowOf(stored) : null;
      if (last) {
        setRow(last);
        check(last);
      }
    } catch {
      setError("Could not load the last entry.");
    }
  };

  const queuePaste = async () => {
    if (!form) return;
    const parsed = parsePastedRows(pasteText, form.fields);
    if (!parsed.ok) {
      setPasteError(parsed.error);
      return;
    }
    setPasteBusy(true);
    setPasteError(null);
    const checked = await Promise.all(
      parsed.rows.map((r) =>
        validateRow(datasetName, r).then(
          (errors) => ({ row: r, errors }),
          () => ({ row: r, errors: { "": ENGINE_UNREACHABLE_TEXT } }),
        ),
      ),
    );
    setQueue((q) => [...q, ...checked]);
    setPasteBusy(false);
    setPasting(false);
    setPasteText("");
  };

  const commit = async () => {
    const rows = [...queue.map((q) => q.row), ...(typedReady ? [row] : [])];
    if (rows.length === 0 || queueBad) return;
    setBusy(true);
    setError(null);
    let added;
    let rowErrors: Record<string, RowErrors> | null = null;
    let message = "";
    try {
      added = await api.post("/entries/{name}", { ...entry(datasetName), body: { rows } });
      if (added.errors && Object.keys(added.errors).length > 0) rowErrors = added.errors;
    } catch (e) {
      rowErrors = e instanceof ApiError ? refusedRowErrors(e.detail) : null;
      message = e instanceof ApiError ? e.message : ENGINE_UNREACHABLE_TEXT;
    }
    setBusy(false);
    if (!added || rowErrors) {
      if (rowErrors) {
        const all = rows.map((r, i) => ({ row: r, errors: rowErrors?.[String(i)] ?? {} }));
        setQueue(all);
        if (typedReady) clearFields();
        setError("Some rows need fixing before these can be added, so nothing was saved yet.");
      } else setError(message || "Could not add these rows.");
      return;
    }
    const single = rows.length === 1 && queue.length === 0 ? rows[0] : null;
    const snapshot = added.snapshot_id ?? null;
    toast({
      variant: "success",
      message: addedToast(added.inserted, added.n_rows_after),
      action: snapshot ? { label: "Undo", onClick: () => void undoAddition(toast, datasetName, form?.dataset.id ?? null, snapshot, onAdded) } : undefined,
      secondaryAction: single && onEditRow ? { label: "Edit this row", onClick: () => onEditRow(single) } : undefined,
    });
    onAdded();
    onClose();
  };

  const dirty = queue.length > 0 || !isEmptyRow(row);
  const editingRow = editing !== null;

  return (
    <ModalShell
      title="Add a row of data"
      dismissable={!dirty}
      onClose={onClose}
      testId="add-rows-dialog"
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={() => void commit()} disabled={count === 0 || queueBad || busy}>
            {busy ? "Adding…" : commitLabel(count)}
          </button>
        </>
      }
    >
      {form && (
        <p className="muted">
          {form.dataset.name} · {form.dataset.n_rows} rows today
        </p>
      )}
      {!form && !loadError && <p>Loading form…</p>}
      {loadError && <p className="entry-error">{loadError}</p>}
      {form && (
        <>
          <div className="entry-toolbar">
            <p className="muted">Fields marked * are required.</p>
            <button type="button" className="btn ghost" onClick={() => void duplicateLast()}>
              Duplicate last entry
            </button>
            <button type="button" className="btn ghost" onClick={() => setPasting((p) => !p)}>
              {pasting ? "Cancel paste" : "Paste rows"}
            </button>
          </div>
          {pasting && (
            <div className="entry-paste">
              <p>Paste a block copied from a spreadsheet, header row included.</p>
              <textarea className="text-input" aria-label="Pasted rows" rows={5} value={pasteText} onChange={(e) => setPasteText(e.target.value)} />
              {pasteError && <p className="entry-error">{pasteError}</p>}
              <button type="button" className="btn secondary" disabled={pasteBusy} onClick={() => void queuePaste()}>
                {pasteBusy ? "Checking…" : "Queue these rows"}
              </button>
            </div>
          )}
          <div className="entry-fields">
            {form.fields.map((f) => (
              <EntryField key={f.column} field={f} value={row[f.column] ?? null} error={rowErrors[f.column]} onChange={(v) => setField(f.column, v)} />
            ))}
          </div>
          {checkError && <p className="entry-error">{checkError}</p>}
          <div className="entry-toolbar">
            <button type="button" className="btn secondary" onClick={queueTyped} disabled={isEmptyRow(row) || hasErrors(rowErrors)}>
              {editingRow ? "Save & add another" : "Add another"}
            </button>
            {editingRow && (
              <button
                type="button"
                className="btn ghost"
                onClick={() => {
                  setEditing(null);
                  clearFields();
                }}
              >
                Cancel edit
              </button>
            )}
          </div>
          {queue.length > 0 && (
            <div className="entry-queue">
              <h3>Queued rows ({queue.length})</h3>
              <ul>
                {queue.map((q, i) => (
                  <li key={i}>
                    <span>{queuedRowSummary(q.row, form.fields)}</span>
                    {hasErrors(q.errors) && <span className="entry-error"> Needs fixing: {Object.values(q.errors).join(" ")}</span>}
                    <button
                      type="button"
                      className="btn ghost"
                      onClick={() => {
                        setEditing(i);
                        setRow(q.row);
                        setRowErrors(q.errors);
                        check(q.row);
                      }}
                    >
                      Edit queued row {i + 1}
                    </button>
                    <button type="button" className="btn ghost" onClick={() => setQueue((all) => all.filter((_, j) => j !== i))}>
                      Remove queued row {i + 1}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </>
      )}
      {error && (
        <p className="entry-error" role="alert">
          {error}
        </p>
      )}
    </ModalShell>
  );
}
