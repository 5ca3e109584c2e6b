"""Dataset flags: which cells are flagged, and fixing, dismissing and undoing them
through the operation log.

The fixture's fences are worked out by hand (quartiles interpolated linearly between
the sorted values, three interquartile ranges either side):
  age   29 33 34 36 38 40 42 45 51 300: q1 = 34 + 0.25*2 = 34.5, q3 = 42 + 0.75*3 = 44.25,
        IQR 9.75, fence 5.25 .. 73.5, so 300 is flagged;
  score -40 1..9:                        q1 = 2.25, q3 = 6.75, IQR 4.5,
        fence -11.25 .. 20.25, so -40 is flagged.
"""

from __future__ import annotations

import hashlib

import pandas as pd
import pytest

from orven_backend.ops.flags import cap_value
from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

AGE_FENCE = (5.25, 73.5)
SCORE_FENCE = (-11.25, 20.25)


@pytest.fixture
def ds(store, ready_project):
    frame = pd.DataFrame({
        "age": [34, 51, 29, 42, 38, 45, 33, 40, 36, 300],
        "score": [1.0, 2.0, 3.0, 4.0, -40.0, 5.0, 6.0, 7.0, 8.0, 9.0],
        "clinic": ["n", "s", "n", "e", "s", "e", "n", "s", "e", "n"],
        "few": [1.0, None, None, None, None, None, None, None, None, 1000.0],
    })
    return datasets.import_frame(store, ready_project["id"], "visits", frame)


def rows(store, dataset) -> list[tuple]:
    cur = store.cursor()
    return cur.execute(f"SELECT * FROM {quote_ident(dataset['table_name'])} "
                       f"ORDER BY {quote_ident(ROW_KEY)}").fetchall()


def key_of(store, dataset, column, value) -> int:
    cur = store.cursor()
    return cur.execute(f"SELECT {quote_ident(ROW_KEY)} FROM {quote_ident(dataset['table_name'])} "
                       f"WHERE {quote_ident(column)} = ?", [value]).fetchone()[0]


def flags(client, dataset, dismissed=False) -> dict:
    reply = client.get(f"/datasets/{dataset['id']}/flags", params={"dismissed": dismissed})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def summary(client, dataset) -> dict:
    return client.get(f"/datasets/{dataset['id']}/flags/summary").json()["data"]["counts"]


def test_flags_match_the_hand_computed_fences(client, store, ds):
    found = flags(client, ds)
    cells = {(f["column"], f["row_key"]): f for f in found["flags"]}
    assert set(cells) == {("age", key_of(store, ds, "age", 300)),
                          ("score", key_of(store, ds, "score", -40.0))}
    age = cells[("age", key_of(store, ds, "age", 300))]
    assert (age["fence"]["low"], age["fence"]["high"]) == pytest.approx(AGE_FENCE)
    score = cells[("score", key_of(store, ds, "score", -40.0))]
    assert (score["fence"]["low"], score["fence"]["high"]) == pytest.approx(SCORE_FENCE)
    assert age["reason"] == ("300 is far above the rest of 'age' "
                             "(values from 5.25 to 73.5 are usual here).")
    assert "below" in score["reason"]
    assert age["rule_id"] == "extreme_value"
    assert age["fix_op"] == {"route": "/janitor/flags/fix", "requires": ["action"],
                             "params": {"dataset_id": ds["id"], "column": "age",
                                        "row_key": age["row_key"], "rule_id": "extreme_value"}}
    # Text columns and columns with fewer than four values are not judged; the summary
    # counts the same cells as the list.
    assert found["counts"] == summary(client, ds) == {"age": 1, "score": 1}
    assert found["data_version"] == history.data_version(store, ds["id"])
    assert found["stale_ingest_alerts"] == 0


@pytest.mark.parametrize("column, value, action, expected", [
    # An integer column is capped to the nearest whole number inside its range.
    ("age", 300, "cap", 73),
    ("score", -40.0, "cap", -11.25),
    ("age", 300, "drop", None),
])
def test_fix_is_a_step_that_undo_takes_back_exactly(client, store, ds, column, value, action,
                                                    expected):
    before = rows(store, ds)
    key = key_of(store, ds, column, value)
    flag = next(f for f in flags(client, ds)["flags"] if f["row_key"] == key)
    reply = client.post(flag["fix_op"]["route"], json={**flag["fix_op"]["params"],
                                                       "action": action})
    assert reply.status_code == 200, reply.text
    after = rows(store, ds)
    if action == "drop":
        assert len(after) == len(before) - 1 and key not in [r[0] for r in after]
    else:
        changed = [(b, a) for b, a in zip(before, after, strict=True) if b != a]
        position = list(ds_columns(store, ds)).index(column)
        assert len(changed) == 1 and changed[0][1][position] == expected
    assert column not in flags(client, ds)["counts"]
    assert history.last_change(store, ds["id"])["label"] == "Fix Outliers"
    assert history.verify(store, ds["id"])["verified"] is True
    version = history.data_version(store, ds["id"])

    undone = client.post("/janitor/undo", json={"dataset_id": ds["id"],
                                                "expect_op_id": reply.json()["data"]["op_id"]})
    assert undone.status_code == 200, undone.text
    data = undone.json()["data"]
    assert data["outcome"] == "done" and data["operation_undone"]["label"] == "Fix Outliers"
    assert data["dtype_restored"] is True and data["value_meta_restored"] is True
    assert rows(store, ds) == before
    assert history.data_version(store, ds["id"]) == version + 1
    assert flags(client, ds)["counts"] == {"age": 1, "score": 1}


def ds_columns(store, dataset) -> list[str]:
    cur = store.cursor()
    result = cur.execute(f"SELECT * FROM {quote_ident(dataset['table_name'])} LIMIT 0")
    return [d[0] for d in result.description]


def dismiss(client, dataset, flag, version):
    return client.post(f"/sheets/{dataset['id']}/ops", json={"ops": [{
        "op": "dismiss_flag", "column": flag["column"], "row_key": flag["row_key"],
        "rule_id": flag["rule_id"], "data_version": version}]})


def test_dismissal_is_kept_until_undone_or_the_cell_changes(client, store, ds):
    loaded = flags(client, ds)
    age = next(f for f in loaded["flags"] if f["column"] == "age")
    digest = hashlib.sha256(repr(rows(store, ds)).encode()).hexdigest()

    reply = dismiss(client, ds, age, loaded["data_version"])
    assert reply.status_code == 200, reply.text
    assert hashlib.sha256(repr(rows(store, ds)).encode()).hexdigest() == digest
    assert flags(client, ds)["counts"] == summary(client, ds) == {"score": 1}
    kept = flags(client, ds, dismissed=True)
    assert [(f["column"], f["row_key"]) for f in kept["flags"]] == [("age", age["row_key"])]
    assert kept["flags"][0]["op_id"] == reply.json()["data"]["op_id"]
    assert history.last_change(store, ds["id"])["label"] == "Dismiss Flag"
    assert history.verify(store, ds["id"])["verified"] is True
    # A dismissal changes no rows, so the import's alerts still describe the data.
    assert flags(client, ds)["stale_ingest_alerts"] == 0

    undone = client.post("/janitor/undo", json={"dataset_id": ds["id"]}).json()["data"]
    assert undone["operation_undone"]["label"] == "Dismiss Flag"
    assert flags(client, ds)["counts"] == {"age": 1, "score": 1}
    assert flags(client, ds, dismissed=True)["flags"] == []

    # Dismissed again, then the cell is edited to another extreme value: flagged afresh.
    fresh = flags(client, ds)
    assert dismiss(client, ds, age, fresh["data_version"]).status_code == 200
    history.apply(store, ds["id"], "edit_cells", {"cells": [
        {"row_key": age["row_key"], "col": "age", "old": 300, "new": 400}]})
    assert flags(client, ds)["counts"] == {"age": 1, "score": 1}


def test_a_dismissal_for_an_old_data_version_is_refused(client, store, ds):
    loaded = flags(client, ds)
    age, score = sorted(loaded["flags"], key=lambda f: f["column"])
    assert dismiss(client, ds, score, loaded["data_version"]).status_code == 200
    steps = len(history.timeline(store, ds["id"]))

    reply = dismiss(client, ds, age, loaded["data_version"])
    assert reply.status_code == 409
    body = reply.json()
    assert body["error_code"] == "flag_dismiss_stale"
    assert body["detail"]["error"] == "flag_dismiss_stale"
    assert body["detail"]["data_version"] == loaded["data_version"] + 1
    assert len(history.timeline(store, ds["id"])) == steps
    assert flags(client, ds)["counts"] == {"age": 1}


@pytest.mark.parametrize("body, status, code", [
    ({"column": "age", "row_key": 0, "action": "cap"}, 409, "flag_gone"),
    ({"column": "age", "row_key": "flagged", "action": "cap"}, 422, "invalid_flag"),
    ({"column": "height", "row_key": 0, "action": "cap"}, 422, "column_not_found"),
    ({"column": "age", "row_key": 10_000, "action": "cap"}, 404, "row_not_found"),
    ({"column": "age", "row_key": "outlier", "action": "burn"}, 422, "action_required"),
    ({"column": "age", "row_key": "outlier", "action": "cap", "rule_id": "other"}, 422,
     "unknown_rule"),
])
def test_a_fix_that_cannot_apply_changes_nothing(client, store, ds, body, status, code):
    before = rows(store, ds)
    if body["row_key"] == "outlier":
        body = {**body, "row_key": key_of(store, ds, "age", 300)}
    reply = client.post("/janitor/flags/fix", json={"dataset_id": ds["id"],
                                                    "rule_id": "extreme_value", **body})
    assert (reply.status_code, reply.json()["error_code"]) == (status, code)
    assert rows(store, ds) == before
    assert history.last_change(store, ds["id"]) is None


def test_undo_answers_plainly_when_there_is_nothing_or_the_step_moved_on(client, store, ds):
    nothing = client.post("/janitor/undo", json={"dataset_name": "visits"})
    assert nothing.status_code == 200
    assert nothing.json()["data"]["outcome"] == "nothing_to_do"
    assert nothing.json()["data"]["message"] == "Nothing to undo."

    loaded = flags(client, ds)
    first = dismiss(client, ds, loaded["flags"][0], loaded["data_version"]).json()["data"]
    again = flags(client, ds)
    assert dismiss(client, ds, again["flags"][0], again["data_version"]).status_code == 200
    stale = client.post("/janitor/undo", json={"dataset_id": ds["id"],
                                               "expect_op_id": first["op_id"]})
    assert stale.status_code == 200 and stale.json()["data"]["outcome"] == "not_latest"
    assert flags(client, ds)["counts"] == {}


def test_unknown_sheet_ops_are_refused(client, ds):
    reply = client.post(f"/sheets/{ds['id']}/ops", json={"ops": [{"op": "paint_cells"}]})
    assert (reply.status_code, reply.json()["error_code"]) == (422, "unknown_operation")


def test_stale_import_alerts_are_counted_once_rows_change(client, store, ready_project):
    frame = pd.DataFrame({"a": [1, 2, 3, 4], "empty": [None, None, None, None],
                          "same": ["x", "x", "x", "x"]})
    dataset = datasets.import_frame(store, ready_project["id"], "alerts", frame)
    assert flags(client, dataset)["stale_ingest_alerts"] == 0
    history.apply(store, dataset["id"], "edit_cells", {"cells": [
        {"row_key": key_of(store, dataset, "a", 1), "col": "a", "old": 1, "new": 5}]})
    # The import found an empty column and a constant one; both may no longer hold.
    assert flags(client, dataset)["stale_ingest_alerts"] == 2


@pytest.mark.parametrize("edge, dtype, above, expected", [
    (73.5, "INTEGER", True, 73),
    (5.25, "BIGINT", False, 6),
    (-11.25, "SMALLINT", False, -11),
    # A DECIMAL column would round 73.5006 up to 73.501, beyond the range again.
    (73.5006, "DECIMAL(18,3)", True, 73.5),
    (5.2504, "DECIMAL(18, 3)", False, 5.251),
    (20.25, "DOUBLE", True, 20.25),
])
def test_a_capped_value_stays_inside_the_range_once_stored(edge, dtype, above, expected):
    assert cap_value(edge, dtype, above) == expected


@pytest.mark.parametrize("edge, above", [(0.1, True), (0.1, False), (-0.1, True), (-0.1, False),
                                         (1e-3, True)])
def test_a_capped_float_stays_inside_the_range(edge, above):
    import numpy as np
    stored = float(np.float32(cap_value(edge, "FLOAT", above)))
    assert (stored <= edge) if above else (stored >= edge)
    assert abs(stored - edge) < 1e-7 * max(1.0, abs(edge))
