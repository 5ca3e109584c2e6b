export interface TrendPoint {
  period: string;
  compound_mean: number;
  count?: number;
  positive_pct?: number;
  negative_pct?: number;
  weighted?: boolean;
}

/** The trend chart's accessible description. */
export function trendDescription(series: TrendPoint[]): string {
  const n = series.length;
  let text = `Line chart showing mean sentiment score and percent positive/negative over ${n} time period${n === 1 ? "" : "s"}`;
  if (series.some((p) => p.weighted)) text += ", weighted by the dataset's declared survey weight";
  let direction = "stable";
  if (n >= 2) {
    const d = series[n - 1].compound_mean - series[0].compound_mean;
    direction = d > 0 ? "improving" : d < 0 ? "declining" : "stable";
  }
  const avg = n ? series.reduce((s, p) => s + p.compound_mean, 0) / n : 0;
  const tone = avg > 0.05 ? "net positive" : avg < -0.05 ? "net negative" : "roughly neutral";
  return `${text}, ${direction} over the period and ${tone} on average, plotted against a neutral reference line at zero.`;
}

/** A keyword's font size in rem against the best keyword's score. */
export function keywordSize(score: number, best: number): string {
  return `${(0.75 + (0.5 * score) / (best || 1)).toFixed(2)}rem`;
}

/** The next responses limit: the larger of the current one and 200, plus 200. */
export function nextResponseLimit(current: number | null): number {
  return Math.max(current ?? 0, 200) + 200;
}

/** The note under a weighted figure: the weight used, or why the declared one was not. */
export function weightNoteText(column: string | null | undefined, applied: boolean, notice: string | null, label: (c: string) => string): string | null {
  if (!column) return null;
  if (applied) return `Weighted by "${label(column)}".`;
  if (notice) return notice.split(`"${column}"`).join(`"${label(column)}"`);
  return `Declared weight variable "${label(column)}" could not be used here. Numbers above are unweighted.`;
}

/** A column's label, with its stored name in brackets when another listed column shares the label. */
export function distinctLabel(column: string, all: string[], label: (c: string) => string): string {
  const mine = label(column);
  return all.some((c) => c !== column && label(c) === mine) ? `${mine} [${column}]` : mine;
}
