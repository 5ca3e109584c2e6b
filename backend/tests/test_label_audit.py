"""Suspect answers: a built table whose outcome follows its other columns, with a few
labels deliberately flipped; the audit finds the flipped rows and the decisions act
on exactly those cells."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from kit.waiting import wait_until

from orven_backend.analysis import label_audit
from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history


def _build() -> tuple[pd.DataFrame, list[int]]:
    rng = np.random.default_rng(3)
    n = 300
    x = rng.normal(size=n)
    z = rng.normal(size=n)
    margin = x + 0.2 * z
    group = np.where(margin > 0, "agree", "disagree")
    # Flip rows far from the boundary, so the recorded label is plainly wrong.
    far = [i for i in range(n) if abs(margin[i]) > 1.2]
    flipped = far[::max(1, len(far) // 4)][:4]
    outcome = group.copy()
    for i in flipped:
        outcome[i] = "disagree" if outcome[i] == "agree" else "agree"
    frame = pd.DataFrame({"pid": [f"p{i}" for i in range(n)], "x": x, "z": z,
                          "answer": outcome})
    return frame, flipped


def built_table() -> pd.DataFrame:
    return _build()[0]


FLIPPED = _build()[1]


def test_the_model_flags_the_flipped_rows():
    frame = built_table()
    found = label_audit.flagged(frame, "answer", {"pid"})
    assert {int(f["index"]) for f in found} >= set(FLIPPED)
    assert len(found) <= len(FLIPPED) + 3
    one = next(f for f in found if int(f["index"]) == FLIPPED[0])
    assert sum(p["prob"] for p in one["class_probs"]) == pytest.approx(1.0)
    assert one["similar_count"] > 100 and one["similar_agree_count"] <= one["similar_count"]


def test_a_column_too_small_to_audit_is_skipped():
    frame = pd.DataFrame({"x": range(10), "y": ["a", "b"] * 5})
    assert label_audit.flagged(frame, "y", set()) == []


@pytest.fixture
def audited(upload, client, store):
    ds = upload(built_table(), "survey")
    client.post("/janitor/columns/batch", json={
        "dataset_id": ds["id"], "classifications": {"answer": "outcome", "pid": "identifier"}})

    def done():
        s = client.get("/janitor/label-audit/status", params={"dataset_id": ds["id"]}).json()
        return s["data"] if s["data"]["audit_state"] == "complete" else None
    status = wait_until(done, "the audit", timeout_s=60, paced=True)
    return ds, status


def cell(store, ds, key):
    d = datasets.get(store, ds["id"])
    return store.cursor().execute(f"SELECT answer FROM {quote_ident(d['table_name'])} WHERE "
                                  f"{quote_ident(ROW_KEY)} = ?", [key]).fetchall()[0][0]


def test_routes_find_decide_and_refuse_a_changed_cell(audited, client, store):
    ds, status = audited
    assert status["pack_missing"] is False and status["active"] >= len(FLIPPED)
    issues = client.get("/janitor/label-audit", params={"dataset_id": ds["id"]}).json()["data"]
    rows = {i["row_index"] for i in issues}
    assert {k + 1 for k in FLIPPED} <= rows
    first, second = (next(i for i in issues if i["row_index"] == k + 1) for k in FLIPPED[:2])

    reply = client.post("/janitor/label-audit/resolve", json={
        "audit_id": first["id"], "decision": "changed", "new_value": first["suggested_label"]})
    assert reply.status_code == 200, reply.text
    assert cell(store, ds, first["row_key"]) == first["suggested_label"]

    # The cell was edited since the audit: a change is refused and nothing moves.
    history.apply(store, ds["id"], "recode", {
        "col": "answer", "mapping": [[second["recorded_label"], "other"]], "unmatched": "keep"})
    assert cell(store, ds, second["row_key"]) == "other"
    before = datasets.get(store, ds["id"])["data_version"]
    reply = client.post("/janitor/label-audit/resolve", json={
        "audit_id": second["id"], "decision": "changed", "new_value": "agree"})
    assert reply.status_code == 409
    assert datasets.get(store, ds["id"])["data_version"] == before

    left = client.post("/janitor/label-audit/dismiss-all", json={"dataset_id": ds["id"]})
    assert left.json()["data"]["dismissed"] >= 1
    assert client.get("/janitor/label-audit", params={"dataset_id": ds["id"]}).json()[
        "data"] == []


def test_without_an_outcome_column_the_audit_never_runs(upload, client):
    ds = upload(built_table(), "plain")
    s = client.get("/janitor/label-audit/status", params={"dataset_id": ds["id"]}).json()["data"]
    assert s["audit_state"] == "never_run" and s["active"] == 0
