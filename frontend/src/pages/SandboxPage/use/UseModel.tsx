import { useEffect, useMemo, useState } from "react";
import { Spinner } from "../../../shared/components/Spinner";
import { TabBar } from "../../../shared/components/TabBar";
import { GlobalExplain, PartialDependence } from "./Explanations";
import { ScenarioGrid } from "./ScenarioGrid";
import { ScoreRows } from "./ScoreRows";
import { Simulate } from "./Simulate";
import { whatifMeta, type ModelRef } from "./useApi";
import type { WhatifMeta } from "./useRules";
import { WhatIf } from "./WhatIf";
import "./use.css";

type View = "whatif" | "explain" | "score" | "simulate" | "grid";

/** The ways to use one saved model: what-if, explanations, scoring, simulation and a scenario grid. */
export function UseModel({ dataset, target, modelPath, project, datasetId }: { dataset: string; target: string; modelPath: string; project: string | null; datasetId?: string | null }) {
  const model = useMemo<ModelRef>(() => ({ dataset, target, modelPath }), [dataset, target, modelPath]);
  const [meta, setMeta] = useState<WhatifMeta | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<View>("whatif");
  useEffect(() => {
    let live = true;
    setMeta(null);
    setError(null);
    whatifMeta(model)
      .then((m) => live && setMeta(m))
      .catch((e: unknown) => live && setError(e instanceof Error && e.message ? e.message : "Could not load this model's inputs."));
    return () => {
      live = false;
    };
  }, [model]);
  if (error) return <p className="predict-error">{error}</p>;
  if (!meta) return <Spinner label="Loading the model's inputs…" />;
  const regression = meta.target.task_type === "regression";
  const labels = regression ? [] : meta.target.class_labels ?? [];
  const tabs = [
    { id: "whatif", label: "What-if" },
    { id: "explain", label: "Explanations" },
    { id: "score", label: "Score rows" },
    ...(regression ? [{ id: "simulate", label: "Simulate" }] : []),
    { id: "grid", label: "Scenario grid" },
  ];
  return (
    <section className="use-model" data-testid="use-model">
      <TabBar tabs={tabs} selected={view} onSelect={(id) => setView(id as View)} prefix="use-model" label="Use this model" />
      {view === "whatif" && <WhatIf model={model} meta={meta} />}
      {view === "explain" && (
        <>
          <GlobalExplain model={model} classLabels={labels} datasetId={datasetId} />
          <PartialDependence model={model} features={meta.features.map((f) => f.column)} classLabels={labels} />
        </>
      )}
      {view === "score" && <ScoreRows model={model} project={project} />}
      {view === "simulate" && regression && <Simulate model={model} features={meta.features} />}
      {view === "grid" && <ScenarioGrid model={model} features={meta.features} regression={regression} />}
    </section>
  );
}
