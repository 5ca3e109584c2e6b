"""Difference-in-differences: the estimate is the difference of the four cell means;
clustered errors match the sandwich by unit; a unit switching treatment off is refused
with the units listed."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def post(client, ds, status=200, **body):
    reply = client.post("/stats/did", json={"dataset_name": ds["display_name"],
                                            "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def towns(upload):
    rng = np.random.default_rng(6)
    rows = []
    for u in range(30):
        state = "NJ" if u < 12 else "PA"
        for year in (2019, 2020, 2021, 2022):
            y = 10 + (u % 5) + 0.5 * (year - 2019) + (2.0 if state == "NJ" and year >= 2021 else 0)
            rows.append((f"u{u}", state, year, y + rng.normal(), int(state == "NJ" and year >= 2021),
                         int(year >= 2021)))
    frame = pd.DataFrame(rows, columns=["unit", "state", "year", "jobs", "treated_now", "after"])
    return frame, upload(frame, "towns")


def test_estimate_is_the_difference_of_cell_means_in_every_mode(client, towns):
    frame, ds = towns
    m = frame.groupby([frame.state == "NJ", frame.year >= 2021]).jobs.mean()
    expected = (m[(True, True)] - m[(True, False)]) - (m[(False, True)] - m[(False, False)])
    start = post(client, ds, outcome_col="jobs", time_col="year", group_col="state",
                 treated_value="NJ", start_value=2021)
    flag = post(client, ds, outcome_col="jobs", time_col="year", group_col="state",
                treated_value="NJ", post_col="after")
    status = post(client, ds, outcome_col="jobs", time_col="year", unit_col="unit",
                  status_col="treated_now")
    for got in (start, flag, status):
        assert got["estimate"] == pytest.approx(expected, rel=1e-10)
    assert start["se_kind"] == "hc1" and status["se_kind"] == "clustered" and status["n_clusters"] == 30
    assert start["cell_means"]["treated_after"]["rows"] == 24


def test_a_unit_switching_treatment_off_is_refused_with_its_units(client, upload):
    frame = pd.DataFrame({"unit": ["a"] * 3 + ["b"] * 3, "t": [1, 2, 3] * 2,
                          "on": [0, 1, 0, 0, 0, 0], "y": [1.0, 2, 3, 4, 5, 6]})
    ds = upload(frame, "flip")
    got = post(client, ds, status=422, outcome_col="y", time_col="t", unit_col="unit", status_col="on")
    detail = got.get("detail") or got.get("error", {}).get("detail")
    assert detail["switch_off_units"] == ["a"] and detail["switch_off_rows"] == 3


def test_pre_trend_lead_is_the_two_by_two_estimate_on_the_rows_before_treatment(client, upload, towns):
    frame, ds = towns
    pre = frame[frame.year < 2021]
    pre_ds = upload(pre, "towns_before")
    for unit in (None, "unit"):
        full = post(client, ds, outcome_col="jobs", time_col="year", group_col="state",
                    treated_value="NJ", start_value=2021, unit_col=unit)["pre_trend"]
        # The same lead computed as a difference-in-differences of 2019 against 2020.
        two_by_two = post(client, pre_ds, outcome_col="jobs", time_col="year", group_col="state",
                          treated_value="NJ", start_value=2020, unit_col=unit)
        assert full["available"] and full["n_leads"] == 1
        assert full["leads"][0]["estimate"] == pytest.approx(-two_by_two["estimate"], rel=1e-9)
        assert full["statistic"] == pytest.approx((two_by_two["estimate"] / two_by_two["se"]) ** 2, rel=1e-9)
        assert full["p_value"] == pytest.approx(two_by_two["p_value"], rel=1e-9)


def test_pre_trend_flags_groups_already_diverging_and_says_why_it_cannot_run(client, upload):
    rng = np.random.default_rng(3)
    rows = []
    for u in range(40):
        treated = u < 20
        for year in range(2015, 2022):
            drift = 1.5 * (year - 2015) if treated and year < 2020 else 0.0
            rows.append((f"u{u}", "T" if treated else "C", year, 5 + drift + rng.normal(0, 0.5)))
    frame = pd.DataFrame(rows, columns=["unit", "arm", "year", "y"])
    ds = upload(frame, "drifting")
    got = post(client, ds, outcome_col="y", time_col="year", group_col="arm", treated_value="T",
               start_value=2020, unit_col="unit")["pre_trend"]
    assert got["available"] and got["n_leads"] == 4 and got["diverging"] and got["p_value"] < 1e-6
    # The joint F of the four leads recomputed with numpy: least squares on the rows before
    # 2020 with period and lead indicators (2019 the reference), the cluster-robust sandwich
    # by unit with the G/(G-1) (N-1)/(N-K) correction, F on (4, G-1) df.
    pre = frame[frame.year < 2020].reset_index(drop=True)
    treated = (pre.arm == "T").to_numpy(float)
    years = [2015, 2016, 2017, 2018]
    X = np.column_stack([np.ones(len(pre)), treated]
                        + [(pre.year == t).to_numpy(float) for t in years]
                        + [(pre.year == t).to_numpy(float) * treated for t in years])
    y = pre.y.to_numpy(float)
    bread = np.linalg.inv(X.T @ X)
    b = bread @ X.T @ y
    u = y - X @ b
    units = pre.unit.to_numpy()
    meat = sum(np.outer(X[units == g].T @ u[units == g], X[units == g].T @ u[units == g])
               for g in np.unique(units))
    G, (N, K) = len(np.unique(units)), X.shape
    V = bread @ meat @ bread * G / (G - 1) * (N - 1) / (N - K)
    leads = b[6:]
    F = leads @ np.linalg.solve(V[6:, 6:], leads) / 4
    assert got["statistic"] == pytest.approx(F, rel=1e-8)
    assert got["kind"] == "F" and got["df"] == [4, G - 1]
    one_before = post(client, ds, outcome_col="y", time_col="year", group_col="arm", treated_value="T",
                      start_value=2016)["pre_trend"]
    assert not one_before["available"] and "at least 2 periods" in one_before["message"]
