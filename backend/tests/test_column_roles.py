"""Setting column roles in one request: matched columns take their roles, names that
match no column come back as skipped, and an unknown role changes nothing."""

from __future__ import annotations

import pandas as pd
import pytest

from orven_backend.store import datasets

BATCH = "/janitor/columns/batch"


def roles(client, dataset):
    cols = client.get("/janitor/columns", params={"dataset_id": dataset["id"]}).json()["data"]
    return {c["column_name"]: c["classification"] for c in cols["columns"]}


def test_roles_are_set_and_unmatched_names_skipped(client, accepted, store, project):
    frame = pd.DataFrame({"age_years": [1, 2], "score": [3, 4], "site": ["a", "b"]})
    ds = datasets.import_frame(store, project["id"], "roles", frame)
    client.post(BATCH, json={"dataset_id": ds["id"], "classifications": {"site": "identifier"}})
    reply = client.post(BATCH, json={
        "dataset_name": ds["display_name"], "project_id": project["id"], "reviewed": True,
        "classifications": {"Age -_ (Years)": "collected", "score": "outcome",
                            "site": "unclassified", "gone": "calculated"}})
    assert reply.status_code == 200
    assert reply.json()["data"] == {"updated": 3, "skipped": ["gone"]}
    assert roles(client, ds) == {"age_years": "collected", "score": "outcome", "site": None}


@pytest.mark.parametrize("classifications, words", [
    ({"age": "outcome", "clinic": "boss"}, "role for 'clinic' must be one of"),
    ({}, "map column names to roles"),
    (["age"], "map column names to roles"),
])
def test_bad_roles_change_nothing(client, accepted, dataset, classifications, words):
    before = roles(client, dataset)
    reply = client.post(BATCH, json={"dataset_id": dataset["id"],
                                     "classifications": classifications})
    assert reply.status_code == 422 and words in reply.json()["error"]
    assert roles(client, dataset) == before
