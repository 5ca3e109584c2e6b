import { useEffect, useMemo, useRef, useState } from "react";
import { api, useApiQuery } from "../../../shared/api";
import { rankColumns } from "../../../shared/columns/columnRules";
import { useClassifiedColumns } from "../../../shared/columns/useClassifiedColumns";
import { useEnrichment } from "../../../shared/enrichment/EnrichmentContext";
import { peekPendingAction, takePendingAction } from "../../../shared/pendingAction";
import { readStored } from "../../../shared/storage";
import { mappingRunsEnded } from "../inputChoice";
import { outcomeKey } from "../predictRules";
import type { Baseline, DoneBaseline } from "./trainTypes";
import { recordOf } from "../../../shared/api/checked";

/** The Train tab's first step: the dataset's columns, the outcome to predict and any extra ones. */
export function useTrainOutcome(dataset: string) {
  const [columnsVersion, setColumnsVersion] = useState(0);
  const classified = useClassifiedColumns(dataset, columnsVersion);
  const enrichment = useEnrichment();
  // each time a category-mapping run of the dataset ends, the outcomes it prepared are read again
  const mappingsEnded = mappingRunsEnded(enrichment.queue, dataset);
  const lastEnded = useRef(mappingsEnded);
  useEffect(() => {
    if (lastEnded.current === mappingsEnded) return;
    lastEnded.current = mappingsEnded;
    setColumnsVersion((v) => v + 1);
  }, [mappingsEnded]);
  const [marking, setMarking] = useState<string | null>(null);
  const [markError, setMarkError] = useState<string | null>(null);
  const [showUnmarked, setShowUnmarked] = useState(false);
  const [outcome, setOutcome] = useState<string>("");
  const [extras, setExtras] = useState<string[]>([]);
  const [viewBaseline, setViewBaseline] = useState<DoneBaseline | null>(null);

  // The baselines trained ahead, read again whenever the columns are (a new outcome may have one).
  const pretrained = useApiQuery("/automl/pretrain/status", { params: { query: { dataset_name: dataset } } });
  const baselines: Baseline[] = (pretrained.error ? null : pretrained.data?.baselines) ?? [];
  const { reload: reloadBaselines } = pretrained;
  const baselinesRead = useRef(columnsVersion);
  useEffect(() => {
    if (baselinesRead.current === columnsVersion) return;
    baselinesRead.current = columnsVersion;
    reloadBaselines();
  }, [columnsVersion, reloadBaselines]);

  const outcomes = useMemo(() => classified?.outcomeCols ?? [], [classified]);

  // an outcome handed over by another page comes first
  const [handedOutcome] = useState(() => {
    const target = recordOf(peekPendingAction("predict")).target;
    return typeof target === "string" ? target : null;
  });
  useEffect(() => {
    if (handedOutcome) takePendingAction("predict");
  }, [handedOutcome]);

  // the outcome: the remembered one while it is still an outcome, else the first
  useEffect(() => {
    if (!classified) return;
    const remembered = readStored(outcomeKey(dataset));
    const preparing = classified.pendingOutcomeCols.length > 0;
    setOutcome((cur) =>
      cur && outcomes.includes(cur)
        ? cur
        : handedOutcome && outcomes.includes(handedOutcome)
          ? handedOutcome
          : remembered && outcomes.includes(remembered)
          ? remembered
          : preparing
            ? ""
            : (rankColumns(outcomes, 1, { avoidTime: true })[0] ?? ""),
    );
  }, [classified, dataset, outcomes, handedOutcome]);

  // identifier-like columns are tucked away among the extra outcomes
  const [showAllExtras, setShowAllExtras] = useState(false);
  // Without the flags, identifiers are still recognised by their names.
  const described = useApiQuery("/describe", { params: { query: { dataset_name: dataset } } });
  const describedColumns = described.error ? undefined : described.data?.columns;
  const nearUnique = useMemo(() => (describedColumns ?? []).filter((c) => c.near_unique_integral).map((c) => c.name), [describedColumns]);

  const markOutcome = async (column: string) => {
    setMarking(column);
    setMarkError(null);
    try {
      const reply = await api.post("/janitor/columns/batch", {
        body: { dataset_name: dataset, classifications: { [column]: "outcome" }, reviewed: true },
      });
      if (!(Number(reply.updated) > 0) || (reply.skipped ?? []).length > 0) throw new Error("not marked");
      setOutcome(column);
      setColumnsVersion((v) => v + 1);
    } catch {
      setMarkError("Could not mark this column as an outcome. Try again in a moment.");
    } finally {
      setMarking(null);
    }
  };

  return {
    classified,
    enrichment,
    marking,
    markError,
    markOutcome,
    showUnmarked,
    setShowUnmarked,
    outcome,
    setOutcome,
    extras,
    setExtras,
    outcomes,
    nearUnique,
    showAllExtras,
    setShowAllExtras,
    baselines,
    viewBaseline,
    setViewBaseline,
  };
}
