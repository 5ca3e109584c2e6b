"""Record keys checked and suggested on built tables; question blocks found by their
evidence and split by name."""

from __future__ import annotations

import itertools
import json

import numpy as np
import pandas as pd
import pytest

from orven_backend.store import history
from orven_backend.store.columns import record_keys

# Each test checks the datasets of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture
def people(upload):
    # (first, last) is unique except for one repeated pair; dob has one gap.
    return upload(pd.DataFrame({
        "first": ["ann", "ann", "bob", "bob", "cat", "ann"],
        "last": ["lee", "kim", "lee", "kim", "lee", "lee"],
        "dob": ["1990", "1991", None, "1993", "1994", "1995"],
        "visit": [1, 1, 1, 1, 1, 2],
        "site": ["n", "n", "n", "s", "s", "s"],
    }), name="people")


def keys_of(client, ds):
    return client.get("/record-keys", params={"dataset_id": ds["id"]}).json()["data"]


def test_declared_keys_are_checked_by_grouping(client, accepted, people, monkeypatch):
    ds = {"dataset_id": people["id"]}
    pair = client.post("/record-keys", json={**ds, "columns": ["first", "last"], "label": "name"})
    with_dob = client.post("/record-keys", json={**ds, "columns": ["first", "dob"]})
    assert pair.status_code == with_dob.status_code == 200
    # Declaring the same columns again gives back the same key.
    same = client.post("/record-keys", json={**ds, "columns": ["last", "first"]}).json()["data"]
    assert same["id"] == pair.json()["data"]["id"]

    results = {tuple(r["columns"]): r for r in client.post(
        "/record-keys/check", json=ds).json()["data"]["results"]}
    name = results[("first", "last")]
    assert (name["unique"], name["duplicate_group_count"], name["duplicate_row_count"],
            name["incomplete_rows"], name["fully_verified"]) == (False, 1, 2, 0, False)
    assert [(r["first"], r["last"], r["dob"]) for r in name["duplicate_rows"]] == [
        ("ann", "lee", "1990"), ("ann", "lee", "1995")]
    assert [r["_row_key"] for r in name["duplicate_rows"]] == [0, 5]
    assert name["duplicate_rows_truncated"] is False
    monkeypatch.setattr(record_keys, "DUPLICATE_ROWS_SHOWN", 1)
    [cut] = [r for r in client.post("/record-keys/check", json=ds).json()["data"]["results"]
             if r["columns"] == ["first", "last"]]
    assert len(cut["duplicate_rows"]) == 1 and cut["duplicate_rows_truncated"] is True
    monkeypatch.undo()
    dob = results[("first", "dob")]
    assert (dob["unique"], dob["incomplete_rows"], dob["fully_verified"], dob["row_count"]) == (
        True, 1, False, 6)
    # The last check is kept for the next opening.
    overview = keys_of(client, people)
    assert len(overview["keys"]) == 2 and len(overview["last_check"]["keys"]) == 2
    assert overview["null_policy_text"]

    key_id = pair.json()["data"]["id"]
    assert client.request("DELETE", "/record-keys",
                          params={**ds, "key_id": key_id}).status_code == 200
    assert client.request("DELETE", "/record-keys",
                          params={**ds, "key_id": key_id}).status_code == 404
    assert [k["columns"] for k in keys_of(client, people)["keys"]] == [["first", "dob"]]


@pytest.mark.parametrize("columns, words", [
    (["first"], "at least two"),
    (["first", "nope"], "'nope'"),
    ("first", "list"),
])
def test_bad_keys_are_refused(client, accepted, people, columns, words):
    reply = client.post("/record-keys", json={"dataset_id": people["id"], "columns": columns})
    assert reply.status_code == 422 and words in reply.json()["error"]
    assert keys_of(client, people)["keys"] == []


def test_a_key_follows_renames_and_says_when_a_column_went(client, accepted, store, people):
    ds = {"dataset_id": people["id"]}
    client.post("/record-keys", json={**ds, "columns": ["first", "last"]})
    client.post("/janitor/rename-column", json={**ds, "old_name": "last", "new_name": "surname"})
    assert [k["columns"] for k in keys_of(client, people)["keys"]] == [["first", "surname"]]
    client.post("/janitor/undo", json=ds)
    assert [k["columns"] for k in keys_of(client, people)["keys"]] == [["first", "last"]]
    history.apply(store, people["id"], "drop_columns", {"column_names": ["last"]})
    [result] = client.post("/record-keys/check", json=ds).json()["data"]["results"]
    assert result["missing_columns"] == ["last"] and result["unique"] is None


def brute_force_minimal_keys(frame: pd.DataFrame, columns: list[str]) -> set[tuple[str, ...]]:
    """Second route: pandas over every pair, then triples without a unique pair."""
    found: set[tuple[str, ...]] = set()
    for size in (2, 3):
        for combo in itertools.combinations(columns, size):
            if any(set(f) <= set(combo) for f in found):
                continue
            complete = frame[list(combo)].dropna()
            if len(complete) > 1 and not complete.duplicated().any():
                found.add(combo)
        if found:
            break
    return found


def test_suggestions_are_the_smallest_unique_sets(client, accepted, people):
    frame = pd.DataFrame({"first": ["ann", "ann", "bob", "bob", "cat", "ann"],
                          "last": ["lee", "kim", "lee", "kim", "lee", "lee"],
                          "dob": ["1990", "1991", None, "1993", "1994", "1995"],
                          "visit": [1, 1, 1, 1, 1, 2], "site": ["n", "n", "n", "s", "s", "s"]})
    reply = client.post("/record-keys/suggest", json={"dataset_id": people["id"]}).json()["data"]
    got = {tuple(sorted(s["columns"])) for s in reply["suggestions"]}
    # dob alone is unique over its complete rows, so it is no key of two; the search
    # leaves it out and the others are found as by brute force.
    expected = {tuple(sorted(k)) for k in brute_force_minimal_keys(
        frame, ["first", "last", "visit", "site"])}
    assert got and got <= expected
    assert all(not s["sampled"] and s["total_row_count"] == 6 for s in reply["suggestions"])
    assert reply["search"]["searched_all_columns"] is True


def test_suggestions_on_a_sample_say_so(client, accepted, upload, monkeypatch):
    monkeypatch.setattr(record_keys, "SAMPLE_ABOVE", 50)
    monkeypatch.setattr(record_keys, "SAMPLE_ROWS", 40)
    rng = np.random.default_rng(1)
    n = 120
    ds = upload(pd.DataFrame({"a": np.arange(n) // 10, "b": np.arange(n) % 10,
                              "noise": rng.integers(0, 3, n)}), name="big")
    [s] = client.post("/record-keys/suggest", json={"dataset_id": ds["id"]}).json()["data"][
        "suggestions"]
    assert sorted(s["columns"]) == ["a", "b"]
    assert (s["sampled"], s["total_row_count"], s["row_count"]) == (True, n, 40)


# -- question blocks ------------------------------------------------------------

@pytest.fixture
def survey(store, upload):
    ds = upload(pd.DataFrame({
        "sat_1": [1, 2, 3], "sat_2": [2, 3, 4], "trust_1": [1, 1, 5], "trust_2": [5, 4, 3],
        "q1": [1, 2, 7], "q2": [3, 4, 5], "q3": [1, 1, 1],
        "w1": [0.5, 1.5, 2.0], "w2": [1.0, 2.0, 3.0], "w3": [1.0, 1.0, 1.0],
        "age": [30, 40, 50],
        "colour": ["red", "blue", "red"], "shade": ["blue", "red", "red"],
    }), name="blocks")
    labels = [("1", "Disagree"), ("3", "Neutral"), ("5", "Agree")]
    with store.transaction() as cur:
        for column in ("sat_1", "sat_2", "trust_1", "trust_2"):
            for code, label in labels:
                cur.execute("INSERT INTO value_labels VALUES (?, ?, ?, ?)",
                            [ds["id"], column, code, label])
        mapping = json.dumps({"red": 0, "blue": 1})
        for column in ("colour", "shade"):
            cur.execute("INSERT INTO encodings (dataset_id, column_name, mapping, created_at) "
                        "VALUES (?, ?, ?, now())", [ds["id"], column, mapping])
    return ds


def blocks(client, ds, apply_splits=True):
    return client.get("/column-batteries", params={"dataset_id": ds["id"],
                                                   "apply_splits": apply_splits}).json()["data"]["groups"]


def test_blocks_come_from_each_kind_of_evidence(client, accepted, survey):
    found = {b["evidence"]: b for b in blocks(client, survey)}
    assert set(found) == {"declared_value_labels", "shared_encoding", "name_pattern"}
    labelled = found["declared_value_labels"]
    assert labelled["columns"] == ["sat_1", "sat_2", "trust_1", "trust_2"]
    assert [v["numeric_code"] for v in labelled["value_order"]] == [1, 3, 5]
    assert labelled["split_suggestion"] == ["sat", "trust"]
    assert found["shared_encoding"]["columns"] == ["colour", "shade"]
    # Whole numbers from 1 to 7: q1..q3 qualify; w1..w3 hold fractions and do not.
    numbered = found["name_pattern"]
    assert numbered["columns"] == ["q1", "q2", "q3"]
    assert [v["numeric_code"] for v in numbered["value_order"]] == list(range(1, 8))


def test_a_split_by_name_is_kept_and_undone(client, accepted, survey):
    ds = {"dataset_id": survey["id"]}
    parent = ["sat_1", "sat_2", "trust_1", "trust_2"]
    assert client.post("/column-batteries/split",
                       json={**ds, "confirmed": True, "columns": ["q1", "q2", "q3"]}
                       ).status_code == 422
    assert client.post("/column-batteries/split",
                       json={**ds, "confirmed": True, "columns": parent}).status_code == 200
    split = [b for b in blocks(client, survey) if b["split_from"]]
    assert [b["columns"] for b in split] == [["sat_1", "sat_2"], ["trust_1", "trust_2"]]
    assert all(b["split_from"] == parent for b in split)
    # Without apply_splits the proposal is shown whole.
    assert any(b["columns"] == parent for b in blocks(client, survey, apply_splits=False))
    # The split follows a rename of one of its columns.
    client.post("/janitor/rename-column", json={**ds, "old_name": "sat_2", "new_name": "sat_3"})
    assert [b["columns"] for b in blocks(client, survey) if b["split_from"]] == [
        ["sat_1", "sat_3"], ["trust_1", "trust_2"]]
    client.post("/column-batteries/split", json={
        **ds, "confirmed": False, "columns": ["sat_1", "sat_3", "trust_1", "trust_2"]})
    assert not any(b["split_from"] for b in blocks(client, survey))
