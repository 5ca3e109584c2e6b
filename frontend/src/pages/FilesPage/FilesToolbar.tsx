import { LayoutGrid, Network } from "lucide-react";
import { BULK_CONFIRM_WORD, bulkDeleteReady, SORT_LABELS, type SortOrder } from "./fileRules";

/** Search (for longer lists), sort order and, when there is a map to show, the Grid/Map switch. */
export function FilesToolbar({
  searchable,
  search,
  setSearch,
  sort,
  setSort,
  view,
  setView,
}: {
  searchable: boolean;
  search: string;
  setSearch: (s: string) => void;
  sort: SortOrder;
  setSort: (s: SortOrder) => void;
  view: "grid" | "map" | null;
  setView: (v: "grid" | "map") => void;
}) {
  return (
    <div className="files-toolbar">
      {searchable && (
        <input
          type="search"
          className="text-input files-search"
          placeholder="Search datasets…"
          aria-label="Search datasets"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      )}
      <label className="files-sort">
        Sort
        <select value={sort} onChange={(e) => setSort(e.target.value as SortOrder)}>
          {(Object.keys(SORT_LABELS) as SortOrder[]).map((k) => (
            <option key={k} value={k}>
              {SORT_LABELS[k]}
            </option>
          ))}
        </select>
      </label>
      {view !== null && (
        <div className="files-view-toggle" role="group" aria-label="Files view">
          <button type="button" className={`btn small${view === "grid" ? " active" : ""}`} aria-pressed={view === "grid"} onClick={() => setView("grid")}>
            <LayoutGrid size={14} /> Grid
          </button>
          <button type="button" className={`btn small${view === "map" ? " active" : ""}`} aria-pressed={view === "map"} onClick={() => setView("map")}>
            <Network size={14} /> Map
          </button>
        </div>
      )}
    </div>
  );
}

/** The bar of a selection: the typed word that confirms deleting every selected dataset. */
export function BulkDeleteBar({
  count,
  typed,
  setTyped,
  busy,
  onDelete,
  onClear,
}: {
  count: number;
  typed: string;
  setTyped: (t: string) => void;
  busy: boolean;
  onDelete: () => void;
  onClear: () => void;
}) {
  return (
    <div className="files-bulk-bar" role="region" aria-label="Bulk delete">
      <strong>{count} selected</strong>
      <span className="muted">type DELETE to confirm</span>
      <input className="text-input" placeholder={BULK_CONFIRM_WORD} aria-label="Type DELETE to confirm" value={typed} onChange={(e) => setTyped(e.target.value)} />
      <button type="button" className="btn small danger" disabled={!bulkDeleteReady(typed) || busy} onClick={onDelete}>
        {busy ? "Deleting…" : `Delete ${count}`}
      </button>
      <button type="button" className="btn small ghost" onClick={onClear}>
        clear
      </button>
    </div>
  );
}
