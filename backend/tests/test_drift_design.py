"""Drift against a pinned baseline or another dataset (PSI over the baseline's deciles
or categories, checked against a PSI computed here in numpy, with scipy's tests as the
reference for severity); study-design detection (ICC(1) against a hand computation);
the REDCap dictionary; the researcher note."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from scipy import stats

from orven_backend.analysis import design as design_calc
from orven_backend.analysis import drift as drift_calc
from orven_backend.store import datasets


def numpy_psi(base: np.ndarray, now: np.ndarray) -> float:
    """PSI over the baseline's deciles (DuckDB's quantile_cont is numpy's linear
    percentile); a value equal to an edge falls in the lower bin."""
    edges = np.unique(np.percentile(base, np.arange(10, 100, 10)))
    b = np.bincount(np.searchsorted(edges, base, side="left"), minlength=len(edges) + 1)
    c = np.bincount(np.searchsorted(edges, now, side="left"), minlength=len(edges) + 1)
    pb = np.maximum(b / b.sum(), drift_calc.EPSILON)
    pc = np.maximum(c / c.sum(), drift_calc.EPSILON)
    return float(np.sum((pc - pb) * np.log(pc / pb)))


@pytest.fixture
def waves(store, project):
    rng = np.random.default_rng(7)
    first = pd.DataFrame({"score": rng.normal(50, 10, 800).round(3),
                          "same": rng.normal(0, 1, 800).round(3),
                          "group": rng.choice(["a", "b", "c"], 800, p=[0.5, 0.3, 0.2])})
    second = pd.DataFrame({"score": rng.normal(56, 10, 900).round(3),
                           "same": rng.normal(0, 1, 900).round(3),
                           "group": rng.choice(["a", "b", "c"], 900, p=[0.2, 0.3, 0.5])})
    a = datasets.import_frame(store, project["id"], "wave1", first)
    b = datasets.import_frame(store, project["id"], "wave2", second)
    return a, b, first, second


def compare(client, a, b):
    reply = client.post("/drift/compare", json={"baseline_dataset_id": a["id"],
                                                "current_dataset_id": b["id"]})
    assert reply.status_code == 200, reply.json()
    return reply.json()["data"]


def test_a_copy_is_stable(client, accepted, waves):
    a, _, _, _ = waves
    data = compare(client, a, a)
    assert data["columns_compared"] == 3
    assert all(c["psi"] == 0 and c["severity"] == "stable" for c in data["columns"])


def test_shifted_samples_match_numpy_and_scipy(client, accepted, waves):
    a, b, first, second = waves
    by = {c["column"]: c for c in compare(client, a, b)["columns"]}
    assert by["score"]["psi"] == pytest.approx(numpy_psi(first.score.to_numpy(),
                                                         second.score.to_numpy()), abs=1e-6)
    # Under 5,000 values a side the sample is every value, so the p-value is scipy's own.
    assert by["score"]["p_value"] == pytest.approx(stats.ks_2samp(first.score, second.score).pvalue)
    assert by["score"]["severity"] in ("moderate", "significant")
    assert by["same"]["severity"] == "stable"
    counts = [[(first.group == g).sum() for g in "abc"], [(second.group == g).sum() for g in "abc"]]
    pb, pc = np.array(counts[0]) / 800, np.array(counts[1]) / 900
    assert by["group"]["psi"] == pytest.approx(float(np.sum((pc - pb) * np.log(pc / pb))), abs=1e-6)
    assert by["group"]["p_value"] == pytest.approx(stats.chi2_contingency(counts, correction=False)[1])
    assert by["group"]["severity"] == "significant"


def test_weighted_psi_uses_the_agreement_weight(client, accepted, store, project):
    frame = pd.DataFrame({"x": [1.0] * 20 + [2.0] * 20, "w": [1.0] * 20 + [3.0] * 20})
    a = datasets.import_frame(store, project["id"], "w1", frame)
    b = datasets.import_frame(store, project["id"], "w2", frame.assign(w=1.0))
    client.put(f"/agreements/{b['id']}", json={"weight_column": "w"})
    [x] = compare(client, a, b)["columns"]
    # Weighted shares: baseline 1/4 vs 3/4, current 1/2 vs 1/2.
    expected = (0.5 - 0.25) * np.log(0.5 / 0.25) + (0.5 - 0.75) * np.log(0.5 / 0.75)
    assert x["weighted"] and x["psi"] == pytest.approx(expected, abs=1e-6)


def test_baseline_pin_compare_and_clear(client, accepted, store, waves):
    a, _, _, _ = waves
    query = {"dataset_id": a["id"]}
    assert client.get("/drift/status", params=query).json()["data"]["baseline"] is None
    pinned = client.post("/drift/baseline/pin", json=query).json()["data"]["baseline"]
    assert (pinned["rows"], pinned["cols"], pinned["source"]) == (800, 3, "user")
    data = client.post("/drift/compare", json={"current_dataset_id": a["id"],
                                               "use_pinned_baseline": True}).json()["data"]
    assert all(c["psi"] == 0 for c in data["columns"])
    assert client.delete("/drift/baseline", params=query).status_code == 200
    assert client.get("/drift/status", params=query).json()["data"]["baseline"] is None


PSI_BANDS = [(0.0, 0.5, "stable"), (0.3, 0.2, "stable"), (0.05, 0.001, "stable"),
             (0.15, 0.001, "moderate"), (0.25, 0.001, "significant")]


@pytest.mark.parametrize("psi, p, level", PSI_BANDS)
def test_severity_bands(psi, p, level):
    assert drift_calc.severity(psi, p) == level


def hand_icc1(groups: list[list[float]]) -> float:
    """ICC(1) written out from the one-way ANOVA table."""
    allv = [v for g in groups for v in g]
    n, k = len(allv), len(groups)
    grand = sum(allv) / n
    ssb = sum(len(g) * (sum(g) / len(g) - grand) ** 2 for g in groups)
    ssw = sum((v - sum(g) / len(g)) ** 2 for g in groups for v in g)
    msb, msw = ssb / (k - 1), ssw / (n - k)
    n0 = (n - sum(len(g) ** 2 for g in groups) / n) / (k - 1)
    return (msb - msw) / (msb + (n0 - 1) * msw)


@pytest.mark.parametrize("groups", [
    [[1, 2, 3], [4, 5, 6], [7, 8, 9]],
    [[1, 2], [2, 3, 4, 3], [9, 8, 10, 9, 11]],
])
def test_icc1_matches_the_anova_table(groups):
    got = design_calc.icc1(len(groups), sum(len(g) for g in groups), sum(map(sum, groups)),
                           sum(sum(g) ** 2 / len(g) for g in groups),
                           sum(v * v for g in groups for v in g), sum(len(g) ** 2 for g in groups))
    assert got == pytest.approx(hand_icc1(groups))


def test_design_detection_and_confirmation(client, accepted, store, project):
    rng = np.random.default_rng(3)
    clinic = np.repeat(["n", "s", "e", "w"], 30)
    effect = {"n": 0, "s": 8, "e": -6, "w": 3}
    frame = pd.DataFrame({
        "participant_id": np.tile(np.arange(40), 3), "wave": np.repeat([1, 2, 3], 40),
        "clinic": clinic, "pain": [effect[c] + rng.normal(0, 2) for c in clinic],
        "weight_pre": rng.normal(70, 5, 120), "weight_post": rng.normal(69, 5, 120)})
    frame = frame[~((frame.wave == 3) & (frame.participant_id < 4))]
    # A clinic with no pain recorded counts for no group of the comparison.
    frame = pd.concat([frame, pd.DataFrame({
        "participant_id": range(100, 105), "wave": 2, "clinic": "z", "pain": np.nan,
        "weight_pre": 70.0, "weight_post": 69.0})], ignore_index=True)
    ds = datasets.import_frame(store, project["id"], "trial", frame)
    body = {"dataset_id": ds["id"]}
    assert client.get("/design/detect", params=body).json()["data"] is None
    found = client.post("/design/detect", json=body).json()["data"]["detections"]
    by = {d["design"]: d for d in found}
    rm = by["repeated_measures"]
    assert rm["evidence"]["column"] == "participant_id" and rm["evidence"]["companion"] == "wave"
    assert [(r["wave"], r["n"]) for r in rm["retention"]] == [("1", 40), ("2", 40), ("3", 36)]
    assert by["paired"]["evidence"]["pre"] == "weight_pre"
    clustering = by["clustering"]
    sub = frame.dropna(subset=["pain"])
    hand = hand_icc1([list(sub[sub.clinic == c].pain) for c in "nsew"])
    assert clustering["evidence"]["column"] == "clinic" and clustering["icc"] == pytest.approx(hand, abs=1e-4)
    done = client.post("/design/confirm", json={**body, "detection_id": rm["id"], "confirmed": False,
                                                "note": "waves are clinics"}).json()["data"]
    assert done["confirmations"][rm["id"]]["confirmed"] is False
    bad = client.post("/design/confirm", json={**body, "detection_id": "nope", "confirmed": True})
    assert bad.status_code == 404


def test_independent_rows_have_no_design(client, accepted, store, project):
    rng = np.random.default_rng(1)
    frame = pd.DataFrame({"height": rng.normal(170, 8, 60), "mass": rng.normal(70, 6, 60)})
    ds = datasets.import_frame(store, project["id"], "plain", frame)
    assert client.post("/design/detect", json={"dataset_id": ds["id"]}).json()["data"]["detections"] == []


DICTIONARY = (
    "Variable / Field Name,Form Name,Section Header,Field Type,Field Label,"
    "\"Choices, Calculations, OR Slider Labels\"\n"
    "record_id,f,,text,Record ID,\n"
    "smoker,f,,radio,<b>Do you smoke?</b>,\"1, Yes | 0, No | 9, Don't know\"\n"
    "consent,f,,yesno,Consent given,\n"
    "not_in_data,f,,text,Elsewhere,\n")


@pytest.mark.parametrize("content, applied, updated, labels", [
    (DICTIONARY, True, 3, 5),
    ("a,b\n1,2\n", False, 0, 0),
    ("Variable / Field Name,Field Label\nnope,Nothing\n", False, 0, 0),
])
def test_redcap_dictionary(client, accepted, store, project, content, applied, updated, labels):
    frame = pd.DataFrame({"record_id": [1, 2], "Smoker": [1, 0], "consent": [1, 1]})
    ds = datasets.import_frame(store, project["id"], "redcap", frame)
    reply = client.post("/ingest/redcap-dictionary", data={"dataset_id": ds["id"]},
                        files={"file": ("dict.csv", content.encode(), "text/csv")})
    data = reply.json()["data"]
    assert (data["applied"], data["columns_updated"], data["labels_written"]) == \
        (applied, updated, labels), data
    cols = {c["column_name"]: c for c in client.get(
        "/janitor/columns", params={"dataset_id": ds["id"]}).json()["data"]["columns"]}
    if applied:
        assert cols["Smoker"]["description"] == "Do you smoke?"
        assert data["reason"] is None
    else:
        assert data["reason"] and cols["Smoker"]["description"] is None


def test_researcher_note(client, accepted, dataset):
    query = {"dataset_id": dataset["id"]}
    assert client.get("/notes/dataset", params=query).json()["data"]["note"] == ""
    client.post("/notes/dataset", json={**query, "note": "Wave 2 recoded"})
    assert client.get("/notes/dataset", params=query).json()["data"]["note"] == "Wave 2 recoded"
    assert client.post("/notes/dataset", json={**query, "note": 5}).status_code == 422


def test_an_even_weight_changes_nothing_and_is_not_marked(client, accepted, store, project):
    frame = pd.DataFrame({"x": [1.0] * 20 + [2.0] * 10, "w": [2.5] * 30})
    a = datasets.import_frame(store, project["id"], "even1", frame)
    b = datasets.import_frame(store, project["id"], "even2", frame.assign(x=[1.0] * 10 + [2.0] * 20))
    client.put(f"/agreements/{b['id']}", json={"weight_column": "w"})
    data = compare(client, a, b)
    [x] = data["columns"]
    assert data["weight_column"] == "w" and x["weighted"] is False
    pb, pc = np.array([20, 10]) / 30, np.array([10, 20]) / 30
    assert x["psi"] == pytest.approx(float(np.sum((pc - pb) * np.log(pc / pb))), abs=1e-6)


@pytest.mark.parametrize("names, series, pairs", [
    (["bp_1", "bp_2", "bp_3", "age"], [("bp_", ["bp_1", "bp_2", "bp_3"])], []),
    (["score1", "score2"], [], [("score1", "score2")]),
    (["q1", "q2", "q4"], [], []),
    (["weight_pre", "weight_post", "pre_mood", "post_mood"], [],
     [("weight_pre", "weight_post"), ("pre_mood", "post_mood")]),
])
def test_column_names_that_repeat_a_measure(names, series, pairs):
    found_series, found_pairs = design_calc.name_patterns(names)
    assert found_series == series and [(a, b) for a, b, _ in found_pairs] == pairs
