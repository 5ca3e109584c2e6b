/** The texts of scoring: what was made, what was assumed, and when a file asks before typical values are filled in. */
import { plural, shown } from "./useRules";

export function scoredText(r: { new_name: string; prediction_column: string; rows: number }): string {
  return `Created "${r.new_name}" with the column ${r.prediction_column} (${r.rows} rows).`;
}

/** A file that lacks a model column, or has no usable values in one, asks before typical values fill it. */
export function needsConfirmation(error: string): boolean {
  return error.includes("missing columns") || error.includes("no usable values");
}

export function assumedText(assumed: Record<string, unknown>): string | null {
  const parts = Object.entries(assumed).map(([k, v]) => `${k} = ${shown(v)}`);
  return parts.length ? `We filled in typical values for columns your file didn't have: ${parts.join("; ")}.` : null;
}

export function unmarkedText(columns: string[]): string {
  return `ORVEN could not mark ${columns.join(", ")} as calculated, so ${columns.length === 1 ? "it" : "they"} may be offered as an input. Reclassify in Schema if so.`;
}

export function unlabelledText(n: number): string | null {
  if (!n) return null;
  return `${n} ${plural(n, "row")} got a class the current encoding does not hold, so ${n === 1 ? "its" : "their"} label is blank. Retrain the model to refresh it.`;
}
