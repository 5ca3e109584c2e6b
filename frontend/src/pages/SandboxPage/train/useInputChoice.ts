import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { api, ApiError, queryClient, withTimeout } from "../../../shared/api";
import type { ClassifiedColumns } from "../../../shared/columns/classifyColumns";
import type { DeepConfigForm } from "../../../shared/predict/deepConfig";
import { sendUiAction } from "../../../shared/usage/events";
import {
  automaticSummary,
  cutRanked,
  cutReason,
  firstRanking,
  lineageFallback,
  PARTIAL_MISSING_NOTE,
  partialReorder,
  STRONGEST_START,
  strongestPick,
  type LeftOut,
} from "../inputChoice";
import type { TierKey } from "../predictRules";
import type { RankReply, Step } from "./trainTypes";

interface InputChoiceArgs {
  dataset: string;
  datasetId: string | null;
  step: Step;
  classified: ClassifiedColumns | null;
  outcome: string;
  extras: string[];
  outcomes: string[];
}

/** Which columns would give each outcome's model the answer, asked once per set of outcomes. */
function useLeftOut({ dataset, datasetId, step, outcome, extras }: Pick<InputChoiceArgs, "dataset" | "datasetId" | "step" | "outcome" | "extras">) {
  const targets = [outcome, ...extras];
  // Asked once per set of outcomes, first when the inputs step opens; the dataset's id
  // goes with the question but does not make it another one.
  const query = useQuery(
    {
      queryKey: ["sandbox", "lineage", dataset, ...targets],
      queryFn: async ({ signal }): Promise<{ items: LeftOut[]; complete: boolean }> => {
        const lines = await Promise.all(
          targets.map((o) => {
            const { signal: waited, cleanup } = withTimeout(30_000, signal);
            return api
              .post("/factors/lineage", { body: { dataset_name: dataset, dataset_id: datasetId, target_column: o }, signal: waited })
              .then((r) => ({ items: r.left_out_derived.map((x) => ({ ...x, outcome: o })), ok: true }))
              .catch(() => ({ items: [lineageFallback(o)], ok: false }))
              .finally(cleanup);
          }),
        );
        return { items: lines.flatMap((l) => l.items), complete: lines.every((l) => l.ok) };
      },
      enabled: !!outcome && step === 2,
      staleTime: Infinity,
    },
    queryClient,
  );
  const lineage = query.data;
  const lineageReady = lineage !== undefined;
  const leftOut = useMemo(() => lineage?.items ?? [], [lineage]);
  const lineageIncomplete = lineageReady && !lineage.complete;
  return { lineageReady, leftOut, lineageIncomplete };
}

/** The Train tab's second step: the tier, and the input columns chosen automatically or by hand. */
export function useInputChoice(args: InputChoiceArgs) {
  const { dataset, step, classified, outcome, extras, outcomes } = args;
  const [tier, setTier] = useState<TierKey>("quick");
  const [manual, setManual] = useState(false);
  const [inputs, setInputs] = useState<string[]>([]);
  const [autoNotes, setAutoNotes] = useState<string[]>([]);
  const [included, setIncluded] = useState<string[]>([]);
  const includedRef = useRef<string[]>([]);
  useEffect(() => {
    includedRef.current = included;
  }, [included]);
  const [summary, setSummary] = useState("");
  const [split, setSplit] = useState<string>("auto");
  const [holdout, setHoldout] = useState({ column: "", value: "" });
  const [custom, setCustom] = useState<DeepConfigForm | null>(null);
  const [strongest, setStrongest] = useState(STRONGEST_START);
  const [picking, setPicking] = useState(false);
  const [pickMessage, setPickMessage] = useState<string | null>(null);
  const rankedOnce = useRef<{ key: string; names: string[] } | null>(null);

  const candidates = useMemo(() => {
    if (!classified) return [];
    // with no column classified yet, every usable column may be an input
    const classifiedInputs = [...classified.collectedCols, ...classified.calculatedCols];
    const all = classifiedInputs.length ? classifiedInputs : classified.outcomeCols;
    // date columns enter as their month and day of week, added by hand only
    const dates = classified.dateCols ?? classified.excludedDateCols.filter((c) => classified.colMeta[c]?.classification !== "outcome");
    const taken = new Set([outcome, ...extras]);
    return [...all, ...dates.filter((d) => !all.includes(d))].filter((c) => !taken.has(c));
  }, [classified, outcome, extras]);

  // each note about columns not offered or not chosen is recorded once when first shown
  const shownNotes = useRef(new Set<string>());
  const noteKinds = useMemo(() => {
    if (!classified || step !== 2) return [];
    const kinds: string[] = [];
    if (outcomes.some((o) => o !== outcome && !extras.includes(o) && !candidates.includes(o))) kinds.push("outcomes_not_inputs");
    if (classified.calculatedCols.some((c) => candidates.includes(c))) kinds.push("calculated_not_automatic");
    if (classified.excludedTextCols.length) kinds.push("text_not_inputs");
    if ((classified.dateCols ?? classified.excludedDateCols).some((c) => candidates.includes(c))) kinds.push("dates_not_automatic");
    return kinds;
  }, [classified, step, outcomes, outcome, extras, candidates]);
  useEffect(() => {
    for (const kind of noteKinds) {
      if (shownNotes.current.has(kind)) continue;
      shownNotes.current.add(kind);
      sendUiAction({ action: "shown", target: `predict_note_${kind}`, screen: "sandbox" });
    }
  }, [noteKinds]);

  const { lineageReady, leftOut, lineageIncomplete } = useLeftOut(args);

  // the automatic choice of inputs, asked again whenever what it is chosen from changes
  const leftNamesKey = leftOut.map((l) => l.name).join("\u0000");
  // calculated columns are often computed from an outcome: only added by hand
  const calculatedKey = [...(classified?.calculatedCols ?? []), ...(classified?.dateCols ?? classified?.excludedDateCols ?? [])].join("\u0000");
  const automatic = useQuery(
    {
      queryKey: ["sandbox", "inputs", dataset, outcome, candidates.join("\u0000"), leftNamesKey, calculatedKey],
      queryFn: async () => {
        const notes: string[] = [];
        const rank = (control?: string): Promise<RankReply> =>
          api.post("/factors/rank", { body: { dataset_name: dataset, target_column: outcome, ...(control ? { control_column: control } : {}) }, signal: AbortSignal.timeout(30_000) });
        const leftNames = new Set(leftNamesKey.split("\u0000"));
        const calculated = new Set(calculatedKey.split("\u0000"));
        const usable = candidates.filter((c) => !leftNames.has(c) && !calculated.has(c));
        let chosen = usable;
        let total = usable.length;
        let why: string | null = null;
        if (usable.length > 1) {
          try {
            const first = await rank();
            const { ranked, blank } = firstRanking(first.columns ?? [], usable);
            blank.forEach((b) => notes.push(`Left out of the inputs because most rows are blank in them: ${b}: filled in under half the rows.`));
            if (ranked.length >= 2) {
              let ordered = ranked;
              try {
                const second = await rank(ranked[0].name);
                if (second.columns) ordered = partialReorder(ranked, second.columns, (second.withheld_columns ?? []).map((w) => w.name));
                else notes.push(PARTIAL_MISSING_NOTE);
              } catch {
                notes.push(PARTIAL_MISSING_NOTE);
              }
              total = ordered.length;
              chosen = cutRanked(ordered).map((r) => r.name);
              why = cutReason(ordered, chosen.length);
            } else if (ranked.length === 1) {
              chosen = ranked.map((r) => r.name);
              total = 1;
            }
          } catch {
            chosen = usable;
          }
        }
        return { chosen, total, why, notes };
      },
      enabled: !!outcome && !manual && step === 2 && lineageReady,
    },
    queryClient,
  );
  // The automatic choice waits for the lineage check: until then no input is chosen yet,
  // and the step counts as ranking, so that Next cannot move on with none.
  const ranking = automatic.fetchStatus === "fetching" || (!!outcome && !manual && step === 2 && !lineageReady);
  const chosenNow = automatic.data;
  // Each answer is applied once, with the candidates and the hand-picked columns as they stand then.
  const applyChoice = useEffectEvent(({ chosen, total, why, notes }: NonNullable<typeof chosenNow>) => {
    // columns the user included by hand stay in
    const kept = includedRef.current.filter((c) => candidates.includes(c) && !chosen.includes(c));
    setInputs([...chosen, ...kept]);
    setAutoNotes(notes);
    setSummary(automaticSummary(chosen.length, total) + (chosen.length < total ? ` Kept: ${chosen.join(", ")}.` : "") + (why ? ` ${why}` : ""));
  });
  useEffect(() => {
    if (chosenNow) applyChoice(chosenNow);
  }, [chosenNow]);

  // manual mode: keep only the strongest n candidates, ranked once per dataset and outcome
  const pickStrongest = async () => {
    if (!outcome) {
      setPickMessage("Choose what to predict first.");
      return;
    }
    setPicking(true);
    setPickMessage(null);
    const rankKey = `${dataset}\u0000${outcome}`;
    const leftNames = new Set(leftOut.filter((l) => !included.includes(l.name)).map((l) => l.name));
    const usable = candidates.filter((c) => !leftNames.has(c));
    try {
      if (rankedOnce.current?.key !== rankKey) {
        let ranking: RankReply;
        try {
          ranking = await api.post("/factors/rank", { body: { dataset_name: dataset, target_column: outcome }, signal: AbortSignal.timeout(30_000) });
        } catch (e) {
          // A refusal or an unreadable reply leaves the selection as it was; a request
          // that never got an answer falls to the general failure below.
          if (e instanceof ApiError && e.status !== 0) {
            setPickMessage("Couldn't rank input columns: your selection is unchanged.");
            return;
          }
          throw e;
        }
        rankedOnce.current = { key: rankKey, names: firstRanking(ranking.columns ?? [], candidates).ranked.map((r) => r.name) };
      }
      const { selected, message } = strongestPick(
        rankedOnce.current.names.filter((n) => usable.includes(n)),
        strongest,
      );
      if (selected) setInputs(selected);
      setPickMessage(message);
    } catch {
      setPickMessage("Couldn't reach ORVEN to rank input columns: your selection is unchanged.");
    } finally {
      setPicking(false);
    }
  };

  return {
    tier,
    setTier,
    manual,
    setManual,
    inputs,
    setInputs,
    autoNotes,
    included,
    setIncluded,
    summary,
    ranking,
    split,
    setSplit,
    holdout,
    setHoldout,
    custom,
    setCustom,
    strongest,
    setStrongest,
    picking,
    pickMessage,
    pickStrongest,
    candidates,
    lineageReady,
    leftOut,
    lineageIncomplete,
  };
}
