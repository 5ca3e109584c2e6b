import { useEffect, useState } from "react";
import { api, ApiError, refusalText, useApiQuery, type ReplyOf } from "../../../shared/api";
import { PrimaryButton } from "../../../shared/components/Buttons";
import { suppressionLine, toggleGrouping } from "./tabTexts";

type Reply = ReplyOf<"post", "/disaggregate">;

const NO_COLUMNS: ReplyOf<"get", "/disaggregate/columns"> = [];

const fmt = (x: number | null) => (x === null ? "--" : x.toLocaleString(undefined, { maximumFractionDigits: 2 }));

export function DisaggregateTab({ dataset, datasetId }: { dataset: string; datasetId: string | null }) {
  const [outcome, setOutcome] = useState("");
  const [category, setCategory] = useState("");
  const [groups, setGroups] = useState<string[]>([]);
  const [cross, setCross] = useState(false);
  const [search, setSearch] = useState("");
  const [showAll, setShowAll] = useState(false);
  const [reply, setReply] = useState<Reply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const listedColumns = useApiQuery("/disaggregate/columns", { params: { query: { dataset_name: dataset, dataset_id: datasetId ?? undefined } } });
  const columns = listedColumns.data ?? NO_COLUMNS;
  useEffect(() => {
    setReply(null);
    setGroups([]);
    setOutcome("");
  }, [dataset, datasetId]);
  const candidates = columns.filter((c) => c.name !== outcome);
  const matching = search ? candidates.filter((c) => c.name.toLowerCase().includes(search.toLowerCase())) : [...candidates.filter((c) => groups.includes(c.name)), ...candidates.filter((c) => !groups.includes(c.name))];
  const listed = search || showAll ? matching : matching.slice(0, 20);
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      const body = { dataset_name: dataset, dataset_id: datasetId, outcome, subgroup_cols: groups, outcome_category: category.trim() || null, cross: cross && groups.length >= 2 };
      setReply((await api.post("/disaggregate", { body })) ?? null);
    } catch (e) {
      // A backend that did not answer says so; a refusal gives the backend's own sentence.
      setError(e instanceof ApiError && e.status === 0 ? e.message : refusalText(e, "Save failed. Try again in a moment."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="disaggregate" aria-label="Disaggregate">
      <p className="hint">Break one outcome out by every group at once, for example race or gender. See the same breakdown you would otherwise build by hand.</p>
      <p className="hint">Pick an outcome and up to 6 groupings; ORVEN builds the table each group&apos;s report would show.</p>
      <label className="stats-field">
        <span>Outcome variable</span>
        <select value={outcome} onChange={(e) => setOutcome(e.target.value)}>
          <option value="">Select a variable</option>
          {columns.map((c) => <option key={c.name} value={c.name}>{c.name}</option>)}
        </select>
      </label>
      <label className="stats-field">
        <span>Outcome category (only for a non-numeric outcome, e.g. &quot;yes&quot;)</span>
        <input value={category} placeholder="optional" onChange={(e) => setCategory(e.target.value)} />
      </label>
      <fieldset className="stats-field">
        <legend>Subgroup variables (up to 6)</legend>
        <input type="search" placeholder="Search variables…" value={search} onChange={(e) => setSearch(e.target.value)} />
        {search && matching.length === 0 && <p className="hint">No variables match &quot;{search}&quot;.</p>}
        {listed.map((c) => (
          <label key={c.name} className="stats-item">
            <input type="checkbox" checked={groups.includes(c.name)} onChange={() => setGroups(toggleGrouping(groups, c.name))} /> {c.name}
          </label>
        ))}
        {!search && !showAll && matching.length > 20 && (
          <button type="button" className="link" onClick={() => setShowAll(true)}>Show all {matching.length} variables ({matching.length - 20} more)</button>
        )}
      </fieldset>
      {groups.length >= 2 && (
        <label><input type="checkbox" checked={cross} onChange={(e) => setCross(e.target.checked)} /> Also cross the first two groupings (cell by cell)</label>
      )}
      <PrimaryButton disabled={!outcome || groups.length === 0} loading={busy} loadingText="Running…" onClick={() => void run()}>Run disaggregation</PrimaryButton>
      {error && <p role="alert" className="banner error">{error}</p>}
      {reply && (
        <div className="disaggregate-result">
          <p className={reply.suppression_active ? "warning" : "hint"}>{suppressionLine(reply)}</p>
          {reply.caveats.map((c) => <p key={c} className="hint">{c}</p>)}
          {reply.crosstab && (
            <table className="stats-table">
              <caption>{reply.crosstab.row_column} by {reply.crosstab.col_column}</caption>
              <thead><tr><th />{reply.crosstab.col_levels.map((c) => <th key={c}>{c}</th>)}</tr></thead>
              <tbody>
                {reply.crosstab.row_levels.map((row) => (
                  <tr key={row}>
                    <th>{row}</th>
                    {reply.crosstab!.col_levels.map((col) => {
                      const cell = reply.crosstab!.cells.find((c) => c.row === row && c.col === col);
                      return <td key={col} title={cell?.suppression_reason ?? undefined}>{cell ? (cell.suppressed ? "--" : `${fmt(cell.stat)} (n=${cell.n})`) : "--"}</td>;
                    })}
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {reply.dimensions.map((d) => (
            <table key={d.column} className="stats-table">
              <caption>{d.column}</caption>
              <thead>
                <tr><th>Level</th><th>N</th><th>{reply.weighted ? "Value (weighted)" : "Value"}</th><th>{d.reference ? `Gap vs ${d.reference}${d.reference_defaulted ? " (largest group)" : ""}` : "Gap vs reference"}</th></tr>
              </thead>
              <tbody>
                {d.levels.map((l) => (
                  <tr key={l.value}>
                    <td>{l.value}</td>
                    <td>{l.n.toLocaleString()}{l.n_rows !== l.n ? ` of ${l.n_rows.toLocaleString()} rows` : ""}</td>
                    <td title={l.suppressed ? (l.suppression_reason ?? undefined) : reply.weighted ? `Unweighted: ${fmt(l.stat_unweighted)}` : undefined}>{l.suppressed ? "Suppressed" : fmt(l.stat)}</td>
                    <td>{l.suppressed ? "Suppressed" : fmt(l.gap_vs_reference)}</td>
                  </tr>
                ))}
              </tbody>
              <tfoot><tr><td colSpan={4} className="hint">{d.gap_note}</td></tr></tfoot>
            </table>
          ))}
        </div>
      )}
    </section>
  );
}
