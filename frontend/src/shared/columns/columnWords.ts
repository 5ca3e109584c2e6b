/**
 * Name rules that recognise survey-weight and treatment columns, and the name of a
 * question block. Names are split into lower-case words at camel case and at every
 * character that is not a letter or digit.
 */
export function columnWords(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/([A-Z])([A-Z][a-z])/g, "$1 $2")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter(Boolean);
}

const WEIGHT_WORD = /^[a-z]?(weights?|wgts?)$/;
const WT_WORD = /^(samp|sample|final|pop|design|base|person|hh)?wts?$/;
const WT_LETTERS = /^wt[a-z]{3,7}$/;

export function looksLikeWeightName(name: string): boolean {
  return columnWords(name).some((w) => WEIGHT_WORD.test(w) || WT_WORD.test(w) || WT_LETTERS.test(w));
}

const TREATMENT_WORDS = new Set([
  "treatment", "treatments", "treated", "treat", "trt", "tx", "intervention", "arm",
  "randomized", "randomised", "randomization", "randomisation", "rct", "placebo",
]);

export function looksLikeTreatmentName(name: string): boolean {
  return columnWords(name).some((w) => TREATMENT_WORDS.has(w));
}

const TRAILING = /[\d _-]+$/;

/**
 * A question block is named by the common stem of its columns (trailing digits and
 * separators removed) when every stem agrees and is at least 3 characters long;
 * otherwise by its first column's display name.
 */
export function questionBlockName(
  block: { columns: string[]; ungrouped?: boolean },
  displayName: (column: string) => string = (c) => c,
): string {
  if (block.ungrouped) return "Ungrouped items";
  const stems = block.columns.map((c) => c.replace(TRAILING, ""));
  const stem = stems[0] ?? "";
  if (stem.length >= 3 && stems.every((s) => s === stem)) return stem;
  return block.columns.length ? displayName(block.columns[0]) : "";
}

/** An ungrouped block of fewer than two columns is not worth showing. */
export function showsQuestionBlock(block: { columns: string[]; ungrouped?: boolean }): boolean {
  return !block.ungrouped || block.columns.length >= 2;
}
