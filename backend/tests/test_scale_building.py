"""Reverse-coding and scale scores: new columns written as undoable steps, checked
against pandas on the same rows, and the refusals that leave the data as it was."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.store import history

# Each test scores items of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

FRAME = pd.DataFrame({"q1": [1, 2, 3, 4, 5, None], "q2": [2, 2, 4, 5, 4, 3],
                      "q3": [5, 4, 3, 1, 2, 1], "note": list("abcdef")})


def table(store, ds) -> pd.DataFrame:
    name = store.rows("SELECT table_name FROM datasets WHERE id = ?", [ds["id"]])[0]["table_name"]
    return store.cursor().execute(f'SELECT * FROM "{name}" ORDER BY 1').fetchdf()


def post(client, path, ds, **body):
    return client.post(path, json={"dataset_id": ds["id"], **body})


def test_reverse_code_adds_a_column_and_undo_takes_it_away(client, upload, store):
    ds = upload(FRAME, "items")
    reply = post(client, "/janitor/reverse-code", ds, column="q3", scale_min=1, scale_max=5)
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["new_column"] == "q3_rev"
    got = table(store, ds)
    assert got["q3_rev"].tolist() == (6 - FRAME["q3"]).tolist()
    assert got["q3"].tolist() == FRAME["q3"].tolist()
    history.undo(store, ds["id"])
    assert "q3_rev" not in table(store, ds).columns


@pytest.mark.parametrize("body,status,text", [
    ({"column": "q3", "scale_min": 5, "scale_max": 1}, 422, "greater than the minimum"),
    ({"column": "q3", "scale_min": 1, "scale_max": 4}, 422, "1 row has a value outside"),
    ({"column": "q3", "scale_min": 1, "scale_max": 5, "new_column": "q2"}, 409, "already exists"),
    ({"column": "note", "scale_min": 1, "scale_max": 5}, 422, "does not hold numbers"),
    ({"column": "q3"}, 422, "minimum"),
])
def test_reverse_code_refusals_change_nothing(client, upload, store, body, status, text):
    ds = upload(FRAME, "items")
    before = table(store, ds)
    reply = post(client, "/janitor/reverse-code", ds, **body)
    assert reply.status_code == status and text in reply.text
    pd.testing.assert_frame_equal(table(store, ds), before)


@pytest.mark.parametrize("method,missing,min_items", [
    ("mean", "listwise", None), ("sum", "listwise", None), ("mean", "prorated", 2),
    ("sum", "prorated", 2),
])
def test_build_scale_matches_pandas(client, upload, store, method, missing, min_items):
    ds = upload(FRAME, "items")
    items = [{"column": "q1"}, {"column": "q2"}, {"column": "q3", "reversed": True}]
    reply = post(client, "/janitor/build-scale", ds, items=items, method=method, scale_min=1,
                 scale_max=5, name=" score ", missing=missing, min_items=min_items)
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert data["name"] == "score" and data["reliability"]["alpha"] is not None
    x = pd.DataFrame({"q1": FRAME["q1"], "q2": FRAME["q2"], "q3": 6 - FRAME["q3"]})
    answered = x.notna().sum(axis=1)
    mean = x.mean(axis=1).where(answered >= (min_items or 3))
    expected = mean if method == "mean" else mean * 3
    got = table(store, ds)["score"]
    assert np.allclose(got.to_numpy(dtype=float), expected.to_numpy(dtype=float), equal_nan=True)


def test_build_scale_refuses_an_existing_name(client, upload):
    ds = upload(FRAME, "items")
    reply = post(client, "/janitor/build-scale", ds, items=[{"column": "q1"}, {"column": "q2"}],
                 name="q3")
    assert reply.status_code == 409


def test_a_scale_too_few_rows_answer_in_full_is_built_without_an_alpha(client, upload, store):
    ds = upload(pd.DataFrame({"a": [1, 2, None, 4], "b": [2, 3, 4, None]}), "sparse")
    reply = post(client, "/janitor/build-scale", ds, items=[{"column": "a"}, {"column": "b"}],
                 scale_min=1, scale_max=5, name="ab", missing="prorated", min_items=1)
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["reliability"] == {
        "alpha": None, "omega": None, "reason": "Fewer than 3 rows answer every item."}
    assert table(store, ds)["ab"].tolist() == [1.5, 2.5, 4.0, 4.0]
