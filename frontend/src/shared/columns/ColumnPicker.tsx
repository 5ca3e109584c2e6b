import { X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { InfoTip } from "../hints/InfoTip";
import {
  differsFromSuggestion,
  pickerGroups,
  pickerLabels,
  selectAllColumns,
  tooManyInputs,
  type PickerColumnMeta,
} from "./pickerRules";
import "./columnPicker.css";

export interface ColumnPickerProps {
  label: string;
  tip?: string;
  columns: string[];
  selected: string[];
  onChange: (selected: string[]) => void;
  /** Warns when the selection is large for the rows; the row count when known. */
  warnManyInputs?: { rowCount: number | null };
  meta?: Record<string, PickerColumnMeta>;
  /** The suggested columns. */
  curated?: string[];
  readOnly?: boolean;
  /** Columns "Select all" leaves alone (an outcome, for example). */
  excludeFromSelectAll?: string[];
}

const CHIP_LIMIT = 30;

function plural(n: number, word: string): string {
  return `${word}${n === 1 ? "" : "s"}`;
}

/** Chooses many columns at once, with identifier and hidden columns set apart. */
export function ColumnPicker({
  label,
  tip,
  columns,
  selected,
  onChange,
  warnManyInputs,
  meta = {},
  curated,
  readOnly = false,
  excludeFromSelectAll = [],
}: ColumnPickerProps) {
  const [filter, setFilter] = useState("");
  const [showRole, setShowRole] = useState(false);
  const [showView, setShowView] = useState(false);
  const [openFamilies, setOpenFamilies] = useState<Set<string>>(new Set());
  const labels = useMemo(() => pickerLabels(columns, meta), [columns, meta]);
  const groups = useMemo(() => pickerGroups(columns, selected, { meta, labels, filter }), [columns, selected, meta, labels, filter]);
  if (!columns.length) return null;

  const filtering = filter.trim() !== "";
  const chosen = new Set(selected);
  const set = (next: Set<string>) => onChange(columns.filter((c) => next.has(c)));
  const toggle = (c: string) => {
    const next = new Set(chosen);
    if (next.has(c)) next.delete(c);
    else next.add(c);
    set(next);
  };
  const nothingMatches =
    filtering && !groups.plain.length && !groups.families.length && !groups.roleHidden.length && !groups.viewHidden.length;

  const row = (c: string) => (
    <li key={c}>
      <label className="picker-row">
        <input type="checkbox" checked={chosen.has(c)} disabled={readOnly} onChange={() => toggle(c)} />
        <span>{labels[c]}</span>
      </label>
    </li>
  );

  const apartList = (cols: string[], kind: string, shown: boolean, setShown: (v: boolean) => void) => {
    if (!cols.length) return null;
    const open = shown || filtering;
    const n = cols.length;
    return (
      <div className="picker-apart">
        <button type="button" className="picker-toggle" aria-expanded={open} onClick={() => setShown(!shown)}>
          {open ? `Showing ${n} ${kind} ${plural(n, "column")}: hide` : `${n} ${kind} ${plural(n, "column")} hidden: show`}
        </button>
        {open && <ul className="picker-list">{cols.map(row)}</ul>}
      </div>
    );
  };

  const showSuggestion = differsFromSuggestion(curated, selected, columns.length);

  return (
    <section className="column-picker" aria-label={label}>
      <header className="picker-head">
        <span className="picker-label">{label}</span>
        {tip && <InfoTip label={`About ${label}`}>{tip}</InfoTip>}
        <span className="picker-count">
          {selected.length} selected / {columns.length} total
        </span>
        {!readOnly && (
          <>
            <button
              type="button"
              className="btn ghost size-sm"
              onClick={() => set(new Set([...selected, ...selectAllColumns(columns, groups, filtering, excludeFromSelectAll)]))}
            >
              Select all
            </button>
            <button type="button" className="btn ghost size-sm" onClick={() => onChange([])}>
              Clear all
            </button>
          </>
        )}
      </header>
      {showSuggestion && curated && (
        <p className="picker-note">
          Using {curated.length} suggested {plural(curated.length, "column")} of {columns.length} available.{" "}
          {!readOnly && (
            <button type="button" className="btn ghost size-sm" onClick={() => onChange(columns.filter((c) => curated.includes(c)))}>
              Use suggested
            </button>
          )}
        </p>
      )}
      {selected.length >= 1 && selected.length <= CHIP_LIMIT && (
        <ul className="picker-chips">
          {selected.map((c) => (
            <li key={c} className="picker-chip">
              {labels[c] ?? c}
              {!readOnly && (
                <button type="button" aria-label={`Remove ${labels[c] ?? c}`} onClick={() => toggle(c)}>
                  <X aria-hidden size={12} />
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {warnManyInputs && tooManyInputs(selected.length, warnManyInputs.rowCount) && (
        <p className="picker-warning" role="alert">
          {selected.length} inputs is a lot for the data available: the fit can become unstable. Consider the suggested inputs instead.
        </p>
      )}
      <input
        type="search"
        className="picker-filter"
        placeholder="Filter columns..."
        aria-label="Filter columns..."
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      {nothingMatches && <p className="picker-note">No columns match.</p>}
      <ul className="picker-list">
        {groups.families.map((f) => (
          <FamilyRow
            key={f.family}
            family={f.family}
            label={f.label}
            members={f.members}
            chosen={chosen}
            readOnly={readOnly}
            open={filtering || openFamilies.has(f.family)}
            onOpen={(open) => setOpenFamilies((s) => {
              const next = new Set(s);
              if (open) next.add(f.family);
              else next.delete(f.family);
              return next;
            })}
            onSet={(members, on) => {
              const next = new Set(chosen);
              for (const m of members) if (on) next.add(m); else next.delete(m);
              set(next);
            }}
            row={row}
          />
        ))}
        {groups.plain.map(row)}
      </ul>
      {apartList(groups.roleHidden, "identifier/response-option", showRole, setShowRole)}
      {apartList(groups.viewHidden, "hidden-from-view", showView, setShowView)}
    </section>
  );
}

function FamilyRow({
  family,
  label,
  members,
  chosen,
  readOnly,
  open,
  onOpen,
  onSet,
  row,
}: {
  family: string;
  label: string;
  members: string[];
  chosen: Set<string>;
  readOnly: boolean;
  open: boolean;
  onOpen: (open: boolean) => void;
  onSet: (members: string[], on: boolean) => void;
  row: (c: string) => React.ReactNode;
}) {
  const box = useRef<HTMLInputElement>(null);
  const count = members.filter((m) => chosen.has(m)).length;
  const all = count === members.length;
  // A partly chosen family shows the third, mixed state of its box.
  useEffect(() => {
    if (box.current) box.current.indeterminate = count > 0 && !all;
  }, [count, all]);
  return (
    <li className="picker-family">
      <div className="picker-row">
        <input
          ref={box}
          type="checkbox"
          aria-label={`Select all of ${label}`}
          aria-checked={count > 0 && !all ? "mixed" : all}
          checked={all}
          disabled={readOnly}
          onChange={() => onSet(members, !all)}
        />
        <button type="button" className="picker-toggle" aria-expanded={open} data-family={family} onClick={() => onOpen(!open)}>
          {label} ({members.length} options)
        </button>
      </div>
      {open && <ul className="picker-list picker-members">{members.map(row)}</ul>}
    </li>
  );
}
