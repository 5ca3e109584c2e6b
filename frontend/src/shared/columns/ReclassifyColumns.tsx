import { useState } from "react";
import { api, ApiError } from "../api";
import { TypeBadge } from "../components/Badges";
import { InfoTip } from "../hints/InfoTip";
import { ModalShell } from "../overlay/ModalShell";
import "./reclassify.css";
import { changedRoles, COLUMN_ROLES, ROLE_HELP, roleLabel, type ColumnRole } from "./roles";

export interface ReclassifyColumn {
  name: string;
  displayName?: string;
  type?: string | null;
  role: string;
}

const SAVE_FAILED_TEXT = "Save failed. Try again in a moment.";
const UNREACHABLE_TEXT = "Could not save classifications. Please try again.";
const SHOWN_SKIPPED = 6;

/**
 * Lets the user set each column's role. Only changed columns are sent; a save the
 * backend could not fully match keeps the dialog open and names what was skipped.
 */
export function ReclassifyColumns({
  datasetName,
  columns,
  onClose,
  onSaved,
}: {
  datasetName: string;
  columns: ReclassifyColumn[];
  onClose: () => void;
  /** Gets the new role of every column that was saved. */
  onSaved: (roles: Record<string, string>) => void;
}) {
  const original = Object.fromEntries(columns.map((c) => [c.name, c.role]));
  const [roles, setRoles] = useState<Record<string, string>>(original);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<{ text: string; retry: boolean } | null>(null);
  const changes = changedRoles(original, roles);
  const pending = Object.keys(changes).length;

  const save = async () => {
    if (pending === 0) {
      onClose();
      return;
    }
    setSaving(true);
    setError(null);
    let reply;
    try {
      reply = await api.post("/janitor/columns/batch", { body: { dataset_name: datasetName, classifications: changes, reviewed: true } });
    } catch (e) {
      setSaving(false);
      // A reply that never came can be tried again; a refused save cannot.
      const unreachable = !(e instanceof ApiError) || e.status === 0;
      setError(unreachable ? { text: UNREACHABLE_TEXT, retry: true } : { text: SAVE_FAILED_TEXT, retry: false });
      return;
    }
    setSaving(false);
    const skipped = Array.isArray(reply.skipped) ? reply.skipped : [];
    const savedRoles = Object.fromEntries(Object.entries(changes).filter(([c]) => !skipped.includes(c)));
    if (skipped.length) {
      const names = skipped.slice(0, SHOWN_SKIPPED).join(", ") + (skipped.length > SHOWN_SKIPPED ? "…" : "");
      setError({ text: `Saved ${reply.updated ?? 0} column(s). ${skipped.length} could not be matched: ${names}`, retry: false });
      onSaved(savedRoles);
      return;
    }
    onSaved(savedRoles);
    onClose();
  };

  const title = columns.length === 1 ? `Reclassify: ${columns[0].displayName ?? columns[0].name}` : "Reclassify Columns";
  return (
    <ModalShell
      title={
        <>
          {title}{" "}
          <InfoTip label="About reclassifying">
            A column's role tells ORVEN how to use it: Outcome, Collected, Identifier, or Calculated. Fixing a wrong guess sharpens Chat, Factor
            Finder, and Patterns.
          </InfoTip>
        </>
      }
      onClose={onClose}
      footer={
        <>
          <span className="reclassify-pending">{pending} change(s) pending</span>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={saving} onClick={() => void save()}>
            {saving ? "Saving…" : "Save Changes"}
          </button>
        </>
      }
    >
      <p>Assign each column a role to improve analysis accuracy.</p>
      {error && (
        <p className="reclassify-error" role="alert">
          {error.text}{" "}
          {error.retry && (
            <button type="button" className="btn ghost size-sm" onClick={() => void save()}>
              Retry
            </button>
          )}
        </p>
      )}
      <ul className="reclassify-list">
        {columns.map((c) => {
          const label = c.displayName ?? c.name;
          const role = roles[c.name];
          return (
            <li key={c.name} className="reclassify-row">
              <span>{label}</span>
              <TypeBadge type={c.type} />
              <select
                aria-label={`Classification for ${label}`}
                title={ROLE_HELP[role as ColumnRole] ?? ""}
                value={role}
                onChange={(e) => setRoles((r) => ({ ...r, [c.name]: e.target.value }))}
              >
                {!COLUMN_ROLES.includes(role as ColumnRole) && <option value={role}>{roleLabel(role)}</option>}
                {COLUMN_ROLES.map((r) => (
                  <option key={r} value={r} title={ROLE_HELP[r]}>
                    {roleLabel(r)}
                  </option>
                ))}
              </select>
            </li>
          );
        })}
      </ul>
    </ModalShell>
  );
}
