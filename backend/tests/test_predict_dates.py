"""Date inputs: a date enters a model as its month of the year and day of the week, each
as a point on a circle, the same way at training, scoring and what-if time."""

from __future__ import annotations

import datetime as dt
import math

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest
from kit.jobs import WHOLE_SEARCH_S, finished
from kit.waiting import wait_until
from sklearn.linear_model import LinearRegression
from sklearn.model_selection import cross_val_score

from orven_backend.analysis import model_inputs as mi
from orven_backend.analysis.automl import data


def by_hand(day: dt.date) -> list[float]:
    m, d = 2 * math.pi * (day.month - 1) / 12, 2 * math.pi * day.weekday() / 7
    return [math.sin(m), math.cos(m), math.sin(d), math.cos(d)]


def test_a_date_becomes_month_and_weekday_alike_at_training_and_scoring():
    days = [dt.date(2024, 1, 1) + dt.timedelta(days=37 * i) for i in range(24)]
    stamps = [dt.datetime(d.year, d.month, d.day, 23, 30) for d in days]
    table = pa.table({"day": pa.array([*days[:-1], None], pa.date32()),
                      "at": pa.array(stamps, pa.timestamp("us")),
                      "y": pa.array([float(i % 5) + 0.5 * i for i in range(24)])})
    p = data.prepare(table, "y", ["day", "at"])
    assert [e.kind for e in p.encodings] == ["date", "date"]
    assert p.design_names[:4] == [f"day__orven_temporal_{k}"
                                  for k in ("month_sin", "month_cos", "dow_sin", "dow_cos")]
    assert p.owners == ["day"] * 4 + ["at"] * 4
    expected = np.array([by_hand(d) + by_hand(d) for d in days[:-1]])
    np.testing.assert_allclose(p.X, expected, atol=1e-12)
    # the blank date drops its row and is counted against its column
    assert p.rows["n_rows"] == 23
    assert p.rows["rows_excluded_by_column"] == [{"column": "day", "rows": 1, "only_rows": 1}]
    # new rows (dates, ISO texts, a gap at the typical date) are encoded the same way
    encs = [e.to_dict() for e in p.encodings]
    batch = pa.RecordBatch.from_pydict({"day": [days[0].isoformat(), None],
                                        "at": [stamps[0].isoformat(sep=" "), "not a date"]})
    X = mi.design_batch(encs, batch, {"day": days[5], "at": days[6].isoformat()})
    np.testing.assert_allclose(X, [by_hand(days[0]) * 2, by_hand(days[5]) + by_hand(days[6])],
                               atol=1e-12)
    single = mi.design(encs, {"day": [days[3]], "at": [pd.Timestamp(stamps[3])]}, 1)
    np.testing.assert_allclose(single[0], by_hand(days[3]) * 2, atol=1e-12)
    assert not mi.usable(encs[0], "someday") and mi.usable(encs[0], "2024-02-29")


def weekly_frame(n=420, seed=3):
    rng = np.random.default_rng(seed)
    day = pd.date_range("2023-01-02", periods=n, freq="D")
    weekend = (day.day_of_week >= 5).astype(float)
    x = rng.normal(0, 1, n)
    return pd.DataFrame({"day": day, "x": x, "y": 10 * weekend + 0.5 * x + rng.normal(0, 0.5, n)})


def test_a_quick_model_learns_the_weekday_and_predicts_new_dates(client, upload):
    frame = weekly_frame()
    dataset = upload(frame, "weekly")
    reply = client.post("/automl/run", json={
        "dataset_id": dataset["id"], "target_column": "y", "feature_columns": ["day", "x"],
        "time_budget_seconds": WHOLE_SEARCH_S, "split_choice": {"mode": "random"}})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply.json()["data"]["job_id"])
    assert job["status"] == "complete", job.get("error")
    result = job["result"]
    # an independent model on weekday indicators made by pandas reaches the same fit
    dummies = pd.get_dummies(frame["day"].dt.day_of_week, prefix="d").assign(x=frame["x"])
    reference = cross_val_score(LinearRegression(), dummies, frame["y"], cv=5, scoring="r2").mean()
    assert reference > 0.9
    assert abs(result["metrics"]["r2"] - reference) < 0.05
    # the four design columns of the date count as one input
    assert {f["feature"] for f in result["feature_importance"]} == {"day", "x"}
    # a Saturday and a Wednesday a year after the data ends
    body = {"dataset_name": dataset["display_name"], "target_column": "y"}
    said = {}
    for day in ("2025-03-01", "2025-03-05"):
        out = client.post("/sandbox/predict", json={**body, "input_values": {"day": day, "x": 0}})
        assert out.status_code == 200, out.text
        said[day] = out.json()["data"]["prediction"]
    assert said["2025-03-01"] == pytest.approx(10, abs=1.5)
    assert said["2025-03-05"] == pytest.approx(0, abs=1.5)
    meta = client.get("/sandbox/whatif-meta", params=body)
    assert meta.status_code == 200, meta.text
    day_meta = next(f for f in meta.json()["data"]["features"] if f["column"] == "day")
    assert day_meta["type"] == "date" and day_meta["default"].startswith("2023-07-")
    # a date cannot be swept for partial dependence: refused with a reason
    pd_reply = client.post("/sandbox/explain/partial-dependence", json={**body, "feature": "day"})
    assert pd_reply.status_code == 422 and "date" in pd_reply.text


def test_a_deep_search_uses_a_date_input(client, upload):
    dataset = upload(weekly_frame(n=300), "weekly deep")
    reply = client.post("/automl/deep", json={
        "dataset_id": dataset["id"], "target_column": "y", "feature_columns": ["day", "x"],
        "inputs_manual": True,
        "config": {"n_folds": 3, "max_trials": 2, "families": ["lightgbm"], "seeds": [42]}})
    assert reply.status_code == 200, reply.text
    run_id = reply.json()["data"]["run_id"]
    done = wait_until(lambda: (s := client.get(f"/automl/deep/{run_id}").json()["data"])["status"]
                      != "running" and s, "the search", 180.0,
                      paced=True)
    assert done["status"] == "complete", done.get("last_error")
    assert "day" in done["champion"]["feature_columns"]
    # the weekday carries most of the outcome: the other input alone explains about 5%
    assert done["champion"]["cv_score"] > 0.7
