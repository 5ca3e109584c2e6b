import type { ChartAgg, ChartType } from "../../shared/charts/chartConfig";
import { isBinaryLike, isContinuous, isIdentifierLike, isNumericKind, distinctCount, rankColumns, type ColumnSummary } from "../../shared/columns/columnRules";

export interface ChartColumn extends ColumnSummary {
  name: string;
}

export interface ChartPick {
  chart_type: ChartType;
  x: string;
  y: string;
  agg: ChartAgg;
}

const isWhen = (c: ChartColumn) => c.kind === "date" || c.kind === "datetime" || c.kind === "time";

/** A sensible first chart for a set of columns. */
export function defaultChart(columns: ChartColumn[]): ChartPick {
  const rank = (cols: ChartColumn[]) => rankColumns(cols.map((c) => c.name), Infinity);
  const continuous = rank(columns.filter(isContinuous)).filter((n) => !isIdentifierLike(n));
  if (continuous.length >= 2) return { chart_type: "scatter", x: continuous[0], y: continuous[1], agg: "" };
  if (continuous.length === 1) return { chart_type: "histogram", x: continuous[0], y: "", agg: "" };

  const categorical = columns.filter((c) => !isNumericKind(c) && !isWhen(c));
  const preferred = categorical.filter((c) => {
    const d = distinctCount(c);
    return typeof d === "number" && d >= 2 && d <= 20;
  });
  const pool = preferred.length > 0 ? preferred : categorical;
  const firstCat = rank(pool).find((n) => !isIdentifierLike(n));
  if (firstCat) return { chart_type: "bar", x: firstCat, y: "", agg: "count" };

  const numeric = rank(columns.filter((c) => isNumericKind(c) || isBinaryLike(c)));
  if (numeric.length > 0) return { chart_type: "histogram", x: numeric[0], y: "", agg: "" };
  return { chart_type: "bar", x: rank(columns)[0] ?? "", y: "", agg: "count" };
}

export interface ChartConfigLike {
  chart_type: string;
  x?: string;
  y?: string;
  color?: string;
  agg?: string;
}

/**
 * Fits a saved chart to the columns the dataset has now. An untouched valid
 * chart comes back as the same object; an unusable one takes the default.
 */
export function repairChart<T extends ChartConfigLike>(config: T, columns: ChartColumn[]): T {
  if (config.chart_type === "map" || config.chart_type === "heatmap") return config;
  const byName = new Map(columns.map((c) => [c.name, c]));
  const next: T = { ...config };
  let changed = false;
  for (const field of ["x", "y", "color"] as const) {
    const v = next[field];
    if (v && !byName.has(v)) {
      (next as ChartConfigLike)[field] = "";
      changed = true;
    }
  }
  if (["scatter", "line", "area", "box"].includes(next.chart_type) && next.y) {
    const col = byName.get(next.y);
    if (!col || !isNumericKind(col)) {
      (next as ChartConfigLike).y = "";
      changed = true;
    }
  }
  const t = next.chart_type;
  // Box and violin plots need only their value column; every other chart
  // needs its x column and something to measure.
  const valid =
    t === "box" || t === "violin"
      ? Boolean(next.y)
      : Boolean(next.x) && (t === "histogram" || Boolean(next.y) || (t === "bar" && next.agg === "count"));
  if (valid) return changed ? next : config;
  return { ...next, ...defaultChart(columns) };
}
