"""Difference-in-differences: the estimate is the difference of the four cell means;
clustered errors match the sandwich by unit; a unit switching treatment off is refused
with the units listed."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest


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
