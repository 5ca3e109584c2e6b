"""The deep profile: queued through the enrichment queue like any background work,
its figures against pandas and scipy on the same rows, its alerts, and the sample a
large table is profiled on."""

from __future__ import annotations

import time

import numpy as np
import pandas as pd
import pytest
from scipy.stats import skew

from orven_backend.store.datasets import deep_profile as store_profile


def _frame() -> pd.DataFrame:
    rng = np.random.default_rng(5)
    n = 400
    base = rng.normal(0, 1, n)
    sparse = rng.normal(0, 1, n)
    sparse[rng.choice(n, 150, replace=False)] = np.nan
    zeros = rng.poisson(0.3, n).astype(float)
    return pd.DataFrame({
        "participant": [f"P{i:04d}" for i in range(n)],
        "income": rng.lognormal(10, 1.2, n),           # strongly skewed
        "base": base,
        "echo": base * 3 + rng.normal(0, 0.05, n),     # almost the same order as base
        "sparse": sparse,
        "visits": zeros,
        "country": ["NZ"] * n,
        "group": rng.choice(["a", "b", "c", "a"], n),
    })


def _build(client, dataset, timeout_s: float = 60.0) -> dict:
    # The pass runs this kind alone: what the imports queued is cancelled first.
    client.post("/enrichment/cancel")
    reply = client.post("/enrichment/enqueue", json={"dataset_name": dataset["display_name"],
                                                     "project_id": dataset["project_id"],
                                                     "job_types": ["deep_profile"]})
    assert reply.status_code == 200, reply.text
    client.post("/enrichment/process", json={})
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        status = client.get("/profile/status", params={"dataset_id": dataset["id"]}).json()["data"]
        assert not status["job_failed"], status
        if status["cached"] and not status["job_pending"] and not status["job_running"]:
            break
        time.sleep(0.1)
    else:
        pytest.fail("the profile was not built in time")
    return client.get("/profile", params={"dataset_id": dataset["id"]}).json()["data"]


@pytest.mark.background
def test_profile_matches_pandas_and_scipy(client, upload):
    frame = _frame()
    dataset = upload(frame, "survey")
    status = client.get("/profile/status", params={"dataset_id": dataset["id"]}).json()["data"]
    assert status["cached"] is False and status["job_pending"] is False
    assert client.get("/profile", params={"dataset_id": dataset["id"]}).json()["data"] is None
    profile = _build(client, dataset)
    overview = profile["overview"]
    assert overview["row_count"] == len(frame) and overview["col_count"] == frame.shape[1]
    assert overview["sampled"] is False
    assert overview["missing_cells_pct"] == pytest.approx(100 * frame.isna().to_numpy().mean())
    assert overview["duplicate_rows_pct"] == 0.0
    columns = profile["columns"]
    for name in frame.columns:
        s = frame[name]
        assert columns[name]["missing_pct"] == pytest.approx(100 * s.isna().mean()), name
        assert columns[name]["unique_count"] == s.nunique(), name
    for name in ("income", "base", "sparse"):
        assert columns[name]["mean"] == pytest.approx(frame[name].mean())
        assert columns[name]["skewness"] == pytest.approx(skew(frame[name].dropna()), rel=1e-6)
    assert columns["group"]["top_value"] == frame["group"].mode()[0]
    assert {n: (columns[n]["kind"], columns[n]["analysed_as"]) for n in ("income", "group")} == {
        "income": ("number", "numeric"), "group": ("text", "categorical")}
    for name in ("income", "base"):
        x = frame[name]
        assert float(columns[name]["min"]) == pytest.approx(x.min())
        assert float(columns[name]["max"]) == pytest.approx(x.max())
        assert columns[name]["std"] == pytest.approx(x.std(ddof=1))
    rho = frame[["base", "echo", "income", "sparse", "visits"]].corr(method="spearman")
    for pair in profile["correlations"]:
        a, b = pair["columns"]
        assert pair["rho"] == pytest.approx(rho.loc[a, b], abs=1e-9), (a, b)
    alerts = {(a["alert_type"], a["column"]) for a in profile["alerts"]}
    assert {("CONSTANT", "country"), ("UNIQUE", "participant"), ("MISSING", "sparse"),
            ("SKEWED", "income"), ("ZEROS", "visits"),
            ("HIGH_CORRELATION", "base")} <= alerts
    assert not any(t == "SKEWED" and c in ("base", "echo") for t, c in alerts)
    status = client.get("/profile/status", params={"dataset_id": dataset["id"]}).json()["data"]
    assert status["cached"] and status["cache_age_hours"] is not None


@pytest.mark.background
def test_a_large_table_is_profiled_on_a_sample_with_its_true_count(client, upload, monkeypatch):
    monkeypatch.setattr(store_profile, "SAMPLE_ROWS", 100)
    monkeypatch.setattr(store_profile, "NUMERIC_SAMPLE_ROWS", 50)
    frame = _frame()
    dataset = upload(frame, "survey")
    overview = _build(client, dataset)["overview"]
    assert overview["sampled"] is True
    assert overview["sample_size"] == 100 and overview["true_row_count"] == len(frame)
    assert overview["row_count"] == len(frame)


def test_generating_waits_for_the_terms(client, store, dataset):
    reply = client.post("/enrichment/enqueue", json={"dataset_id": dataset["id"],
                                                     "job_types": ["deep_profile"]})
    assert reply.status_code == 402
    assert store.scalar("SELECT count(*) FROM enrichment_queue WHERE job_type = 'deep_profile'") == 0


def test_a_profile_kept_before_its_columns_had_a_kind_reads_as_a_new_one(store, dataset):
    store_profile.save(store, dataset["id"], {"columns": {
        "age": {"dtype": "BIGINT", "kind": "numeric"},
        "seen": {"dtype": "TIMESTAMP", "kind": "temporal"},
        "ward": {"dtype": "VARCHAR", "kind": "text", "analysed_as": "categorical"}}}, 1)
    kept = store_profile.stored(store, dataset["id"])["profile"]["columns"]
    assert {n: (c["kind"], c["analysed_as"]) for n, c in kept.items()} == {
        "age": ("number", "numeric"), "seen": ("datetime", "temporal"),
        "ward": ("text", "categorical")}
