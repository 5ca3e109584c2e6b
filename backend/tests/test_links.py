"""Links between a project's datasets: what discovery proposes from the rows, and
what confirming, rebuilding, unlinking and turning down do to the data."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from kit.waiting import wait_until

from orven_backend.enrichment import link_discovery
from orven_backend.store import datasets, kv, links, tables


def whole(store, dataset_id) -> pd.DataFrame:
    """A small test dataset's rows, for comparing with pandas."""
    d = datasets.get(store, dataset_id)
    return tables.relation(store, d).df()


def proposals(client, project_id, **kw):
    reply = client.get(f"/projects/{project_id}/links", params=kw)
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def discover_all(store, *dataset_list):
    for d in dataset_list:
        link_discovery.discover(store, d["id"])


@pytest.fixture
def table() -> pd.DataFrame:
    rng = np.random.default_rng(7)
    n = 40
    return pd.DataFrame({
        "id": [f"P{i:03d}" for i in range(n)],
        "age": rng.integers(18, 90, n),
        "sex": rng.choice(["f", "m"], n),
        "score": np.round(rng.normal(50, 10, n), 2),
        "site": rng.choice(["north", "south", "east"], n),
    })


def test_two_files_split_from_one_table_join_back_as_pandas_merges_them(
        client, store, upload, ready_project, table):
    left = table[["id", "age", "sex"]]
    # The second file lists its rows in another order and lacks four of the ids.
    right = table[["id", "score", "site"]].iloc[4:].sample(frac=1.0, random_state=3)
    a, b = upload(left, "people"), upload(right, "measures")
    # Discovery runs as the enrichment queue's background work after each import.
    client.post("/enrichment/process", json={"power_mode": "full"})
    found = wait_until(lambda: [p for p in proposals(client, ready_project["id"])
                                if p["kind"].startswith("join")], "a join proposal", 30)
    [p] = found
    assert p["kind"] == "join_1to1" and p["status"] == "proposed" and p["tier"] is None
    assert {p["base_col"], p["other_col"]} == {"id"}
    assert p["params"]["key_cols_a"] == ["id"] and p["containment"] == 1.0
    reply = client.post(f"/links/{p['id']}/confirm", json={})
    assert reply.status_code == 200, reply.text
    link = reply.json()["data"]
    assert link["status"] == "confirmed"
    linked = whole(store, link["result_dataset_id"])
    base = left if p["dataset_id"] == a["id"] else right
    other = right if base is left else left
    expected = base.merge(other, on="id", how=link["params"]["join_type"])
    got = linked[list(expected.columns)].sort_values("id").reset_index(drop=True)
    want = expected.sort_values("id").reset_index(drop=True)
    pd.testing.assert_frame_equal(got, want, check_dtype=False)
    assert set(linked.columns) == set(expected.columns)
    notes = links.dataset_notes(store, ready_project["id"])
    assert notes[link["result_dataset_id"]]["kind"] == "linked"
    assert {s["id"] for s in notes[link["result_dataset_id"]]["linked_from"]} == {a["id"], b["id"]}
