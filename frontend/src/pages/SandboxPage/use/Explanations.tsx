import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { ResultsAddButtons } from "../../../shared/results";
import type { ResultTable } from "../../../shared/results";
import { modelFields, modelKey, type ModelRef } from "./useRules";
import { api, ApiError, queryClient } from "../../../shared/api";
import { LineChart } from "./LineChart";
import { ICE_SHOWN, globalChartSpec, rankingTable, sampleNote } from "./explainRules";

const SETUP_TEXT = "This unlocks once ORVEN's setup finishes.";

function VegaChart({ spec }: { spec: Record<string, unknown> }) {
  const el = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let done = false;
    let finalize: (() => void) | null = null;
    void import("vega-embed").then(async ({ default: embed }) => {
      if (done || !el.current) return;
      const r = await embed(el.current, spec as never, { actions: false, renderer: "svg" });
      finalize = () => r.finalize();
      if (done) finalize();
    });
    return () => {
      done = true;
      finalize?.();
    };
  }, [spec]);
  return <div ref={el} className="use-vega" data-testid="global-chart" />;
}

function ClassPicker({ labels, value, onChange, label }: { labels: string[]; value: number; onChange: (k: number) => void; label: string }) {
  if (labels.length < 2) return null;
  return (
    <label>
      {label}{" "}
      <select value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {labels.map((l, i) => (
          <option key={l} value={i}>
            {l}
          </option>
        ))}
      </select>
    </label>
  );
}

export function GlobalExplain({ model, classLabels, datasetId }: { model: ModelRef; classLabels: string[]; datasetId?: string | null }) {
  const [klass, setKlass] = useState(classLabels.length === 2 ? 1 : 0);
  const asked = classLabels.length ? klass : null;
  const read = useQuery(
    { queryKey: modelKey(model, "global", asked), queryFn: ({ signal }) => api.post("/sandbox/explain/global", { body: { ...modelFields(model), class_index: asked }, signal }) },
    queryClient,
  );
  const e = read.error;
  const found: NonNullable<typeof read.data> | "busy" | { error: string } = e
    ? { error: e instanceof ApiError && e.status === 503 ? e.message || SETUP_TEXT : "Feature importance unavailable" }
    : (read.data ?? "busy");
  const cls = classLabels.length ? classLabels[klass] : null;
  let table: ResultTable | null = null;
  if (typeof found === "object" && "feature_importance" in found && !(found.suppression?.withheld_count ?? 0)) table = rankingTable(found, model, cls);
  return (
    <section data-testid="global-explain">
      <h3>
        What drives predictions{" "}
        <InfoTip label="About this chart">
          ORVEN estimates each column's average influence on the model's predictions using SHAP, a standard attribution method. Longer bars mean more influence.
          {cls ? ` This ranking is about the model's predicted chance of "${cls}" specifically.` : ""}
        </InfoTip>
      </h3>
      {classLabels.length > 0 && <ClassPicker labels={classLabels} value={klass} onChange={setKlass} label="Outcome class to show the chance for" />}
      {found === "busy" ? (
        <p className="predict-muted">Calculating feature importance...</p>
      ) : "error" in found ? (
        <p className="predict-muted">{found.error}</p>
      ) : (
        <>
          <VegaChart spec={globalChartSpec(found)} />
          {sampleNote(found) && <p className="predict-muted">{sampleNote(found)}</p>}
          {table && <ResultsAddButtons table={table} datasetName={model.dataset} datasetId={datasetId} label="Add this ranking to the Results document" />}
        </>
      )}
    </section>
  );
}

export function PartialDependence({ model, features, classLabels }: { model: ModelRef; features: string[] | null; classLabels: string[] }) {
  const [feature, setFeature] = useState<string | null>(features?.[0] ?? null);
  const [klass, setKlass] = useState(classLabels.length === 2 ? 1 : 0);
  useEffect(() => setFeature((f) => f ?? features?.[0] ?? null), [features]);
  const asked = classLabels.length ? klass : null;
  const read = useQuery(
    {
      queryKey: modelKey(model, "dependence", feature, asked),
      queryFn: ({ signal }) => api.post("/sandbox/explain/partial-dependence", { body: { ...modelFields(model), feature: feature ?? "", class_index: asked }, signal }),
      enabled: !!feature,
    },
    queryClient,
  );
  const failed = read.error;
  const found: NonNullable<typeof read.data> | "busy" | string | null = !feature
    ? null
    : failed
      ? failed instanceof ApiError && failed.status === 503
        ? failed.message || SETUP_TEXT
        : "Could not compute partial dependence for this feature."
      : !read.data
        ? "busy"
        : read.data.grid.length
          ? read.data
          : "Partial dependence unavailable for this feature";
  const cls = classLabels.length ? classLabels[klass] : null;
  return (
    <section data-testid="partial-dependence">
      <h3>How one feature moves the prediction</h3>
      {features === null ? (
        <p className="predict-muted">Loading model features...</p>
      ) : !features.length ? (
        <p className="predict-muted">Could not load model features.</p>
      ) : (
        <label>
          Feature to explore{" "}
          <select value={feature ?? ""} onChange={(e) => setFeature(e.target.value)}>
            {features.map((f) => (
              <option key={f}>{f}</option>
            ))}
          </select>
        </label>
      )}
      {classLabels.length > 0 && <ClassPicker labels={classLabels} value={klass} onChange={setKlass} label="Chance of" />}
      {found === "busy" && <p className="predict-muted">Computing partial dependence...</p>}
      {typeof found === "string" && found !== "busy" && <p className="predict-muted">{found}</p>}
      {found && typeof found === "object" && (
        <div>
          <LineChart grid={found.grid} average={found.pdp} lines={found.ice.slice(0, ICE_SHOWN)} label={`Partial dependence of ${model.target} on ${feature}`} />
          <p className="predict-muted">
            Bold line = average{cls ? ` chance of ${cls}` : ""}, faint lines show individual rows, to show the spread{" "}
            <InfoTip label="About these lines">The bold line (PDP) is the average predicted change as this column varies. Each faint line (ICE) traces the same thing for one row.</InfoTip>
          </p>
          <p className="predict-muted">
            {found.n_samples_used < found.total_rows ? `${found.n_samples_used} of ${found.total_rows} sampled rows` : `all ${found.n_samples_used} rows`}
          </p>
        </div>
      )}
    </section>
  );
}
