import { Plus, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../api/api";
import {
  completeConditions,
  conditionSentence,
  defaultCondition,
  matchCountText,
  type ColumnDomain,
  type FilterCondition,
} from "./conditions";
import "./filters.css";

export interface FilterColumn {
  name: string;
  /** The display name; the column name when not given. */
  label?: string;
}

export interface FilterBuilderProps {
  datasetName: string;
  datasetId?: string | null;
  columns: FilterColumn[];
  conditions: FilterCondition[];
  /** Gets every condition, complete or not, each with its sentence in `label`. */
  onChange: (conditions: FilterCondition[]) => void;
  /** "keep_drop" words lists as rows kept and dropped, for cleaning steps. */
  vocab?: "keep_drop";
}

const DOMAIN_TTL_MS = 60_000;
const PREVIEW_DELAY_MS = 400;

function loadDomain(datasetName: string, column: string, datasetId?: string | null): Promise<ColumnDomain> {
  const query = { dataset_name: datasetName, column, ...(datasetId ? { dataset_id: datasetId } : {}) };
  return api.cached("/filters/column-domain", { params: { query }, ttlMs: DOMAIN_TTL_MS }).then((domain) => {
    if (!domain) throw new Error("no domain");
    return domain;
  });
}

function withLabel(c: FilterCondition, domain?: ColumnDomain): FilterCondition {
  return { ...c, label: conditionSentence(c, domain?.labels) };
}

/** Conditions on a dataset's rows, with a live count of the rows they keep. */
export function FilterBuilder({ datasetName, datasetId, columns, conditions, onChange, vocab }: FilterBuilderProps) {
  const [open, setOpen] = useState(conditions.length > 0);
  const [searching, setSearching] = useState(false);
  const [search, setSearch] = useState("");
  const [adding, setAdding] = useState<string | null>(null);
  const [domains, setDomains] = useState<Record<string, ColumnDomain | "failed">>({});
  const [count, setCount] = useState<{ matched: number; total: number } | null>(null);

  // The panel opens by itself once there is a condition to show.
  useEffect(() => {
    if (conditions.length > 0) setOpen(true);
  }, [conditions.length]);

  // Conditions handed in from outside need their column's values for their editors.
  const requested = useRef(new Set<string>());
  useEffect(() => {
    for (const c of conditions) {
      if (requested.current.has(c.column)) continue;
      requested.current.add(c.column);
      loadDomain(datasetName, c.column, datasetId).then(
        (d) => setDomains((m) => ({ ...m, [c.column]: d })),
        () => setDomains((m) => ({ ...m, [c.column]: "failed" })),
      );
    }
  }, [conditions, datasetName, datasetId]);

  const labelOf = (name: string) => columns.find((c) => c.name === name)?.label ?? name;
  const filtered = new Set(conditions.map((c) => c.column));
  const choices = columns.filter((c) => {
    if (filtered.has(c.name)) return false;
    const q = search.trim().toLowerCase();
    return !q || c.name.toLowerCase().includes(q) || (c.label ?? "").toLowerCase().includes(q);
  });

  const domainOf = (column: string) => {
    const d = domains[column];
    return d === "failed" ? undefined : d;
  };
  const emit = (next: FilterCondition[]) => onChange(next.map((c) => withLabel(c, domainOf(c.column))));

  const choose = async (column: string) => {
    setAdding(column);
    requested.current.add(column);
    setSearching(false);
    setSearch("");
    let domain: ColumnDomain | undefined;
    try {
      domain = await loadDomain(datasetName, column, datasetId);
      setDomains((m) => ({ ...m, [column]: domain! }));
    } catch {
      setDomains((m) => ({ ...m, [column]: "failed" }));
    }
    setAdding(null);
    const first = defaultCondition(column, domain ?? { filtered_as: "text" });
    if (vocab) first.vocab = vocab;
    if (vocab && domain?.n_missing) first.blanks = domain.n_missing;
    onChange([...conditions, withLabel(first, domain)]);
  };

  // Preview the complete conditions 400 ms after the last change; an older answer
  // that arrives after a newer request never overwrites the newer count.
  const complete = useMemo(() => completeConditions(conditions), [conditions]);
  const completeKey = JSON.stringify(complete.map(({ column, op, value, text_date }) => ({ column, op, value, text_date })));
  const latest = useRef(0);
  useEffect(() => {
    const ticket = ++latest.current;
    if (completeKey === "[]") {
      setCount(null);
      return;
    }
    const timer = setTimeout(() => {
      api.post("/filters/preview", {
        body: { dataset_name: datasetName, dataset_id: datasetId ?? null, conditions: JSON.parse(completeKey) },
      }).then(
        (d) => {
          if (ticket !== latest.current) return;
          setCount(d && typeof d.matched === "number" && typeof d.total === "number" ? d : null);
        },
        () => ticket === latest.current && setCount(null),
      );
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [completeKey, datasetName, datasetId]);

  const usesDateRange = complete.some((c) => c.op === "date_between");

  return (
    <details className="filter-builder" open={open} onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}>
      <summary>Filters ({conditions.length})</summary>
      <div className="filter-body">
        {conditions.map((c, i) => (
          <ConditionEditor
            key={c.column}
            condition={c}
            columnLabel={labelOf(c.column)}
            domain={domains[c.column]}
            onChange={(next) => emit(conditions.map((x, k) => (k === i ? next : x)))}
            onRemove={() => emit(conditions.filter((_, k) => k !== i))}
          />
        ))}
        {adding && <p className="filter-note">Loading values...</p>}
        {count && (
          <p className="filter-count" role="status">
            {matchCountText(count.matched, count.total, usesDateRange)}
          </p>
        )}
        {searching ? (
          <div className="filter-search">
            <input
              type="search"
              autoFocus
              aria-label="Search columns..."
              placeholder="Search columns..."
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {choices.length ? (
              <ul className="filter-choices">
                {choices.map((c) => (
                  <li key={c.name}>
                    <button type="button" onClick={() => void choose(c.name)}>
                      {c.label ?? c.name}
                    </button>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="filter-note">No columns match.</p>
            )}
            <button type="button" className="btn secondary size-sm" onClick={() => setSearching(false)}>
              Cancel
            </button>
          </div>
        ) : (
          <div className="filter-actions">
            <button type="button" className="btn secondary size-sm" onClick={() => setSearching(true)} disabled={adding !== null}>
              <Plus aria-hidden size={14} /> Add filter
            </button>
            {conditions.length > 0 && (
              <button type="button" className="btn ghost size-sm" onClick={() => onChange([])}>
                Clear all
              </button>
            )}
          </div>
        )}
      </div>
    </details>
  );
}

function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

function ConditionEditor({
  condition: c,
  columnLabel,
  domain,
  onChange,
  onRemove,
}: {
  condition: FilterCondition;
  columnLabel: string;
  domain: ColumnDomain | "failed" | undefined;
  onChange: (c: FilterCondition) => void;
  onRemove: () => void;
}) {
  const d = domain === "failed" ? undefined : domain;
  return (
    <div className="filter-condition">
      <div className="filter-condition-head">
        <span className="filter-sentence">{c.label ?? conditionSentence(c, d?.labels)}</span>
        <button type="button" className="icon-button" aria-label={`Remove ${c.column} filter`} onClick={onRemove}>
          <X aria-hidden size={14} />
        </button>
      </div>
      {domain === undefined && <p className="filter-note">Loading values...</p>}
      {domain === "failed" && (
        <p className="filter-note" title="Could not load filter options for this column.">
          Could not read this column.
        </p>
      )}
      <EditorFor condition={c} columnLabel={columnLabel} domain={d} onChange={onChange} />
    </div>
  );
}

function EditorFor({
  condition: c,
  columnLabel,
  domain,
  onChange,
}: {
  condition: FilterCondition;
  columnLabel: string;
  domain: ColumnDomain | undefined;
  onChange: (c: FilterCondition) => void;
}) {
  const pair = Array.isArray(c.value) ? (c.value as unknown[]) : [];
  if (c.op === "between") {
    const set = (k: 0 | 1, text: string) => {
      const next = [...pair];
      next[k] = text === "" ? null : Number(text);
      onChange({ ...c, value: next });
    };
    return (
      <div className="filter-range">
        <input type="number" aria-label={`Lowest ${columnLabel}`} value={pair[0] == null ? "" : String(pair[0])} onChange={(e) => set(0, e.target.value)} />
        <span>to</span>
        <input type="number" aria-label={`Highest ${columnLabel}`} value={pair[1] == null ? "" : String(pair[1])} onChange={(e) => set(1, e.target.value)} />
      </div>
    );
  }
  if (c.op === "date_between") {
    const from = typeof pair[0] === "string" ? pair[0] : "";
    const to = typeof pair[1] === "string" ? pair[1] : "";
    const n = domain?.unparseable ?? 0;
    return (
      <div className="filter-dates">
        <label>
          From
          <input type="date" value={from} min={domain?.min_date ?? undefined} max={to || domain?.max_date || undefined}
            onChange={(e) => onChange({ ...c, value: [e.target.value, pair[1] ?? null] })} />
        </label>
        <label>
          To
          <input type="date" value={to} min={from || domain?.min_date || undefined} max={domain?.max_date ?? undefined}
            onChange={(e) => onChange({ ...c, value: [pair[0] ?? null, e.target.value] })} />
        </label>
        {domain?.min_date && domain.max_date && (
          <span className="filter-note">
            (data: {domain.min_date} to {domain.max_date})
          </span>
        )}
        {n > 0 && (
          <p className="filter-note">
            {n} {plural(n, "value is", "values are")} not a readable date and {plural(n, "is", "are")} left out of every range.
          </p>
        )}
      </div>
    );
  }
  if ((c.op === "in" || c.op === "not_in") && domain?.filtered_as === "date") {
    return (
      <div className="filter-note">
        Saved as a list: {(Array.isArray(c.value) ? c.value : []).map(String).join(", ")}{" "}
        <button type="button" className="btn ghost size-sm" onClick={() => onChange({ ...defaultCondition(c.column, domain), vocab: c.vocab })}>
          Use a date range instead
        </button>
      </div>
    );
  }
  if ((c.op === "in" || c.op === "not_in") && domain?.filtered_as === "boolean") return <BooleanEditor condition={c} domain={domain} onChange={onChange} />;
  if (c.op === "in" || c.op === "not_in") return <ListEditor condition={c} domain={domain} onChange={onChange} />;
  if (c.op === "contains" || c.op === "eq") {
    return (
      <div className="filter-text">
        <select aria-label={`How ${columnLabel} is matched`} value={c.op} onChange={(e) => onChange({ ...c, op: e.target.value as "contains" | "eq" })}>
          <option value="contains">Contains</option>
          <option value="eq">Equals</option>
        </select>
        <input type="text" placeholder="Type a value..." aria-label={`Value for ${columnLabel}`} value={String(c.value ?? "")}
          onChange={(e) => onChange({ ...c, value: e.target.value })} />
      </div>
    );
  }
  return null;
}

function valueLabel(v: unknown, domain: ColumnDomain | undefined): string {
  const label = domain?.labels?.[String(v)];
  return label ?? String(v);
}

function BooleanEditor({ condition: c, domain, onChange }: { condition: FilterCondition; domain: ColumnDomain; onChange: (c: FilterCondition) => void }) {
  const values = domain.values ?? [];
  if (values.length < 2) return null;
  const list = Array.isArray(c.value) ? (c.value as unknown[]) : [];
  const kept = (v: unknown) => (c.op === "in" ? list.includes(v) : !list.includes(v));
  if (c.vocab === "keep_drop") {
    const keptValues = values.filter((x) => kept(x.value));
    const dropped = values.filter((x) => !kept(x.value));
    return (
      <div className="filter-boolean">
        {values.map((x) => (
          <div key={String(x.value)} className="filter-keep-drop">
            <span>
              {valueLabel(x.value, domain)} ({x.count})
            </span>
            <button type="button" className="btn ghost size-sm" onClick={() => onChange({ ...c, op: "in", value: [x.value] })}>
              Keep only
            </button>
            <button type="button" className="btn ghost size-sm" onClick={() => onChange({ ...c, op: "not_in", value: [x.value] })}>
              Drop
            </button>
          </div>
        ))}
        <p className="filter-note" role="status">
          {dropped.length && keptValues.length
            ? `Keeping only ${keptValues.map((x) => valueLabel(x.value, domain)).join(", ")}. Dropping ${dropped.map((x) => valueLabel(x.value, domain)).join(", ")}.`
            : "Keeping both values. Choose Keep only or Drop to narrow the rows."}
        </p>
      </div>
    );
  }
  const toggle = (v: unknown) => {
    const off = values.filter((x) => (x.value === v ? kept(x.value) : !kept(x.value))).map((x) => x.value);
    onChange({ ...c, op: "not_in", value: off });
  };
  return (
    <div className="filter-boolean">
      {values.map((x) => (
        <label key={String(x.value)} className="filter-toggle">
          <input type="checkbox" checked={kept(x.value)} onChange={() => toggle(x.value)} />
          {valueLabel(x.value, domain)} ({x.count})
        </label>
      ))}
    </div>
  );
}

function ListEditor({ condition: c, domain, onChange }: { condition: FilterCondition; domain: ColumnDomain | undefined; onChange: (c: FilterCondition) => void }) {
  const [search, setSearch] = useState("");
  const list = Array.isArray(c.value) ? (c.value as unknown[]) : [];
  const keepDrop = c.vocab === "keep_drop";
  const q = search.trim().toLowerCase();
  const shown = (domain?.values ?? []).filter(
    (x) => !q || String(x.value).toLowerCase().includes(q) || valueLabel(x.value, domain).toLowerCase().includes(q),
  );
  const toggle = (v: unknown) => onChange({ ...c, value: list.includes(v) ? list.filter((x) => x !== v) : [...list, v] });
  return (
    <div className="filter-list">
      <select aria-label="Include or exclude" value={c.op} onChange={(e) => onChange({ ...c, op: e.target.value as "in" | "not_in" })}>
        <option value="in">{keepDrop ? "Keep only" : "Include only"}</option>
        <option value="not_in">{keepDrop ? "Drop" : "Exclude"}</option>
      </select>
      <input type="search" placeholder="Search values..." aria-label="Search values..." value={search} onChange={(e) => setSearch(e.target.value)} />
      {shown.length ? (
        <ul className="filter-values">
          {shown.map((x) => (
            <li key={String(x.value)}>
              <label>
                <input type="checkbox" checked={list.includes(x.value)} onChange={() => toggle(x.value)} />
                {valueLabel(x.value, domain)} <span className="filter-value-count">{x.count}</span>
              </label>
            </li>
          ))}
        </ul>
      ) : (
        domain && <p className="filter-note">No values match.</p>
      )}
    </div>
  );
}
