import { useState } from "react";
import { columnDisplayName } from "../../../shared/format/columnNames";
import type { RoleList } from "./config";
import { ROLE_TAB_LABEL, roleOf, unclassified, withRole } from "./roles";

const TABS: Array<{ role: RoleList; help: string }> = [
  { role: "identifier", help: "Unique row labels like IDs or names. Excluded from analysis." },
  { role: "outcomes", help: "The variable you are trying to predict or understand." },
  { role: "collected", help: "Raw measurements or survey responses. Used in analysis." },
  { role: "calculated", help: "Values derived from other columns. Excluded from correlation analysis." },
];

/** Sets each column's role, one tab per role; a column has one role at a time. */
export function RoleClassifier({
  columns,
  roles,
  onChange,
}: {
  columns: string[];
  roles: Record<RoleList, string[]>;
  onChange: (r: Record<RoleList, string[]>) => void;
}) {
  const [tab, setTab] = useState<RoleList>("identifier");
  const [filter, setFilter] = useState("");
  const [confirming, setConfirming] = useState(false);
  const left = unclassified(roles, columns);
  const f = filter.toLowerCase();
  const shown = columns.filter((c) => c.toLowerCase().includes(f) || columnDisplayName(c).toLowerCase().includes(f));
  const ordered = [...shown.filter((c) => roles[tab].includes(c)), ...shown.filter((c) => !roles[tab].includes(c))];
  const help = TABS.find((t) => t.role === tab)?.help ?? "";
  return (
    <section className="role-classifier">
      <h4>Classify your columns</h4>
      <p className="muted">Help ORVEN understand what each column means. This improves analysis accuracy significantly.</p>
      <div role="tablist" className="role-tabs">
        {TABS.map((t) => (
          <button key={t.role} type="button" role="tab" aria-selected={tab === t.role} className={`btn ${tab === t.role ? "primary" : "ghost"} size-sm`} onClick={() => setTab(t.role)}>
            {ROLE_TAB_LABEL[t.role]} ({roles[t.role].length})
          </button>
        ))}
      </div>
      <p className="muted">{help}</p>
      <input type="search" placeholder="Filter columns..." value={filter} onChange={(e) => setFilter(e.target.value)} aria-label="Filter columns" />
      <p className="muted">Greyed columns already have another role. Untick them there to use them here.</p>
      <ul className="role-columns">
        {ordered.map((c) => {
          const other = roleOf(roles, c);
          const taken = other !== null && other !== tab;
          return (
            <li key={c} className={taken ? "taken" : ""} title={taken ? `Already in ${ROLE_TAB_LABEL[other]}. Untick it there to use it here.` : undefined}>
              <label>
                <input type="checkbox" checked={roles[tab].includes(c)} disabled={taken} onChange={(e) => onChange(withRole(roles, c, tab, e.target.checked))} />
                {columnDisplayName(c)}
              </label>
              {taken && <span className="chip">In {ROLE_TAB_LABEL[other]}</span>}
            </li>
          );
        })}
      </ul>
      {left.length > 0 && (
        <div className="classify-rest">
          <span>{left.length} unclassified column(s) left</span>
          {confirming ? (
            <>
              <span>Mark {left.length} unclassified column(s) as {ROLE_TAB_LABEL[tab]}?</span>
              <button type="button" className="btn primary size-sm" onClick={() => { onChange({ ...roles, [tab]: [...roles[tab], ...left] }); setConfirming(false); }}>Yes, mark them</button>
              <button type="button" className="btn ghost size-sm" onClick={() => setConfirming(false)}>Cancel</button>
            </>
          ) : (
            <button type="button" className="btn secondary size-sm" onClick={() => setConfirming(true)}>Classify remaining as {ROLE_TAB_LABEL[tab]}</button>
          )}
        </div>
      )}
    </section>
  );
}
