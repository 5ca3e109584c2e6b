import { useEffect, useRef, useState } from "react";
import { api, ApiError, refusalText, useApiQuery } from "../api";
import { InfoTip } from "../hints/InfoTip";
import { useToast } from "../toast/ToastContext";
import { looksLikeWeightName } from "./columnWords";

export const WEIGHT_DECLARED_EVENT = "orven:weight-declared";

export interface WeightDeclared {
  datasetId: string;
  weight: string | null;
}

/** Tells every weight control of the dataset which column is the weight now. */
export function announceWeight(detail: WeightDeclared): void {
  window.dispatchEvent(new CustomEvent<WeightDeclared>(WEIGHT_DECLARED_EVENT, { detail }));
}

const SAVE_FAILED_TEXT = "Save failed. Try again in a moment.";
const READ_FAILED_TEXT = "Could not read the current survey weight. Reload to change it.";

/**
 * Chooses the column holding each row's survey weight, stored in the dataset's data
 * agreement. Several controls may show the same dataset: each follows the others.
 */
export function SurveyWeightControl({
  datasetId,
  candidates,
  compact = false,
  labelOf = (c) => c,
}: {
  datasetId: string;
  /** Numeric columns that may hold a weight. */
  candidates: string[];
  /** Shows only "Add a survey weight" until a weight is set or a column looks like one. */
  compact?: boolean;
  labelOf?: (column: string) => string;
}) {
  const { toast } = useToast();
  const agreement = useApiQuery("/agreements/{dataset_id}", { params: { path: { dataset_id: datasetId } } });
  const [weight, setWeight] = useState<string | null | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    if (agreement.data !== undefined) setWeight(agreement.data?.weight_column ?? null);
  }, [agreement.data]);

  useEffect(() => {
    const follow = (e: Event) => {
      const d = (e as CustomEvent<WeightDeclared>).detail;
      if (d?.datasetId === datasetId) {
        // A choice made elsewhere is newer than anything this control still waits for.
        latest.current++;
        setSaving(false);
        setWeight(d.weight);
      }
    };
    window.addEventListener(WEIGHT_DECLARED_EVENT, follow);
    return () => window.removeEventListener(WEIGHT_DECLARED_EVENT, follow);
  }, [datasetId]);

  const save = async (next: string | null): Promise<boolean> => {
    const ticket = ++latest.current;
    setSaving(true);
    setError(null);
    let failure: string | null = null;
    try {
      await api.put("/agreements/{dataset_id}", { params: { path: { dataset_id: datasetId } }, body: { weight_column: next } });
    } catch (e) {
      failure = e instanceof ApiError && e.status === 0 ? e.message : refusalText(e, SAVE_FAILED_TEXT);
    }
    // An answer to an older request never overrides a newer choice.
    if (ticket !== latest.current) return false;
    setSaving(false);
    if (failure !== null) {
      setError(failure);
      return false;
    }
    setWeight(next);
    announceWeight({ datasetId, weight: next });
    return true;
  };

  const remove = async () => {
    const previous = weight ?? null;
    if (!(await save(null))) return;
    toast({
      variant: "success",
      message: "Survey weight removed. Results are now unweighted.",
      action: { label: "Undo", onClick: () => void save(previous) },
    });
  };

  const loaded = weight !== undefined;
  if (compact && !expanded && !weight && loaded && !candidates.some(looksLikeWeightName)) {
    return (
      <button type="button" className="btn ghost size-sm" onClick={() => setExpanded(true)}>
        Add a survey weight
      </button>
    );
  }
  const options = weight && !candidates.includes(weight) ? [weight, ...candidates] : candidates;
  const readFailed = agreement.error !== null && !loaded;
  return (
    <div className="survey-weight">
      <label>
        Survey weight{" "}
        <select
          value={weight ?? ""}
          disabled={!loaded || saving || readFailed}
          onChange={(e) => void save(e.target.value || null)}
        >
          <option value="">None</option>
          {options.map((c) => (
            <option key={c} value={c}>
              {labelOf(c)}
            </option>
          ))}
        </select>
      </label>
      <InfoTip label="About the survey weight">
        Pick the column holding each row's survey weight. Statistics and regression then use it and say so.
      </InfoTip>
      {weight && (
        <button type="button" className="btn ghost size-sm" disabled={saving} onClick={() => void remove()}>
          Remove weight
        </button>
      )}
      {readFailed && <p className="survey-weight-error">{READ_FAILED_TEXT}</p>}
      {error && (
        <p className="survey-weight-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
