import { Fragment, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { notifyColumnHeadersChanged } from "../../../shared/columns/columnHeadersChanged";
import { ReclassifyColumns } from "../../../shared/columns/ReclassifyColumns";
import { COLUMN_ROLES, roleLabel } from "../../../shared/columns/roles";
import { SurveyWeightControl } from "../../../shared/columns/SurveyWeightControl";
import { looksLikeWeightName } from "../../../shared/columns/columnWords";
import { Banner } from "../../../shared/components/Banner";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { CodebookCopy } from "./CodebookCopy";
import { ColumnRow } from "./ColumnRow";
import { count, labelOf } from "./columnsRules";
import { DetailsRow } from "./DetailsRow";
import { holdsCategoryCodes } from "./levelRules";
import { PiiLine } from "./PiiLine";
import { RenameByPattern } from "./RenameByPattern";
import { ROW_CAP, useColumnsView, type ColumnsViewProps } from "./useColumnsView";

const CLASS_CHIPS = ["all", "identifier", "outcome", "collected", "calculated", "missing_indicator", "unclassified"];
const TYPE_OPTIONS: [string, string][] = [
  ["all", "Any type"],
  ["numeric", "Numeric"],
  ["text", "Text"],
  ["date", "Date"],
  ["bool", "Boolean"],
  ["missing", "Has gaps"],
];
const SORT_OPTIONS: [string, string][] = [
  ["default", "Original order"],
  ["name", "Name A to Z"],
  ["type", "Type"],
  ["class", "Class"],
  ["missing", "Most gaps"],
];
const BULK_LEVELS: [string, string][] = [
  ["interval_ratio", "Interval/Ratio (a real scale)"],
  ["ordinal", "Ordinal (ordered categories)"],
  ["nominal", "Nominal (category, no order)"],
  ["identifier", "Identifier (a label, not a measurement)"],
  ["not_set", "Not set (let ORVEN guess again)"],
];

export { ROW_CAP } from "./useColumnsView";
export type { HealthExtract } from "./useColumnsView";

export function ColumnsView(props: ColumnsViewProps) {
  const { dataset, datasetId, projectId, health, toolbarHost, load, search, setSearch, classFilter, setClassFilter, typeFilter, setTypeFilter, sort, setSort, open, setShowAll, showHidden, setShowHidden, selected, setSelected, bulkRole, setBulkRole, bulkLevel, setBulkLevel, bulkBusy, dialog, setDialog, renamed, setRenamed, repairing, levels, valueLabels, pii, reload, descJob, columns, hiddenCount, filtered, capped, shown, reorderable, weightCandidates, labelFor, actions, applyRole, applyLevel, setHidden, repair, undoRename } = useColumnsView(props);
  const allFilteredSelected = filtered.length > 0 && filtered.every((c) => selected.has(c.column_name));
  const toolbar: ReactNode = (
    <div className="cp-toolbar">
      <input type="search" aria-label="Search columns" placeholder="Search columns…" value={search} onChange={(e) => setSearch(e.target.value)} />
      {datasetId && weightCandidates.length > 0 && <SurveyWeightControl datasetId={datasetId} candidates={weightCandidates.filter((c) => looksLikeWeightName(c)).concat(weightCandidates.filter((c) => !looksLikeWeightName(c)))} compact labelOf={labelFor} />}
      {datasetId && projectId && (
        <button type="button" className="btn ghost size-sm" disabled={columns.length === 0} onClick={() => setDialog("codebook")}>
          {" "}Copy codebook from another dataset…
        </button>
      )}
      <button type="button" className="btn secondary size-sm" disabled={columns.length === 0} onClick={() => setDialog("reclassify")}>
        Reclassify
      </button>
    </div>
  );

  return (
    <div className="cp-columns">
      {toolbarHost ? createPortal(toolbar, toolbarHost) : toolbar}
      {descJob && (
        <Banner variant="info">
          {descJob.status === "running"
            ? "ORVEN is generating column descriptions in the background. Descriptions will appear automatically as they complete."
            : 'Column descriptions are queued and will refresh next time your computer is idle, or hover the sidebar status and choose "Run now".'}
        </Banner>
      )}
      {renamed && (
        <Banner
          variant="success"
          action={
            <button type="button" className="btn ghost size-sm" onClick={() => void undoRename()}>
              Undo
            </button>
          }
          onDismiss={() => setRenamed(null)}
        >
          Renamed {count(renamed.n, "column")}.
        </Banner>
      )}
      {load.state === "error" && <Banner variant="danger">{load.message}</Banner>}
      {load.state === "loading" && (
        <table className="cp-table cp-skeleton" aria-busy="true">
          <thead>
            <tr>
              <th>Column</th>
              <th>Type</th>
              <th>Class</th>
              <th>Description</th>
            </tr>
          </thead>
          <tbody>
            {[0, 1, 2, 3, 4].map((i) => (
              <tr key={i}>
                <td colSpan={4}>
                  <span className="skeleton-bar" />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {load.state === "ready" && columns.length === 0 && !descJob && (
        <div className="cp-empty">
          <p className="cp-empty-title">No column metadata found</p>
          <p>ORVEN can repair the metadata for this dataset automatically.</p>
          <button type="button" className="btn primary" disabled={repairing} onClick={() => void repair()}>
            {repairing ? "Repairing…" : " Repair metadata"}
          </button>
        </div>
      )}
      {load.state === "ready" && columns.length > 0 && (
        <>
          <div className="cp-filters">
            <div className="cp-chips" role="group" aria-label="Filter by class">
              {CLASS_CHIPS.map((c) => (
                <button key={c} type="button" className={`chip${classFilter === c ? " active" : ""}`} aria-pressed={classFilter === c} onClick={() => setClassFilter(c)}>
                  {c === "all" ? "All" : roleLabel(c)}
                </button>
              ))}
            </div>
            <select aria-label="Filter by data type" value={typeFilter} onChange={(e) => setTypeFilter(e.target.value)}>
              {TYPE_OPTIONS.map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </select>
            <select aria-label="Sort columns" value={sort} onChange={(e) => setSort(e.target.value)}>
              {SORT_OPTIONS.map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </select>
            {hiddenCount > 0 && (
              <button type="button" className="btn ghost size-sm" onClick={() => setShowHidden((v) => !v)}>
                {showHidden ? `Showing ${hiddenCount} hidden: hide` : `${hiddenCount} hidden: show all`}
              </button>
            )}
            <span className="muted">
              {filtered.length} / {columns.length} columns
            </span>
          </div>
          <PiiLine pii={pii} total={columns.length} hidden={hiddenCount} />
          {selected.size > 0 && (
            <div className="cp-bulk" role="region" aria-label="Bulk actions">
              <span>{selected.size} selected</span>
              <span>set to</span>
              <select aria-label="Classification to apply" value={bulkRole} onChange={(e) => setBulkRole(e.target.value)}>
                {["collected", "outcome", "identifier", "calculated", "missing_indicator", "unclassified"].map((r) => (
                  <option key={r} value={r}>
                    {roleLabel(r)}
                  </option>
                ))}
              </select>
              <button type="button" className="btn secondary size-sm" disabled={bulkBusy} onClick={() => void applyRole()}>
                {bulkBusy ? "Applying…" : "Apply"}
              </button>
              <span>level</span>
              <select aria-label="Measurement level for selected columns" value={bulkLevel} onChange={(e) => setBulkLevel(e.target.value)}>
                {BULK_LEVELS.map(([v, l]) => (
                  <option key={v} value={v}>
                    {l}
                  </option>
                ))}
              </select>
              <button type="button" className="btn secondary size-sm" disabled={bulkBusy} onClick={() => void applyLevel()}>
                Set level
              </button>
              <button type="button" className="btn ghost size-sm" disabled={bulkBusy} onClick={() => setDialog("pattern")}>
                Rename by pattern…
              </button>
              <button type="button" className="btn ghost size-sm" disabled={bulkBusy} onClick={() => void setHidden(true)}>
                Hide from view
              </button>
              <button type="button" className="btn ghost size-sm" disabled={bulkBusy} onClick={() => void setHidden(false)}>
                Show
              </button>
              <button type="button" className="btn ghost size-sm" disabled={bulkBusy} onClick={() => setSelected(new Set())}>
                clear
              </button>
            </div>
          )}
          <table className="cp-table">
            <thead>
              <tr>
                <th>
                  <span className="sr-only">Select</span>
                  <input
                    type="checkbox"
                    aria-label="Select all columns"
                    checked={allFilteredSelected}
                    onChange={() =>
                      setSelected((s) => {
                        const next = new Set(s);
                        for (const c of filtered) {
                          if (allFilteredSelected) next.delete(c.column_name);
                          else next.add(c.column_name);
                        }
                        return next;
                      })
                    }
                  />
                </th>
                <th>Column name</th>
                <th>Type</th>
                <th>
                  Class{" "}
                  <InfoTip label="About column classification">
                    The role a column plays, which steers Chat, Factor Finder, and Patterns: Outcome, Collected, Identifier, or Calculated. Getting these right makes ORVEN's answers sharper.
                  </InfoTip>
                </th>
                <th>
                  Privacy{" "}
                  <InfoTip label="About the Privacy column">
                    Whether this column might identify a person, from ORVEN's on-device PII scan. Flag-only: ORVEN never redacts or changes your data.
                  </InfoTip>
                </th>
                <th title="Distribution">Dist</th>
                <th>Description</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((c) => (
                <Fragment key={c.column_name}>
                  <ColumnRow
                    column={c}
                    selected={selected.has(c.column_name)}
                    draggable={reorderable}
                    detailsOpen={open === c.column_name}
                    flag={pii.flags[c.column_name]}
                    dist={health.dist[c.column_name]}
                    codes={holdsCategoryCodes(c.dtype, levels[c.column_name])}
                    actions={actions}
                  />
                  {open === c.column_name && (
                    <DetailsRow
                      dataset={dataset}
                      datasetId={datasetId}
                      column={c}
                      stored={levels[c.column_name]}
                      valueLabels={valueLabels[c.column_name]}
                      weightCandidates={weightCandidates}
                      labelOf={labelFor}
                      colSpan={8}
                      onSaved={() => void reload()}
                    />
                  )}
                </Fragment>
              ))}
            </tbody>
          </table>
          {capped && (
            <button type="button" className="btn ghost" onClick={() => setShowAll(true)}>
              Showing {ROW_CAP} of {filtered.length} columns: show all (or search/sort to narrow)
            </button>
          )}
        </>
      )}
      {dialog === "pattern" && (
        <RenameByPattern
          dataset={dataset}
          projectId={projectId}
          columns={columns.filter((c) => selected.has(c.column_name))}
          onClose={() => setDialog(null)}
          onRenamed={(previous, n) => {
            setDialog(null);
            setSelected(new Set());
            notifyColumnHeadersChanged();
            void reload();
            setRenamed({ previous, n });
          }}
        />
      )}
      {dialog === "codebook" && datasetId && projectId && (
        <CodebookCopy datasetId={datasetId} projectId={projectId} onClose={() => setDialog(null)} onCopied={() => void reload()} />
      )}
      {dialog === "reclassify" && (
        <ReclassifyColumns
          datasetName={dataset}
          columns={columns.map((c) => ({ name: c.column_name, displayName: labelOf(c), type: c.dtype, role: c.classification || "unclassified" }))}
          onClose={() => setDialog(null)}
          onSaved={(roles) => {
            setDialog(null);
            // The roles are saved; the list is read again to show them.
            if (Object.keys(roles).length) reload();
          }}
        />
      )}
    </div>
  );
}

export { COLUMN_ROLES };
