"""Attrition and baseline equivalence: counts filled from the data against pandas,
Hedges' g against pingouin on the raw values, the boundary against rows of the printed
table, the bands, and the refusals."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

# The tests only read: they share one application and its one upload of the trial.
pytestmark = pytest.mark.shared_app


@pytest.fixture
def trial(upload, once):
    return once("trial", lambda: _trial(upload))


def _trial(upload):
    rng = np.random.default_rng(2)
    n = 120
    frame = pd.DataFrame({
        "arm": rng.choice(["program", "control", "waitlist"], n),
        "pre": np.round(rng.normal(50, 10, n), 1),
        "post": np.round(rng.normal(55, 10, n), 1),
    })
    frame.loc[rng.choice(n, 25, replace=False), "post"] = np.nan
    frame.loc[rng.choice(n, 6, replace=False), "pre"] = np.nan
    return upload(frame, "trial"), frame


def test_prefill_counts_match_pandas_and_ask_for_a_pair(client, trial):
    ds, frame = trial
    body = {"dataset_id": ds["id"], "group_col": "arm", "outcome_col": "post"}
    listed = client.post("/stats/wwc-prefill", json=body)
    assert listed.status_code == 200, listed.text
    got = listed.json()["data"]
    assert got["needs_choice"] is True and got["counts"] is None
    expected = frame.groupby("arm")["post"].agg(["size", "count"])
    assert {g["value"]: (g["n_randomized"], g["n_analyzed"]) for g in got["groups"]} == {
        k: (int(r["size"]), int(r["count"])) for k, r in expected.iterrows()}
    picked = client.post("/stats/wwc-prefill", json={**body, "group_t_value": "program",
                                                     "group_c_value": "control"}).json()["data"]
    counts = picked["counts"]
    assert (counts["n_randomized_t"], counts["n_analyzed_t"]) == (
        int(expected.loc["program", "size"]), int(expected.loc["program", "count"]))
    assert (counts["n_randomized_c"], counts["n_analyzed_c"]) == (
        int(expected.loc["control", "size"]), int(expected.loc["control", "count"]))


@pytest.mark.parametrize("extra,code", [
    ({"group_col": "pre", "outcome_col": "pre"}, "same_column"),
    ({"group_t_value": "program", "group_c_value": "program"}, "bad_groups"),
    ({"group_t_value": "program", "group_c_value": "nobody"}, "group_not_found"),
    ({"group_col": "nope"}, "column_not_found"),
])
def test_prefill_refusals(client, trial, extra, code):
    ds, _ = trial
    reply = client.post("/stats/wwc-prefill", json={"dataset_id": ds["id"], "group_col": "arm",
                                                    "outcome_col": "post", **extra})
    assert reply.status_code == 422 and reply.json()["error_code"] == code, reply.text


def test_a_variable_with_one_group_is_refused(client, upload):
    ds = upload(pd.DataFrame({"arm": ["a"] * 5, "y": [1, 2, 3, 4, 5]}), "one")
    reply = client.post("/stats/wwc-prefill", json={"dataset_id": ds["id"], "group_col": "arm",
                                                    "outcome_col": "y"})
    assert reply.status_code == 422 and "only one group" in reply.text


def test_attrition_and_baseline_g_from_the_rows(client, trial):
    ds, frame = trial
    reply = client.post("/stats/wwc-check", json={
        "n_randomized_t": 50, "n_analyzed_t": 40, "n_randomized_c": 50, "n_analyzed_c": 35,
        "dataset_id": ds["id"], "pre_col": "pre", "group_col": "arm",
        "group_t_value": "program", "group_c_value": "control"})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert got["overall_attrition"] == pytest.approx(0.25)
    assert got["differential_attrition_points"] == pytest.approx(10.0)
    assert got["boundary"]["region"].startswith("High attrition under both")
    # Imported here: with its plotting libraries it costs every test process a second
    # and a half as the tests are collected, and only this test reads it.
    import pingouin as pg

    t = frame.loc[frame.arm == "program", "pre"].dropna().to_numpy()
    c = frame.loc[frame.arm == "control", "pre"].dropna().to_numpy()
    base = got["baseline"]
    assert base["computed"] and base["hedges_g"] == pytest.approx(
        pg.compute_effsize(t, c, eftype="hedges"), rel=1e-9)
    assert (base["n_t"], base["n_c"]) == (len(t), len(c))


def test_no_baseline_asked_says_so(client, accepted):
    got = client.post("/stats/wwc-check", json={"n_randomized_t": 10, "n_analyzed_t": 10,
                                                "n_randomized_c": 10, "n_analyzed_c": 8}).json()
    assert got["data"]["baseline"] == {"computed": False,
                                       "reason": "no pre-test measure was chosen."}


@pytest.mark.parametrize("g,label", [
    (0.05, "satisfies baseline equivalence"), (-0.2, "covariate adjustment required"),
    (0.25, "covariate adjustment required"), (0.26, "does not satisfy baseline equivalence"),
])
def test_bands(g, label):
    from orven_backend.api.stats.wwc import band

    assert band(g) == label


@pytest.mark.parametrize("body,words", [
    ({"n_randomized_t": 10, "n_analyzed_t": 12, "n_randomized_c": 10, "n_analyzed_c": 9},
     "attrition cannot be negative"),
    ({"n_randomized_t": 0, "n_analyzed_t": 0, "n_randomized_c": 10, "n_analyzed_c": 9},
     "at least one randomized"),
    ({"n_randomized_t": 10, "n_analyzed_t": 8, "n_randomized_c": 10, "n_analyzed_c": 9,
      "pre_col": "pre"}, "needs the pre-test, the group variable and both group values"),
])
def test_impossible_counts_are_refused(client, accepted, body, words):
    reply = client.post("/stats/wwc-check", json=body)
    assert reply.status_code == 422 and words in reply.text


# Rows of What Works Clearinghouse, Standards Handbook, Version 4.1, Table II.1 ("Highest
# differential attrition rate for a sample to maintain low attrition, by overall attrition
# rate, under 'optimistic' and 'cautious' assumptions"; the same table is Table II.1 of
# Version 4.0): overall %, optimistic (liberal), cautious (conservative), None where the
# cautious column has no entry. Besides the decades, the rows where the values turn: the end
# of the 10.9 plateau (12 -> 13), the 0.2-point steps (6, 37, 56) and the column ends.
PRINTED_ROWS = [(0, 10.0, 5.7), (6, 10.7, 6.2), (8, 10.9, 6.3), (10, 10.9, 6.3),
                (12, 10.9, 6.2), (13, 10.8, 6.1), (20, 10.0, 5.4), (30, 8.2, 4.1),
                (37, 6.7, 3.1), (40, 6.0, 2.6), (50, 3.7, 1.0), (56, 2.3, 0.2),
                (57, 2.1, 0.0), (58, 1.9, None), (64, 0.5, None), (65, 0.3, None)]


@pytest.mark.parametrize("overall,liberal,conservative", PRINTED_ROWS)
def test_boundary_rows_match_the_printed_table(overall, liberal, conservative):
    from orven_backend.analysis.stats.attrition_boundary import classify

    allowed = {b["boundary"]: b["max_differential_points"]
               for b in classify(overall, 0.0)["boundaries"]}
    assert allowed == {"liberal": liberal, "conservative": conservative}


@pytest.mark.parametrize("counts,row,region", [
    # 12.5% overall falls on the 13% row (10.8 / 6.1); 5 points is low under both.
    ((100, 90, 100, 85), 13, "Low attrition under both"),
    # 33% overall (7.6 / 3.6); 6 points is low only under the liberal boundary.
    ((100, 70, 100, 64), 33, "Low attrition under the liberal boundary only"),
    # Exactly on the 30% row's conservative value of 4.1 points is still low.
    ((1000, 720, 1000, 679), 30, "Low attrition under both"),
    # 34% overall (7.4 / 3.5); 26 points is high under both.
    ((100, 79, 100, 53), 34, "High attrition under both"),
    # 66% overall is past both columns.
    ((100, 30, 100, 38), 66, "High attrition under both"),
])
def test_attrition_region_from_the_counts(client, accepted, counts, row, region):
    t_r, t_a, c_r, c_a = counts
    got = client.post("/stats/wwc-check", json={
        "n_randomized_t": t_r, "n_analyzed_t": t_a, "n_randomized_c": c_r,
        "n_analyzed_c": c_a}).json()["data"]
    boundary = got["boundary"]
    assert boundary["table_row_overall_pct"] == row
    assert boundary["region"].startswith(region)
    assert "Standards Handbook" in boundary["source"]
