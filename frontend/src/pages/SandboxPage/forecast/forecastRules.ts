/** The Forecast tab's texts, remembered choices and chart, kept apart from the view. */
import type { ApiComponents } from "../../../shared/api";
import type { VegaLiteSpec } from "../../../shared/charts/chartDefinition";
import type { JobOutcome } from "../../../shared/jobs/waitForJob";
import { readStored, writeStored } from "../../../shared/storage";

export const HORIZON_KEY = "orven-forecast-horizon";
export const SEASON_KEY = "orven-forecast-season";
export const FAMILY_KEY = "orven-forecast-family";
export const WINDOWS_KEY = "orven-forecast-windows";

export const HORIZON_MIN = 3;
export const HORIZON_MAX = 24;

export const FAMILIES = [
  { value: "auto", label: "Auto (best of ARIMA + ETS, + naive baseline)" },
  { value: "arima", label: "ARIMA only" },
  { value: "ets", label: "ETS only" },
  { value: "theta", label: "Theta only" },
  { value: "compare", label: "Compare all (ARIMA, ETS, Theta + naive baseline)" },
];
export const SEASONS = [
  { value: "1", label: "None" },
  { value: "4", label: "Quarterly (4)" },
  { value: "7", label: "Weekly (7)" },
  { value: "12", label: "Yearly / monthly (12)" },
];
export const WINDOWS = [
  { value: "1", label: "1 (fastest)" },
  { value: "3", label: "3" },
  { value: "5", label: "5 (most robust)" },
];
export const PERIODS = [
  { value: "day", label: "Day" },
  { value: "week", label: "Week" },
  { value: "month", label: "Month" },
  { value: "quarter", label: "Quarter" },
  { value: "year", label: "Year" },
];
export const STATISTICS = [
  { value: "median", label: "Median" },
  { value: "average", label: "Average" },
  { value: "total", label: "Total" },
  { value: "count", label: "Number of rows" },
];

type Schemas = ApiComponents["schemas"];
/** What a finished forecast job made; the job route answers every kind of job, so its result is named by its own declaration. */
export type ForecastResult = Schemas["ForecastResult"];
export type ForecastPoint = Schemas["ForecastPoint"];
export type FittedPoint = Schemas["FittedPoint"];
export type LeaderRow = ForecastResult["leaderboard"][number];
export type Aggregation = Schemas["ForecastAggregation"];

/** The remembered horizon, within the slider's range; 12 when none is kept. */
export function storedHorizon(): number {
  const n = Number(readStored(HORIZON_KEY));
  if (!Number.isFinite(n) || readStored(HORIZON_KEY) === null) return 12;
  return Math.min(HORIZON_MAX, Math.max(HORIZON_MIN, Math.round(n)));
}

/** A remembered choice that is still one of the offered ones, else the default. */
export function storedChoice(key: string, offered: { value: string }[], fallback: string): string {
  const kept = readStored(key);
  return kept !== null && offered.some((o) => o.value === kept) ? kept : fallback;
}

/** Keeps a choice; the default choice ("auto" season) forgets it. */
export function keepChoice(key: string, value: string | null): void {
  writeStored(key, value);
}

/** " (detected: …)" after "Auto", from the season the backend inferred. */
export function detectedSeason(inferred: number | null | undefined): string {
  if (inferred == null) return "";
  const name = inferred <= 1 ? "none" : inferred === 4 ? "quarterly (4)" : inferred === 7 ? "weekly (7)" : inferred === 12 ? "yearly / monthly (12)" : `every ${inferred} periods`;
  return ` (detected: ${name})`;
}

/** What the page shows when a forecast job ends: its result, or the reason it has none. */
export function forecastJobEnd(end: JobOutcome<ForecastResult>): { result: ForecastResult | null; error: string } {
  if (end.status === "complete" && end.result) return { result: end.result, error: "" };
  if (end.status === "cancelled") return { result: null, error: "Forecast stopped." };
  if (end.status === "lost") return { result: null, error: "Forecast couldn't run. Lost connection to backend during processing. Check that the server is running." };
  return { result: null, error: `Forecast couldn't run. ${end.error || "The forecast failed."}` };
}

/** An error that asks to combine rows sharing a date opens the combine offer. */
export function asksToCombine(text: string): boolean {
  return text.includes("repeats") && text.includes("combine");
}

/** The refusal of a series with more dates than a forecast can fit, which combining mends. */
export function tooLongToFit(text: string): boolean {
  return text.includes("a forecast can fit") && text.includes("combine");
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const STAT_WORDS: Record<string, string> = { median: "median", average: "average", total: "total" };

/** "Combined <rows_in> rows into <periods_out> <period>s (…). The forecast is for that combined series." and its additions. */
export function combineSummary(agg: Aggregation, target: string): string {
  const what = agg.statistic === "count" ? "number of rows" : `${STAT_WORDS[agg.statistic] ?? agg.statistic} of ${target}`;
  const spread = agg.per_period_min === agg.per_period_max ? `${agg.per_period_min} per ${agg.period}` : `${agg.per_period_min} to ${agg.per_period_max} per ${agg.period}`;
  let text = `Combined ${agg.rows_in} rows into ${agg.periods_out} ${agg.period}s (${what}; ${spread}). The forecast is for that combined series.`;
  if (agg.empty_periods > 0) {
    const had = `${plural(agg.empty_periods, agg.period)} had no rows and`;
    text += agg.empty_fill === "zero"
      ? ` ${had} were counted as 0.`
      : ` ${had} were filled in by a straight line between the neighbouring ${agg.period}s (not shown as measured).`;
  }
  if (agg.code_rows_left_out) text += ` ${codesLeftOut(agg.code_rows_left_out)}`;
  return text;
}

export const codesLeftOut = (n: number) => `${n} rows holding unreviewed missing-value codes were left out.`;

/** The comparison with the naive baseline. */
export function baselineText(cmp: ForecastResult["baseline_comparison"]): string {
  if (cmp.pct_better != null && cmp.pct_better > 0) return `This forecast is ${Math.round(cmp.pct_better)}% more accurate than ${cmp.label}.`;
  return `This forecast is no more accurate than ${cmp.label}. Treat it as a rough guide.`;
}

/** Error percentages with one decimal. */
export function errorPct(row: LeaderRow): string {
  if ("error" in row) return "could not be fitted";
  return row.mape == null ? "not available" : `${row.mape.toFixed(1)}%`;
}

/** The chart: shaded 95% and 80% bands, the forecast line, and (when asked) actual and fitted values. */
export function forecastSpec(result: ForecastResult, target: string, showFitted: boolean): VegaLiteSpec {
  const bands = result.forecast.map((p) => ({ ds: p.ds, lo_80: p.lo_80, hi_80: p.hi_80, lo_95: p.lo_95, hi_95: p.hi_95 }));
  const lines: { ds: string; value: number; series: string }[] = [];
  for (const p of result.forecast) if (p.mean != null) lines.push({ ds: p.ds, value: p.mean, series: "Forecast" });
  if (showFitted) {
    for (const p of result.fitted_values) {
      if (p.actual != null) lines.push({ ds: p.ds, value: p.actual, series: "Actual" });
      if (p.fitted != null) lines.push({ ds: p.ds, value: p.fitted, series: "Fitted" });
    }
  }
  const x = { field: "ds", type: "temporal", title: null };
  return {
    $schema: "https://vega.github.io/schema/vega-lite/v6.json",
    title: `Forecast of ${target}`,
    height: 320,
    layer: [
      { data: { values: bands }, mark: { type: "area", opacity: 0.18, color: "#8a6d1f" }, encoding: { x, y: { field: "lo_95", type: "quantitative", title: target, scale: { zero: false } }, y2: { field: "hi_95" } } },
      { data: { values: bands }, mark: { type: "area", opacity: 0.32, color: "#8a6d1f" }, encoding: { x, y: { field: "lo_80", type: "quantitative" }, y2: { field: "hi_80" } } },
      {
        data: { values: lines },
        mark: { type: "line", point: false },
        encoding: {
          x,
          y: { field: "value", type: "quantitative", title: target },
          color: { field: "series", type: "nominal", title: null, legend: { orient: "top" }, scale: { domain: showFitted ? ["Forecast", "Actual", "Fitted"] : ["Forecast"] } },
          strokeDash: { field: "series", type: "nominal", legend: null, scale: { domain: ["Forecast", "Actual", "Fitted"], range: [[1, 0], [1, 0], [4, 3]] } },
          tooltip: [{ field: "ds", type: "temporal", title: "Date" }, { field: "series", title: "Series" }, { field: "value", type: "quantitative", format: ".2f", title: target }],
        },
      },
    ],
  } as VegaLiteSpec;
}
