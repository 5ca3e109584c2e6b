import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { ForecastTab } from "./ForecastTab";

vi.mock("../../../shared/charts/ChartView", () => ({ ChartView: () => <div data-testid="chart" /> }));

const RESULT = {
  forecast: [{ ds: "2024-01-01", mean: 5, lo_80: 4, hi_80: 6, lo_95: 3, hi_95: 7 }],
  fitted_values: [],
  leaderboard: [
    { model: "ets", label: "ETS", mape: 4.26 },
    { model: "naive", label: "Seasonal naive", mape: 9.1, baseline: true },
    { model: "arima", label: "ARIMA", error: "ARIMA could not be fitted to this series." },
  ],
  champion: "ets",
  baseline_comparison: { pct_better: 53.2, label: "a seasonal naive forecast" },
  season_length_used: 12,
  season_length_inferred: 12,
  n_windows: 1,
  aggregation: { period: "week", statistic: "average", rows_in: 300, periods_out: 40, per_period_min: 1, per_period_max: 12, empty_periods: 0, empty_fill: "line" },
};

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/forecast/detect", { columns: ["day", "signed"] });
  backend.on("GET", "/janitor/schema", { columns: { day: "DATE", signed: "VARCHAR", sales: "DOUBLE", visits: "BIGINT", note: "VARCHAR" } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

const runs = () => backend.requests.filter((r) => r.path === "/forecast/run").map((r) => JSON.parse(String(r.body)) as Record<string, unknown>);

describe("forecast tab", () => {
  it("offers to combine rows sharing a date, then runs with the chosen period and statistic", async () => {
    backend.on("POST", "/forecast/run", (_r, n) =>
      n === 0
        ? json({ success: false, error: "'day' repeats 30 dates (300 rows on 100 dates): combine rows that share a date into one value per period to forecast them.", error_code: "repeated_dates" }, { status: 422 })
        : ok({ job_id: "f1" }),
    );
    backend.on("GET", "/jobs/f1", { kind: "forecast", status: "complete", progress: 100, result: RESULT });
    renderWithProviders(<ForecastTab dataset="shop" />);
    fireEvent.click(await screen.findByRole("button", { name: "Run Forecast" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Forecast couldn't run\. 'day' repeats 30 dates/);
    fireEvent.change(screen.getByLabelText("Period"), { target: { value: "week" } });
    fireEvent.change(screen.getByLabelText("Value for each period"), { target: { value: "average" } });
    fireEvent.click(screen.getByRole("button", { name: "Run Forecast" }));

    expect(await screen.findByText("This forecast is 53% more accurate than a seasonal naive forecast.")).toBeInTheDocument();
    expect(screen.getByText(/^Combined 300 rows into 40 weeks \(average of sales; 1 to 12 per week\)/)).toBeInTheDocument();
    expect(screen.getByText("1 rolling window · lower is better")).toBeInTheDocument();
    const rows = screen.getAllByRole("row").slice(1).map((r) => r.textContent);
    expect(rows).toEqual(["ETS4.3%Champion (most accurate)", "Seasonal naive9.1%", "ARIMAcould not be fitted"]);
    expect(runs()).toEqual([
      { dataset_name: "shop", date_col: "day", target_col: "sales", horizon: 12, season_length: null, model_family: "auto", n_windows: 1 },
      expect.objectContaining({ aggregate_period: "week", aggregate_stat: "average" }),
    ]);
  });

  it("clears the combine choice when the date or the target changes", async () => {
    backend.on("POST", "/forecast/run", json({ success: false, error: "'day' repeats 2 dates: combine rows first.", error_code: "repeated_dates" }, { status: 422 }));
    renderWithProviders(<ForecastTab dataset="shop" />);
    fireEvent.click(await screen.findByRole("button", { name: "Run Forecast" }));
    await screen.findByLabelText("Period");
    fireEvent.change(screen.getByLabelText("What to forecast"), { target: { value: "visits" } });
    expect(screen.queryByLabelText("Period")).toBeNull();
  });

  it("sends and keeps the advanced choices, and starts from kept ones", async () => {
    localStorage.setItem("orven-forecast-horizon", "6");
    localStorage.setItem("orven-forecast-family", "compare");
    backend.on("POST", "/forecast/run", ok({ job_id: "f2" }));
    backend.on("GET", "/jobs/f2", { kind: "forecast", status: "complete", progress: 100, result: { ...RESULT, aggregation: null } });
    renderWithProviders(<ForecastTab dataset="shop" />);
    await screen.findByRole("button", { name: "Run Forecast" });
    expect(screen.getByLabelText("Model family")).toHaveValue("compare");
    fireEvent.change(screen.getByLabelText("Seasonality"), { target: { value: "4" } });
    fireEvent.change(screen.getByLabelText("Backtest windows"), { target: { value: "5" } });
    fireEvent.click(screen.getByRole("button", { name: "Run Forecast" }));
    await waitFor(() => expect(runs()).toHaveLength(1));
    expect(runs()[0]).toMatchObject({ horizon: 6, season_length: 4, model_family: "compare", n_windows: 5 });
    expect(localStorage.getItem("orven-forecast-season")).toBe("4");
    expect(localStorage.getItem("orven-forecast-windows")).toBe("5");
    await screen.findByText(/more accurate than/);
    fireEvent.change(screen.getByLabelText("Seasonality"), { target: { value: "auto" } });
    expect(localStorage.getItem("orven-forecast-season")).toBeNull();
    expect(screen.getByRole("option", { name: "Auto (detected: yearly / monthly (12))" })).toBeInTheDocument();
  });

  it("says when the dataset has no date columns", async () => {
    backend.on("GET", "/forecast/detect", { columns: [] });
    renderWithProviders(<ForecastTab dataset="shop" />);
    expect(await screen.findByText("No date columns detected")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Run Forecast" })).toBeDisabled();
  });

  it("follows the forecast job, shows its progress and stops it", async () => {
    backend.on("POST", "/forecast/run", ok({ job_id: "f3" }));
    backend.on("GET", "/jobs/f3", (_r, n) =>
      n === 0 ? ok({ kind: "forecast", status: "running", progress: 40, message: "Backtesting ETS (window 1 of 1)" }) : ok({ kind: "forecast", status: "cancelled", progress: 40, error: null }),
    );
    backend.on("POST", "/forecast/run/f3/stop", ok({ job_id: "f3", status: "running" }));
    fakeClock();
    renderWithProviders(<ForecastTab dataset="shop" />);
    fireEvent.click(await screen.findByRole("button", { name: "Run Forecast" }));
    expect(await screen.findByText("Backtesting ETS (window 1 of 1)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    // The job is read again a second later.
    await elapse(1_000);
    expect(await screen.findByRole("alert")).toHaveTextContent("Forecast stopped.");
    expect(backend.requests.some((r) => r.method === "POST" && r.path === "/forecast/run/f3/stop")).toBe(true);
    expect(screen.getByRole("button", { name: "Run Forecast" })).toBeEnabled();
  });

  it("offers combining when the series has more dates than a forecast can fit", async () => {
    backend.on("POST", "/forecast/run", json({ success: false, error: "'day' has 9,000 dates, more than the 5,000 a forecast can fit: combine rows into weeks, months or quarters first.", error_code: "series_too_long" }, { status: 422 }));
    renderWithProviders(<ForecastTab dataset="shop" />);
    fireEvent.click(await screen.findByRole("button", { name: "Run Forecast" }));
    expect(await screen.findByLabelText("Period")).toBeInTheDocument();
  });
});
