/** The notes a model report adds under its scores: rows left out, class weighting, where its importances come from, and what changed in the data since it trained. */
import { recordOf } from "../../shared/api/checked";
import { FAMILY_LABELS, familyList, type ScopeAtStart } from "./predictRules";

const n0 = (n: number) => n.toLocaleString("en-US");
const s = (n: number, one: string, many: string) => (n === 1 ? one : many);

export interface RowFacts {
  n_rows?: number;
  rows_before_drop?: number;
  rows_excluded_by_column?: { column: string; rows: number; only_rows: number }[];
  rows_excluded_no_outcome?: number;
  rows_excluded_non_finite?: number;
}

/**
 * Why rows were left out, only when more than a quarter were: by cause when the backend counted them per column,
 * plus the one input that alone costs more than a tenth of the rows.
 */
export function rowBreakdownNote(r: RowFacts): string | null {
  const n = r.n_rows ?? 0;
  const before = r.rows_before_drop ?? 0;
  const dropped = before - n;
  if (!before || dropped / before <= 0.25) return null;
  const head = `This model was trained on ${n0(n)} of your ${n0(before)} rows.`;
  const byColumn = r.rows_excluded_by_column ?? [];
  const nonFinite = r.rows_excluded_non_finite ?? 0;
  const noOutcome = r.rows_excluded_no_outcome ?? 0;
  let text: string;
  if (!byColumn.length && !nonFinite && !noOutcome) {
    text = `${head} The other ${n0(dropped)} had a blank (…, or a non-finite value like infinity,) in at least one column the model uses.`;
  } else {
    const parts: string[] = [];
    if (nonFinite > 0) parts.push(`${n0(nonFinite)} had a non-finite value such as infinity`);
    if (noOutcome > 0) parts.push(`${n0(noOutcome)} had no value for the outcome`);
    const blank = Math.max(0, dropped - nonFinite - noOutcome);
    if (blank > 0 && byColumn.length)
      parts.push(
        `${n0(blank)} had no usable value in ${byColumn.map((c) => `${c.column} (${n0(c.rows)})`).join(", ")}${byColumn.length > 1 ? " (a row can lack more than one)" : ""}`,
      );
    text = `${head} ${n0(dropped)} ${s(dropped, "row was", "rows were")} left out: ${parts.join(", and ")}.`;
  }
  const alone = [...byColumn].sort((a, b) => b.only_rows - a.only_rows)[0];
  if (alone && alone.only_rows / before > 0.1)
    text += ` ${alone.column} alone costs ${n0(alone.only_rows)} rows (${Math.round((alone.only_rows / before) * 100)}%): they are complete except for it. Training again without that input would keep them.`;
  return text;
}

/** The stack members that could not take the class weighting the others received. */
export function classWeightNote(unsupported: string[] | undefined): string | null {
  if (!unsupported?.length) return null;
  const one = unsupported.length === 1;
  return `${familyList(unsupported)} ${one ? "does" : "do"} not support the class weighting this champion's other members received, so it may under-predict the rarer outcome more than they do.`;
}

/** Whether class weights were applied to a quick model, in any of the shapes the result may carry. */
export function classWeightsApplied(value: unknown): boolean {
  if (value === true || value === "balanced") return true;
  const v = recordOf(value);
  return v.applied === true || v.used === true || v.mode === "balanced";
}

export const BALANCED_NOTE = "Classes were balanced during training; these scores are unweighted.";

/** Where the deep champion's importances come from; `negativeStackWeight` when one stack member is weighted against the others. */
export function importanceNote(source: string | undefined, family: string, negativeStackWeight = false): string {
  const guide = "Read these as a guide, not a proof of cause.";
  let text: string;
  if (!source || source === "selection")
    text = "Which inputs mattered most when ORVEN chose the inputs to keep. This comes from the input selection step, not from the final model.";
  else if (source === "stack:weighted")
    text = `Which inputs the stacked model leaned on most: each member's importances blended by how much the stack relies on that member. ${guide}`;
  else if (source === "stack:equal")
    text = `Which inputs the stacked model leaned on most: its members' importances averaged equally, because the stack's own weights could not be used. ${guide}`;
  else {
    const parts = source.split(":");
    const grouped = parts.length === 3 && parts[2] === "grouped";
    const fam = (grouped ? parts[1] : undefined) ?? family;
    const label = FAMILY_LABELS[fam] ?? fam;
    text = grouped
      ? `Which inputs the final model leaned on most (${label}). Each category input's choices are added together into one bar. Number inputs are standardised first; category choices are not, so compare the two kinds with care. ${guide}`
      : `Which inputs the final model leaned on most (${label}). ${guide}`;
  }
  if (negativeStackWeight && source?.startsWith("stack:")) text += " One model in the stack is used against the others, so treat the split between inputs as rough.";
  return text;
}

/** The Results document's note for a deep champion's table. */
export const DEEP_RESULTS_NOTE = "Importance comes from the input selection step, not from the final model.";

/** The model card's row-filter line, or null when no filter was active. */
export function rowFilterLine(scope: ScopeAtStart | null | undefined): string | null {
  if (!scope) return null;
  if (!scope.checked) return "- **Row filter:** could not be checked for this run";
  if (!scope.active) return null;
  return `- **Row filter:** active but not applied (${scope.description ?? "a row filter"})`;
}

/** The model card's rows line: dropped rows with their cause and the column that cost the most. */
export function rowsUsedLine(r: RowFacts): string {
  const n = r.n_rows ?? 0;
  const dropped = (r.rows_before_drop ?? 0) - n;
  if (dropped <= 0) return `- **Rows used:** ${n}`;
  const why = (r.rows_excluded_non_finite ?? 0) > 0 ? "missing or non-finite values" : "missing values";
  const top = [...(r.rows_excluded_by_column ?? [])].sort((a, b) => b.rows - a.rows)[0];
  return `- **Rows used:** ${n} (${dropped} dropped for ${why}${top ? `, most in ${top.column} (${top.rows})` : ""})`;
}

export const SCORE_WITHHELD =
  "This model was trained on too few individuals to show how well it performs. Its score, leaderboard and charts are not shown, because this dataset is recorded as requiring aggregated results.";

export const notScoreable = (reason: string | null | undefined) => `What-if and row scoring are not available for this model: ${reason ?? "the model file is not available"}`;

export interface CodesStale {
  kind: string;
  columns: string[];
}

const firstThree = (cols: string[]) => (cols.length > 3 ? `${cols.slice(0, 3).join(", ")} and ${cols.length - 3} more` : cols.join(", "));

/** The note for a model whose missing-value codes no longer match the data. */
export function codesStaleNote(stale: CodesStale | null | undefined | false): string | null {
  if (!stale) return null;
  if (stale.kind === "unknown")
    return "This model was trained before ORVEN recorded how possible missing-value codes were handled. Retrain to be sure it matches the current review.";
  if (stale.kind === "no_longer_pending")
    return `This model left out placeholder values (like -99) in ${firstThree(stale.columns)} when it trained, but they are no longer flagged. Retrain to match the data as it is now.`;
  return `This model was trained with placeholder values (like -99) counted as real numbers in ${firstThree(stale.columns)}, which are now flagged as missing. Retrain to leave them out, or keep using it as it is.`;
}

/** The note for columns added to the dataset after the model was trained. */
export function columnsAddedNote(added: string[] | undefined): string | null {
  const k = added?.length ?? 0;
  if (!k) return null;
  return `This model was trained before ${k} ${s(k, "column was", "columns were")} added. Retrain to use ${s(k, "it", "them")}, or continue with the original columns.`;
}

/** The note for a number model built on an unordered outcome's category codes; `withheld` names what the page leaves out, if anything. */
export function nominalNote(outcome: string, withheld: "importances" | "score" | null): string {
  const what = withheld === "importances" ? " The importances are withheld." : withheld === "score" ? " Its score is withheld." : "";
  return `${outcome} is a set of categories with no order, but this model was built on its codes as if they were a scale.${what} Build it again from the Train tab to get a model that treats the categories as groups.`;
}
