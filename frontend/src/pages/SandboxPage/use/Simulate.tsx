import { useState } from "react";
import { PrimaryButton } from "../../../shared/components/Buttons";
import { supportNumber } from "../../../shared/valueSupport";
import { api, type ReplyOf } from "../../../shared/api";
import { defaultVaried, modelFields, pct1, type MetaFeature, type ModelRef } from "./useRules";

type Outcome = ReplyOf<"post", "/sandbox/simulate">;
const bounded = (f: MetaFeature) => typeof f.min === "number" && typeof f.max === "number" && f.max > f.min;

export function Simulate({ model, features }: { model: ModelRef; features: MetaFeature[] }) {
  const [varied, setVaried] = useState<string[]>(() => defaultVaried(features));
  const [ranges, setRanges] = useState<Record<string, [number, number]>>({});
  const [threshold, setThreshold] = useState("");
  const [busy, setBusy] = useState(false);
  const [out, setOut] = useState<Outcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const t = threshold.trim() === "" ? null : Number(threshold);

  const run = () => {
    setBusy(true);
    setError(null);
    const body = varied.map((column) => {
      const r = ranges[column];
      return r ? { column, low: r[0], high: r[1] } : { column };
    });
    api
      .post("/sandbox/simulate", { body: { ...modelFields(model), varied: body, threshold: t !== null && Number.isFinite(t) ? t : null } })
      .then(setOut)
      .catch(() => setError("Simulation failed."))
      .finally(() => setBusy(false));
  };
  const maxCount = out ? Math.max(1, ...out.histogram.counts) : 1;
  const maxRho = out ? Math.max(1e-12, ...out.tornado.map((x) => Math.abs(x.rank_correlation))) : 1;
  return (
    <section data-testid="simulate">
      <h3>Simulate</h3>
      <p className="predict-muted">What-if answers one scenario. Simulate runs thousands, with each input varying the way it varies in your data, and shows the whole range of outcomes.</p>
      {features.map((f) => {
        const on = varied.includes(f.column);
        const r = ranges[f.column] ?? (bounded(f) ? [f.min as number, f.max as number] : null);
        return (
          <div key={f.column} className="simulate-input">
            <label>
              <input type="checkbox" checked={on} onChange={(e) => setVaried((v) => (e.target.checked ? [...v, f.column] : v.filter((c) => c !== f.column)))} /> Vary {f.column}
              {bounded(f) && ` (${supportNumber(f.min as number)} to ${supportNumber(f.max as number)})`}
            </label>
            {on && r && bounded(f) && (
              <span className="simulate-range">
                <input type="range" aria-label={`${f.column} low`} min={f.min as number} max={f.max as number} step="any" value={r[0]} onChange={(e) => setRanges((old) => ({ ...old, [f.column]: [Math.min(Number(e.target.value), r[1]), r[1]] }))} />
                <input type="range" aria-label={`${f.column} high`} min={f.min as number} max={f.max as number} step="any" value={r[1]} onChange={(e) => setRanges((old) => ({ ...old, [f.column]: [r[0], Math.max(Number(e.target.value), r[0])] }))} />
              </span>
            )}
          </div>
        );
      })}
      <label>
        Threshold (optional) <input type="number" placeholder="e.g. a passing score" value={threshold} onChange={(e) => setThreshold(e.target.value)} />
      </label>{" "}
      <PrimaryButton onClick={run} disabled={busy || !varied.length}>
        {busy ? "Running simulation…" : "Run simulation"}
      </PrimaryButton>
      {busy && <p className="predict-muted">Running 10,000 trials…</p>}
      {error && <p className="predict-error">{error}</p>}
      {!out && !busy && !error && <p className="predict-muted">Pick the inputs to vary and run the simulation to see a range.</p>}
      {out && (
        <div data-testid="simulation-result">
          <h4>Predicted {model.target}</h4>
          <table className="predict-table">
            <thead>
              <tr>
                {["P5", "P25", "Median", "P75", "P95"].map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              <tr>
                {(["p5", "p25", "p50", "p75", "p95"] as const).map((k) => (
                  <td key={k}>{supportNumber(out.percentiles[k])}</td>
                ))}
              </tr>
            </tbody>
          </table>
          {out.missing_codes_caveats.map((c) => (
            <p key={c} className="predict-muted">{c}</p>
          ))}
          {out.prob_above !== null && out.prob_below !== null && t !== null && (
            <p>
              Chance the outcome is above {threshold}: {pct1(out.prob_above)}. Chance it is below: {pct1(out.prob_below)}.
            </p>
          )}
          <h5>Distribution of the outcome</h5>
          <ul className="bars">
            {out.histogram.counts.map((c, i) => (
              <li key={i}>
                <span>
                  {supportNumber(out.histogram.edges[i])} to {supportNumber(out.histogram.edges[i + 1])}
                </span>
                <span className="bar" style={{ width: `${(c / maxCount) * 100}%` }} />
              </li>
            ))}
          </ul>
          <h5>How strongly each input moved the result</h5>
          <ul className="bars">
            {out.tornado.map((x) => (
              <li key={x.column}>
                <span>
                  {x.column} ({x.rank_correlation >= 0 ? "+" : ""}
                  {x.rank_correlation.toFixed(2)})
                </span>
                <span className="bar" style={{ width: `${(Math.abs(x.rank_correlation) / maxRho) * 100}%` }} />
              </li>
            ))}
          </ul>
          <p className="predict-muted">{out.method_line}</p>
        </div>
      )}
    </section>
  );
}
