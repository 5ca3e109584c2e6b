"""Panel regression on Grunfeld's investment data (the 10 firms of Baltagi's Table 2.1):
within estimates and Swamy-Arora random effects as printed there, and the Hausman test
as R's plm reports it (chi-square 2.3304 on 2 df); two-way fixed effects against least
squares with entity and year dummies."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from statsmodels.datasets import grunfeld


def post(client, ds, status=200, **body):
    reply = client.post("/stats/panel-regression", json={"dataset_name": ds["display_name"],
                                                         "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def firms(upload):
    frame = grunfeld.load_pandas().data
    frame = frame[frame.firm != "American Steel"].reset_index(drop=True)
    frame["year"] = frame.year.astype(int)
    return frame, upload(frame, "grunfeld")


def test_within_random_effects_and_hausman_match_the_published_grunfeld_analysis(client, firms):
    frame, ds = firms
    got = post(client, ds, target_col="invest", feature_cols=["value", "capital"], entity_col="firm",
               time_col="year")
    assert (got["n_entities"], got["n_periods"], got["n_obs"]) == (10, 20, 200)
    fe = {c["term"]: c for c in got["fixed_effects"]["coefficients"]}
    assert fe["value"]["coef"] == pytest.approx(0.1101, abs=5e-5)
    assert fe["value"]["se"] == pytest.approx(0.0119, abs=5e-5)
    assert fe["capital"]["coef"] == pytest.approx(0.3101, abs=5e-5)
    assert fe["capital"]["se"] == pytest.approx(0.0174, abs=5e-5)
    re = {c["term"]: c for c in got["random_effects"]["coefficients"]}
    assert re["value"]["coef"] == pytest.approx(0.1098, abs=5e-5)
    assert re["value"]["se"] == pytest.approx(0.0105, abs=5e-5)
    assert re["capital"]["coef"] == pytest.approx(0.3081, abs=5e-5)
    assert re["const"]["coef"] == pytest.approx(-57.83, abs=5e-3)
    assert got["hausman"]["chi2"] == pytest.approx(2.3304, abs=5e-4) and got["hausman"]["df"] == 2


def test_two_way_fixed_effects_equal_dummies_and_name_absorbed_predictors(client, upload, firms):
    frame, _ = firms
    founded = {f: 1900.0 + i for i, f in enumerate(frame.firm.unique())}
    frame = frame.assign(founded=frame.firm.map(founded))
    ds = upload(frame, "grunfeld_founded")
    got = post(client, ds, target_col="invest", feature_cols=["value", "capital", "founded"],
               entity_col="firm", time_col="year", time_effects=True)
    assert [a["predictor"] for a in got["absorbed"]] == ["founded"]
    X = np.column_stack([frame.value, frame.capital, pd.get_dummies(frame.firm, dtype=float),
                         pd.get_dummies(frame.year, dtype=float).iloc[:, 1:]])
    b = np.linalg.lstsq(X, frame.invest.to_numpy(), rcond=None)[0]
    tw = {c["term"]: c for c in got["two_way"]["coefficients"]}
    assert tw["value"]["coef"] == pytest.approx(b[0], rel=1e-8)
    assert tw["capital"]["coef"] == pytest.approx(b[1], rel=1e-8)
    assert got["two_way"]["n_clusters"] == 10
