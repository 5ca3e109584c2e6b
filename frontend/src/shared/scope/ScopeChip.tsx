import { useState } from "react";
import { api, useApiQuery, type ReplyOf } from "../api";

type ScopeReply = ReplyOf<"get", "/scope/{dataset}">;
/** What the chip shows of a dataset's row filter. */
export type Scope = Pick<ScopeReply, "active" | "conditions" | "description" | "n"> & { total_n: number | null } & Partial<
    Pick<ScopeReply, "n_withheld" | "total_n_withheld" | "note">
  >;

export type ScopePlace = "screen" | "board" | "other";

const TITLES: Record<ScopePlace, string> = {
  screen: "Filter rows: use only the rows that match. Not every screen honours it yet: check each result for a note.",
  board:
    "Filter rows: show only the rows that match, in this dataset's charts, numbers and tables on this board. Overview panels and panels from other datasets are not filtered.",
  other: "Filter rows: use only the rows that match. Not every surface honours it yet: check each result for a note.",
};
const SCREEN_HELP =
  "Analyses on this dataset use only the rows that match these conditions. Not every screen honours it yet: a result that ignored it says so.";
const HELPS: Record<ScopePlace, string> = {
  screen: SCREEN_HELP,
  board:
    "Charts, numbers and tables from this dataset on the board use only the rows that match these conditions. Overview panels and panels from other datasets still cover every row.",
  other: SCREEN_HELP,
};

const count = (n: number) => n.toLocaleString("en-US");

/** The chip's text for a scope (null while it loads). */
export function scopeChipLabel(scope: Scope | null): string {
  if (!scope) return "Filter rows…";
  if (!scope.active) return "Filter rows";
  let rows: string;
  if (scope.n_withheld) rows = "row count withheld";
  else if (scope.total_n_withheld || scope.total_n === null || scope.total_n === undefined) rows = `${count(scope.n ?? 0)} rows`;
  else rows = `${count(scope.n ?? 0)} of ${count(scope.total_n)} rows`;
  return `Filter: ${scope.description} (${rows})`;
}

interface Condition {
  column: string;
  op: string;
  value: string;
}

const OPS: [string, string][] = [
  ["eq", "is"],
  ["neq", "is not"],
  ["gt", ">"],
  ["gte", "≥"],
  ["lt", "<"],
  ["lte", "≤"],
  ["contains", "contains"],
  ["is_null", "is blank"],
  ["not_null", "is not blank"],
];

interface Props {
  dataset: string;
  datasetId?: string | null;
  place?: ScopePlace;
  onChange?: (scope: Scope) => void;
}

/** The row filter chip of a dataset, over GET/PUT/DELETE /scope/{dataset}. */
export function ScopeChip({ dataset, datasetId, place = "screen", onChange }: Props) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<Condition[]>([]);
  const [error, setError] = useState<string | null>(null);
  // Until the read answers the chip stays at "Filter rows…" and opens the builder all the
  // same. The chip then follows its own changes, until a later read of the dataset answers.
  const read = useApiQuery("/scope/{dataset}", { params: { path: { dataset }, query: { dataset_id: datasetId || undefined } } });
  const readKey = `${dataset}\u0000${datasetId ?? ""}`;
  const [changed, setChanged] = useState<{ key: string; reads: number; scope: ScopeReply } | null>(null);
  const scope = changed && changed.key === readKey && changed.reads === read.reads ? changed.scope : (read.data ?? null);
  const health = useApiQuery("/data-health", { params: { query: { dataset_name: dataset } }, enabled: open });
  const columns = open && health.data ? (health.data.columns ?? []).map((c) => c.name) : [];

  const openPanel = () => {
    setOpen(true);
    setError(null);
    setDraft(
      (scope?.conditions ?? []).map((c) => ({ column: String(c.column ?? ""), op: String(c.op ?? "eq"), value: c.value == null ? "" : String(c.value) })),
    );
  };

  const done = (next: ScopeReply) => {
    setChanged({ key: readKey, reads: read.reads, scope: next });
    setOpen(false);
    onChange?.(next);
  };

  const apply = async () => {
    try {
      const conditions = draft.filter((c) => c.column).map((c) => {
        const numeric = c.value.trim() !== "" && !Number.isNaN(Number(c.value));
        return { column: c.column, op: c.op, ...(c.op === "is_null" || c.op === "not_null" ? {} : { value: numeric ? Number(c.value) : c.value }) };
      });
      const next = await api.put("/scope/{dataset}", { params: { path: { dataset } }, body: { dataset_id: datasetId ?? null, conditions } });
      if (next) done(next);
    } catch {
      setError("Could not apply this scope. Please try again.");
    }
  };

  const clear = async () => {
    try {
      const next = await api.delete("/scope/{dataset}", { params: { path: { dataset }, query: { dataset_id: datasetId || undefined } } });
      if (next) done(next);
    } catch {
      setError("Could not clear this scope. Please try again.");
    }
  };

  const label = scopeChipLabel(scope);
  const tooltip = scope?.active ? [TITLES[place], scope.note, label].filter(Boolean).join("\n") : TITLES[place];
  return (
    <div className="scope-chip" style={{ position: "relative", display: "inline-block" }}>
      <button type="button" className="chip" title={tooltip} aria-expanded={open} onClick={() => (open ? setOpen(false) : openPanel())}>
        {label}
      </button>
      {open && (
        <div role="dialog" aria-label="Filter rows" className="scope-panel" style={{ position: "absolute", right: 0, width: 384, zIndex: 20, background: "var(--surface, #fff)", border: "1px solid #ccc", padding: 12 }}>
          <h3>Filter rows</h3>
          <p>{HELPS[place]}</p>
          {scope?.note && <p>{scope.note}</p>}
          {draft.map((c, i) => (
            <div key={i} style={{ display: "flex", gap: 4, marginBottom: 4 }}>
              <select aria-label="Column" value={c.column} onChange={(e) => setDraft(draft.map((d, j) => (j === i ? { ...d, column: e.target.value } : d)))}>
                <option value="">Column…</option>
                {[...new Set([...columns, c.column].filter(Boolean))].map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
              <select aria-label="Condition" value={c.op} onChange={(e) => setDraft(draft.map((d, j) => (j === i ? { ...d, op: e.target.value } : d)))}>
                {OPS.map(([op, text]) => (
                  <option key={op} value={op}>
                    {text}
                  </option>
                ))}
              </select>
              {c.op !== "is_null" && c.op !== "not_null" && (
                <input aria-label="Value" value={c.value} onChange={(e) => setDraft(draft.map((d, j) => (j === i ? { ...d, value: e.target.value } : d)))} />
              )}
              <button type="button" aria-label="Remove condition" onClick={() => setDraft(draft.filter((_, j) => j !== i))}>
                ×
              </button>
            </div>
          ))}
          <button type="button" onClick={() => setDraft([...draft, { column: "", op: "eq", value: "" }])}>
            Add condition
          </button>
          {error && <p role="alert">{error}</p>}
          <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
            <button type="button" onClick={apply}>
              Apply
            </button>
            {scope?.active && (
              <button type="button" onClick={clear}>
                Clear filter
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
