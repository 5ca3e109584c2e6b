import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { GhostButton, SecondaryButton } from "../../../shared/components/Buttons";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { readStored } from "../../../shared/storage";
import { ValueSupportNote, inputStep, showsAsRadios, snapValue } from "../../../shared/valueSupport";
import { api, ApiError, queryClient, type ReplyOf } from "../../../shared/api";
import { LineChart } from "./LineChart";
import {
  ProbeCache,
  assumedCount,
  clampValue,
  driveText,
  importantCount,
  inputValues,
  num2,
  pct1,
  plural,
  probeTints,
  probeValues,
  rankedFeatures,
  restText,
  shown,
  modelFields,
  modelKey,
  type MetaFeature,
  type ModelRef,
  type SentValues,
  type WhatifMeta,
} from "./useRules";

type Prediction = ReplyOf<"post", "/sandbox/predict">;

const predictOne = (model: ModelRef, values: SentValues) =>
  api.post("/sandbox/predict", { body: { ...modelFields(model), input_values: values, allow_partial: true } });

const DEBOUNCE_MS = 300;
const probes = new ProbeCache();
export const ADVANCED_MODE_KEY = "orven-shap-advanced-mode";

function Effect({ model, feature, classIndex }: { model: ModelRef; feature: string; classIndex: number | null }) {
  const read = useQuery(
    {
      queryKey: modelKey(model, "dependence", feature, classIndex, 12),
      queryFn: ({ signal }) => api.post("/sandbox/explain/partial-dependence", { body: { ...modelFields(model), feature, class_index: classIndex, grid_points: 12 }, signal }),
    },
    queryClient,
  );
  const d = read.data;
  const state = read.error ? "none" : !d ? "busy" : d.grid.length ? { grid: d.grid, pdp: d.pdp } : "none";
  if (state === "busy") return <p className="predict-muted">Computing…</p>;
  if (state === "none") return <p className="predict-muted">Not available for this input yet.</p>;
  return (
    <div>
      <h5>What affects this</h5>
      <LineChart grid={state.grid} average={state.pdp} lines={[]} label={`How the prediction moves with ${feature}`} />
      <p className="predict-muted">How the predicted result moves as this value changes, holding everything else fixed.</p>
    </div>
  );
}

function FeatureInput({
  f,
  text,
  onEdit,
  model,
  values,
  classIndex,
}: {
  f: MetaFeature;
  text: string | undefined;
  onEdit: (v: string | undefined) => void;
  model: ModelRef;
  values: SentValues;
  classIndex: number | null;
}) {
  const [details, setDetails] = useState(false);
  const [tints, setTints] = useState<number[] | null>(null);
  const current = text ?? (f.default === null ? "" : String(f.default));
  const typical = text === undefined;
  const probe = () => {
    if (typeof f.min !== "number" || typeof f.max !== "number" || f.max <= f.min) return;
    const key = ProbeCache.key(model.dataset, model.target, f.column, f.min, f.max);
    const cached = probes.get(key);
    if (cached) return setTints(probeTints(cached));
    Promise.all(probeValues(f.min, f.max).map((v) => predictOne(model, { ...values, [f.column]: snapValue(f, v) })))
      .then((answers) => {
        const ys = answers.map((a) => (typeof a.prediction === "number" ? a.prediction : a.prediction.confidence));
        probes.set(key, ys);
        setTints(probeTints(ys));
      })
      // A failed probe shows nothing: the slider works without its tint.
      .catch(() => setTints(null));
  };
  const track = tints
    ? `linear-gradient(to right, ${tints.map((t, i) => `rgba(37, 99, 235, ${t}) ${(i / tints.length) * 100}% ${((i + 1) / tints.length) * 100}%`).join(", ")})`
    : undefined;
  let control;
  if (showsAsRadios(f)) {
    control = (
      <span role="radiogroup" aria-label={f.column} className="whatif-radios">
        {(f.levels ?? []).map((l) => (
          <label key={String(l.value)}>
            <input type="radio" name={`whatif-${f.column}`} checked={current === String(l.value)} onChange={() => onEdit(String(l.value))} /> {l.label ?? String(l.value)}
          </label>
        ))}
      </span>
    );
  } else if (f.type === "date") {
    // the model reads the date's month and day of week
    control = <input type="date" aria-label={f.column} value={(current ?? "").slice(0, 10)} onChange={(e) => onEdit(e.target.value === "" ? undefined : e.target.value)} />;
  } else if (f.type === "categorical") {
    control = (
      <select aria-label={f.column} value={current} onChange={(e) => onEdit(e.target.value)}>
        <option value="">Pick a value</option>
        {(f.levels ?? []).map((l) => (
          <option key={String(l.value)} value={String(l.value)}>
            {l.label ?? String(l.value)}
          </option>
        ))}
      </select>
    );
  } else {
    const step = inputStep(f);
    control = (
      <span className="whatif-number" onFocus={probe}>
        {typeof f.min === "number" && typeof f.max === "number" && (
          <input
            type="range"
            aria-label={`${f.column} slider`}
            min={f.min}
            max={f.max}
            step={step}
            value={Number(current) || 0}
            style={track ? { background: track } : undefined}
            title={tints ? "Darker regions change the prediction more: drag there to see the biggest effect" : undefined}
            onChange={(e) => onEdit(String(snapValue(f, Number(e.target.value))))}
          />
        )}
        <input
          type="number"
          aria-label={f.column}
          step={step}
          value={current}
          onChange={(e) => onEdit(e.target.value === "" ? undefined : e.target.value)}
          onBlur={(e) => {
            const n = Number(e.target.value);
            if (e.target.value !== "" && Number.isFinite(n)) onEdit(String(clampValue(f, n)));
          }}
        />
        {tints && <span className="predict-muted">Darker = bigger effect on the prediction</span>}
      </span>
    );
  }
  return (
    <div className="whatif-input" data-testid={`whatif-input-${f.column}`}>
      <label>
        <strong>{f.column}</strong> {typical && <span className="predict-chip">typical</span>}
      </label>
      {control}
      <ValueSupportNote domain={f} value={current} />
      <button type="button" className="link-button" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
        {details ? `Hide distribution and what affects ${f.column}` : `Show distribution and what affects ${f.column}`}
      </button>
      {details && (
        <>
          {(f.support?.counts?.length ?? 0) > 0 && (
            <ul className="bars whatif-distribution" aria-label={`Distribution of ${f.column}`}>
              {f.support!.counts.map((c, i) => (
                <li key={i}>
                  <span>
                    {shown(f.support!.edges[i])} to {shown(f.support!.edges[i + 1])}
                  </span>
                  <span className="bar" style={{ width: `${(c / Math.max(1, ...f.support!.counts)) * 100}%` }} />
                </li>
              ))}
            </ul>
          )}
          {(f.levels?.length ?? 0) > 0 && f.type === "categorical" && (
            <ul className="bars whatif-distribution" aria-label={`Distribution of ${f.column}`}>
              {f.levels!.map((l) => (
                <li key={String(l.value)}>
                  <span>{l.label ?? String(l.value)}</span>
                  <span className="bar" style={{ width: `${((l.count ?? 0) / Math.max(1, ...f.levels!.map((x) => x.count ?? 0))) * 100}%` }} />
                </li>
              ))}
            </ul>
          )}
          <Effect model={model} feature={f.column} classIndex={classIndex} />
        </>
      )}
    </div>
  );
}

function Why({ model, values, rowIndex, classLabels }: { model: ModelRef; values: SentValues; rowIndex: number | null; classLabels: string[] }) {
  const navigate = useNavigate();
  const [klass, setKlass] = useState<number | null>(classLabels.length ? (classLabels.length === 2 ? 1 : 0) : null);
  const advanced = readStored(ADVANCED_MODE_KEY) === "true";
  const read = useQuery(
    {
      queryKey: modelKey(model, "why", JSON.stringify(values), rowIndex, klass),
      // A loaded row is explained by its index, so the backend reads the real row; else the typed values.
      queryFn: ({ signal }) =>
        api.post("/sandbox/explain/local", {
          body: rowIndex !== null ? { ...modelFields(model), row_index: rowIndex, class_index: klass } : { ...modelFields(model), input_values: values, class_index: klass },
          signal,
        }),
    },
    queryClient,
  );
  const found: NonNullable<typeof read.data> | "busy" | string = read.error ? read.error.message || "Explanation unavailable for this prediction" : (read.data ?? "busy");
  if (found === "busy") return <p className="predict-muted">Analyzing prediction...</p>;
  if (typeof found === "string" || !found.contributions.length) return <p className="predict-muted">{typeof found === "string" ? found : "Explanation unavailable for this prediction"}</p>;
  const chance = found.task_type === "classification";
  const fmt = (v: number) => (chance ? pct1(v) : num2(v));
  const up = found.contributions.filter((c) => c.shap_value > 0).slice(0, 3);
  const down = found.contributions.filter((c) => c.shap_value < 0);
  const top = Math.max(...found.contributions.map((c) => Math.abs(c.shap_value)), 1e-12);
  const bar = (c: { feature: string; shap_value: number; value: unknown; imputed: boolean }) => (
    <li key={c.feature}>
      <span>{c.feature}</span> <span className="predict-muted">{c.imputed ? `missing (avg ${shown(c.value)})` : `was ${shown(c.value)}`}</span>
      <span className={`why-bar ${c.shap_value > 0 ? "up" : "down"}`} style={{ width: `${(Math.abs(c.shap_value) / top) * 100}%` }} />
      <span>{c.shap_value > 0 ? "+" : ""}{fmt(c.shap_value)}</span>
    </li>
  );
  const what = !chance ? "Prediction" : classLabels.length > 2 ? `Predicted probability of ${found.class_label}` : "Predicted probability";
  return (
    <div className="whatif-why">
      <p>
        {what}: {fmt(found.prediction)} · {chance ? "Base rate" : "Starting point"}: {fmt(found.base_value)}
      </p>
      {chance && classLabels.length > 2 && (
        <label>
          Explain the chance of{" "}
          <select value={klass ?? 0} onChange={(e) => setKlass(Number(e.target.value))}>
            {classLabels.map((l, i) => (
              <option key={l} value={i}>
                {l}
              </option>
            ))}
          </select>
        </label>
      )}
      <h5>Pushed Prediction Up</h5>
      <ul className="why-list">{up.map(bar)}</ul>
      {advanced ? (
        <>
          <h5>Pushed Prediction Down</h5>
          <ul className="why-list">{down.slice(0, 3).map(bar)}</ul>
        </>
      ) : (
        down.length > 0 && (
          <p>
            <button type="button" className="link-button" onClick={() => navigate("/settings", { state: { tab: "General" } })}>
              + {down.length} {plural(down.length, "factor")} reduced this prediction. Enable Advanced Mode in Settings to see them
            </button>
          </p>
        )
      )}
    </div>
  );
}

function Result({ outcome, answer, edits, features, meta }: { outcome: string; answer: Prediction | null; edits: Record<string, string>; features: MetaFeature[]; meta: WhatifMeta }) {
  const labels = meta.target.class_labels ?? [];
  if (!answer)
    return (
      <div className="whatif-result">
        <h4>Predicted {outcome}</h4>
        <p className="predict-muted">Adjust the values and see the prediction.</p>
        {labels.length > 0 && <p className="predict-muted">Possible outcomes: {labels.join(", ")}</p>}
      </div>
    );
  const assumed = assumedCount(features, edits, answer.filled_defaults ?? {});
  const fresh = answer.freshness;
  const iv = answer.interval;
  const cs = answer.class_set;
  return (
    <div className="whatif-result" data-testid="whatif-result">
      <h4>Predicted {outcome}</h4>
      {typeof answer.prediction === "number" ? (
        <>
          <p className="whatif-value">{num2(answer.prediction)}</p>
          {iv?.available && iv.lo !== null && iv.hi !== null && (
            <p>
              Likely between {num2(iv.lo)} and {num2(iv.hi)}{" "}
              <InfoTip label="About confidence ranges">
                <p>Across many predictions like this one, about {iv.coverage} have their true value inside a range worked out this way: measured on {iv.n_calibration} rows the model never saw.</p>
                <p>That is an average over your whole dataset, not a promise about this one prediction. Where the model is weakest, the true value falls outside more often than {iv.coverage} of the time.</p>
                {!iv.adaptive && <p>Every prediction gets the same width: the range does not widen for rows the model finds harder.</p>}
                <p>It assumes new rows look like the ones it learned from. If your data has shifted since then, treat it as a rough guide.</p>
                {iv.order_split_used && <p>This range was worked out from a time-ordered split of your data. Coverage is not guaranteed if the pattern changes over time, so treat this range with extra caution for anything further in the future.</p>}
                {!iv.exact && <p>This model's range comes from cross-validated predictions, so {iv.coverage} is close to the truth rather than exact.</p>}
                {typeof iv.floor === "number" && <p>The range stops at {num2(iv.floor)}: {outcome} has no value below it in your data, so it is taken never to go lower.</p>}
              </InfoTip>
            </p>
          )}
        </>
      ) : (
        <>
          <p className="whatif-value">{answer.predicted_label ?? `Result ${answer.prediction.class_index}`}</p>
          <p>
            {pct1(answer.prediction.confidence)} confidence{" "}
            <InfoTip label="About confidence">How sure the model is about this specific prediction: not a guarantee, just how strongly the data points this way.</InfoTip>
          </p>
          {cs && (
            <p>
              {cs.kind === "multiple" ? `Likely one of: ${cs.classes.join(", ")}` : cs.kind === "single" ? `At ${cs.confidence} confidence, this is the only outcome that fits.` : cs.message}{" "}
              {cs.n_calibration > 0 && (
                <InfoTip label="About the list of outcomes">
                  <p>ORVEN keeps every outcome that still fits at {cs.confidence} confidence, measured on {cs.n_calibration} rows the model never saw. About {cs.confidence} of the time the true outcome is somewhere in that list.</p>
                  <p>That is an average over your whole dataset, not a promise about this one prediction.</p>
                  <p>Sometimes the list is every outcome (the model can't narrow it down) and sometimes it is empty (this row doesn't look like anything it learned from). Both are real answers, not errors.</p>
                </InfoTip>
              )}
            </p>
          )}
          {answer.probabilities && Object.keys(answer.probabilities).length >= 2 && (
            <div>
              <h5>Chance of each outcome</h5>
              <ul>
                {Object.entries(answer.probabilities)
                  .sort((a, b) => b[1] - a[1])
                  .map(([k, v]) => (
                    <li key={k}>
                      {k}: {pct1(v)}
                    </li>
                  ))}
              </ul>
            </div>
          )}
        </>
      )}
      {assumed > 0 && <p className="predict-muted">Assumed typical values for {assumed} {plural(assumed, "input")} you didn't change.</p>}
      {fresh && (
        <p className="predict-muted">
          {fresh.trained_rows ? `Trained on ${fresh.trained_rows} ${plural(fresh.trained_rows, "row")}` : "Trained on this data"}
          {fresh.fresh ? ", still current." : `. ${fresh.reason ?? ""}`}
        </p>
      )}
    </div>
  );
}

export function WhatIf({ model, meta }: { model: ModelRef; meta: WhatifMeta }) {
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [answer, setAnswer] = useState<Prediction | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [why, setWhy] = useState(false);
  const ordered = useMemo(() => rankedFeatures(meta.features), [meta.features]);
  const shares = ordered.filter((f) => typeof f.importance_share === "number").map((f) => f.importance_share as number);
  const [count, setCount] = useState(() => (shares.length ? importantCount(shares) : ordered.length));
  const [restOpen, setRestOpen] = useState(false);
  const [rowText, setRowText] = useState("1");
  const [rowNote, setRowNote] = useState<{ text: string; retry?: boolean } | null>(null);
  // The real row the edits came from, until the user changes any of them.
  const [loadedRow, setLoadedRow] = useState<number | null>(null);
  const seq = useRef(0);
  const values = useMemo(() => inputValues(meta.features, edits), [meta.features, edits]);

  useEffect(() => {
    const mine = ++seq.current;
    const timer = setTimeout(() => {
      predictOne(model, values)
        .then((a) => {
          if (mine !== seq.current) return;
          setAnswer(a);
          setError(null);
        })
        .catch((e: unknown) => mine === seq.current && setError(e instanceof Error && e.message ? e.message : "Prediction failed"));
    }, DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [model, values]);

  const edit = useCallback(
    (column: string, v: string | undefined) => {
      // Focusing and leaving a box re-sends its value: only a real change detaches the loaded row.
      if (edits[column] === v) return;
      setLoadedRow(null);
      setEdits((old) => {
        const next = { ...old };
        if (v === undefined) delete next[column];
        else next[column] = v;
        return next;
      });
    },
    [edits],
  );

  const loadRow = (n: number) => {
    setRowNote(null);
    api
      .get("/sandbox/whatif-row", { params: { query: { ...modelFields(model), row_index: n - 1 } } })
      .then((r) => {
        const next: Record<string, string> = {};
        for (const [k, v] of Object.entries(r.values)) if (v !== null && v !== undefined) next[k] = typeof v === "boolean" ? (v ? "1" : "0") : String(v);
        setEdits(next);
        setLoadedRow(r.row_index ?? n - 1);
        setRowNote({ text: `The real answer for this row: ${shown(r.target_value)}` });
      })
      .catch((e: unknown) => setRowNote(e instanceof ApiError && e.status === 403 ? { text: e.message } : { text: "That row couldn't be loaded.", retry: true }));
  };
  const rowNumber = Math.max(1, Math.floor(Number(rowText) || 1));
  const top = ordered.slice(0, shares.length ? count : ordered.length);
  const rest = ordered.slice(top.length);
  const input = (f: MetaFeature) => (
    <FeatureInput key={f.column} f={f} text={edits[f.column]} onEdit={(v) => edit(f.column, v)} model={model} values={values} classIndex={null} />
  );
  return (
    <section className="whatif" data-testid="whatif">
      <h3>Just a few more things</h3>
      <p>
        Predicting {model.target}. ORVEN already filled in a typical value for every input from your data: check the ones that matter most below, change anything you actually know, and leave the rest as-is.
      </p>
      {Object.keys(edits).length > 0 && <SecondaryButton
          onClick={() => {
            setLoadedRow(null);
            setEdits({});
          }}
        >
          Reset to typical values
        </SecondaryButton>}
      <div className="whatif-row">
        <label>
          Start from a real row{" "}
          <input type="number" min={1} aria-label="Row number" value={rowText} onChange={(e) => setRowText(e.target.value)} />
        </label>
        <GhostButton onClick={() => setRowText(String(Math.max(1, rowNumber - 1)))}>Previous row</GhostButton>
        <GhostButton onClick={() => setRowText(String(rowNumber + 1))}>Next row</GhostButton>
        <SecondaryButton onClick={() => loadRow(rowNumber)}>Use this row</SecondaryButton>
        {rowNote && (
          <span className="predict-muted">
            {rowNote.text} {rowNote.retry && <button type="button" className="link-button" onClick={() => loadRow(rowNumber)}>Retry</button>}
          </span>
        )}
      </div>
      <div className="whatif-grid">
        <div className="whatif-inputs">
          {meta.importance_available && shares.length > 0 ? (
            <p>
              {driveText(shares, top.length)}{" "}
              {count < shares.length && <button type="button" className="link-button" onClick={() => setCount((c) => Math.min(shares.length, c + 1))}>Show more top inputs</button>}{" "}
              {count > 1 && <button type="button" className="link-button" onClick={() => setCount((c) => Math.max(1, c - 1))}>Show fewer top inputs</button>}
            </p>
          ) : (
            meta.suppression != null && <p className="predict-muted">These inputs are not ranked by importance, because this dataset's data agreement limits what can be shown about small groups.</p>
          )}
          {top.map(input)}
          {rest.length > 0 && (
            <div>
              <button type="button" className="link-button" aria-expanded={restOpen} onClick={() => setRestOpen((o) => !o)}>
                {restText(rest.length)}
              </button>
              {restOpen && rest.map(input)}
            </div>
          )}
        </div>
        <div>
          <Result outcome={model.target} answer={answer} edits={edits} features={meta.features} meta={meta} />
          {error && <p className="predict-error">{error}</p>}
          {answer && (
            <div>
              <button type="button" className="link-button" aria-expanded={why} onClick={() => setWhy((w) => !w)}>
                Why did ORVEN predict this?
              </button>
              {why && <Why model={model} values={values} rowIndex={loadedRow} classLabels={meta.target.class_labels ?? []} />}
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
