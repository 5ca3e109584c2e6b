"""The data-health report's deeper reads: the missing-data pattern against a hand
computation of phi and scipy's chi-square test, one column's unusual values against
numpy's percentiles, and the score history of a dataset and of its source."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from scipy.stats import chi2_contingency

from orven_backend.store import data_health, datasets, health_details


def _missing_frame() -> pd.DataFrame:
    rng = np.random.default_rng(3)
    n = 300
    height = rng.normal(170, 10, n)
    weight = rng.normal(70, 12, n)
    mood = rng.choice(["good", "fine", "low"], n).astype(object)
    together = rng.choice(n, 60, replace=False)
    height[together] = np.nan
    weight[together[:55]] = np.nan                   # mostly missing on the same rows
    mood[rng.choice(n, 50, replace=False)] = None    # missing on its own
    form = np.where(np.arange(n) % 3 == 0, "baseline", "visit").astype(object)
    bp = rng.normal(120, 15, n)
    bp[form == "baseline"] = np.nan                  # recorded on the visit form only
    bp[[1, 2, 4]] = np.nan                           # and missing on three visit rows
    return pd.DataFrame({"redcap_repeat_instrument": form, "height": height, "weight": weight,
                         "mood": mood, "bp": bp, "site": rng.choice(["a", "b"], n)})


def test_missing_pattern_flags_columns_missing_together(client, upload):
    frame = _missing_frame()
    dataset = upload(frame, "visits")
    reply = client.get("/data-health/missingness", params={"dataset_id": dataset["id"]})
    assert reply.status_code == 200, reply.text
    found = reply.json()["data"]
    n = len(frame)
    assert found["row_count"] == n
    cross = found["cross_column"]
    assert cross["complete_rows"] == int(frame.notna().all(axis=1).sum())
    assert cross["skipped_column_count"] == 0
    pairs = {tuple(p["columns"]): p for p in cross["pairs"]}
    for (a, b), pair in pairs.items():
        ia, ib = frame[a].isna().to_numpy(), frame[b].isna().to_numpy()
        # phi is the Pearson correlation of the two indicators; the chi-square of the
        # 2x2 table without continuity correction is n phi^2.
        phi = np.corrcoef(ia.astype(float), ib.astype(float))[0, 1]
        table = pd.crosstab(ia, ib).to_numpy()
        statistic, p, _, _ = chi2_contingency(table, correction=False)
        assert pair["phi"] == pytest.approx(phi, abs=1e-9)
        assert pair["chi_square"] == pytest.approx(statistic, rel=1e-9)
        assert pair["p_value"] == pytest.approx(p, rel=1e-6, abs=1e-300)
        assert pair["both_missing"] == int((ia & ib).sum())
    together = pairs.get(("height", "weight")) or pairs[("weight", "height")]
    assert together["flagged"] and "height" in together["text"] and "weight" in together["text"]
    assert not any(p["flagged"] for key, p in pairs.items() if "mood" in key)
    # bp is judged within the visit form's own rows.
    bp = found["columns"]["bp"]
    visit_rows = int((frame["redcap_repeat_instrument"] == "visit").sum())
    assert bp["structural"] is True and bp["scope_rows"] == visit_rows
    assert bp["missing"] == 3 and bp["fraction_missing"] == pytest.approx(3 / visit_rows)
    mood = found["columns"]["mood"]
    assert mood["structural"] is False and mood["missing"] == 50 and mood["scope_rows"] == n
    assert "site" not in found["columns"]


def test_only_the_emptiest_columns_are_paired(client, upload, monkeypatch):
    monkeypatch.setattr(health_details, "PAIR_COLUMNS", 2)
    dataset = upload(_missing_frame(), "visits")
    cross = client.get("/data-health/missingness",
                       params={"dataset_id": dataset["id"]}).json()["data"]["cross_column"]
    # height (60 empty) and bp (103 empty) are the emptiest; weight and mood are skipped.
    assert [sorted(p["columns"]) for p in cross["pairs"]] == [["bp", "height"]]
    assert cross["skipped_column_count"] == 2


def _outlier_frame() -> pd.DataFrame:
    rng = np.random.default_rng(11)
    x = rng.normal(10.0, 2.0, 500)
    x[[7, 120, 333]] = [60.0, -40.0, 45.0]
    x[50] = np.nan
    return pd.DataFrame({"x": x, "label": ["a"] * 500})


@pytest.mark.parametrize("method", ["iqr", "zscore"])
def test_column_outliers_match_numpy(client, upload, method):
    frame = _outlier_frame()
    dataset = upload(frame, "scores")
    reply = client.get("/data-health/column-outliers",
                       params={"dataset_id": dataset["id"], "column": "x", "method": method})
    assert reply.status_code == 200, reply.text
    found = reply.json()["data"]
    x = frame["x"].dropna().to_numpy()
    if method == "iqr":
        q1, q3 = np.percentile(x, [25, 75])
        low, high = q1 - 1.5 * (q3 - q1), q3 + 1.5 * (q3 - q1)
    else:
        low, high = x.mean() - 3 * x.std(ddof=1), x.mean() + 3 * x.std(ddof=1)
    outside = frame.index[(frame["x"] < low) | (frame["x"] > high)]
    assert found["lower"] == pytest.approx(low) and found["upper"] == pytest.approx(high)
    assert found["count"] == len(outside)
    assert [s["row"] for s in found["samples"]] == [int(i) + 1 for i in outside]
    assert [s["value"] for s in found["samples"]] == pytest.approx(frame["x"][outside].tolist())
    assert found["analyzed_rows"] == 500


def test_column_outliers_read_only_the_first_rows(client, upload, monkeypatch):
    monkeypatch.setattr(health_details, "OUTLIER_ROWS", 100)
    frame = _outlier_frame()
    dataset = upload(frame, "scores")
    found = client.get("/data-health/column-outliers",
                       params={"dataset_id": dataset["id"], "column": "x"}).json()["data"]
    head = frame["x"][:100].dropna().to_numpy()
    q1, q3 = np.percentile(head, [25, 75])
    assert found["analyzed_rows"] == 100
    assert found["lower"] == pytest.approx(q1 - 1.5 * (q3 - q1))
    assert [s["row"] for s in found["samples"]] == [8]       # 120 and 333 lie beyond


@pytest.mark.parametrize("params, code", [
    ({"column": "label"}, "not_numeric"),
    ({"column": "nope"}, "column_not_found"),
])
def test_column_outliers_refuse_what_they_cannot_judge(client, upload, params, code):
    dataset = upload(_outlier_frame(), "scores")
    reply = client.get("/data-health/column-outliers", params={"dataset_id": dataset["id"], **params})
    assert reply.status_code == 422 and reply.json()["error_code"] == code


def test_history_lists_the_source_scores_from_before_the_copy(client, upload, store):
    source = upload(_outlier_frame(), "scores")
    report = {"score": 80.0, "grade": "B", "data_version": 0}
    data_health.record_score(store, source["id"], report, "ingest")
    data_health.record_score(store, source["id"], {**report, "score": 85.0}, "janitor_apply")
    copy = datasets.fork(store, source["id"], "scores copy")
    data_health.record_score(store, source["id"], {**report, "score": 99.0}, "manual_refresh")
    data_health.record_score(store, copy["id"], {**report, "score": 70.0, "grade": "C"}, "ingest")
    found = client.get("/data-health/history", params={"dataset_id": copy["id"]}).json()["data"]
    assert [(e["score"], e["triggered_by"]) for e in found["your_history"]] == [(70.0, "ingest")]
    assert [(e["score"], e["triggered_by"]) for e in found["their_history"]] == \
        [(85.0, "janitor_apply"), (80.0, "ingest")]
    own = client.get("/data-health/history", params={"dataset_id": source["id"]}).json()["data"]
    assert [e["score"] for e in own["your_history"]] == [99.0, 85.0, 80.0]
    assert own["their_history"] == []
