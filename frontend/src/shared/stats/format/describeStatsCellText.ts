import { fieldOf } from "../../api/checked";
import { isNumericType, typeGroup } from "../../columns/dtypes";
import { formatNumber, formatPercent } from "../../format/numbers";
import { typeLabel } from "../../format/typeLabels";

/** One variable of the descriptive summary, as the backend describes it and the page enriches it. */
export interface DescribeColumn {
  column: string;
  display_name?: string | null;
  dtype?: string | null;
  classification?: string | null;
  binary?: boolean | null;
  likely_ordinal?: boolean | null;
  likely_nominal_encoded?: boolean | null;
  nominal_encoded_caveat?: string | null;
  ordinal_caveat?: string | null;
  count?: number | null;
  missing?: number | null;
  missing_pct?: number | null;
  mean?: number | null;
  std?: number | null;
  min?: unknown;
  q1?: unknown;
  median?: unknown;
  q3?: unknown;
  max?: unknown;
  unique?: number | null;
  top?: unknown;
  top_freq?: number | null;
  top_code?: unknown;
  weighted_mean?: number | null;
  weighted_std?: number | null;
  weighted_q1?: number | null;
  weighted_median?: number | null;
  weighted_q3?: number | null;
  weighted_top?: unknown;
  weighted_top_pct?: number | null;
  weighted_top_code?: unknown;
  positive_pct?: number | null;
  positive_count?: number | null;
  positive_label?: string | null;
  weighted_positive_pct?: number | null;
  positive_ci_low?: number | null;
  positive_ci_high?: number | null;
  stat_labels?: Record<string, string> | null;
  date_range?: { earliest?: string | null; median?: string | null; latest?: string | null } | null;
  suppression_note?: string | null;
  missing_codes_notice?: string | null;
  std_overflow_note?: string | null;
  near_unique_integral?: boolean | null;
}

export const STAT_KEYS = ["mean", "std", "min", "q1", "median", "q3", "max"] as const;
export type StatKey = (typeof STAT_KEYS)[number];

const has = (obj: object, key: string) => Object.prototype.hasOwnProperty.call(obj, key);
const present = (v: unknown) => v !== null && v !== undefined;

export function isMasked(column: DescribeColumn, stat: string): boolean {
  if (column.classification === "identifier" || column.likely_nominal_encoded) return true;
  if (column.binary) return stat !== "mean" && stat !== "std";
  if (column.likely_ordinal) return stat === "std";
  return false;
}

export function maskTitle(column: DescribeColumn, stat: string): string | null {
  if (column.classification === "identifier") return "Not shown because identifier columns (like IDs) don't have a meaningful average or spread";
  if (column.likely_nominal_encoded) return column.nominal_encoded_caveat ?? null;
  if (column.binary && stat !== "mean" && stat !== "std") {
    return "Not applicable for a two-level (yes/no) indicator; only the percentage answering positively is meaningful here.";
  }
  if (column.likely_ordinal && stat === "std") return column.ordinal_caveat ?? null;
  return null;
}

const pct = (x: unknown) => formatPercent(x, { decimals: 1 });

/** "62.5% are Yes (25 of 40)", with the weighted and unweighted forms. */
export function positiveShareText(column: DescribeColumn): string | null {
  if (!present(column.positive_pct)) return null;
  const of = present(column.count) ? ` of ${formatNumber(column.count)}` : "";
  const label = column.positive_label || "1";
  const count = formatNumber(column.positive_count);
  if (has(column, "weighted_positive_pct")) {
    if (column.weighted_positive_pct === null || column.weighted_positive_pct === undefined) {
      return `${pct(column.positive_pct)} are ${label} (unweighted; ${count}${of})`;
    }
    return `${pct(column.weighted_positive_pct)} are ${label} (weighted; ${count}${of} rows unweighted)`;
  }
  return `${pct(column.positive_pct)} are ${label} (${count}${of})`;
}

function isWeightedShare(column: DescribeColumn): boolean {
  return present(column.weighted_positive_pct);
}

export function positiveRangeText(column: DescribeColumn): string | null {
  if (!present(column.positive_ci_low) || !present(column.positive_ci_high)) return null;
  if (isWeightedShare(column)) return "No 95% range for a weighted share (design-based standard errors are not computed)";
  return `95% range: ${pct(column.positive_ci_low)} to ${pct(column.positive_ci_high)}`;
}

function isWeightedTop(column: DescribeColumn): boolean {
  return present(column.weighted_top_pct);
}

export function mostCommonText(column: DescribeColumn): string {
  if (!present(column.top)) return "-";
  if (isWeightedTop(column)) {
    const top = present(column.weighted_top) ? column.weighted_top : column.top;
    return `${String(top)} (${pct(column.weighted_top_pct)} weighted)`;
  }
  return `${String(column.top)} (${formatNumber(column.top_freq)})`;
}

export function mostCommonHover(column: DescribeColumn): string | null {
  if (!present(column.top)) return null;
  if (isWeightedTop(column)) {
    let text = `Weighted share shown here. Unweighted: ${formatNumber(column.top_freq)} of ${formatNumber(column.count)} rows.`;
    const codes = present(column.weighted_top_code) && present(column.top_code);
    const differ = codes
      ? String(column.weighted_top_code) !== String(column.top_code)
      : present(column.weighted_top) && String(column.weighted_top) !== String(column.top);
    if (differ) text += ` The most common value unweighted is ${String(column.top)}.`;
    return text;
  }
  return present(column.top_code) ? `${String(column.top)} (code ${codeText(column.top_code)})` : null;
}

const WEIGHTED_QUARTILE: Partial<Record<string, { key: keyof DescribeColumn; name: string }>> = {
  q1: { key: "weighted_q1", name: "first quartile" },
  median: { key: "weighted_median", name: "median" },
  q3: { key: "weighted_q3", name: "third quartile" },
};

const DATE_KEYS: Partial<Record<string, "earliest" | "median" | "latest">> = { min: "earliest", median: "median", max: "latest" };

/** The value a statistic cell shows, first rule that applies. */
export function statValue(column: DescribeColumn, stat: string): unknown {
  const dateKey = DATE_KEYS[stat];
  if (column.date_range && dateKey) return column.date_range[dateKey] ?? null;
  const wq = WEIGHTED_QUARTILE[stat];
  if (wq && present(column[wq.key])) return column[wq.key];
  if (column.binary && stat === "mean") return positiveShareText(column);
  if (column.binary && stat === "std") return positiveRangeText(column);
  if (stat === "mean" && present(column.weighted_mean)) return column.weighted_mean;
  if (stat === "std" && present(column.weighted_mean) && has(column, "weighted_std")) return column.weighted_std ?? null;
  const label = column.stat_labels?.[stat];
  if (label !== undefined && label !== null) return label;
  return fieldOf(column, stat) ?? null;
}

function codeText(value: unknown): string {
  return String(value).replace(/\.0$/, "");
}

const ORDINAL_MEAN_HOVER =
  "Average of an ordinal item (a rating scale): the steps between answers are not necessarily equal, so read it as an average rating. The median is the typical answer.";

export function isOrdinalMean(column: DescribeColumn, stat: string): boolean {
  return stat === "mean" && !!column.likely_ordinal && !isMasked(column, "mean") && present(statValue(column, "mean"));
}

/** The hover of a statistic cell: mask, weighting, ordinal or code explanations; null when none. */
export function statHover(column: DescribeColumn, stat: string): string | null {
  if (isMasked(column, stat)) return maskTitle(column, stat);
  const num = (v: unknown) => formatNumber(v, { columnName: column.column });
  const wq = WEIGHTED_QUARTILE[stat];
  if (wq && present(column[wq.key]) && !(column.date_range && DATE_KEYS[stat])) {
    return `Weighted ${wq.name} shown here (weighted distribution; point estimate, not design-based). Unweighted ${wq.name}: ${num(column[stat as StatKey])}.`;
  }
  if (column.binary) return null;
  const weightedMean = present(column.weighted_mean);
  if (stat === "mean") {
    const weighted = weightedMean ? `Weighted mean shown here. Unweighted mean: ${num(column.mean)}.` : "";
    if (isOrdinalMean(column, stat)) return weighted ? `${ORDINAL_MEAN_HOVER} ${weighted}` : ORDINAL_MEAN_HOVER;
    if (weighted) return weighted;
  }
  if (stat === "std" && weightedMean && has(column, "weighted_std")) {
    return present(column.weighted_std)
      ? `Weighted SD shown here. Unweighted SD: ${num(column.std)}.`
      : `A weighted SD needs 2 or more rows with a weight. Unweighted SD: ${num(column.std)}.`;
  }
  const label = column.stat_labels?.[stat];
  if (label !== undefined && label !== null) return `${label} (code ${codeText(fieldOf(column, stat))})`;
  return null;
}

function isNumericColumn(column: DescribeColumn): boolean {
  return isNumericType(column.dtype);
}

/** The display text of a statistic (3 to 9 of the row): "-", the number, or the share and range texts. */
export function statCellText(column: DescribeColumn, stat: string): string {
  const dateValue = column.date_range && DATE_KEYS[stat] ? statValue(column, stat) : null;
  const shown = present(dateValue) || ((isNumericColumn(column) || !!column.binary) && !isMasked(column, stat));
  if (!shown) return "-";
  const value = statValue(column, stat);
  if (!present(value)) return "-";
  const text = formatNumber(value, { columnName: column.column });
  return isOrdinalMean(column, stat) ? `${text} (ordinal)` : text;
}

/** The cells of a column's row: type, N, missing, the seven statistics, unique and most common. */
export function cellText(column: DescribeColumn, index: number): string {
  if (index === 0) return typeLabel(column.dtype);
  if (index === 1) return formatNumber(column.count);
  if (index === 2) return column.missing ? `${formatNumber(column.missing)} (${pct(column.missing_pct)})` : "0";
  if (index >= 3 && index <= 9) return statCellText(column, STAT_KEYS[index - 3]);
  const listed = (!isNumericColumn(column) && !column.binary) || typeGroup(column.dtype) === "bool";
  if (!listed) return "-";
  if (index === 10) return present(column.unique) ? formatNumber(column.unique) : "-";
  if (index === 11) return mostCommonText(column);
  return "";
}
