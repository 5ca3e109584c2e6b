import { useState } from "react";
import { columnDisplayName } from "../../../shared/format/columnNames";
import type { RoleList } from "./config";
import { RoleClassifier } from "./RoleClassifier";
import { hasAnyRole, roleSummary, unclassified } from "./roles";

export function ConfirmStep({
  columns,
  roles,
  prefilled,
  description,
  budgetSentence,
  onRoles,
  onDescription,
}: {
  columns: string[];
  roles: Record<RoleList, string[]>;
  prefilled: boolean;
  description: string;
  budgetSentence: string | null;
  onRoles: (r: Record<RoleList, string[]>) => void;
  onDescription: (t: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const left = unclassified(roles, columns).length;
  return (
    <div className="confirm-step">
      <p>ORVEN guessed a role for every column. Glance at the summary below and correct anything wrong.</p>
      {prefilled && <p className="muted">Pre-filled from column names: please review and adjust before continuing.</p>}
      <div className="role-summary">
        <p>{roleSummary(roles)}</p>
        {roles.identifier.length > 0 && <p>Identifiers: {roles.identifier.map(columnDisplayName).join(", ")}</p>}
        {roles.outcomes.length > 0 && <p>Outcomes: {roles.outcomes.map(columnDisplayName).join(", ")}</p>}
        {hasAnyRole(roles) && roles.outcomes.length === 0 && (
          <p className="muted">No outcome chosen yet. If one column is the result you care about, mark it as an outcome under “Change column roles”.</p>
        )}
        {left > 0 && <p className="wizard-warning">{left} column(s) still {left === 1 ? "needs" : "need"} a role: open “Change column roles” below to finish.</p>}
      </div>
      <button type="button" className="btn secondary" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        Change column roles
      </button>
      {open && <RoleClassifier columns={columns} roles={roles} onChange={onRoles} />}
      <label className="describe-data">
        <strong>Describe your data (optional)</strong>
        <span className="muted">Help ORVEN understand what this dataset represents. This improves answer quality.</span>
        <textarea
          rows={3}
          value={description}
          placeholder="e.g. Survey responses from students about their experience in a course. Each row is one participant."
          onChange={(e) => onDescription(e.target.value)}
        />
      </label>
      {budgetSentence && <p className="wizard-warning" role="status">{budgetSentence}</p>}
    </div>
  );
}
