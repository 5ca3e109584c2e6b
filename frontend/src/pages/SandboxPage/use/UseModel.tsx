import { useQuery } from "@tanstack/react-query";
import { api, queryClient } from "../../../shared/api";
import { useMemo, useState, type ReactNode } from "react";
import { Spinner } from "../../../shared/components/Spinner";
import { TabBar } from "../../../shared/components/TabBar";
import { GlobalExplain, PartialDependence } from "./Explanations";
import { ScenarioGrid } from "./ScenarioGrid";
import { ScoreRows } from "./ScoreRows";
import { Simulate } from "./Simulate";
import type { SavedModel } from "../predictRules";
import { SavedModelNotes } from "../Reports";
import { modelFields, modelKey, SIMULATE_REGRESSION_ONLY, type ModelRef, type WhatifMeta } from "./useRules";
import { WhatIf } from "./WhatIf";
import "./use.css";

export type UseView = "report" | "whatif" | "simulate" | "score";

/**
 * The views of one saved model: its report (with what drives predictions and how one input moves them),
 * what-if, simulation with the scenario grid, and scoring rows.
 */
export function UseModel({
  dataset,
  target,
  modelPath,
  project,
  datasetId,
  trainingScope,
  initialView = "whatif",
  report,
  onRetrain,
}: {
  dataset: string;
  target: string;
  modelPath: string;
  project: string | null;
  datasetId?: string | null;
  trainingScope?: string | null;
  initialView?: UseView;
  /** The model's own report, shown above its explanations under "Model report". */
  report?: ReactNode;
  /** Opens Train for this outcome, offered with the notes on data changed since training. */
  onRetrain?: () => void;
}) {
  const model = useMemo<ModelRef>(() => ({ dataset, target, modelPath }), [dataset, target, modelPath]);
  const [view, setView] = useState<UseView>(initialView);
  // The notes are extra: without the listing the views still work.
  const record: SavedModel | null =
    useQuery(
      {
        queryKey: modelKey(model, "record"),
        queryFn: async ({ signal }) => {
          const { models } = await api.get("/sandbox/model-meta", { params: { query: { dataset_name: model.dataset } }, signal });
          return models.find((x) => x.model_path === model.modelPath) ?? null;
        },
      },
      queryClient,
    ).data ?? null;
  const inputs = useQuery({ queryKey: modelKey(model, "inputs"), queryFn: ({ signal }) => api.get("/sandbox/whatif-meta", { params: { query: modelFields(model) }, signal }) }, queryClient);
  const meta: WhatifMeta | null = inputs.data ?? null;
  const error = inputs.error ? inputs.error.message || "Could not load this model's inputs." : null;
  // the report stands on its own: it stays readable when the model's inputs cannot be loaded
  if (error)
    return (
      <>
        {report}
        <p className="predict-error">{error}</p>
      </>
    );
  if (!meta)
    return (
      <>
        {view === "report" && report}
        <Spinner label="Loading the model's inputs…" />
      </>
    );
  const regression = meta.target.task_type === "regression";
  const labels = regression ? [] : meta.target.class_labels ?? [];
  const tabs = [
    { id: "report", label: "Model report" },
    { id: "whatif", label: "What-if" },
    { id: "simulate", label: "Simulate", disabled: !regression },
    { id: "score", label: "Score rows" },
  ];
  const shown: UseView = view === "simulate" && !regression ? "whatif" : view;
  return (
    <section className="use-model" data-testid="use-model">
      {record && <SavedModelNotes model={record} onRetrain={onRetrain} />}
      <TabBar tabs={tabs} selected={shown} onSelect={(id) => setView(id as UseView)} prefix="use-model" label="Use this model" />
      {!regression && <p className="predict-muted">Simulate unavailable: {SIMULATE_REGRESSION_ONLY}</p>}
      {shown === "report" && (
        <>
          {report}
          <GlobalExplain model={model} classLabels={labels} datasetId={datasetId} />
          <PartialDependence model={model} features={meta.features.map((f) => f.column)} classLabels={labels} />
        </>
      )}
      {shown === "whatif" && <WhatIf model={model} meta={meta} />}
      {shown === "simulate" && (
        <>
          <Simulate model={model} features={meta.features} />
          <ScenarioGrid model={model} features={meta.features} regression={regression} />
        </>
      )}
      {shown === "score" && <ScoreRows model={model} project={project} trainingScope={trainingScope} />}
    </section>
  );
}
