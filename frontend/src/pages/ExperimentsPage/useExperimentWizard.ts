import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";
import { api, queryClient } from "../../shared/api";
import { isNumericLike, typeGroup } from "../../shared/columns/dtypes";
import type { Experiment, FactorDefault } from "./experimentTypes";
import { useDatasetColumns } from "./useDatasetColumns";
import { orderedOutcomeProblem, track, type Constant, type Direction, type Factor } from "./experimentRules";

export const STEPS = ["Basics", "Outcome", "Held constant", "Variables", "Review & create"];
export const STEP_ACTIONS = ["experiment.basics", "experiment.outcome", "experiment.held_constant", "experiment.variables", "experiment.review"];
export const SHOW_TOP_START = 8;

export interface Props {
  dataset: string;
  project: string | null;
  onCreated: (e: Experiment) => void;
  onCancel: () => void;
}

/** "Define an experiment": what can change, what should improve, what is fixed. */

export type ExperimentWizardProps = Props;

/** ExperimentWizard's state and the actions on it; the view draws it. */
export function useExperimentWizard({ dataset: opened, project, onCreated, onCancel }: ExperimentWizardProps) {
  const [step, setStep] = useState(0);
  const [dataset, setDataset] = useState(opened);
  const [name, setName] = useState("");
  const [outcome, setOutcome] = useState("");
  const [direction, setDirection] = useState<Direction>("maximize");
  const [levels, setLevels] = useState<string[] | null>(null);
  const [levelsLoading, setLevelsLoading] = useState(false);
  const [held, setHeld] = useState<Constant[]>([]);
  const [factors, setFactors] = useState<Factor[]>([]);
  const [order, setOrder] = useState<"impact" | "alpha">("impact");
  const [ranked, setRanked] = useState<{ column: string; significant: boolean }[] | null>(null);
  const [rankFailed, setRankFailed] = useState(false);
  const [showTop, setShowTop] = useState(SHOW_TOP_START);
  const [error, setError] = useState<string | null>(null);

  const columns = useDatasetColumns(dataset || null);

  // Another dataset has other columns: what was picked from the old one goes.
  const pickDataset = (name: string) => {
    setDataset(name);
    setOutcome("");
    setLevels(null);
    setHeld([]);
    setFactors([]);
    setRanked(null);
  };

  const names = Object.keys(columns);
  // Name lists are compared by their names: they are built afresh on every render.
  const namesKey = names.join("\u0000");
  const isText = outcome !== "" && typeGroup(columns[outcome]) === "text";

  // Typical values of every column, for held values and factor ranges.
  const typical = useQuery(
    {
      queryKey: ["experiments", "factor-defaults", dataset, namesKey],
      queryFn: async () => (await api.post("/experiments/factor-defaults", { body: { dataset_name: dataset, columns: namesKey.split("\u0000") } })).defaults,
      enabled: !!namesKey,
    },
    queryClient,
  );
  const defaults: Record<string, FactorDefault> = useMemo(() => typical.data ?? {}, [typical.data]);
  const defaultsState: "idle" | "loading" | "failed" = typical.isFetching ? "loading" : typical.isError ? "failed" : "idle";

  useEffect(() => {
    if (!isText) {
      setLevels(null);
      return;
    }
    setLevelsLoading(true);
    api.post("/experiments/factor-defaults", { body: { dataset_name: dataset, columns: [outcome] } }).then(({ defaults }) => defaults).then(
      (d) => {
        setLevels((d[outcome]?.levels ?? []).map(String));
        setLevelsLoading(false);
      },
      () => setLevelsLoading(false),
    );
  }, [dataset, outcome, isText]);

  useEffect(() => {
    if (step !== 3 || !outcome) return;
    setRankFailed(false);
    api.post("/factors/rank", { body: { dataset_name: dataset, target_column: outcome } }).then(
      (r) =>
        setRanked(
          (r?.columns ?? [])
            // The ranking names a column `name` and marks no verdict of its own: a column
            // whose corrected p-value reaches .05 is called significant.
            .map((c) => ({ column: c.name, significant: c.p_adjusted !== null && c.p_adjusted < 0.05 }))
            .filter((c) => c.column),
        ),
      () => {
        setRankFailed(true);
        setOrder("alpha");
      },
    );
  }, [step, dataset, outcome]);

  const heldNames = new Set(held.map((h) => h.column));
  const candidates = names.filter((c) => c !== outcome && !heldNames.has(c));
  const candidatesKey = candidates.join("\u0000");
  const ordered = useMemo(() => {
    const among = candidatesKey ? candidatesKey.split("\u0000") : [];
    if (order === "alpha" || !ranked) return [...among].sort((a, b) => a.localeCompare(b));
    const rank = ranked.map((r) => r.column).filter((c) => among.includes(c));
    return [...rank, ...among.filter((c) => !rank.includes(c))].slice(0, showTop);
  }, [order, ranked, candidatesKey, showTop]);

  const outcomeProblem = isText && levels && !levelsLoading ? orderedOutcomeProblem(outcome, levels) : null;
  const outcomeChoices = names.filter((c) => isNumericLike(columns[c]) || typeGroup(columns[c]) === "text");

  const addFactor = (column: string) => {
    const d = defaults[column];
    const numeric = d ? d.kind === "numeric" : isNumericLike(columns[column]);
    const f: Factor = numeric
      ? { column, kind: "numeric", low: d?.low ?? 0, high: d?.high ?? 1, step: d?.domain?.step ?? null, domain: d?.domain ?? null }
      : { column, kind: "categorical", levels: (d?.levels ?? []).map(String), domain: d?.domain ?? null };
    setFactors([...factors, f]);
  };

  const next = () => {
    setError(null);
    if (step === 0 && !dataset) return setError("Pick a dataset.");
    if (step === 0 && !name.trim()) return setError("Name this experiment.");
    if (step === 1 && (!outcome || outcomeProblem)) return setError(outcomeProblem ?? "Pick a column");
    if (step === 3 && factors.length === 0) return setError("Pick at least one variable.");
    track(STEP_ACTIONS[step], "ok", "step");
    setStep(step + 1);
  };

  const create = async () => {
    setError(null);
    try {
      const made = await api.post("/experiments", {
        body: {
          project_id: project,
          dataset_name: dataset,
          name: name.trim(),
          outcome_column: outcome,
          direction,
          outcome_levels: isText ? levels : undefined,
          factors,
          constants: held,
        },
      });
      track(STEP_ACTIONS[4], "ok", "step");
      onCreated(made);
    } catch {
      track(STEP_ACTIONS[4], "error", "step");
      setError("Could not create this experiment.");
    }
  };

  return {
    opened,
    dataset,
    project,
    onCreated,
    onCancel,
    step,
    setStep,
    setDataset,
    name,
    setName,
    columns,
    outcome,
    setOutcome,
    direction,
    setDirection,
    levels,
    setLevels,
    levelsLoading,
    setLevelsLoading,
    held,
    setHeld,
    defaults,
    defaultsState,
    factors,
    setFactors,
    order,
    setOrder,
    ranked,
    setRanked,
    rankFailed,
    setRankFailed,
    showTop,
    setShowTop,
    error,
    setError,
    pickDataset,
    names,
    isText,
    heldNames,
    candidates,
    ordered,
    outcomeProblem,
    outcomeChoices,
    addFactor,
    next,
    create,
  };
}
