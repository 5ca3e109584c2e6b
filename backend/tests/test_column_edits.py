"""Correcting columns: renames and orders as undoable steps, facts written in place,
and every refused request leaving the dataset exactly as it was."""

from __future__ import annotations

import json

import pandas as pd
import pytest

from orven_backend.sql import ROW_KEY
from orven_backend.store import columns, history

# Each test changes only the survey of its own project: they share one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def meta(client, ds):
    reply = client.get("/janitor/columns", params={"dataset_id": ds["id"]})
    return {c["column_name"]: c for c in reply.json()["data"]["columns"]}


def names(client, ds):
    return list(meta(client, ds))


def table_columns(store, ds):
    return [r["column_name"] for r in store.rows(
        "SELECT column_name FROM duckdb_columns() WHERE table_name = ? ORDER BY column_index",
        [ds["table_name"]]) if r["column_name"] != ROW_KEY]


def state(client, store, ds):
    """Everything a refused request must leave as it was."""
    return (meta(client, ds), table_columns(store, ds), len(history.timeline(store, ds["id"])))


@pytest.fixture
def coded(client, store, dataset):
    """The survey with labels, a note, an encoding and its encoded copy on 'clinic'."""
    with store.transaction() as cur:
        cur.execute("INSERT INTO value_labels VALUES (?, 'satisfied', '1', 'yes')", [dataset["id"]])
        cur.execute("UPDATE column_meta SET notes = 'asked at exit' WHERE dataset_id = ? "
                    "AND column_name = 'clinic'", [dataset["id"]])
        cur.execute("INSERT INTO encodings (dataset_id, column_name, mapping, created_at) "
                    "VALUES (?, 'clinic', ?, now())",
                    [dataset["id"], json.dumps([{"value": "east", "encoded_value": 1},
                                                {"value": "north", "encoded_value": 2},
                                                {"value": "south", "encoded_value": 3}])])
    assert client.post(f"/datasets/{dataset['id']}/encoded-copies/retry").status_code == 200
    return dataset


def rename(client, ds, old, new):
    return client.post("/janitor/rename-column", json={"dataset_id": ds["id"], "old_name": old,
                                                       "new_name": new})


def test_rename_moves_what_is_known_and_history_undoes_it(client, accepted, store, coded):
    reply = rename(client, coded, "clinic", "site")
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert "'site_encoded'" in data["encoding_notice"]
    after = meta(client, coded)
    assert "clinic" not in after and after["site"]["notes"] == "asked at exit"
    # the copy follows its source; waiting for review, it is not listed to the user
    known = {c["column_name"] for c in columns.list_columns(store, coded["id"])}
    assert "site_encoded" in known and "clinic_encoded" not in known
    assert "site_encoded" not in after
    assert [r["column_name"] for r in client.get(
        "/encodings", params={"dataset_id": coded["id"]}).json()["data"]] == ["site"]
    assert {e["op"] for e in history.timeline(store, coded["id"])[-2:]} == {"rename_column"}

    # The two renames are one change: one undo takes both back, with their facts.
    undone = client.post("/janitor/undo", json={"dataset_id": coded["id"]})
    assert undone.status_code == 200, undone.text
    back = meta(client, coded)
    assert "clinic" in back and "site" not in back
    assert "clinic_encoded" in {c["column_name"] for c in columns.list_columns(store, coded["id"])}
    assert back["clinic"]["notes"] == "asked at exit"
    assert table_columns(store, coded)[:4] == ["age", "wait_minutes", "clinic", "satisfied"]


def test_a_plain_rename_carries_labels_and_the_survey_weight(client, accepted, store, coded):
    url = f"/agreements/{coded['id']}"
    assert client.put(url, json={"weight_column": "wait_minutes"}).status_code == 200
    data = rename(client, coded, "satisfied", "happy").json()["data"]
    assert data["encoding_notice"] is None
    labels = client.get("/schema/value-labels", params={"dataset_id": coded["id"]}).json()["data"]
    assert labels == {"happy": {"1": "yes"}}
    rename(client, coded, "wait_minutes", "wait")
    assert client.get(url).json()["data"]["weight_column"] == "wait"
    client.post("/janitor/undo", json={"dataset_id": coded["id"]})
    assert client.get(url).json()["data"]["weight_column"] == "wait_minutes"


REFUSED_RENAMES = [
    ("age", "clinic", 409, "already has a column named 'clinic'"),
    ("age", "CLINIC", 409, "already has a column"),
    ("clinic", "age_encoded", 409, "already has a column"),
    # The encoded copy would land on a name that is taken.
    ("clinic", "age", 409, "already has a column"),
    ("age", "   ", 422, "new name"),
    ("nope", "other", 422, "no column named 'nope'"),
]


@pytest.mark.parametrize("old, new, status, words", REFUSED_RENAMES)
def test_refused_renames_change_nothing(client, accepted, store, coded, old, new, status, words):
    with store.transaction() as cur:
        cur.execute(f'ALTER TABLE "{coded["table_name"]}" ADD COLUMN age_encoded DOUBLE')
    client.post("/janitor/repair", json={"dataset_id": coded["id"]})
    before = state(client, store, coded)
    reply = rename(client, coded, old, new)
    assert reply.status_code == status and words in reply.json()["error"]
    assert state(client, store, coded) == before


def test_twin_name_taken_refuses_the_whole_rename(client, accepted, store, coded):
    with store.transaction() as cur:
        cur.execute(f'ALTER TABLE "{coded["table_name"]}" ADD COLUMN site_encoded DOUBLE')
    client.post("/janitor/repair", json={"dataset_id": coded["id"]})
    before = state(client, store, coded)
    reply = rename(client, coded, "clinic", "site")
    assert reply.status_code == 409 and "encoded copy" in reply.json()["error"]
    assert state(client, store, coded) == before


def test_order_rewrites_the_table_and_undoes(client, accepted, store, dataset):
    new = ["satisfied", "age", "clinic", "wait_minutes"]
    reply = client.patch("/janitor/columns/order", json={"dataset_id": dataset["id"], "order": new})
    assert reply.status_code == 200 and reply.json()["data"]["changed"] is True
    assert names(client, dataset) == new == table_columns(store, dataset)
    # Rows keep their values in their new places.
    first = store.rows(f'SELECT * FROM "{dataset["table_name"]}" ORDER BY "{ROW_KEY}" LIMIT 1')[0]
    assert (first["age"], first["clinic"], first["satisfied"]) == (34, "north", 1)
    client.post("/janitor/undo", json={"dataset_id": dataset["id"]})
    assert names(client, dataset) == ["age", "wait_minutes", "clinic", "satisfied"]


BAD_ORDERS = [
    (["age", "wait_minutes", "clinic"], "leaves out 'satisfied'"),
    (["age", "wait_minutes", "clinic", "satisfied", "extra"], "no such column 'extra'"),
    (["age", "age", "clinic", "satisfied"], "repeats 'age'"),
    ("age", "list"),
    ([], "list"),
]


@pytest.mark.parametrize("order, words", BAD_ORDERS)
def test_an_order_that_is_not_a_permutation_is_refused(client, accepted, store, dataset,
                                                       order, words):
    before = state(client, store, dataset)
    reply = client.patch("/janitor/columns/order", json={"dataset_id": dataset["id"],
                                                         "order": order})
    assert reply.status_code == 422 and words in reply.json()["error"]
    assert state(client, store, dataset) == before


def test_column_facts_are_saved_in_place(client, accepted, store, dataset):
    ds = {"dataset_id": dataset["id"]}
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET description = 'old words', description_stale = true "
                    "WHERE dataset_id = ? AND column_name = 'age'", [dataset["id"]])
    assert client.patch("/janitor/columns", json={**ds, "column_name": "age",
                                                  "description": "Age in years"}).status_code == 200
    assert client.patch("/janitor/columns", json={**ds, "column_name": "age",
                                                  "unit": " years "}).status_code == 200
    assert client.post("/notes/column", json={**ds, "column_name": "age",
                                              "note": "self-reported"}).status_code == 200
    hidden = client.patch("/janitor/columns/hidden", json={**ds, "column_names": ["clinic"],
                                                           "hidden": True})
    assert hidden.json()["data"]["updated"] == 1
    shown = client.post("/janitor/columns/display-names", json={
        **ds, "display_names": {"age": "Age", "ghost": "Ghost"}}).json()["data"]
    assert shown == {"updated": 1, "skipped": ["ghost"]}
    age = meta(client, dataset)["age"]
    assert (age["description"], age["description_stale"], age["unit"], age["notes"],
            age["display_name"]) == ("Age in years", False, "years", "self-reported", "Age")
    # The unit change left the description alone.
    assert meta(client, dataset)["clinic"]["hidden"] is True
    # None of these is a change of the data.
    assert len(history.timeline(store, dataset["id"])) == 1


BAD_FACTS = [
    ("PATCH", "/janitor/columns", {"column_name": "nope", "unit": "kg"}, 422),
    ("PATCH", "/janitor/columns", {"column_name": "age"}, 422),
    ("PATCH", "/janitor/columns", {"column_name": "age", "unit": 5}, 422),
    ("PATCH", "/janitor/columns/hidden", {"column_names": ["age", "nope"], "hidden": True}, 422),
    ("PATCH", "/janitor/columns/hidden", {"column_names": ["age"], "hidden": "yes"}, 422),
    ("POST", "/janitor/columns/display-names", {"display_names": {"age": 3}}, 422),
    ("POST", "/notes/column", {"column_name": "nope", "note": "x"}, 422),
    ("PATCH", "/schema/measurement-levels", {"column_name": "age", "level": "loud"}, 422),
]


@pytest.mark.parametrize("method, path, body, status", BAD_FACTS)
def test_bad_fact_requests_change_nothing(client, accepted, store, dataset, method, path, body,
                                          status):
    before = state(client, store, dataset)
    reply = client.request(method, path, json={"dataset_id": dataset["id"], **body})
    assert reply.status_code == status
    assert state(client, store, dataset) == before


def test_single_and_bulk_not_set_clear_only_user_levels(client, accepted, store, dataset):
    ds = {"dataset_id": dataset["id"]}
    inferred = client.get("/schema/measurement-levels", params=ds).json()["data"]
    client.patch("/schema/measurement-levels", json={**ds, "column_name": "age", "level": "ordinal"})
    client.post("/schema/measurement-levels/bulk", json={**ds, "column_names": ["clinic"],
                                                          "level": "ordinal"})
    levels = client.get("/schema/measurement-levels", params=ds).json()["data"]
    assert levels["age"] == levels["clinic"] == {"level": "ordinal", "source": "user"}

    one = client.patch("/schema/measurement-levels", json={**ds, "column_name": "age",
                                                           "level": "not_set"}).json()["data"]
    assert one["cleared"] is True
    bulk = client.post("/schema/measurement-levels/bulk", json={
        **ds, "column_names": ["clinic", "satisfied", "wait_minutes"], "level": "not_set"})
    # Only one of the three had a level the user set.
    assert bulk.json()["data"] == {"count": 1}
    # Cleared levels are guessed again from the values; the others stay inferred.
    assert client.get("/schema/measurement-levels", params=ds).json()["data"] == inferred


def test_repair_rebuilds_missing_records_and_keeps_the_users(client, accepted, store, dataset):
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET description = 'kept' WHERE dataset_id = ? "
                    "AND column_name = 'age'", [dataset["id"]])
        cur.execute("DELETE FROM column_meta WHERE dataset_id = ? AND column_name = 'clinic'",
                    [dataset["id"]])
        cur.execute("INSERT INTO column_meta (dataset_id, column_name, position) "
                    "VALUES (?, 'gone', 9)", [dataset["id"]])
    data = client.post("/janitor/repair", json={"dataset_id": dataset["id"]}).json()["data"]
    assert (data["added"], data["removed"]) == (["clinic"], ["gone"])
    after = meta(client, dataset)
    assert list(after) == ["age", "wait_minutes", "clinic", "satisfied"]
    assert after["age"]["description"] == "kept" and after["clinic"]["dtype"] == "VARCHAR"


def test_provenance_follows_the_column_through_a_rename(client, accepted, store, upload):
    ds = upload(pd.DataFrame({"a": [1, 2], "b": [3, 4]}), name="p")
    assert client.get(f"/datasets/{ds['id']}/columns/a/provenance").json()["data"]["entries"] == []
    history.apply(store, ds["id"], "edit_cells", {"cells": [
        {"row_key": 0, "col": "a", "new": "5", "old": "1"}]})
    rename(client, ds, "a", "alpha")
    rename(client, ds, "b", "beta")
    data = client.get(f"/datasets/{ds['id']}/columns/alpha/provenance").json()["data"]
    ops = [e["op"] for e in data["entries"]]
    assert ops == ["edit_cells", "rename_column"]
    assert data["entries"][1]["sentence"] == "Renamed 'a' to 'alpha'."
    assert client.get(f"/datasets/{ds['id']}/columns/a/provenance").status_code == 422


def test_formula_words_read_an_expression():
    from orven_backend.store.history.column_provenance import formula_words
    assert formula_words('"weight kg" / ("height m" * "height m")') == \
        "weight kg divided by (height m times height m)"


@pytest.mark.shared_app(False)
def test_column_writes_wait_for_the_terms(client, dataset):
    ds = {"dataset_id": dataset["id"]}
    for method, path, body in [
            ("POST", "/janitor/rename-column", {"old_name": "age", "new_name": "x"}),
            ("PATCH", "/janitor/columns/order", {"order": ["age"]}),
            ("PATCH", "/janitor/columns", {"column_name": "age", "unit": "y"}),
            ("POST", "/notes/column", {"column_name": "age", "note": "n"}),
            ("PATCH", "/schema/measurement-levels", {"column_name": "age", "level": "nominal"}),
            ("POST", "/encodings/approve-all", {}),
            ("POST", "/record-keys", {"columns": ["age", "clinic"]})]:
        reply = client.request(method, path, json={**ds, **body})
        assert reply.status_code == 402, path
    assert "age" in meta(client, dataset)
