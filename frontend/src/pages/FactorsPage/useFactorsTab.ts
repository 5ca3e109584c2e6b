import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, ApiError, describeError, queryClient } from "../../shared/api";
import { isNumericType } from "../../shared/columns/dtypes";
import type { ReclassifyColumn } from "../../shared/columns/ReclassifyColumns";
import { useEnrichment } from "../../shared/enrichment/EnrichmentContext";
import { useExperienceLevel } from "../../shared/experienceLevel";
import { useValueLabels } from "../../shared/format/valueLabels";
import { outcomeKey } from "./outcomePreference";
import { readStored, writeStored } from "../../shared/storage";
import { storedAlpha } from "./factorSignificance";
import type { RankReply } from "./factorSummary";
import { knownOutcome, questionOutcome } from "./outcomeChoice";

const RANK_TIMEOUT_MS = 120_000;
const REFRESH_MS = 30_000;

type Status = "idle" | "loading" | "done" | "error";
const methodKey = (dataset: string) => `orven-factors-method::${dataset}`;

const NO_LABELS: Record<string, string> = {};
const NO_NAMES: string[] = [];

/** The dataset's numeric variables (calculated ones left out), with their shown names and roles. */
async function readVariables(dataset: string, signal: AbortSignal) {
  const [schema, list] = await Promise.all([
    api.get("/janitor/schema", { params: { query: { dataset } }, signal }),
    // Without the column list the page still ranks: labels and roles are then unknown.
    api.get("/janitor/columns", { params: { query: { dataset_name: dataset } }, signal }).catch(() => null),
  ]);
  const derived = schema.derived ?? {};
  const names = Object.entries(schema.columns ?? {})
    .filter(([n, t]) => isNumericType(t) && !derived[n])
    .map(([n]) => n);
  const roles: Record<string, string | undefined> = {};
  const labels: Record<string, string> = {};
  for (const c of list?.columns ?? []) {
    roles[c.column_name] = c.classification ?? undefined;
    if (c.display_name?.trim()) labels[c.column_name] = c.display_name.trim();
  }
  return { datasetId: schema.dataset_id ?? null, names, roles, labels };
}

/** The outcome read from the project's goal and the columns' names and distinct counts. */
async function readQuestionOutcome(dataset: string, project: string | null, names: string[], roles: Record<string, string | undefined>, signal: AbortSignal) {
  const [health, goal] = await Promise.all([
    api.get("/data-health", { params: { query: { dataset_name: dataset } }, signal }).catch(() => null),
    project
      ? api.get("/projects/{project_id}", { params: { path: { project_id: project } }, signal }).then(
          (p) => p.goal ?? null,
          () => null,
        )
      : null,
  ]);
  return questionOutcome(names, roles, health, goal);
}

/** The Factors tab's state: the numeric variables and their labels, the chosen outcome,
 *  method and control, and the ranking asked of the backend (kept fresh while it is a
 *  quick estimate). */
export function useFactorsTab({ dataset, project, initialTarget }: { dataset: string; project: string | null; initialTarget: string | null }) {
  const advanced = useExperienceLevel() === "advanced";
  const [outcome, setOutcome] = useState<string>("");
  const [method, setMethod] = useState<string>(() => readStored(methodKey(dataset)) ?? readStored("orven-factors-method") ?? "pearson");
  const [control, setControl] = useState<string>("");
  const [includeIndicators, setIncludeIndicators] = useState(false);
  const [includeCalculated, setIncludeCalculated] = useState(false);
  const [status, setStatus] = useState<Status>("idle");
  const [reply, setReply] = useState<RankReply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<"table" | "chart">("table");
  const [reclassify, setReclassify] = useState<ReclassifyColumn[] | null>(null);
  const [reclassifyError, setReclassifyError] = useState<string | null>(null);
  const { isIndexingFactors } = useEnrichment();
  const valueLabels = useValueLabels(dataset);
  const [userPicked, setUserPicked] = useState(false);
  const generation = useRef(0);
  const alpha = storedAlpha();

  const variables = useQuery({ queryKey: ["factors-variables", dataset], queryFn: ({ signal }) => readVariables(dataset, signal) }, queryClient);
  const found = variables.data;
  const numeric = found ? found.names : variables.error ? NO_NAMES : null;
  const datasetId = found?.datasetId ?? null;
  const labels = found?.labels ?? NO_LABELS;

  // The outcome known without asking anything more, unless the user already chose one.
  const known = useMemo(
    () => (found ? knownOutcome({ names: found.names, initial: initialTarget, remembered: readStored(outcomeKey(dataset)), roles: found.roles }) : null),
    [found, initialTarget, dataset],
  );
  useEffect(() => {
    if (known && !userPicked) setOutcome(known);
  }, [known, userPicked]);
  // Nothing remembered or classified: read the outcome from the project's goal.
  const asked = useQuery(
    {
      queryKey: ["factors-question-outcome", dataset, project, found?.names, found?.roles],
      queryFn: ({ signal }) => readQuestionOutcome(dataset, project, found?.names ?? [], found?.roles ?? {}, signal),
      enabled: !!found && known === null && !userPicked,
    },
    queryClient,
  );
  const suggested = asked.data ?? null;
  useEffect(() => {
    if (suggested && !userPicked) setOutcome(suggested);
  }, [suggested, userPicked]);
  // A ranking still on its way for another dataset or outcome is dropped.
  useEffect(() => {
    const runs = generation;
    return () => {
      runs.current += 1;
    };
  }, [dataset, initialTarget, project]);

  const run = useCallback(
    async (silent = false): Promise<boolean> => {
      if (!outcome) return false;
      const mine = ++generation.current;
      if (!silent) {
        setStatus("loading");
        setError(null);
      }
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), RANK_TIMEOUT_MS);
      try {
        const data = await api.post("/factors/rank", {
          body: {
            dataset_name: dataset,
            target_column: outcome,
            method,
            control_column: control && control !== outcome ? control : null,
            include_missing_indicators: includeIndicators,
            include_categories: true,
            include_calculated: includeCalculated,
            alpha,
          },
          signal: controller.signal,
        });
        if (mine !== generation.current) return false;
        setReply(data ?? null);
        setStatus("done");
        return true;
      } catch (e) {
        if (mine !== generation.current || silent) return false;
        setError(e instanceof ApiError ? e.message || "Analysis failed. Try again in a moment." : describeError(e, "Something went wrong analyzing this data."));
        setStatus("error");
        return false;
      } finally {
        clearTimeout(timer);
      }
    },
    [dataset, outcome, method, control, includeIndicators, includeCalculated, alpha],
  );

  useEffect(() => {
    if (status === "idle" && outcome && (numeric?.length ?? 0) >= 2) void run();
  }, [status, outcome, numeric, run]);

  const quick = !!reply && ((reply._cache?.quality === "fast" && reply._cache?.exhaustive_pending) || !!reply.refreshing);
  useEffect(() => {
    if (!quick) return;
    const id = setInterval(() => void run(true), REFRESH_MS);
    return () => clearInterval(id);
  }, [quick, run]);

  const reset = () => {
    generation.current += 1;
    setReply(null);
    setStatus("idle");
  };

  // The dialog shows the column's current role, so the column list is read when it opens.
  const openReclassify = async (column: string) => {
    setReclassifyError(null);
    try {
      const list = await api.get("/janitor/columns", { params: { query: { dataset_name: dataset } } });
      const row = (list.columns ?? []).find((c) => c.column_name === column);
      setReclassify([{ name: column, displayName: row?.display_name || undefined, type: row?.dtype ?? null, role: row?.classification || "unclassified" }]);
    } catch (e) {
      setReclassifyError(describeError(e, "Could not load the columns. Please try again."));
    }
  };

  const chooseOutcome = (next: string) => {
    setUserPicked(true);
    setOutcome(next);
    writeStored(outcomeKey(dataset), next);
    reset();
  };
  const chooseMethod = (next: string) => {
    setMethod(next);
    writeStored(methodKey(dataset), next);
    reset();
  };
  const chooseControl = (next: string) => {
    setControl(next);
    reset();
  };
  const toggleIndicators = () => {
    setIncludeIndicators((v) => !v);
    reset();
  };
  const toggleCalculated = () => {
    setIncludeCalculated((v) => !v);
    reset();
  };

  return {
    advanced,
    numeric,
    datasetId,
    labels,
    outcome,
    method,
    control,
    includeIndicators,
    status,
    reply,
    error,
    view,
    setView,
    reclassify,
    setReclassify,
    reclassifyError,
    isIndexingFactors,
    valueLabels,
    alpha,
    quick,
    run,
    reset,
    openReclassify,
    chooseOutcome,
    chooseMethod,
    chooseControl,
    toggleIndicators,
    toggleCalculated,
  };
}
