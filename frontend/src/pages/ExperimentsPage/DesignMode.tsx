import { useCallback, useEffect, useState } from "react";
import { isNumericLike, isNumericType } from "../../shared/columns/dtypes";
import { formatSigfigs, useSigfigs } from "../../shared/stats/format/sigfigs";
import { api } from "../../shared/api";
import type { Design, FactorDefault } from "./experimentTypes";
import { useDatasetColumns } from "./useDatasetColumns";
import { DatasetField } from "./DatasetField";
import { ExportMenu } from "./ExportMenu";
import { DESIGN_TYPES, designLevels, designProblem, identifierNote, plural, resolutionText, splitLevels, track, type Direction, type Factor } from "./experimentRules";

const TWO_LEVEL = new Set(["fractional_factorial", "plackett_burman"]);

function factorPayload(f: Factor, designType: string): Factor {
  if (f.hold_constant) return { column: f.column, kind: f.kind, hold_constant: true, value: f.value, label: f.label ?? null };
  if (f.kind === "categorical") {
    const levels = TWO_LEVEL.has(designType) ? (f.levels ?? []).slice(0, 2) : f.levels;
    return { column: f.column, kind: f.kind, levels, domain: f.domain };
  }
  if (designType === "lhs") return { column: f.column, kind: f.kind, low: f.low, high: f.high, domain: f.domain };
  return { column: f.column, kind: f.kind, low: f.low, high: f.high, domain: f.domain, n_levels: TWO_LEVEL.has(designType) ? 2 : (f.n_levels ?? 2) };
}

/** Where the data decides a factor's values: which the design will run. */
function TestedAt({ factor, designType, samples, nUnique }: { factor: Factor; designType: string; samples: number; nUnique?: number }) {
  const sig = useSigfigs();
  const used = designLevels(factor, designType, samples, nUnique);
  if (!used || used.levels.length === 0) return null;
  return (
    <>
      <p>Will be tested at: {used.levels.map((v) => formatSigfigs(v, sig, factor.column)).join(", ")}</p>
      {used.all && <p className="exp-muted">These are the only values in your data: the design uses all of them.</p>}
    </>
  );
}

/** "Plan all runs up front": a design type, the factors, an optional outcome. */
const DESIGN_STEP_ACTIONS = ["experiment_design.basics", "experiment_design.design", "experiment_design.variables", "experiment_design.run_sheet"];

export function DesignWizard({ dataset: opened, project, onCreated, onCancel }: { dataset: string; project: string | null; onCreated: (d: Design) => void; onCancel: () => void }) {
  const [step, setStep] = useState(0);
  const [dataset, setDataset] = useState(opened);
  const [name, setName] = useState("");
  const [designType, setDesignType] = useState("full_factorial");
  const [replicates, setReplicates] = useState(1);
  const [blocks, setBlocks] = useState(1);
  const [samples, setSamples] = useState(10);
  const [seed, setSeed] = useState("");
  const [defaults, setDefaults] = useState<Record<string, FactorDefault>>({});
  const [factors, setFactors] = useState<Factor[]>([]);
  const [derived, setDerived] = useState<string[]>([]);
  const [outcome, setOutcome] = useState("");
  const [direction, setDirection] = useState<Direction>("maximize");
  const [error, setError] = useState<string | null>(null);

  const columns = useDatasetColumns(dataset || null);

  // Changing the dataset clears the factors and the outcome picked from the old one.
  const pickDataset = (name: string) => {
    setDataset(name);
    setFactors([]);
    setDerived([]);
    setDefaults({});
    setOutcome("");
  };

  const add = async (column: string) => {
    let d: FactorDefault | undefined = defaults[column];
    if (!d) {
      try {
        const read = ((await api.post("/experiments/factor-defaults", { body: { dataset_name: dataset, columns: [column] } })).defaults)[column];
        if (read) setDefaults((prev) => ({ ...prev, [column]: read }));
        d = read;
      } catch {
        // Without the column's defaults the factor starts from its stored type.
        d = undefined;
      }
    }
    const numeric = d ? d.kind === "numeric" : isNumericLike(columns[column]);
    setFactors((prev) => [
      ...prev,
      numeric
        ? { column, kind: "numeric", low: d?.low ?? 0, high: d?.high ?? 1, n_levels: 2, domain: d?.domain ?? null }
        : { column, kind: "categorical", levels: (d?.levels ?? []).map(String), domain: d?.domain ?? null },
    ]);
  };
  const patch = (column: string, p: Partial<Factor>) => setFactors(factors.map((f) => (f.column === column ? { ...f, ...p } : f)));
  const problem = designProblem({ datasetName: dataset, name, designType, factors, derived, nSamples: samples });

  const generate = async () => {
    if (problem) return setError(problem);
    setError(null);
    try {
      const made = await api.post("/experiment-designs", {
        body: {
          project_id: project,
          dataset_name: dataset,
          name: name.trim(),
          design_type: designType,
          factors: factors.map((f) => factorPayload(f, designType)),
          n_replicates: replicates,
          n_blocks: blocks,
          seed: seed.trim() === "" ? null : Number(seed),
          outcome_column: outcome || null,
          direction: outcome ? direction : null,
          generated_columns: designType === "fractional_factorial" ? derived : undefined,
          n_samples: designType === "lhs" ? samples : undefined,
        },
      });
      track(DESIGN_STEP_ACTIONS[3], "ok", "step");
      onCreated(made);
    } catch (e) {
      track(DESIGN_STEP_ACTIONS[3], "error", "step");
      setError((e as Error).message ? `Could not create this design. ${(e as Error).message}` : "Could not create this design.");
    }
  };

  const varied = factors.filter((f) => !f.hold_constant);
  return (
    <section className="exp-wizard" aria-label="Plan all runs up front">
      <ol className="exp-steps">
        {["Basics", "Design", "Variables", "Outcome & run sheet"].map((s, i) => (
          <li key={s} aria-current={i === step ? "step" : undefined}>
            {s}
          </li>
        ))}
      </ol>
      {step === 0 && (
        <div>
          <p>Design a batch of runs up front: pick a design, and ORVEN builds a randomized, replicated run sheet.</p>
          <DatasetField project={project} value={dataset} opened={opened} onChange={pickDataset} />
          <label>
            Name this design <input value={name} placeholder="e.g. Screening run: August" onChange={(e) => setName(e.target.value)} />
          </label>
        </div>
      )}
      {step === 1 && (
        <div>
          {DESIGN_TYPES.map((t) => (
            <label key={t.id} className="exp-choice">
              <input type="radio" name="design-type" checked={designType === t.id} onChange={() => setDesignType(t.id)} /> <strong>{t.label}</strong> <span>{t.pick}</span>
            </label>
          ))}
          <label>
            Repeat each point <input type="number" min={1} max={10} value={replicates} onChange={(e) => setReplicates(Number(e.target.value))} />
          </label>
          <label>
            Split into blocks (day/batch/operator) <input type="number" min={1} max={20} value={blocks} onChange={(e) => setBlocks(Number(e.target.value))} />
          </label>
          {designType === "lhs" && (
            <label>
              Number of runs <input type="number" min={2} max={500} value={samples} onChange={(e) => setSamples(Number(e.target.value))} />
            </label>
          )}
          <label>
            Randomization seed (optional, leave blank to let ORVEN pick one and record it)
            <input value={seed} placeholder="auto" inputMode="numeric" onChange={(e) => setSeed(e.target.value.replace(/[^0-9]/g, ""))} />
          </label>
        </div>
      )}
      {step === 2 && (
        <div>
          <p>Pick the factors this design will vary.</p>
          <select aria-label="Add a factor" value="" onChange={(e) => void add(e.target.value)}>
            <option value="">Pick a column</option>
            {Object.keys(columns)
              .filter((c) => !factors.some((f) => f.column === c) && c !== outcome)
              .map((c) => (
                <option key={c}>{c}</option>
              ))}
          </select>
          {designType === "fractional_factorial" && (
            <p>
              Mark the factors ORVEN should derive from the rest (at least 2 must stay base factors). Currently {varied.length - derived.length} base, {derived.length} derived.
            </p>
          )}
          {factors.map((f) => (
            <div key={f.column} className="exp-factor">
              <strong>{f.column}</strong>
              <button type="button" className="btn ghost size-sm" aria-label={`Remove ${f.column}`} onClick={() => setFactors(factors.filter((x) => x.column !== f.column))}>
                ×
              </button>
              <label className="exp-choice" title="Fixed at this value for every run">
                <input
                  type="checkbox"
                  checked={!!f.hold_constant}
                  onChange={(e) => {
                    if (e.target.checked) track("hold_constant");
                    patch(f.column, { hold_constant: e.target.checked, value: "" });
                  }}
                />{" "}
                Hold constant
              </label>
              {f.hold_constant ? (
                <label title="Not part of the design: it takes no runs, and every run sheet row records it.">
                  Fix {f.column} at
                  {f.kind === "categorical" && f.domain?.levels?.length ? (
                    <select value={String(f.value ?? "")} onChange={(e) => patch(f.column, { value: e.target.value })}>
                      <option value="">Pick a value</option>
                      {f.domain.levels.map((l) => (
                        <option key={String(l)}>{String(l)}</option>
                      ))}
                    </select>
                  ) : (
                    <input value={String(f.value ?? "")} onChange={(e) => patch(f.column, { value: f.kind === "numeric" && e.target.value !== "" && Number.isFinite(Number(e.target.value)) ? Number(e.target.value) : e.target.value })} />
                  )}
                </label>
              ) : f.kind === "categorical" ? (
                <label>
                  Values to test <input value={(f.levels ?? []).join(", ")} onChange={(e) => patch(f.column, { levels: splitLevels(e.target.value) })} />
                </label>
              ) : (
                <>
                  <label>
                    Lowest to try <input type="number" value={f.low ?? ""} onChange={(e) => patch(f.column, { low: Number(e.target.value) })} />
                  </label>
                  <label>
                    Highest to try <input type="number" value={f.high ?? ""} onChange={(e) => patch(f.column, { high: Number(e.target.value) })} />
                  </label>
                  {designType === "full_factorial" && (
                    <label>
                      Levels to test <input type="number" min={2} max={10} value={f.n_levels ?? 2} onChange={(e) => patch(f.column, { n_levels: Number(e.target.value) })} />
                    </label>
                  )}
                </>
              )}
              {!f.hold_constant && <TestedAt factor={f} designType={designType} samples={samples} nUnique={defaults[f.column]?.n_unique} />}
              {designType === "fractional_factorial" && !f.hold_constant && (
                <label className="exp-choice">
                  <input
                    type="checkbox"
                    checked={derived.includes(f.column)}
                    onChange={(e) => setDerived(e.target.checked ? [...derived, f.column] : derived.filter((d) => d !== f.column))}
                  />{" "}
                  Derive this one
                </label>
              )}
            </div>
          ))}
          <p>Anything you hold constant leaves the design and is recorded on every run.</p>
        </div>
      )}
      {step === 3 && (
        <div>
          <label>
            What are you measuring? (optional, set this later, or before promoting to an adaptive experiment)
            <select value={outcome} onChange={(e) => setOutcome(e.target.value)}>
              <option value="">Pick a column</option>
              {Object.keys(columns)
                .filter((c) => isNumericType(columns[c]) && !factors.some((f) => f.column === c))
                .map((c) => (
                  <option key={c}>{c}</option>
                ))}
            </select>
          </label>
          {outcome && (
            <fieldset>
              <label className="exp-choice">
                <input type="radio" checked={direction === "maximize"} onChange={() => setDirection("maximize")} /> I want {outcome} to be as high as possible
              </label>
              <label className="exp-choice">
                <input type="radio" checked={direction === "minimize"} onChange={() => setDirection("minimize")} /> I want {outcome} to be as low as possible
              </label>
            </fieldset>
          )}
        </div>
      )}
      {error && (
        <p className="exp-error" role="alert">
          {error}
        </p>
      )}
      <div className="exp-actions">
        <button type="button" className="btn ghost" onClick={onCancel}>
          Cancel
        </button>
        {step > 0 && (
          <button type="button" className="btn" onClick={() => setStep(step - 1)}>
            Back
          </button>
        )}
        {step < 3 ? (
          <button
            type="button"
            className="btn primary"
            onClick={() => {
              track(DESIGN_STEP_ACTIONS[step], "ok", "step");
              setStep(step + 1);
            }}
          >
            Next
          </button>
        ) : (
          <button type="button" className="btn primary" disabled={!!problem} title={problem ?? undefined} onClick={() => void generate()}>
            Generate run sheet
          </button>
        )}
      </div>
    </section>
  );
}

function OutcomeCell({ design, run, onSaved }: { design: Design; run: Design["runs"][number]; onSaved: () => void }) {
  const [text, setText] = useState(run.outcome == null ? "" : String(run.outcome));
  const [error, setError] = useState<string | null>(null);
  const commit = async () => {
    const before = run.outcome == null ? "" : String(run.outcome);
    if (text.trim() === before) return;
    const n = text.trim() === "" ? null : Number(text);
    if (n !== null && !Number.isFinite(n)) return;
    try {
      await api.patch("/experiment-designs/{design_id}/runs/{run_id}", { params: { path: { design_id: design.id, run_id: run.id } }, body: { outcome: n } });
      track("experiment_design.record_outcome");
      setError(null);
      onSaved();
    } catch {
      setError("Could not record that outcome.");
    }
  };
  return (
    <>
      <input
        aria-label={`Outcome for run ${run.run_order}`}
        placeholder="____"
        value={text}
        inputMode="decimal"
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void commit()}
        onKeyDown={(e) => e.key === "Enter" && void commit()}
      />
      {error && <span className="exp-error">{error}</span>}
    </>
  );
}

/** One design: its summary, run sheet with outcomes, pure error and promotion. */
export function DesignView({ id, onBack, onPromoted }: { id: string; onBack: () => void; onPromoted: (experimentId: string, seeded: number) => void }) {
  const [design, setDesign] = useState<Design | null>(null);
  const [failed, setFailed] = useState(false);
  const [promoting, setPromoting] = useState(false);
  const [promoteError, setPromoteError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState("");
  const [direction, setDirection] = useState<Direction>("maximize");
  const sig = useSigfigs();
  const load = useCallback(() => {
    setFailed(false);
    api.get("/experiment-designs/{design_id}", { params: { path: { design_id: id } } }).then(setDesign, () => setFailed(true));
  }, [id]);
  useEffect(load, [load]);
  const datasetName = design?.dataset_name ?? null;
  const needsOutcome = !!design && !design.outcome_column;
  // A design made without an outcome asks for one before it can be promoted.
  const outcomeColumns = useDatasetColumns(needsOutcome ? datasetName : null);
  const numericColumns = Object.keys(outcomeColumns).filter((c) => isNumericType(outcomeColumns[c]));
  if (failed)
    return (
      <div>
        <p className="exp-error">Could not load this design.</p>
        <button type="button" className="btn" onClick={load}>
          Retry
        </button>
      </div>
    );
  if (!design) return <p>Loading design…</p>;
  const d = design;
  const type = DESIGN_TYPES.find((t) => t.id === d.design_type);
  const varied = d.factors.filter((f) => !f.hold_constant).map((f) => f.column);
  const pe = d.pure_error;
  const promote = async () => {
    setPromoting(true);
    setPromoteError(null);
    try {
      const r = await api.post("/experiment-designs/{design_id}/promote", { params: { path: { design_id: d.id } }, body: needsOutcome ? { outcome: { column: outcome, direction } } : {} });
      onPromoted(r.experiment_id, r.seeded_trials);
    } catch {
      setPromoteError("Could not promote this design.");
    } finally {
      setPromoting(false);
    }
  };
  return (
    <div className="exp-view">
      <button type="button" className="btn ghost" onClick={onBack}>
        {" Back to designs"}
      </button>
      <header className="exp-view-head">
        <h2>{d.name}</h2>
        <ExportMenu label="Export run sheet" name={d.name} fallback="run_sheet" suffix="run_sheet" noun="Run sheet" action="experiment.report_export" target={{ design: d.id }} />
      </header>
      <section aria-label="Summary">
        <p>
          <strong>{type?.listName}</strong> {type?.about}
        </p>
        <p>Seed {d.seed}</p>
        {d.n_blocks > 1 && <p>{d.n_blocks} blocks</p>}
        {d.resolution != null && d.defining_relation && (
          <p title="A higher resolution means fewer effects get tangled together in this run subset. The &quot;I =&quot; line shows exactly which factors are tangled.">
            {resolutionText(d.resolution, d.defining_relation)}
          </p>
        )}
        {d.hadamard_order != null && <p>{d.hadamard_order}-run screening design</p>}
        {d.identifier_factor_columns.length > 0 && <p className="exp-note">{identifierNote(d.identifier_factor_columns)}</p>}
      </section>
      <section aria-label="Run sheet">
        <h3>Run sheet ({d.runs.length})</h3>
        {d.runs.length === 0 ? (
          <p>This design has no runs.</p>
        ) : (
          <table className="exp-table">
            <thead>
              <tr>
                <th>Run</th>
                <th>Block</th>
                <th>Rep</th>
                {varied.map((c) => (
                  <th key={c}>{c}</th>
                ))}
                <th>Outcome</th>
              </tr>
            </thead>
            <tbody>
              {d.runs.map((r) => (
                <tr key={r.id}>
                  <td>{r.run_order}</td>
                  <td>{r.block ?? "-"}</td>
                  <td>{r.replicate}</td>
                  {varied.map((c) => (
                    <td key={c}>{formatSigfigs(r.params[c], sig, c)}</td>
                  ))}
                  <td>
                    <OutcomeCell design={d} run={r} onSaved={load} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      <section aria-label="Pure error">
        <h3 title="The spread from repeating the same combination is the yardstick for whether two different combinations really differ. &quot;Pooled&quot; combines every repeat into one estimate.">
          Pure error
        </h3>
        {pe.pooled_df === 0 ? (
          <p>No replicated points have recorded outcomes yet. Fill in 2+ results for the same combination to see it here.</p>
        ) : (
          <>
            <p>
              {pe.groups_with_replicates} {plural(pe.groups_with_replicates, "combination")} replicated · {pe.pooled_df} pooled degrees of freedom
            </p>
            <p>Pooled mean square: {formatSigfigs(pe.pooled_mean_square, sig)}</p>
          </>
        )}
      </section>
      {needsOutcome && (
        <div>
          <label>
            What are you measuring?
            <select value={outcome} onChange={(e) => setOutcome(e.target.value)}>
              <option value="">Pick a column</option>
              {numericColumns
                .filter((c) => !d.factors.some((f) => f.column === c))
                .map((c) => (
                  <option key={c}>{c}</option>
                ))}
            </select>
          </label>
          {outcome && (
            <select aria-label="Direction" value={direction} onChange={(e) => setDirection(e.target.value as Direction)}>
              <option value="maximize">I want {outcome} to be as high as possible</option>
              <option value="minimize">I want {outcome} to be as low as possible</option>
            </select>
          )}
        </div>
      )}
      <button type="button" className="btn primary" disabled={promoting || (needsOutcome && !outcome)} onClick={() => void promote()}>
        {promoting ? "Promoting…" : " Promote to adaptive"}
      </button>
      {promoteError && <p className="exp-error">{promoteError}</p>}
    </div>
  );
}
