import { useEffect, useId, useRef, useState } from "react";
import { useApiQuery } from "../api";
import { columnDisplayName } from "../format/columnNames";
import { ModalShell } from "../overlay/ModalShell";
import { kindInfo } from "./sentences";
import type { LabelConflict, LinkRecord } from "./types";
import { useMergeRelationCandidates } from "./useMergeRelationCandidates";

/** The column names of one dataset, for the key fields; an empty list when they cannot be read. */
function useColumnNames(name: string | null | undefined, id: unknown): string[] | null {
  const read = useApiQuery("/janitor/columns", {
    params: { query: { dataset_name: name ?? "", ...(id !== null && id !== undefined ? { dataset_id: String(id) } : {}) } },
    enabled: !!name,
  });
  if (!name || read.error) return [];
  if (read.data === undefined) return null;
  return (read.data.columns ?? []).map((c) => c.column_name).filter((c) => c !== "");
}

/** Lets the user pick the columns a join matches on; starts from the link's key or the candidates. */
export function EditKeyDialog({
  link,
  onConfirm,
  onClose,
}: {
  link: LinkRecord;
  onConfirm: (columns: [string, string]) => Promise<void>;
  onClose: () => void;
}) {
  const a = link.base_display_name ?? "First file";
  const b = link.other_display_name ?? "Second file";
  const colsA = useColumnNames(link.base_display_name, link.dataset_id);
  const colsB = useColumnNames(link.other_display_name, link.other_dataset_id);
  const { prefill, reply } = useMergeRelationCandidates(link.dataset_id, link.other_dataset_id, {
    columnsA: colsA ?? undefined,
    columnsB: colsB ?? undefined,
  });
  const [colA, setColA] = useState(link.base_col ?? "");
  const [colB, setColB] = useState(link.other_col ?? "");
  // Set by the user's first edit, and read when a suggestion is applied rather than when it
  // was rendered: a suggestion whose effect runs just after an edit must not undo the edit.
  const touched = useRef(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const idA = useId();
  const idB = useId();

  useEffect(() => {
    if (touched.current || !prefill) return;
    if (!link.base_col && prefill.colA) setColA(prefill.colA);
    if (!link.other_col && prefill.colB) setColB(prefill.colB);
  }, [prefill, link.base_col, link.other_col]);

  const measured = (reply?.candidates ?? []).find((c) => c.col_a === colA && c.col_b === colB);
  const c = typeof measured?.containment === "number" ? measured.containment : null;
  let warning: string | null = null;
  if (c !== null && c < 0.6) {
    warning =
      c <= 0
        ? "Nothing matched on these columns the last time ORVEN measured them: the key is probably wrong."
        : `Only about ${Math.round(c * 100)}% matched on these columns the last time ORVEN measured them.`;
  }

  const submit = async () => {
    if (!colA.trim() || !colB.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      await onConfirm([colA.trim(), colB.trim()]);
      onClose();
    } catch {
      setError("Could not confirm this link.");
    } finally {
      setBusy(false);
    }
  };

  const field = (id: string, label: string, value: string, set: (v: string) => void, options: string[] | null) => (
    <>
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="text-input"
        list={`${id}-options`}
        value={value}
        autoComplete="off"
        onChange={(e) => {
          touched.current = true;
          set(e.target.value);
        }}
      />
      <datalist id={`${id}-options`}>
        {(options ?? []).map((o) => (
          <option key={o} value={o} />
        ))}
      </datalist>
    </>
  );

  return (
    <ModalShell
      title="Edit the matching key"
      onClose={onClose}
      dismissable={!busy}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={() => void submit()} disabled={busy || !colA.trim() || !colB.trim()}>
            {busy ? "Confirming…" : "Confirm"}
          </button>
        </>
      }
    >
      <p>
        ORVEN matches {a} and {b} on the columns below. Change either one if ORVEN picked the wrong key.
      </p>
      {field(idA, `${a} column`, colA, setColA, colsA)}
      {field(idB, `${b} column`, colB, setColB, colsB)}
      {warning && (
        <p className="links-warning" role="status">
          {warning}
        </p>
      )}
      {error && (
        <p className="links-error" role="alert">
          {error}
        </p>
      )}
    </ModalShell>
  );
}

/** The mapped columns of a code list with their "code = label" pairs. */
export function mappedColumns(link: LinkRecord): Array<{ column: string; pairs: string }> {
  const mapping = link.params?.mapping;
  if (!mapping || typeof mapping !== "object") return [];
  return Object.entries(mapping).map(([column, value]) => {
    const entries: Array<[unknown, unknown]> = Array.isArray(value)
      ? value.filter((p): p is [unknown, unknown] => Array.isArray(p) && p.length >= 2)
      : Object.entries(value ?? {});
    return { column, pairs: entries.map(([code, label]) => `${String(code)} = ${String(label)}`).join(", ") };
  });
}

/** Applies a code list's labels to the columns the user ticks. */
export function ChooseColumnsDialog({
  link,
  onApply,
  onClose,
}: {
  link: LinkRecord;
  onApply: (columns: string[]) => Promise<void>;
  onClose: () => void;
}) {
  const columns = mappedColumns(link);
  const [picked, setPicked] = useState<Set<string>>(() => new Set(columns.map((c) => c.column)));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const b = link.other_display_name ?? "the code list";

  const apply = async () => {
    if (picked.size === 0 || busy) return;
    setBusy(true);
    setError(null);
    try {
      await onApply(columns.map((c) => c.column).filter((c) => picked.has(c)));
      onClose();
    } catch (e) {
      // A label conflict is shown by the caller's own dialog.
      if (!(e instanceof Error && e.name === "LabelConflictError")) setError("Could not apply these labels.");
      else onClose();
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalShell
      title="Choose columns"
      onClose={onClose}
      dismissable={!busy}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={() => void apply()} disabled={busy || picked.size === 0}>
            {busy ? "Applying…" : kindInfo("codebook").confirm}
          </button>
        </>
      }
    >
      <p>Apply {b}&apos;s labels only to the columns you pick.</p>
      {columns.length === 0 ? (
        <p>No matched columns found.</p>
      ) : (
        <ul className="links-choices">
          {columns.map((c) => (
            <li key={c.column}>
              <label>
                <input
                  type="checkbox"
                  checked={picked.has(c.column)}
                  onChange={(e) =>
                    setPicked((now) => {
                      const next = new Set(now);
                      if (e.target.checked) next.add(c.column);
                      else next.delete(c.column);
                      return next;
                    })
                  }
                />{" "}
                <strong>{columnDisplayName(c.column)}</strong>
                <span className="links-muted"> {c.pairs}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      {error && (
        <p className="links-error" role="alert">
          {error}
        </p>
      )}
    </ModalShell>
  );
}

/** Shows which existing labels a code list would change, and lets the user overwrite them. */
export function LabelConflictDialog({
  reason,
  conflicts,
  onOverwrite,
  onClose,
}: {
  reason: string;
  conflicts: LabelConflict[];
  onOverwrite: () => Promise<void>;
  onClose: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const overwrite = async () => {
    setBusy(true);
    setError(null);
    try {
      await onOverwrite();
      onClose();
    } catch (e) {
      setError(e instanceof Error ? e.message : "Could not update this link.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalShell
      title="These labels already differ"
      onClose={onClose}
      dismissable={!busy}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn danger" onClick={() => void overwrite()} disabled={busy}>
            {busy ? "Overwriting…" : "Overwrite anyway"}
          </button>
        </>
      }
    >
      <p>{reason}</p>
      <ul className="links-conflicts">
        {conflicts.map((c, i) => (
          <li key={`${c.column}\u0000${String(c.code)}\u0000${i}`}>
            <strong>
              {columnDisplayName(c.column)} = {String(c.code)}
            </strong>
            : &quot;{String(c.old_label)}&quot; would become &quot;{String(c.new_label)}&quot;
          </li>
        ))}
      </ul>
      {error && (
        <p className="links-error" role="alert">
          {error}
        </p>
      )}
    </ModalShell>
  );
}
