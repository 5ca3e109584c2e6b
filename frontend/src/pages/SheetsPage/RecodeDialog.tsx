import { useMemo, useState } from "react";
import type { Op } from "./changes";

export const MAX_LISTED = 500;

export interface ValueCount {
  value: string;
  count: number;
}

function compareValues(a: string, b: string): number {
  const x = Number(a);
  const y = Number(b);
  const na = a.trim() !== "" && Number.isFinite(x);
  const nb = b.trim() !== "" && Number.isFinite(y);
  if (na && nb) return x - y;
  if (na !== nb) return na ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Distinct non-empty values with counts; past 500 the most frequent (ties in sorted order); sorted. */
export function recodeValues(values: unknown[]): { listed: ValueCount[]; distinct: number } {
  const counts = new Map<string, number>();
  for (const v of values) {
    if (v === null || v === undefined || v === "") continue;
    const text = String(v);
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  let all = [...counts.entries()].map(([value, count]) => ({ value, count }));
  if (all.length > MAX_LISTED) {
    all = all.sort((a, b) => b.count - a.count || compareValues(a.value, b.value)).slice(0, MAX_LISTED);
  }
  return { listed: all.sort((a, b) => compareValues(a.value, b.value)), distinct: counts.size };
}

export function RecodeDialog({
  column,
  label,
  values,
  loaded,
  total,
  onRecode,
  onClose,
}: {
  column: string;
  label: string;
  values: unknown[];
  loaded: number;
  total: number;
  onRecode: (op: Op) => void;
  onClose: () => void;
}) {
  const { listed, distinct } = useMemo(() => recodeValues(values), [values]);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [search, setSearch] = useState("");
  const [unmatched, setUnmatched] = useState<"keep" | "missing">("keep");
  const shown = search ? listed.filter((v) => v.value.toLowerCase().includes(search.toLowerCase())) : listed;
  const any = Object.values(fields).some((v) => v.trim() !== "");
  return (
    <div className="sheets-dialog-backdrop">
      <div className="sheets-dialog" role="dialog" aria-label={`Recode ${label}`}>
        <h3>Recode {label}</h3>
        <p>Type a new value for the ones you want to change. Values left blank keep their current text.</p>
        {!listed.length && <p>This column has no values to recode yet.</p>}
        {total > loaded && (
          <p>
            This list is built from the first {loaded} of {total} rows. Values that appear only in later rows are not listed, and the count of values may be higher.
          </p>
        )}
        {listed.length > 12 && (
          <input aria-label={`Search ${listed.length} values`} placeholder={`Search ${listed.length} values`} value={search} onChange={(e) => setSearch(e.target.value)} />
        )}
        <ul className="sheets-recode-list">
          {shown.map((v) => (
            <li key={v.value}>
              <span>{v.value}</span> <span>becomes</span>{" "}
              <input
                aria-label={`New value for ${v.value}`}
                placeholder={v.value}
                value={fields[v.value] ?? ""}
                onChange={(e) => setFields((f) => ({ ...f, [v.value]: e.target.value }))}
              />
            </li>
          ))}
          {search && !shown.length && <li>No values match that search.</li>}
        </ul>
        <fieldset>
          <legend>Values not listed above</legend>
          <label>
            <input type="radio" checked={unmatched === "keep"} onChange={() => setUnmatched("keep")} /> Keep as they are
          </label>
          <label>
            <input type="radio" checked={unmatched === "missing"} onChange={() => setUnmatched("missing")} /> Set to missing
          </label>
          {distinct > listed.length && (
            <p>
              Showing the {listed.length} most common of {distinct} values. Values past these are {unmatched === "missing" ? "set to missing" : "kept as they are"}.
            </p>
          )}
        </fieldset>
        <p>Every change is recorded and can be undone from History.</p>
        <div className="sheets-dialog-actions">
          <button
            type="button"
            disabled={!any}
            onClick={() => {
              const mapping: Record<string, string> = {};
              for (const v of listed) mapping[v.value] = (fields[v.value] ?? "").trim() || v.value;
              onRecode({ op: "recode", col: column, mapping, unmatched });
              onClose();
            }}
          >
            Recode
          </button>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
