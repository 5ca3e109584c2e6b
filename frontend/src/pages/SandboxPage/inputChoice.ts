/**
 * The automatic choice of model inputs: rank the candidates against the
 * outcome, re-order them by partial correlation given the strongest, cut where
 * the importances drop, and leave out the columns that would give the model the
 * answer.
 */

export interface RankedColumn {
  name: string;
  rank?: number | null;
  pearson_corr?: number | null;
  mutual_info?: number | null;
  partial_corr?: number | null;
  measure?: string | null;
  mostly_blank?: boolean | null;
}

export interface LeftOut {
  name: string;
  reason: string;
  outcome?: string;
}

export interface Ranked {
  name: string;
  importance: number;
}

const finite = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);

/** |pearson|, else |mutual information|, else 0. */
export function importanceOf(c: RankedColumn): number {
  if (finite(c.pearson_corr)) return Math.abs(c.pearson_corr);
  if (finite(c.mutual_info)) return Math.abs(c.mutual_info);
  return 0;
}

/** The candidates the rank answered for, by rank; mostly-blank ones set aside. */
export function firstRanking(columns: RankedColumn[], candidates: string[]): { ranked: Ranked[]; blank: string[] } {
  const allowed = new Set(candidates);
  const blank: string[] = [];
  const kept: RankedColumn[] = [];
  for (const c of columns) {
    if (!allowed.has(c.name)) continue;
    if (c.mostly_blank) blank.push(c.name);
    else kept.push(c);
  }
  kept.sort((a, b) => (a.rank ?? Infinity) - (b.rank ?? Infinity));
  return { ranked: kept.map((c) => ({ name: c.name, importance: importanceOf(c) })), blank };
}

/**
 * The strongest keeps first place; the others are re-ordered by |partial r|.
 * Entries with a `measure` or without a finite partial keep their importance;
 * ties keep their order; withheld columns are dropped.
 */
export function partialReorder(ranked: Ranked[], second: RankedColumn[], withheld: string[]): Ranked[] {
  if (ranked.length < 2) return ranked;
  const byName = new Map(second.map((c) => [c.name, c]));
  const drop = new Set(withheld);
  const [top, ...rest] = ranked;
  const scored = rest
    .filter((r) => !drop.has(r.name))
    .map((r, i) => {
      const c = byName.get(r.name);
      const useful = c && !c.measure && finite(c.partial_corr);
      return { name: r.name, importance: useful ? Math.abs(c.partial_corr as number) : r.importance, i };
    });
  scored.sort((a, b) => b.importance - a.importance || a.i - b.i);
  return [top, ...scored.map(({ name, importance }) => ({ name, importance }))];
}

/**
 * The cut: find the smallest ratio between an importance and the one before it;
 * above 0.5 keep all, else keep the columns before that drop; always stop at the
 * first column below 10% of the strongest; keep at least the strongest.
 */
export function cutRanked(ranked: Ranked[]): Ranked[] {
  if (ranked.length <= 1) return ranked;
  let end = ranked.length;
  let smallest = Infinity;
  let at = -1;
  for (let i = 1; i < ranked.length; i++) {
    const before = ranked[i - 1].importance;
    const ratio = before > 0 ? ranked[i].importance / before : 1;
    if (ratio < smallest) {
      smallest = ratio;
      at = i;
    }
  }
  if (smallest <= 0.5 && at > 0) end = at;
  const floor = ranked[0].importance * 0.1;
  const low = ranked.findIndex((r, i) => i > 0 && r.importance < floor);
  if (low > 0) end = Math.min(end, low);
  return ranked.slice(0, Math.max(1, end));
}

/**
 * Why the cut stopped where it did, or null when every column was kept: the column
 * after the last one kept is either under a tenth of the strongest or the one after
 * the largest drop between neighbours.
 */
export function cutReason(ranked: Ranked[], kept: number): string | null {
  if (kept >= ranked.length || kept < 1) return null;
  const next = ranked[kept];
  const last = ranked[kept - 1];
  const strength = (x: number) => x.toFixed(2);
  const more = ranked.length - kept - 1;
  const after = more === 0 ? "" : more === 1 ? " and the 1 after it" : ` and the ${more} after it`;
  if (next.importance < ranked[0].importance * 0.1) {
    return `${next.name}${after} ${more === 0 ? "is" : "are"} under a tenth as strong as ${ranked[0].name} (${strength(next.importance)} against ${strength(ranked[0].importance)}), so ${more === 0 ? "it was" : "they were"} left out. Choose inputs yourself to add ${more === 0 ? "it" : "them"}.`;
  }
  return `${next.name} is less than half as strong as ${last.name} (${strength(next.importance)} against ${strength(last.importance)}), the largest drop in the ranking, so ORVEN stopped there. Choose inputs yourself to add ${more === 0 ? "it" : "the others"}.`;
}

export const LEFT_OUT_REASONS: Record<string, string> = {
  source_of_outcome: "the outcome was calculated from it",
  built_from_outcome: "it was calculated from the outcome",
  twin_of_outcome: "it is the outcome written as numbers",
  settles_outcome: "it decides the outcome on its own: each of the outcome's values goes with a range of it that no other value reaches",
};

export function columnWords(name: string): string {
  return name.endsWith("_encoded") ? `${name.slice(0, -"_encoded".length)} (as numbers)` : name;
}

export function leftOutLine(item: LeftOut, severalOutcomes: boolean): string {
  const reason = LEFT_OUT_REASONS[item.reason] ?? LEFT_OUT_REASONS.built_from_outcome;
  const which = severalOutcomes && item.outcome ? ` (for the ${item.outcome} model)` : "";
  return `${columnWords(item.name)}: ${reason}${which}`;
}

/** What a failed lineage check leaves out: the outcome's encoded twin. */
export function lineageFallback(outcome: string): LeftOut {
  return { name: `${outcome}_encoded`, reason: "twin_of_outcome", outcome };
}

export function automaticSummary(kept: number, total: number): string {
  if (total === 0) return "ORVEN picks the settings for you.";
  if (kept < total) return `ORVEN selected the ${kept} strongest of ${total} input columns below (ranked by predictive importance) and picked the settings for you.`;
  if (total === 1) return "ORVEN uses the 1 input column below and picks the settings for you.";
  return `ORVEN uses all ${total} input columns below and picks the settings for you.`;
}

export const PARTIAL_MISSING_NOTE =
  "Inputs were ranked by their own correlation only; the check that accounts for the strongest input did not finish, so a weaker real input may have been left out.";
export const LINEAGE_INCOMPLETE_NOTE =
  "ORVEN could not fully check which columns are calculated from others, so this list of left-out inputs may be incomplete.";

export const STRONGEST_START = 8;

/** The manual "use only the strongest n" pick: the first n ranked candidates and what to say. */
export function strongestPick(ranked: string[], n: number): { selected: string[] | null; message: string } {
  if (ranked.length === 0) return { selected: null, message: "None of this dataset's other numeric columns could be ranked for this target: your selection is unchanged." };
  if (ranked.length < n) {
    const k = ranked.length;
    return { selected: ranked, message: `Only ${k} input${k === 1 ? "" : "s"} could be ranked: selected all ${k}.` };
  }
  return { selected: ranked.slice(0, n), message: `Selected the ${n} strongest inputs for predicting this target.` };
}

export function strongestLabel(n: number): string {
  return `Use only the strongest ${n} input${n === 1 ? "" : "s"}`;
}

// -- why columns are not offered or not chosen ------------------------------------------

/** Where the background job that prepares (encodes) text outcomes stands. */
export interface Preparation {
  step?: { current: number; total: number } | null;
  heldByClean?: boolean;
  engineDown?: boolean;
}

/**
 * Which of the dataset's category-mapping runs have ended (done or failed): it changes
 * each time one ends, which is when the outcomes it prepared are read again. A run that
 * ends is enough; another one waiting behind it (queued by a later change) does not hold
 * back the columns this one prepared.
 */
export function mappingRunsEnded(queue: { job_id: string; job_type: string; status: string; dataset_name?: string | null; completed_at?: string | null }[], dataset: string): string {
  return queue
    .filter((j) => j.job_type === "smart_encode" && j.dataset_name === dataset && (j.status === "complete" || j.status === "error"))
    .map((j) => `${j.job_id}@${j.completed_at ?? ""}`)
    .sort()
    .join(" ");
}

/** The dataset's category-mapping job in the queue: working (with its column count), held by a Clean session, or waiting for the AI engine. */
export function preparationOf(
  queue: { job_type: string; status: string; dataset_name?: string | null; project_id?: string | null; pending_reason?: string | null; step?: { current: number; total: number } | null }[],
  dataset: string,
  projectId: string | null,
): Preparation {
  const jobs = queue.filter((j) => j.job_type === "smart_encode" && j.dataset_name === dataset && (!projectId || !j.project_id || j.project_id === projectId));
  const running = jobs.find((j) => j.status === "running");
  if (running) return { step: running.step && running.step.total > 0 ? running.step : null };
  const pending = jobs.filter((j) => j.status === "pending");
  return {
    heldByClean: pending.some((j) => j.pending_reason === "editing"),
    engineDown: pending.some((j) => j.pending_reason === "engine_unreachable"),
  };
}

/** The outcomes still being prepared (encoded) before they can be predicted, and how the preparation stands. */
export function preparingNote(pending: string[], state: Preparation = {}): string | null {
  if (!pending.length) return null;
  let text = pending.length === 1 ? `"${pending[0]}" is being prepared for prediction.` : `${pending.length} outcome columns are being prepared for prediction.`;
  if (state.step) text += ` Working on column ${state.step.current} of ${state.step.total}.`;
  else if (state.heldByClean)
    text += " Waiting for Clean: preparation is paused while a Clean session is open, possibly in another window, and resumes by itself when it closes.";
  else if (state.engineDown) text += " The AI engine is not running, so outcome preparation is waiting for it. Start the AI engine and preparation will continue by itself.";
  return text;
}

/** Other outcome columns, which the input list leaves out. */
export function outcomesNotShownNote(n: number): string | null {
  if (n <= 0) return null;
  return n === 1
    ? "1 column isn't shown here: it's what you might be predicting, not an input for this model."
    : `${n} columns aren't shown here: they're outcomes you might be predicting, not inputs for this model.`;
}

/** Calculated columns: offered, never chosen automatically. By hand they are added below. */
export function calculatedNote(cols: string[], manual: boolean): string | null {
  if (!cols.length) return null;
  const one = cols.length === 1;
  const head = one
    ? `"${cols[0]}" isn't included automatically: it looks calculated (a rate, total, or similar), which is often computed from an outcome.`
    : `${cols.length} columns aren't included automatically: they look calculated (rates, totals, or similar), which is often computed from an outcome.`;
  return manual ? `${head} Add ${one ? "it" : "them"} manually below if you want ${one ? "it" : "them"}.` : head;
}

/** Text columns, which become inputs only once encoded as numbers. */
export function textNote(n: number): string | null {
  if (n <= 0) return null;
  const tail = "ORVEN turns text into numbers before it can be a model input. Try Encode in Columns: it won't be offered there if it has too many different values to encode automatically.";
  return n === 1 ? `1 column isn't shown here: it's still text, and ${tail}` : `${n} columns aren't shown here: they're still text, and ${tail}`;
}

/** Date columns: offered as inputs (month and day of week), never chosen automatically. */
export function dateNote(n: number): string | null {
  if (n <= 0) return null;
  return n === 1
    ? "1 column isn't included automatically: it's a date/time column. ORVEN can use the month and day of week from it as inputs. Add it manually below if you want it."
    : `${n} columns aren't included automatically: they're date/time columns. ORVEN can use the month and day of week from them as inputs. Add them manually below if you want them.`;
}
