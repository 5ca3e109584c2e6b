"""Forecasts: which columns hold dates, one value per date or per period from DuckDB,
the models' accuracy in a rolling-origin backtest, and a forecast that beats the
seasonal-naive baseline on a year it never saw."""

from __future__ import annotations

import datetime as dt
import threading

import numpy as np
import pandas as pd
import pytest
from kit.jobs import finished
from scipy.stats import norm

from orven_backend.analysis import forecast
from orven_backend.store.stats import forecast_series
from orven_backend.texts import answers as text_answers

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


def _months(n: int, start=dt.date(2010, 1, 1)) -> list[dt.date]:
    return [dt.date(start.year + (start.month - 1 + i) // 12, (start.month - 1 + i) % 12 + 1, 1)
            for i in range(n)]


def _seasonal(n: int, seed: int = 3) -> np.ndarray:
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    return 200 + 0.8 * t + 25 * np.sin(2 * np.pi * t / 12) + rng.normal(0, 3, n)


def _run(client, dataset, **body):
    """The start request's reply (a refusal comes at once)."""
    body = {"dataset_id": dataset["id"], "date_col": "month", "target_col": "sales",
            "horizon": 12, "model_family": "auto", "n_windows": 1, **body}
    return client.post("/forecast/run", json=body)


def _forecast(client, dataset, **body) -> dict:
    job = finished(client, _run(client, dataset, **body))
    assert job["status"] == "complete", job
    return job["result"]


def test_detect_lists_dates_and_text_that_reads_as_dates(client, upload):
    n = 40
    iso = [d.isoformat() for d in _months(n)]
    frame = pd.DataFrame({
        "typed": pd.to_datetime(iso),
        "as_text": [f"{d[8:10]}.{d[5:7]}.{d[:4]}" for d in iso],       # 40 of 40 read
        "mostly": iso[:38] + ["soon", "later"],                          # 95% read
        "too_few": iso[:37] + ["soon", "later", "never"],                # 92.5%
        "amount": np.arange(n, dtype=float),
        "words": ["a long answer"] * n,
    })
    dataset = upload(frame, "dates")
    got = client.get("/forecast/detect", params={"dataset_id": dataset["id"]}).json()["data"]
    assert got["columns"] == ["typed", "as_text", "mostly"]


def test_repeated_dates_are_refused_until_combined(client, upload):
    days = [dt.date(2021, 1, 1) + dt.timedelta(days=i) for i in range(0, 900, 3)]
    rng = np.random.default_rng(5)
    rows = [(d, float(v)) for d in days for v in rng.integers(1, 50, size=int(rng.integers(1, 4)))]
    frame = pd.DataFrame(rows, columns=["month", "sales"])
    dataset = upload(frame, "orders")

    refused = _run(client, dataset)
    assert refused.status_code == 422
    text = refused.json()["error"]
    assert "repeats" in text and "combine" in text

    data = _forecast(client, dataset, aggregate_period="month", aggregate_stat="total", horizon=6)
    by_month = frame.assign(p=pd.to_datetime(frame["month"]).dt.to_period("M")).groupby("p")
    expected = by_month["sales"].sum()
    agg = data["aggregation"]
    assert agg["rows_in"] == len(frame) and agg["periods_out"] == len(expected)
    assert (agg["per_period_min"], agg["per_period_max"]) == (by_month.size().min(),
                                                              by_month.size().max())
    assert [r["actual"] for r in data["fitted_values"]] == pytest.approx(list(expected))
    assert data["season_length_used"] == data["season_length_inferred"] == 12
    assert len(data["forecast"]) == 6 and data["forecast"][0]["ds"] == "2023-07-01"


@pytest.mark.parametrize("stat, fill", [("total", 0.0), ("count", 0.0), ("average", None)])
def test_empty_periods_hold_zero_or_wait_for_a_line(store, upload, stat, fill):
    frame = pd.DataFrame({"month": [dt.date(2020, 1, 5), dt.date(2020, 1, 9),
                                    dt.date(2020, 3, 2), dt.date(2020, 4, 1)],
                          "sales": [2.0, 4.0, 10.0, 20.0]})
    dataset = upload(frame, "gappy")
    got = forecast_series.series(store, dataset, "month", "sales", period="month", stat=stat)
    assert got["filled"] == [False, True, False, False]
    assert got["values"][1] == fill
    assert got["aggregation"]["empty_fill"] == ("line" if fill is None else "zero")
    first = {"total": 6.0, "count": 2.0, "average": 3.0}[stat]
    assert got["values"][0] == first
    # The line between the neighbouring months.
    assert forecast.fill_line([3.0, None, 10.0, 20.0])[1] == pytest.approx(6.5)


@pytest.mark.parametrize("body, fault", [
    ({"horizon": 12}, "series_too_short"),                       # 30 < 2 x 12 + 12
    ({"horizon": 3, "season_length": 14}, "series_too_short"),   # 30 < 2 x 14 + 3
    ({"target_col": "label"}, "not_numeric"),
    ({"date_col": "sales"}, "not_date"),
    ({"aggregate_period": "month"}, "invalid_aggregation"),
    ({"aggregate_period": "fortnight", "aggregate_stat": "total"}, "invalid_period"),
    ({"model_family": "prophet"}, "invalid_family"),
])
def test_bad_requests_say_why(client, upload, body, fault):
    frame = pd.DataFrame({"month": _months(30), "sales": _seasonal(30), "label": ["a"] * 30})
    dataset = upload(frame, "short")
    got = _run(client, dataset, **body)
    assert got.status_code == 422 and got.json()["error_code"] == fault


@pytest.mark.slow
def test_a_seasonal_forecast_beats_seasonal_naive_on_a_held_back_year(client, upload):
    y = _seasonal(108)
    frame = pd.DataFrame({"month": _months(96), "sales": y[:96]})
    dataset = upload(frame, "monthly")
    # One backtest window: the order search it runs is what this test checks, and every
    # further window would search again (27 fits each); the windows themselves are
    # checked below, with the search stood in for.
    data = _forecast(client, dataset)
    held = y[96:]
    mean = np.array([r["mean"] for r in data["forecast"]])
    naive = y[84:96]
    mape = lambda f: np.mean(np.abs(held - f) / np.abs(held))  # noqa: E731
    assert mape(mean) < mape(naive)
    assert data["champion"] in ("arima", "ets")
    assert data["baseline_comparison"]["pct_better"] > 0
    for r in data["forecast"]:
        assert r["lo_95"] < r["lo_80"] < r["mean"] < r["hi_80"] < r["hi_95"]
    mapes = [r["mape"] for r in data["leaderboard"]]
    assert mapes == sorted(mapes) and data["leaderboard"][0]["model"] == data["champion"]


def test_naive_backtest_and_intervals_match_a_hand_computation():
    y = np.array([10.0, 20.0, 30.0, 40.0, 12.0, 22.0, 33.0, 41.0, 13.0, 25.0, 31.0, 44.0])
    # Two windows of two values, seasons of 4: origins at 8 and 10.
    scores = forecast.backtest(y, 4, 2, 2, ["naive"])["naive"]
    pairs = [(13, 12), (25, 22), (31, 33), (44, 41)]
    assert scores["mape"] == pytest.approx(100 * np.mean([abs(a - f) / a for a, f in pairs]))
    assert scores["mae"] == pytest.approx(np.mean([abs(a - f) for a, f in pairs]))

    fit = forecast.seasonal_naive(y, 4, 6)
    assert list(fit.mean) == [13.0, 25.0, 31.0, 44.0, 13.0, 25.0]
    sigma = np.sqrt(np.mean([(y[t] - y[t - 4]) ** 2 for t in range(4, 12)]))
    z80 = norm.ppf(0.9)
    assert fit.bands[80][1][0] == pytest.approx(13 + z80 * sigma)
    assert fit.bands[80][1][4] == pytest.approx(13 + z80 * sigma * np.sqrt(2))


@pytest.mark.parametrize("step, period, season", [
    (dt.timedelta(days=1), "day", 7), (dt.timedelta(weeks=1), "week", 52),
    ("month", "month", 12), ("quarter", "quarter", 4), (dt.timedelta(days=5), None, 1),
])
def test_season_follows_the_spacing_of_the_dates(step, period, season):
    if step == "month":
        dates = [d.isoformat() for d in _months(10)]
    elif step == "quarter":
        dates = [d.isoformat() for d in _months(30)[::3]]
    else:
        dates = [(dt.date(2020, 1, 31) + step * i).isoformat() for i in range(10)]
    assert forecast.spacing(dates) == period
    assert forecast.SEASON_BY_PERIOD.get(period or "", 1) == season
    ahead = forecast.future_dates(dates, period, 2)
    assert ahead[0] > dates[-1]
    if period == "month":
        assert ahead == ["2010-11-01", "2010-12-01"]


def test_text_answers_bucket_dates_written_as_text_like_typed_ones(store, upload):
    days = [dt.date(2024, 1, 30) + dt.timedelta(days=9 * i) for i in range(8)]
    frame = pd.DataFrame({"comment": [f"answer number {i} was long enough" for i in range(8)],
                          "typed": days, "written": [d.strftime("%d.%m.%Y") for d in days]})
    dataset = upload(frame, "answers")
    typed = text_answers.answers(store, dataset, "comment", limit=100, date_column="typed",
                                 freq="month")
    written = text_answers.answers(store, dataset, "comment", limit=100, date_column="written",
                                   freq="month")
    assert written["periods"] == typed["periods"]
    assert len(set(typed["periods"])) == 4  # January to April


@pytest.mark.slow
def test_unreviewed_missing_codes_are_left_out_unless_the_user_kept_them(client, store, upload):
    y = list(_seasonal(60))
    for i in (5, 17, 40):
        y[i] = -99.0
    frame = pd.DataFrame({"month": _months(60), "sales": y})
    dataset = upload(frame, "coded")
    # The codes are left out of the series whichever model fits it: one fit, not the
    # ARIMA order search.
    got = _forecast(client, dataset, horizon=6, model_family="ets")
    assert got["codes_left_out"] == 3
    assert [r["ds"] for r in got["fitted_values"]].count("2010-06-01") == 0
    assert min(r["actual"] for r in got["fitted_values"]) > 0
    combined = forecast_series.series(store, dataset, "month", "sales", period="quarter",
                                      stat="average", leave_out=[-99.0])
    assert combined["aggregation"]["code_rows_left_out"] == 3

    # Told it is a real answer, the value stays.
    assert client.post("/janitor/missing-codes/reject",
                       json={"dataset_id": dataset["id"], "column": "sales",
                             "value": -99}).status_code == 200
    assert forecast_series.unreviewed_codes(store, dataset, "sales") == []


@pytest.mark.slow
def test_each_backtest_window_chooses_its_arima_orders_from_its_own_past(monkeypatch):
    seen: list[np.ndarray] = []

    def spy(y, m):
        # What the search is given is what is checked here: the airline model stands in
        # for the orders it would pick from 27 fits (the search itself is checked by the
        # held-back year above).
        seen.append(np.array(y, copy=True))
        return (0, 1, 1), (0, 1, 1, m)

    monkeypatch.setattr(forecast, "arima_order", spy)
    y = _seasonal(72)
    with forecast.one_blas_thread():
        scores = forecast.backtest(y, 12, 6, 2, ["arima"])["arima"]
    # The order search of each window gets exactly the rows before its origin (60, then
    # 66), never a value the window is scored on.
    assert [len(rows) for rows in seen] == [60, 66]
    for rows in seen:
        np.testing.assert_array_equal(rows, y[:len(rows)])
    assert len(scores["window_forms"]) == 2 and scores["points"] == 12


def test_a_series_too_long_to_fit_asks_for_a_longer_period(client, store, upload, monkeypatch):
    monkeypatch.setattr(forecast_series, "MAX_POINTS", 100)
    days = [dt.date(2020, 1, 1) + dt.timedelta(days=i) for i in range(150)]
    frame = pd.DataFrame({"month": days, "sales": np.arange(150, dtype=float)})
    dataset = upload(frame, "daily")

    refused = _run(client, dataset, horizon=3)
    assert refused.status_code == 422 and refused.json()["error_code"] == "series_too_long"
    assert "150 dates" in refused.json()["error"] and "combine" in refused.json()["error"]
    # Combined by day it still spans 150 periods; by week it fits (22 weeks).
    by_day = _run(client, dataset, horizon=3, aggregate_period="day", aggregate_stat="total")
    assert by_day.status_code == 422 and by_day.json()["error_code"] == "series_too_long"
    weekly = forecast_series.series(store, dataset, "month", "sales", period="week",
                                    stat="total")
    assert len(weekly["dates"]) == 22
    assert sum(weekly["values"]) == pytest.approx(frame["sales"].sum())


def test_a_forecast_runs_as_a_job_that_can_be_stopped(client, upload, monkeypatch):
    # A fit the job is in when the stop comes lasts until then: the stop is what is
    # checked here, not the models, so the fit then given is the seasonal naive one.
    asked_to_stop = threading.Event()

    def fit_until_stopped(_model, y, m, h):
        asked_to_stop.wait(30)
        return forecast.seasonal_naive(y, m, h)

    monkeypatch.setattr(forecast, "_fit", fit_until_stopped)
    frame = pd.DataFrame({"month": _months(96), "sales": _seasonal(96)})
    dataset = upload(frame, "long")
    started = _run(client, dataset, model_family="compare", n_windows=5)
    job_id = started.json()["data"]["job_id"]
    stopped = client.post(f"/forecast/run/{job_id}/stop")
    asked_to_stop.set()
    assert stopped.status_code == 200
    assert finished(client, started)["status"] == "cancelled"
    assert client.post("/forecast/run/nope/stop").status_code == 404
