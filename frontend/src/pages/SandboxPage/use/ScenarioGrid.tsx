import { useState } from "react";
import { GhostButton, PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { saveExport } from "../../../shared/shell/saveExport";
import { api } from "../../../shared/api";
import { modelFields, type ModelRef, MAX_FACTORS, SIMULATE_REGRESSION_ONLY, bestWorst, gridCountText, gridCsv, shown, startingLevels, type GridFactor, type GridRow, type MetaFeature } from "./useRules";

const COLLAPSED = "Pick up to three inputs and the values you want to compare. ORVEN scores every combination.";
const OPEN = "Pick up to three inputs and the values you want to compare. ORVEN scores every combination and shows them side by side. Everything else stays at its typical value.";

export function ScenarioGrid({ model, features, regression }: { model: ModelRef; features: MetaFeature[]; regression: boolean }) {
  const [open, setOpen] = useState(false);
  const [factors, setFactors] = useState<GridFactor[]>([]);
  const [lower, setLower] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ rows: GridRow[]; held: Record<string, unknown>; method: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sortBy, setSortBy] = useState<{ key: string; up: boolean } | null>(null);
  const free = features.filter((f) => !factors.some((x) => x.column === f.column));
  const byName = Object.fromEntries(features.map((f) => [f.column, f]));

  const setLevels = (i: number, levels: (number | string)[]) => setFactors((fs) => fs.map((f, j) => (j === i ? { ...f, levels } : f)));
  const run = () => {
    setBusy(true);
    setError(null);
    api
      .post("/sandbox/scenario-grid", { body: { ...modelFields(model), factors } })
      .then((r) => setResult({ rows: r.rows, held: r.held_constant, method: r.method_line }))
      .catch(() => setError("Scenario grid failed."))
      .finally(() => setBusy(false));
  };
  const columns = result ? factors.map((f) => f.column) : [];
  const rows = result ? [...result.rows] : [];
  if (sortBy) {
    const val = (r: GridRow) => (sortBy.key === "__prediction" ? r.prediction : r.params[sortBy.key]);
    rows.sort((a, b) => {
      const x = val(a);
      const y = val(b);
      const c = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y));
      return sortBy.up ? c : -c;
    });
  }
  const marks = bestWorst(rows, lower);
  const sort = (key: string) => setSortBy((s) => ({ key, up: s?.key === key ? !s.up : true }));
  return (
    <section data-testid="scenario-grid">
      <h3>
        <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          Scenario grid
        </button>
      </h3>
      <p className="predict-muted">{open ? OPEN : COLLAPSED}</p>
      {open && !regression && <p className="predict-muted">{SIMULATE_REGRESSION_ONLY}</p>}
      {open && regression && (
        <div>
          {factors.map((f, i) => {
            const meta = byName[f.column];
            return (
              <div key={f.column} className="grid-factor">
                <strong>{f.column}</strong>{" "}
                {f.levels.map((lv, k) => (
                  <span key={k}>
                    {meta?.type === "categorical" ? (
                      <select value={String(lv)} aria-label={`${f.column} level ${k + 1}`} onChange={(e) => setLevels(i, f.levels.map((x, j) => (j === k ? e.target.value : x)))}>
                        {(meta.levels ?? []).map((l) => (
                          <option key={String(l.value)} value={String(l.value)}>
                            {l.label ?? String(l.value)}
                          </option>
                        ))}
                      </select>
                    ) : (
                      <input type="number" aria-label={`${f.column} level ${k + 1}`} value={String(lv)} onChange={(e) => setLevels(i, f.levels.map((x, j) => (j === k ? Number(e.target.value) : x)))} />
                    )}
                    {f.levels.length > 1 && (
                      <GhostButton aria-label={`Remove ${f.column} level ${k + 1}`} onClick={() => setLevels(i, f.levels.filter((_, j) => j !== k))}>
                        ×
                      </GhostButton>
                    )}
                  </span>
                ))}
                <GhostButton aria-label={`Add a level for ${f.column}`} onClick={() => setLevels(i, [...f.levels, f.levels[f.levels.length - 1]])}>
                  +
                </GhostButton>
                <GhostButton aria-label={`Remove ${f.column} as a factor`} onClick={() => setFactors((fs) => fs.filter((_, j) => j !== i))}>
                  Remove
                </GhostButton>
              </div>
            );
          })}
          {factors.length < MAX_FACTORS && free.length > 0 && (
            <select aria-label="+ Add a factor" value="" onChange={(e) => {
              const f = byName[e.target.value];
              if (f) setFactors((fs) => [...fs, { column: f.column, levels: startingLevels(f) }]);
            }}>
              <option value="">+ Add a factor</option>
              {free.map((f) => (
                <option key={f.column} value={f.column}>
                  {f.column}
                </option>
              ))}
            </select>
          )}
          {factors.length > 0 && <p data-testid="grid-count">{gridCountText(factors)}</p>}
          <label>
            <input type="checkbox" checked={lower} onChange={(e) => setLower(e.target.checked)} /> Lower is better
          </label>{" "}
          <PrimaryButton onClick={run} disabled={busy || !factors.length}>
            {busy ? "Scoring combinations…" : "Score every combination"}
          </PrimaryButton>
          {error && <p className="predict-error">{error}</p>}
          {result && (
            <div>
              <table className="predict-table" data-testid="grid-table">
                <thead>
                  <tr>
                    {columns.map((c) => (
                      <th key={c}>
                        <button type="button" className="link-button" onClick={() => sort(c)}>{c}</button>
                      </th>
                    ))}
                    <th>
                      <button type="button" className="link-button" onClick={() => sort("__prediction")}>Predicted {model.target}</button>
                    </th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {rows.map((r, i) => (
                    <tr key={i}>
                      {columns.map((c) => (
                        <td key={c}>{shown(r.params[c])}</td>
                      ))}
                      <td>{shown(r.prediction)}</td>
                      <td>{i === marks.best ? "Best" : i === marks.worst ? "Worst" : ""}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              {Object.keys(result.held).length > 0 && (
                <p className="predict-muted">
                  Held constant: {Object.entries(result.held).map(([k, v]) => `${k} ${shown(v)}`).join(", ")}.
                </p>
              )}
              <SecondaryButton onClick={() => void saveExport(new Blob([gridCsv(result.method, columns, model.target, rows)], { type: "text/csv" }), "scenario_grid.csv")}>
                Download scenario_grid.csv
              </SecondaryButton>
            </div>
          )}
        </div>
      )}
    </section>
  );
}
