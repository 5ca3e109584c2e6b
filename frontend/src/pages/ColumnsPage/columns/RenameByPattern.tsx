import { useState } from "react";
import { api, ApiError, describeError, refusalText } from "../../../shared/api";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import { count, patternRename, skippedRenameText, type ColumnRecord } from "./columnsRules";

/** Sends display names; answers null on success, else the text to show. */
export async function sendDisplayNames(
  body: { dataset_name: string; project_id: string | null; display_names: Record<string, string> },
  fallbacks: { notOk: string; thrown: string },
): Promise<{ error: string | null; retry?: boolean; updated: number; skipped: string[] }> {
  try {
    const done = await api.post("/janitor/columns/display-names", { body });
    return { error: null, updated: done.updated, skipped: done.skipped };
  } catch (e) {
    // A refusal keeps the backend's words; a request that never got an answer may be tried again.
    if (e instanceof ApiError && e.status > 0) return { error: refusalText(e, fallbacks.notOk), updated: 0, skipped: [] };
    return { error: describeError(e, fallbacks.thrown), retry: true, updated: 0, skipped: [] };
  }
}

export function RenameByPattern({
  dataset,
  projectId,
  columns,
  onClose,
  onRenamed,
}: {
  dataset: string;
  projectId: string | null;
  columns: ColumnRecord[];
  onClose: () => void;
  onRenamed: (previous: Record<string, string>, n: number) => void;
}) {
  const [find, setFind] = useState("");
  const [replace, setReplace] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<{ text: string; retry: boolean } | null>(null);
  const rows = patternRename(columns, find, replace);
  const changed = rows.filter((r) => r.changed);
  const k = changed.length;

  const save = async () => {
    setSaving(true);
    setError(null);
    const display_names = Object.fromEntries(changed.map((r) => [r.name, r.after]));
    const out = await sendDisplayNames(
      { dataset_name: dataset, project_id: projectId, display_names },
      { notOk: "Save failed. Try again in a moment.", thrown: "Could not save the rename. Please try again." },
    );
    setSaving(false);
    if (out.error) {
      setError({ text: out.error, retry: Boolean(out.retry) });
      return;
    }
    if (out.skipped.length > 0) {
      setError({ text: skippedRenameText(out.updated, out.skipped), retry: false });
      return;
    }
    onRenamed(Object.fromEntries(changed.map((r) => [r.name, r.before])), k);
  };

  return (
    <ModalShell
      title={
        <>
          Rename by Pattern{" "}
          <InfoTip label="About bulk rename">
            Changes only the display name of the selected columns. The underlying column and anything keyed by its real name keeps working.
          </InfoTip>
        </>
      }
      onClose={onClose}
      testId="rename-by-pattern"
      footer={
        <>
          <span className="muted">
            {k} of {columns.length} would change
          </span>
          <button type="button" className="btn secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={k === 0 || saving} onClick={() => void save()}>
            {saving ? "Renaming…" : k === 0 ? "Rename" : `Rename ${k}`}
          </button>
        </>
      }
    >
      <p>{count(columns.length, "column")} selected</p>
      <div className="cp-pattern-fields">
        <label>
          Find
          <input value={find} placeholder="e.g. question___" onChange={(e) => setFind(e.target.value)} />
        </label>
        <label>
          Replace with
          <input value={replace} placeholder="e.g. Q" onChange={(e) => setReplace(e.target.value)} />
        </label>
      </div>
      <ul className="cp-pattern-list">
        {rows.map((r) => (
          <li key={r.name} className={r.changed ? "" : "dim"}>
            <code>{r.name}</code> <span>{r.before}</span> <span aria-hidden>→</span> <span>{r.after}</span>
          </li>
        ))}
      </ul>
      {error && (
        <p role="alert" className="cp-error">
          {error.text}{" "}
          {error.retry && (
            <button type="button" className="btn ghost size-sm" onClick={() => void save()}>
              Retry
            </button>
          )}
        </p>
      )}
    </ModalShell>
  );
}
