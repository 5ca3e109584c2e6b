"""The row filter builder's reads: a column's domain and the live match count, each
checked against the same small rows worked through in plain Python."""

from __future__ import annotations

import math
from collections import Counter

import pandas as pd
import pytest

from orven_backend.store import columns as column_store
from orven_backend.store import datasets

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

ROWS = {
    "age": [34, 51, None, 42, 38, 45, 33, 40, 36, 300],
    "wait": [12.5, 30.0, 8.0, float("nan"), 15.0, 18.0, 9.5, 25.0, 14.0, 16.0],
    "clinic": ["north", "south", "north", "east", "south", "", "north", "south", None, "north"],
    "seen": ["2024-03-01", "01/15/2024", "2024-02-30", "2023-12-31", None, "2024-01-02",
             "2024-05-06", "2024-04-01", "soon", "2024-02-10"],
    "paid": [True, False, True, None, True, True, False, True, True, False],
    "booked": pd.to_datetime(["2024-03-01 09:00", "2024-01-15 10:30", None, "2023-12-31 08:00",
                              "2024-02-02 12:00", "2024-01-02 09:15", None, "2024-04-01 16:45",
                              "2024-02-20 11:00", "2024-02-10 13:30"]),
}


def present(v):
    return v is not None and v != "" and not (isinstance(v, float) and math.isnan(v))


@pytest.fixture
def mixed(store, project, client):
    client.headers["X-ORVEN-Project"] = project["id"]
    frame = pd.DataFrame(ROWS).astype({"age": "Int64", "paid": "boolean"})
    found = datasets.import_frame(store, project["id"], "visits", frame)
    column_store.set_value_labels(store, found["id"], "clinic", {"north": "North wing"})
    return found


def domain_of(client, ds, column):
    reply = client.get("/filters/column-domain",
                       params={"dataset_name": ds["display_name"], "column": column,
                               "dataset_id": ds["id"]})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def test_number_domains_hold_range_wholeness_and_counts(client, mixed):
    for column, whole in (("age", True), ("wait", False)):
        cells = [v for v in ROWS[column] if present(v)]
        got = domain_of(client, mixed, column)
        assert (got["kind"], got["filtered_as"], got["min"], got["max"], got["whole_numbers"]) == (
            "number", "numeric", min(cells), max(cells), whole)
        assert (got["n_missing"], got["unique"]) == (10 - len(cells), len(set(cells)))
        assert sorted((v["value"], v["count"]) for v in got["values"]) == sorted(Counter(cells).items())


def test_text_domain_lists_values_by_count_with_labels(client, mixed):
    got = domain_of(client, mixed, "clinic")
    cells = [v for v in ROWS["clinic"] if present(v)]
    assert (got["kind"], got["filtered_as"], got["n_missing"]) == ("text", "categorical", 2)
    assert [(v["value"], v["count"]) for v in got["values"]] == sorted(
        Counter(cells).items(), key=lambda kv: (-kv[1], kv[0]))
    assert got["labels"] == {"north": "North wing"}


def test_dates_written_as_text_are_read_and_the_unreadable_counted(client, mixed):
    got = domain_of(client, mixed, "seen")
    # "2024-02-30" is no real date and "soon" no date at all; 01/15/2024 reads month first.
    assert (got["kind"], got["filtered_as"], got["text_date"]) == ("text", "date", True)
    assert (got["min_date"], got["max_date"], got["unparseable"], got["n_missing"]) == (
        "2023-12-31", "2024-05-06", 2, 1)
    got = domain_of(client, mixed, "booked")
    assert (got["kind"], got["filtered_as"], got["text_date"]) == ("datetime", "date", False)
    assert (got["min_date"], got["max_date"], got["n_missing"]) == ("2023-12-31", "2024-04-01", 2)


def test_boolean_domain_counts_each_value(client, mixed):
    got = domain_of(client, mixed, "paid")
    assert (got["kind"], got["filtered_as"], got["n_missing"]) == ("boolean", "boolean", 1)
    assert {v["value"]: v["count"] for v in got["values"]} == Counter(
        v for v in ROWS["paid"] if v is not None)


def keep(rule):
    return sum(1 for i in range(10) if rule({c: ROWS[c][i] for c in ROWS}))


PREVIEWS = [
    ([], lambda r: True),
    ([{"column": "age", "op": "between", "value": [35, 50]}],
     lambda r: present(r["age"]) and 35 <= r["age"] <= 50),
    ([{"column": "clinic", "op": "in", "value": ["north", "east"], "label": "clinic is one of"}],
     lambda r: r["clinic"] in ("north", "east")),
    ([{"column": "clinic", "op": "not_in", "value": ["north"]},
      {"column": "wait", "op": "gte", "value": 15}],
     lambda r: present(r["clinic"]) and r["clinic"] != "north" and present(r["wait"])
     and r["wait"] >= 15),
    ([{"column": "seen", "op": "date_between", "value": ["2024-01-01", "2024-03-31"],
       "text_date": True}],
     lambda r: r["seen"] in ("01/15/2024", "2024-01-02", "2024-03-01", "2024-02-10")),
    ([{"column": "clinic", "op": "contains", "value": "OR"}],
     lambda r: present(r["clinic"]) and "or" in r["clinic"].lower()),
    ([{"column": "wait", "op": "is_null"}], lambda r: not present(r["wait"])),
]


@pytest.mark.parametrize("conditions, rule", PREVIEWS)
def test_preview_counts_the_rows_the_conditions_keep(client, mixed, conditions, rule):
    reply = client.post("/filters/preview", json={
        "dataset_name": mixed["display_name"], "dataset_id": mixed["id"], "conditions": conditions})
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"] == {"matched": keep(rule), "total": 10}


def test_preview_counts_against_all_rows_not_the_stored_scope(client, accepted, mixed):
    scope = client.put(f"/scope/{mixed['display_name']}",
                       json={"conditions": [{"column": "age", "op": "lt", "value": 40}]})
    assert scope.json()["data"]["active"] is True
    reply = client.post("/filters/preview", json={
        "dataset_name": mixed["display_name"],
        "conditions": [{"column": "age", "op": "gte", "value": 40}]})
    older = keep(lambda r: present(r["age"]) and r["age"] >= 40)
    assert reply.json()["data"] == {"matched": older, "total": 10}


REFUSED = [
    ("get", {"column": "nope'; drop"}, 422, "nope'; drop"),
    ("get", {"column": "age", "dataset_name": "missing", "dataset_id": None}, 404, ""),
    ("post", {"conditions": [{"column": "nope", "op": "eq", "value": 1}]}, 422, "nope"),
    ("post", {"conditions": [{"column": "age", "op": "like", "value": 1}]}, 422, "unknown operator"),
    ("post", {"conditions": [{"column": "age", "op": "between", "value": [50, 10]}]}, 422,
     "lower bound"),
    ("post", {"conditions": "age > 1"}, 422, "list"),
    ("post", {"dataset_name": "missing", "dataset_id": None, "conditions": []}, 404, ""),
]


@pytest.mark.parametrize("method, fields, status, words", REFUSED)
def test_bad_requests_are_refused_with_the_reason(client, mixed, method, fields, status, words):
    base = {"dataset_name": mixed["display_name"], "dataset_id": mixed["id"], **fields}
    if method == "get":
        params = {k: v for k, v in base.items() if v is not None}
        reply = client.get("/filters/column-domain", params=params)
    else:
        reply = client.post("/filters/preview", json=base)
    assert reply.status_code == status and words in reply.json()["error"]
