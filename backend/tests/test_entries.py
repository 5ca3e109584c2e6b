"""Typing rows into a dataset, correcting one, undoing an addition, and the Arrow
stream the data grid reads."""

from __future__ import annotations

import pandas as pd
import pyarrow as pa
import pytest

from orven_backend.store import datasets, history, tables
from orven_backend.store.datasets import agreements

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


@pytest.fixture
def visits(upload):
    frame = pd.DataFrame({
        "patient_id": ["a1", "a2", "a3", "a4"],
        "age": [34, 51, 29, 51],
        "wait": [12.5, 30.0, 8.0, 30.0],
        "clinic": ["north", "south", "north", "south"],
        "seen": pd.to_datetime(["2024-01-02", "2024-01-03", "2024-01-04", "2024-01-03"]).date,
        "ok": [True, False, True, False],
    })
    ds = upload(frame, "visits")
    return ds


def rows_of(store, dataset_id):
    ds = datasets.get(store, dataset_id)
    return tables.relation(store, ds).fetchall()


def test_the_form_follows_the_columns(client, visits, store):
    store.cursor().execute("UPDATE column_meta SET classification = 'identifier' "
                           "WHERE dataset_id = ? AND column_name = 'patient_id'", [visits["id"]])
    form = client.get("/entries/visits/form").json()["data"]
    assert form["dataset"] == {"id": visits["id"], "name": "visits", "n_rows": 4}
    kinds = {f["column"]: (f["kind"], f["nullable"]) for f in form["fields"]}
    assert kinds == {"patient_id": ("text", False), "age": ("integer", True),
                     "wait": ("numeric", True), "clinic": ("categorical", True),
                     "seen": ("date", True), "ok": ("boolean", True)}
    clinic = next(f for f in form["fields"] if f["column"] == "clinic")
    assert clinic["known_categories"] == ["north", "south"] and not clinic["categories_truncated"]
    assert client.get("/entries/nothing/form").status_code == 404


@pytest.mark.parametrize("row, errors", [
    ({"age": "12"}, {}),
    ({"age": "1.5"}, {"age": "Enter a whole number."}),
    ({"age": True}, {"age": "Enter a whole number."}),
    ({"wait": "abc"}, {"wait": "Enter a number."}),
    ({"wait": "inf"}, {"wait": "Enter a number."}),
    ({"seen": "2024-13-01"}, {"seen": "Enter a date as YYYY-MM-DD."}),
    ({"ok": "maybe"}, {"ok": "Choose True or False."}),
    ({"ok": "yes", "clinic": "east"}, {}),
    ({"height": 3}, {"height": "This dataset has no column named 'height'."}),
])
def test_a_row_is_checked_field_by_field(client, visits, row, errors):
    assert client.post("/entries/visits/validate", json={"row": row}).json()["data"]["errors"] == errors


def test_rows_are_added_all_or_none_and_the_addition_can_be_undone_while_latest(
        client, store, visits):
    before = rows_of(store, visits["id"])
    bad = client.post("/entries/visits", json={"rows": [{"age": 40}, {"age": "old"}]})
    assert bad.status_code == 422
    assert bad.json()["detail"]["errors"] == {"1": {"age": "Enter a whole number."}}
    assert rows_of(store, visits["id"]) == before
    assert client.post("/entries/visits", json={"rows": [{"age": ""}]}).status_code == 422

    added = client.post("/entries/visits", json={"rows": [
        {"patient_id": "a5", "age": "40", "wait": 9, "clinic": "east", "seen": "2024-02-01",
         "ok": "true"},
        {"patient_id": "a6", "age": 41}]}).json()["data"]
    assert (added["inserted"], added["n_rows_after"]) == (2, 6)
    after = rows_of(store, visits["id"])
    assert after[:4] == before
    assert after[4][:4] == ("a5", 40, 9.0, "east") and str(after[4][4]) == "2024-02-01"
    assert after[5][:2] == ("a6", 41) and after[5][2:] == (None, None, None, None)
    assert client.get("/entries/visits/last").json()["data"]["row"]["patient_id"] == "a6"
    assert history.verify(store, visits["id"])["verified"] is True

    undone = client.post("/advisor/undo", json={"dataset_name": "visits",
                                                "op_id": added["snapshot_id"]})
    assert undone.status_code == 200 and rows_of(store, visits["id"]) == before

    again = client.post("/entries/visits", json={"rows": [{"age": 50}]}).json()["data"]
    client.post("/entries/visits", json={"rows": [{"age": 51}]})
    late = client.post("/advisor/undo", json={"dataset_id": visits["id"],
                                              "op_id": again["snapshot_id"]})
    assert late.status_code == 422
    assert datasets.get(store, visits["id"])["row_count"] == 6


def test_a_correction_changes_exactly_one_row(client, store, visits):
    url = "/entries/visits/row"
    before = rows_of(store, visits["id"])
    # Rows 2 and 4 share age and wait but differ elsewhere: ambiguous.
    refused = [client.patch(url, json={"match": m, "changes": {"wait": 1}})
               for m in ({"age": 99}, {"age": 51, "wait": 30.0})]
    assert [r.status_code for r in refused] == [409, 409]
    assert [r.json()["detail"]["code"] if "code" in r.json()["detail"] else r.json()["error_code"]
            for r in refused] == ["row_not_found", "row_ambiguous"]
    assert rows_of(store, visits["id"]) == before

    wrong = client.patch(url, json={"match": {"patient_id": "a2"}, "changes": {"age": "x"}})
    assert wrong.json()["data"]["errors"] == {"age": "Enter a whole number."}

    fixed = client.patch(url, json={"match": {"patient_id": "a2", "age": 51, "wait": 30.0,
                                              "seen": "2024-01-03"},
                                    "changes": {"age": "52", "clinic": "east"}}).json()["data"]
    assert fixed["changed"] and fixed["errors"] == {}
    after = rows_of(store, visits["id"])
    assert after[1][:4] == ("a2", 52, 30.0, "east")
    assert [r for i, r in enumerate(after) if i != 1] == [r for i, r in enumerate(before) if i != 1]

    # Rows alike in every column are one value repeated: the first is corrected.
    client.post("/entries/visits", json={"rows": [{"patient_id": "z", "age": 1}] * 2})
    twin = client.patch(url, json={"match": {"patient_id": "z"}, "changes": {"age": 2}})
    assert twin.status_code == 200
    assert [r[1] for r in rows_of(store, visits["id"]) if r[0] == "z"] == [2, 1]


def test_a_value_its_column_type_cannot_hold_is_refused_and_nothing_is_saved(client, store,
                                                                            upload):
    rel = store.cursor().sql("SELECT 5::TINYINT AS small, 'a' AS label")
    ds = upload(rel, "tiny")
    reply = client.post("/entries/tiny", json={"rows": [{"small": 300, "label": "b"}]})
    assert reply.status_code == 422, reply.text
    assert datasets.get(store, ds["id"])["row_count"] == 1
    assert history.last_change(store, ds["id"]) is None


def read_arrow(reply) -> pa.Table:
    return pa.ipc.open_stream(reply.content).read_all()


@pytest.mark.both_stores
def test_the_grid_stream_carries_the_first_rows_in_order(client, store, upload):
    n = 60_000
    frame = pd.DataFrame({"i": range(n), "x": [i * 0.5 for i in range(n)],
                          "label": [f"r{i % 7}" for i in range(n)]})
    ds = upload(frame[["i", "x", "label"]], "big")
    reply = client.get("/data/arrow", params={"dataset_name": "big", "limit": 50_000})
    assert reply.status_code == 200
    assert (reply.headers["X-ORVEN-Total-Rows"], reply.headers["X-ORVEN-Returned-Rows"],
            reply.headers["X-ORVEN-Export-Locked"]) == ("60000", "50000", "0")
    table = read_arrow(reply)
    assert table.num_rows == 50_000 and table.column_names == ["i", "x", "label"]
    assert table.column("i").to_pylist() == list(range(50_000))
    assert table.column("label").to_pylist()[:8] == [f"r{i % 7}" for i in range(8)]

    small = client.get("/data/arrow", params={"dataset_name": "big", "limit": 70_000})
    assert small.headers["X-ORVEN-Returned-Rows"] == "60000" and read_arrow(small).num_rows == n
    assert client.get("/data/arrow", params={"dataset_name": "big", "limit": 0}).status_code == 422

    agreements.update(store, ds, {"require_aggregation": True})
    locked = client.get("/data/arrow", params={"dataset_id": ds["id"], "limit": 10})
    assert locked.headers["X-ORVEN-Export-Locked"] == "1"


def test_the_grid_stream_follows_the_keys_whatever_their_gaps(client, store, upload):
    from orven_backend.sql import ROW_KEY

    n = 90_000
    ds = upload(pd.DataFrame({"i": range(n)}), "gaps")
    table, key = f'"{ds["table_name"]}"', f'"{ROW_KEY}"'
    # Rows gone from the start and every third one after it: the first page's keys run
    # far past the page's length.
    store.cursor().execute(f"DELETE FROM {table} WHERE {key} < 20000 OR {key} % 3 = 0")
    want = [r[0] for r in store.cursor().execute(
        f"SELECT i FROM {table} ORDER BY {key} LIMIT 25000").fetchall()]
    reply = client.get("/data/arrow", params={"dataset_id": ds["id"], "limit": 25_000})
    left = store.cursor().execute(f"SELECT count(*) FROM {table}").fetchone()[0]
    assert (reply.headers["X-ORVEN-Total-Rows"], reply.headers["X-ORVEN-Returned-Rows"]) == \
        (str(left), "25000")
    assert read_arrow(reply).column("i").to_pylist() == want
    # One row asked for: no bound tried holds a row, and every key is ranked instead.
    one = client.get("/data/arrow", params={"dataset_id": ds["id"], "limit": 1})
    assert read_arrow(one).column("i").to_pylist() == want[:1]


def test_types_a_browser_grid_cannot_take_arrive_as_numbers_or_text(client, store, upload):
    rel = store.cursor().sql("SELECT 12345678901234567890::HUGEINT AS h, 1.25::DECIMAL(10,2) AS d, "
                             "'{\"a\": 1}'::JSON AS j, INTERVAL 3 DAY AS span")
    upload(rel, "odd")
    table = read_arrow(client.get("/data/arrow", params={"dataset_name": "odd"}))
    assert [str(t) for t in table.schema.types] == ["double", "double", "string", "string"]
    assert table.to_pylist()[0]["d"] == 1.25
