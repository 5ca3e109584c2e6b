// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { asksToCombine, baselineText, combineSummary, detectedSeason, forecastSpec, HORIZON_KEY, storedHorizon, tooLongToFit, type Aggregation, type ForecastResult } from "./forecastRules";

afterEach(() => localStorage.clear());

const agg = (over: Partial<Aggregation>): Aggregation => ({
  period: "month", statistic: "total", rows_in: 120, periods_out: 12, per_period_min: 10, per_period_max: 10,
  empty_periods: 0, empty_fill: "zero", code_rows_left_out: 0, ...over,
});

describe("forecast texts", () => {
  it.each([
    [agg({}), "Combined 120 rows into 12 months (total of sales; 10 per month). The forecast is for that combined series."],
    [agg({ statistic: "count", per_period_min: 0, per_period_max: 19, empty_periods: 1 }), "Combined 120 rows into 12 months (number of rows; 0 to 19 per month). The forecast is for that combined series. 1 month had no rows and were counted as 0."],
    [agg({ statistic: "median", period: "week", empty_periods: 3, empty_fill: "line", code_rows_left_out: 4 }),
      "Combined 120 rows into 12 weeks (median of sales; 10 per week). The forecast is for that combined series. 3 weeks had no rows and were filled in by a straight line between the neighbouring weeks (not shown as measured). 4 rows holding unreviewed missing-value codes were left out."],
  ])("summarises a combined series", (a, text) => {
    expect(combineSummary(a, "sales")).toBe(text);
  });

  it.each([
    [{ pct_better: 23.4, label: "a naive forecast" }, "This forecast is 23% more accurate than a naive forecast."],
    [{ pct_better: 0, label: "a naive forecast" }, "This forecast is no more accurate than a naive forecast. Treat it as a rough guide."],
    [{ pct_better: -12, label: "a naive forecast" }, "This forecast is no more accurate than a naive forecast. Treat it as a rough guide."],
    [{ pct_better: null, label: "a naive forecast" }, "This forecast is no more accurate than a naive forecast. Treat it as a rough guide."],
  ])("compares with the baseline", (cmp, text) => {
    expect(baselineText(cmp)).toBe(text);
  });

  it.each([
    [1, " (detected: none)"], [4, " (detected: quarterly (4))"], [7, " (detected: weekly (7))"],
    [12, " (detected: yearly / monthly (12))"], [52, " (detected: every 52 periods)"], [null, ""],
  ])("names the detected season %s", (n, text) => {
    expect(detectedSeason(n)).toBe(text);
  });

  it.each([
    ["'day' repeats 3 dates (9 rows on 5 dates): combine rows that share a date into one value per period to forecast them.", true, false],
    ["'day' has 6,000 dates, more than the 5,000 a forecast can fit: combine rows into weeks, months or quarters first.", false, true],
    ["The series has 20 points; forecasting 12 ahead with a season of 12 needs at least 36 (two seasons plus the horizon).", false, false],
  ])("tells which refusals combining mends: %s", (text, repeats, tooLong) => {
    expect(asksToCombine(text)).toBe(repeats);
    expect(tooLongToFit(text)).toBe(tooLong);
  });

  it.each([[null, 12], ["7", 7], ["1", 3], ["99", 24], ["soon", 12]])("starts the horizon at the kept value %s", (kept, n) => {
    if (kept !== null) localStorage.setItem(HORIZON_KEY, kept);
    expect(storedHorizon()).toBe(n);
  });
});

describe("forecast chart", () => {
  const result: ForecastResult = {
    forecast: [{ ds: "2024-01-01", mean: 5, lo_80: 4, hi_80: 6, lo_95: 3, hi_95: 7 }],
    fitted_values: [{ ds: "2023-12-01", actual: 4, fitted: null }, { ds: "2023-11-01", actual: null, fitted: 3.5 }],
    leaderboard: [], champion: "ets", champion_label: "ETS", champion_form: "ETS(A,N,A)", fitted_available: true, baseline_comparison: { pct_better: 1, label: "x" },
    season_length_used: 12, season_length_inferred: 12, spacing: "month", n_windows: 1, n_points: 2, horizon: 1, aggregation: null, codes_left_out: 0, date_col: "month", target_col: "sales",
  };
  const lines = (spec: Record<string, unknown>) => ((spec.layer as { data: { values: { series: string }[] } }[])[2].data.values).map((v) => v.series);

  it("draws both bands and the forecast, and actual and fitted only when asked", () => {
    const spec = forecastSpec(result, "sales", false);
    expect((spec.layer as unknown[]).length).toBe(3);
    expect(lines(spec)).toEqual(["Forecast"]);
    // A filled-in period has no actual value, so none is drawn for it.
    expect(lines(forecastSpec(result, "sales", true))).toEqual(["Forecast", "Actual", "Fitted"]);
  });
});
