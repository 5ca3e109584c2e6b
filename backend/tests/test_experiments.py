"""Adaptive experiments: the gate, definition and recorded runs, suggestions that never
break a constraint or repeat a run, fANOVA importance with its cancel and timeout, and
the report exports."""

from __future__ import annotations

import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from orven_backend.api import experiments as exp_api

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

RNG = np.random.default_rng(7)
RUNS = pd.DataFrame({"temp": RNG.uniform(150, 250, 40).round(1),
                     "time": RNG.uniform(10, 60, 40).round(1),
                     "catalyst": RNG.choice(["A", "B", "C"], 40)})
RUNS["yield"] = 0.4 * RUNS["temp"] - 0.001 * (RUNS["temp"] - 210) ** 2 + RNG.normal(0, 1, 40)


def data(reply):
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def make(client, ds, **over):
    body = {"dataset_name": ds["display_name"], "name": "Yield optimization",
            "outcome_column": "yield", "direction": "maximize",
            "factors": [{"column": "temp", "kind": "numeric", "low": 150, "high": 250},
                        {"column": "time", "kind": "numeric", "low": 10, "high": 60},
                        {"column": "catalyst", "kind": "categorical", "levels": ["A", "B", "C"]}],
            "constants": []}
    body.update(over)
    return client.post("/experiments", json=body)


@pytest.mark.parametrize("frame, observational, unit", [
    (pd.DataFrame({"respondent_id": range(30), "q1": [1, 2, 3, 4, 5] * 6}), True, "respondent_id"),
    (pd.DataFrame({f"q{i}": [1, 2, 3, 4, 5, 2] * 5 for i in range(5)} | {"age": range(30)}),
     True, None),
    (RUNS, False, None),
    # A column named like a person that repeats (an operator per batch) is not a unit.
    (pd.DataFrame({"user": ["ann", "bob"] * 15, "dose": range(30), "y": range(30)}), False, None),
])
def test_gate_reads_people_and_rating_scales(client, upload, frame, observational, unit):
    ds = upload(frame, name="runs")
    got = data(client.get("/experiments/gate", params={"dataset_name": ds["display_name"]}))
    assert (got["observational"], got["unit_column"]) == (observational, unit)


def test_designed_runs_declaration_is_kept_per_dataset(client, upload, ready_project):
    a, b = upload(RUNS, name="a"), upload(RUNS, name="b")
    q = {"dataset_name": "a", "project_id": ready_project["id"]}
    assert data(client.get("/experiments/gate/designed-runs", params=q)) == {"designed": False}
    data(client.put("/experiments/gate/designed-runs", json={**q, "designed": True}))
    assert data(client.get("/experiments/gate/designed-runs", params=q))["designed"] is True
    assert data(client.get("/experiments/gate/designed-runs",
                           params={**q, "dataset_name": "b"}))["designed"] is False
    assert a["id"] != b["id"]


def test_factor_defaults_from_the_data(client, upload):
    ds = upload(RUNS, name="runs")
    got = data(client.post("/experiments/factor-defaults",
                           json={"dataset_name": ds["display_name"],
                                 "columns": ["temp", "catalyst"]}))["defaults"]
    assert got["temp"]["kind"] == "numeric"
    assert (got["temp"]["low"], got["temp"]["high"]) == (RUNS["temp"].min(), RUNS["temp"].max())
    assert got["temp"]["n_unique"] == RUNS["temp"].nunique()
    assert got["catalyst"]["kind"] == "categorical"
    assert sorted(got["catalyst"]["levels"]) == ["A", "B", "C"]
    bad = client.post("/experiments/factor-defaults",
                      json={"dataset_name": ds["display_name"], "columns": ["nope"]})
    assert bad.status_code == 422


def test_experiment_learns_from_rows_and_records_runs(client, upload):
    ds = upload(RUNS, name="runs")
    made = data(make(client, ds))
    assert made["n_warm_start_rows"] == 40 and made["n_trials"] == 0
    assert made["dataset_name"] == "runs"
    assert made["best"]["outcome"] == pytest.approx(RUNS["yield"].max())
    assert {t["source"] for t in made["trials"]} == {"existing_data"}
    run = {"temp": 210, "time": 30, "catalyst": "B"}
    rec = data(client.post(f"/experiments/{made['id']}/trials",
                           json={"params": run, "outcome": 1000, "source": "manual"}))
    assert rec["best"]["outcome"] == 1000 and rec["improved"] is True
    got = data(client.get(f"/experiments/{made['id']}"))
    assert got["n_trials"] == 1 and got["trajectory"] == [{"run": 1, "best": 1000}]
    assert got["trials"][-1]["params"] == run
    # Out of range, missing and wrong-typed values are refused with the reason.
    for params, text in [({**run, "temp": 300}, "temp is above the range you set (250)."),
                         ({**run, "temp": 100}, "temp is below the range you set (150)."),
                         ({**run, "time": "soon"}, "Enter a number for time."),
                         ({**run, "catalyst": " "}, "Enter a value for catalyst."),
                         ({**run, "catalyst": ["A", "B"]},
                          "params: each factor maps to one number or text.")]:
        bad = client.post(f"/experiments/{made['id']}/trials",
                          json={"params": params, "outcome": 1, "source": "manual"})
        assert bad.status_code == 422 and bad.json()["error"] == text
    assert data(client.get(f"/experiments/{made['id']}"))["n_trials"] == 1
    trial_id = got["trials"][-1]["trial_id"]
    data(client.delete(f"/experiments/{made['id']}/trials/{trial_id}"))
    assert data(client.get(f"/experiments/{made['id']}"))["n_trials"] == 0
    listed = data(client.get("/experiments", params={"dataset_name": ds["display_name"]}))
    assert [e["name"] for e in listed["experiments"]] == ["Yield optimization"]
    data(client.delete(f"/experiments/{made['id']}"))
    assert client.get(f"/experiments/{made['id']}").status_code == 404


def test_ordered_outcome_levels(client, upload):
    frame = pd.DataFrame({"dose": [1, 2, 3, 4] * 5, "grade": ["low", "mid", "high", "mid"] * 5})
    ds = upload(frame, name="runs")
    factors = [{"column": "dose", "kind": "numeric", "low": 1, "high": 4}]
    too_many = make(client, ds, outcome_column="grade", factors=factors,
                    outcome_levels=[f"l{i}" for i in range(201)])
    assert too_many.status_code == 422 and "at most 200" in too_many.json()["error"]
    one = make(client, ds, outcome_column="grade", factors=factors, outcome_levels=["low"])
    assert one.status_code == 422
    made = data(make(client, ds, outcome_column="grade", factors=factors,
                     outcome_levels=["low", "mid", "high"]))
    assert made["best"]["outcome_label"] == "high" and made["best"]["outcome"] == 2
    rec = client.post(f"/experiments/{made['id']}/trials",
                      json={"params": {"dose": 2}, "outcome": "extreme", "source": "manual"})
    assert rec.status_code == 422 and rec.json()["error"] == "Pick the grade you observed."


SEED = 20261216


def test_suggestions_never_break_a_constraint_or_repeat_a_run(client, upload, store):
    ds = upload(RUNS, name="runs")
    made = data(make(client, ds))
    eid = made["id"]
    # Each experiment draws its own seed; the comparison of refine with explore below is
    # a property of the search on a given seed, so the run fixes one.
    store.cursor().execute("UPDATE experiments SET seed = ? WHERE id = ?", [SEED, eid])
    data(client.post(f"/experiments/{eid}/constraints", json={
        "conditions": [{"column": "temp", "op": "gt", "value": 200},
                       {"column": "catalyst", "op": "eq", "value": "C"}], "note": "too hot"}))
    data(client.post(f"/experiments/{eid}/constraints", json={
        "conditions": [{"column": "time", "op": "lte", "value": 20}]}))
    # A comparison the factor's kind does not take, and a value that is not one value.
    for wrong in ({"column": "catalyst", "op": "gt", "value": "A"},
                  {"column": "catalyst", "op": "eq", "value": ["A", "B"]}):
        bad = client.post(f"/experiments/{eid}/constraints", json={"conditions": [wrong]})
        assert bad.status_code == 422
    for exploration in (0.0, 0.5, 1.0):
        got = data(client.post(f"/experiments/{eid}/suggest",
                               json={"n": 3, "exploration": exploration}))
        assert len(got["suggestions"]) == 3
        assert got["warm_start"] == {"used": 40, "total": 40, "skipped": 0}
        for s in got["suggestions"]:
            p = s["params"]
            assert not (p["temp"] > 200 and p["catalyst"] == "C")
            assert p["time"] > 20 and 150 <= p["temp"] <= 250
            assert len(s["rationale"]["nearest"]) == 3
    # Refine stays nearer the best runs than explore does.
    best = data(client.get(f"/experiments/{eid}"))["best"]["params"]

    def mean_gap(exploration):
        got = data(client.post(f"/experiments/{eid}/suggest",
                               json={"n": 3, "exploration": exploration}))
        return np.mean([abs(s["params"]["temp"] - best["temp"]) / 100
                        + abs(s["params"]["time"] - best["time"]) / 50
                        for s in got["suggestions"]])
    assert mean_gap(0.0) < mean_gap(1.0)


def test_small_space_is_exhausted_without_repeats(client, upload):
    frame = pd.DataFrame({"a": ["x", "y"] * 4, "b": ["p", "p", "q", "q"] * 2,
                          "y": [1.0, 2, 3, 4, 5, 6, 7, 8]})
    ds = upload(frame, name="runs")
    made = data(make(client, ds, outcome_column="y", factors=[
        {"column": "a", "kind": "categorical", "levels": ["x", "y", "z"]},
        {"column": "b", "kind": "categorical", "levels": ["p", "q"]}]))
    eid = made["id"]
    data(client.post(f"/experiments/{eid}/constraints",
                     json={"conditions": [{"column": "a", "op": "eq", "value": "z"},
                                          {"column": "b", "op": "eq", "value": "q"}]}))
    got = data(client.post(f"/experiments/{eid}/suggest", json={"n": 3}))
    # Four of six combinations are in the data, one is ruled out: one is left.
    assert [s["params"] for s in got["suggestions"]] == [{"a": "z", "b": "p"}]
    assert "recorded already or ruled out" in got["message"]
    s = got["suggestions"][0]
    data(client.post(f"/experiments/{eid}/trials", json={
        "params": s["params"], "outcome": 9, "source": "suggested",
        "suggestion_id": s["suggestion_id"]}))
    again = data(client.post(f"/experiments/{eid}/suggest", json={"n": 3}))
    assert again["suggestions"] == [] and again["message"].startswith("No combination is left")


def test_importance_finds_the_factor_that_drives_the_outcome(client, upload):
    rng = np.random.default_rng(3)
    frame = pd.DataFrame({"a": rng.uniform(0, 1, 80), "b": rng.uniform(0, 1, 80)})
    frame["y"] = 10 * frame["a"] + rng.normal(0, 0.1, 80)
    ds = upload(frame, name="runs")
    made = data(make(client, ds, outcome_column="y", factors=[
        {"column": "a", "kind": "numeric", "low": 0, "high": 1},
        {"column": "b", "kind": "numeric", "low": 0, "high": 1}]))
    got = data(client.get(f"/experiments/{made['id']}/importance", params={"request_id": "r1"}))
    assert got["method"] == "fANOVA" and not got["insufficient_data"]
    assert got["importances"][0]["column"] == "a" and got["importances"][0]["importance"] > 0.8
    assert sum(i["importance"] for i in got["importances"]) == pytest.approx(1.0)
    assert (got["n_trials"], got["n_ranked"], got["n_observed"]) == (80, 80, 80)


def test_importance_needs_three_runs_and_can_be_cancelled_or_time_out(client, upload, monkeypatch):
    ds = upload(pd.DataFrame({"a": [1.0, 2.0], "y": [1.0, 2.0]}), name="runs")
    made = data(make(client, ds, outcome_column="y",
                     factors=[{"column": "a", "kind": "numeric", "low": 0, "high": 5}]))
    url = f"/experiments/{made['id']}/importance"
    few = data(client.get(url))
    assert few["insufficient_data"] is True and "at least 3" in few["message"]
    data(client.post(f"/experiments/{made['id']}/trials",
                     json={"params": {"a": 3}, "outcome": 3, "source": "manual"}))

    release = threading.Event()

    def slow(*args, **kwargs):
        release.wait(5)
        return {"a": 1.0}
    from orven_backend.analysis import experiment_suggest
    monkeypatch.setattr(experiment_suggest, "importance", slow)
    # A cancel that arrives while the request waits ends it at once.
    timer = threading.Timer(0.3, lambda: client.post("/experiments/importance/cancel/r2"))
    timer.start()
    started = time.monotonic()
    got = data(client.get(url, params={"request_id": "r2"}))
    assert got["cancelled"] is True and time.monotonic() - started < 3
    monkeypatch.setattr(exp_api, "IMPORTANCE_TIMEOUT_S", 0.3)
    late = client.get(url, params={"request_id": "r3"})
    assert late.status_code == 504
    release.set()


def test_constants_change_only_later_runs(client, upload):
    ds = upload(RUNS, name="runs")
    made = data(make(client, ds, factors=[{"column": "temp", "kind": "numeric", "low": 150,
                                           "high": 250}],
                     constants=[{"column": "catalyst", "kind": "categorical", "value": "A"}]))
    eid = made["id"]
    data(client.post(f"/experiments/{eid}/trials",
                     json={"params": {"temp": 200}, "outcome": 5, "source": "manual"}))
    data(client.patch(f"/experiments/{eid}/constants",
                      json={"constants": [{"column": "catalyst", "kind": "categorical",
                                           "value": "B"}]}))
    data(client.post(f"/experiments/{eid}/trials",
                     json={"params": {"temp": 210}, "outcome": 6, "source": "manual"}))
    own = [t for t in data(client.get(f"/experiments/{eid}"))["trials"] if t["trial_id"]]
    assert [t["constants"][0]["value"] for t in own] == ["A", "B"]
    blank = client.patch(f"/experiments/{eid}/constants",
                         json={"constants": [{"column": "catalyst", "value": " "}]})
    assert blank.status_code == 422


def test_report_exports(client, upload, store):
    ds = upload(RUNS, name="runs")
    made = data(make(client, ds, name="<b>Batch & 3</b>", factors=[
        {"column": "temp", "kind": "numeric", "low": 150, "high": 250,
         "domain": {"kind": "levels", "levels": [150, 175, 250]}},
        {"column": "time", "kind": "numeric", "low": 10, "high": 60}]))
    page = client.post(f"/experiments/{made['id']}/export", json={"format": "html"})
    assert page.status_code == 200 and "<b>Batch" not in page.text
    # A factor tried at the values the data lists is reported at those, a range as a range.
    assert "150, 175, 250" in page.text and "10 to 60" in page.text
    assert "&lt;b&gt;Batch &amp; 3&lt;/b&gt;" in page.text
    assert '_b_Batch_3_b__report.html' in page.headers["content-disposition"]
    deck = data(client.post(f"/experiments/{made['id']}/export", json={"format": "pptx"}))
    path = Path(deck["file_path"])
    assert path.is_file() and (store.data_dir / "exports") in path.parents
    assert path.read_bytes()[:2] == b"PK"
    pdf = client.post(f"/experiments/{made['id']}/export", json={"format": "pdf"})
    assert pdf.status_code == 200 and pdf.content[:4] == b"%PDF"
    assert client.post(f"/experiments/{made['id']}/export",
                       json={"format": "docx"}).status_code == 422


def test_bad_definitions_are_refused(client, upload):
    ds = upload(RUNS, name="runs")
    cases = [({"name": "  "}, "name"),
             ({"direction": "up"}, "direction"),
             ({"factors": []}, "factor"),
             ({"factors": [{"column": "temp", "kind": "numeric", "low": 5, "high": 5}]}, "lowest"),
             ({"factors": [{"column": "catalyst", "kind": "numeric", "low": 0, "high": 1}]}, "text"),
             ({"factors": [{"column": "yield", "kind": "numeric", "low": 0, "high": 1}]}, "outcome"),
             ({"factors": [{"column": "ghost", "kind": "numeric", "low": 0, "high": 1}]}, "ghost")]
    for over, word in cases:
        reply = make(client, ds, **over)
        assert reply.status_code == 422, over
        assert word in reply.json()["error"].lower(), (over, reply.json()["error"])
    listed = data(client.get("/experiments", params={"dataset_name": ds["display_name"]}))
    assert listed["experiments"] == []


def test_distance_scales_numbers_and_counts_categories():
    from orven_backend.analysis.experiment_suggest import distance
    factors = [{"column": "t", "kind": "numeric", "levels": [20, 30, 40, 50]},
               {"column": "c", "kind": "categorical", "levels": ["A", "B"]}]
    # Listed numbers are still numbers: 40 to 50 is a third of 20..50, not "different".
    assert distance(factors, {"t": 40, "c": "A"}, {"t": 50, "c": "A"}) == pytest.approx(
        np.sqrt((1 / 3) ** 2 / 2))
    assert distance(factors, {"t": 20, "c": "A"}, {"t": 20, "c": "B"}) == pytest.approx(np.sqrt(0.5))
