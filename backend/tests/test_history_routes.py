"""The history routes over the operation log: timeline, restore (a new step; 409
`replay_unavailable` when the point cannot be rebuilt, nothing changed), verify,
named versions, the difference from the start, and the records made from the log."""

from __future__ import annotations

from datetime import datetime, timezone
from urllib.parse import quote

import pandas as pd
import pytest

from orven_backend import ops
from orven_backend.ops import Plan, Table
from orven_backend.sql import quote_ident
from orven_backend.store import datasets, history
from orven_backend.store.history import versions
from orven_backend.store.settings import kv


@ops.register("test_model_fill", label="Model Fill", replayable=False,
              why_not_replayable="it was filled by a model that is not kept")
def _model_fill(table: Table, params: dict) -> Plan:
    column = table.require(params.get("column"))
    return Plan(select=table.select(replace={column: f"upper({quote_ident(column)})"}),
                sentence="Filled by a model.")


@pytest.fixture
def ds(store, project):
    frame = pd.DataFrame({"age": [34, 51, None, 42], "city": ["Oslo", "Lima", None, "Pune<b>"]})
    return datasets.import_frame(store, project["id"], "towns <x>", frame)


def base(ds):
    return f"/datasets/{ds['id']}"


def step(store, ds, op, params):
    return history.apply(store, ds["id"], op, params)["op_id"]


def snapshot(client, store, ds):
    return (history.current_digest(store, ds["id"]),
            datasets.get(store, ds["id"])["data_version"],
            len(client.get(base(ds) + "/history/timeline").json()["data"]["entries"]))


RESTORES = {
    # name: (steps after import, index of the point to restore, snapshots kept,
    #        expected status, expected code)
    "an earlier point from its snapshot": ([("rename", 0), ("drop", 0)], 1, 5, 200, None),
    "an earlier point by replay": ([("rename", 0), ("drop", 0)], 1, 0, 200, None),
    "the import itself": ([("rename", 0)], 0, 0, 200, None),
    # The snapshots after a step that cannot be replayed are kept whatever the limit.
    "a point past a step that cannot be replayed": ([("model", 0), ("rename", 0), ("drop", 0)],
                                                    2, 0, 200, None),
    "the current point": ([("rename", 0)], 1, 5, 409, "already_current"),
}
STEPS = {"rename": ("rename_column", {"old_name": "age", "new_name": "years"}),
         "drop": ("drop_columns", {"column_names": ["city"]}),
         "model": ("test_model_fill", {"column": "city"})}


@pytest.mark.parametrize("name", list(RESTORES))
def test_restore(client, accepted, store, ds, name):
    steps, index, snapshots, status, code = RESTORES[name]
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, snapshots)
    points = [history.timeline(store, ds["id"])[0]["op_id"]]
    digests = [history.current_digest(store, ds["id"])]
    for kind, _ in steps:
        points.append(step(store, ds, *STEPS[kind]))
        digests.append(history.current_digest(store, ds["id"]))
    before = snapshot(client, store, ds)
    reply = client.post(base(ds) + "/history/restore", json={"op_id": points[index]})
    assert reply.status_code == status, reply.json()
    if code:
        assert reply.json()["error_code"] == code
        assert snapshot(client, store, ds) == before
        return
    assert history.current_digest(store, ds["id"]) == digests[index]
    entries = client.get(base(ds) + "/history/timeline").json()["data"]["entries"]
    assert entries[-1]["op"] == "restore" and len(entries) == before[2] + 1
    # A log holding a step that cannot be replayed cannot be checked by replay.
    replayable = all(kind != "model" for kind, _ in steps)
    verified = client.get(base(ds) + "/history/verify").json()["data"]["verified"]
    assert verified is True if replayable else verified == "unverifiable"


@pytest.mark.both_stores
def test_verify_reports_each_outcome(client, accepted, store, ds):
    assert client.get(base(ds) + "/history/verify").json()["data"]["verified"] is True
    step(store, ds, *STEPS["rename"])
    # A change made outside the log is a mismatch.
    store.cursor().execute(f"UPDATE {quote_ident(ds['table_name'])} SET years = 1")
    data = client.get(base(ds) + "/history/verify").json()["data"]
    assert data["verified"] is False and data["reason"]
    step(store, ds, *STEPS["model"])
    data = client.get(base(ds) + "/history/verify").json()["data"]
    assert data["verified"] == "unverifiable" and "model" in data["reason"]


def test_named_version_survives_an_unreplayable_step(client, accepted, store, ds):
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 0)
    step(store, ds, *STEPS["model"])
    named_at = step(store, ds, *STEPS["rename"])
    kept = history.current_digest(store, ds["id"])
    made = client.post(base(ds) + "/versions", json={"label": "Cleaned baseline"})
    assert made.status_code == 200
    version = made.json()["data"]["version"]
    assert (version["op_id"], version["rows"], version["cols"]) == (named_at, 4, 2)
    step(store, ds, *STEPS["drop"])
    listed = client.get(base(ds) + "/versions").json()["data"]["versions"]
    assert [v["label"] for v in listed] == ["Cleaned baseline"]
    assert client.post(base(ds) + f"/versions/{version['id']}/restore").status_code == 200
    assert history.current_digest(store, ds["id"]) == kept
    assert client.delete(base(ds) + f"/versions/{version['id']}").status_code == 200
    assert client.get(base(ds) + "/versions").json()["data"]["versions"] == []
    assert client.post(base(ds) + "/versions", json={"label": "  "}).status_code == 422


def test_changing_routes_wait_for_the_terms(client, store, ds):
    first = history.timeline(store, ds["id"])[0]["op_id"]
    step(store, ds, *STEPS["rename"])
    before = history.current_digest(store, ds["id"])
    for method, path, body in (("post", "/history/restore", {"op_id": first}),
                               ("post", "/versions", {"label": "x"})):
        reply = getattr(client, method)(base(ds) + path, json=body)
        assert reply.status_code == 402 and reply.json()["error_code"] == "terms_required"
    assert history.current_digest(store, ds["id"]) == before


@pytest.mark.both_stores
def test_last_changed_and_diff(client, accepted, store, ds):
    assert client.get(base(ds) + "/history/last-changed").json()["data"]["last_change"] is None
    summary = client.get(base(ds) + "/history/diff").json()["data"]
    assert summary["changed"] is False
    step(store, ds, *STEPS["rename"])
    step(store, ds, "edit_cells", {"cells": [{"row_key": 1, "col": "years", "old": 51,
                                              "new": None}]})
    step(store, ds, *STEPS["drop"])
    last = client.get(base(ds) + "/history/last-changed").json()["data"]["last_change"]
    assert last["sentence"] and last["applied_at"]
    newest = [e for e in client.get(base(ds) + "/history/timeline").json()["data"]["entries"]
              if not e["undone"]][-1]
    assert (last["op_id"], last["rows_after"]) == (newest["op_id"], 4)
    summary = client.get(base(ds) + "/history/diff").json()["data"]
    assert summary["changed"] is True and (summary["row_delta"], summary["col_delta"]) == (0, -1)
    assert summary["schema"]["removed"] == ["city"]
    assert summary["schema"]["renamed"] == [{"from": "age", "to": "years"}]
    full = client.get(base(ds) + "/history/diff", params={"detail": "full"}).json()["data"]
    [years] = full["columns"]
    # One empty cell of four at import, two of four now.
    assert (years["name"], years["missing_from"], years["missing_to"]) == ("years", 25.0, 50.0)
    assert client.get(base(ds) + "/history/diff", params={"detail": "x"}).status_code == 422


def test_records_escape_user_text(client, accepted, store, ds):
    history_page = client.get(base(ds) + "/history/export").json()["data"]
    assert "towns &lt;x&gt;" in history_page["html"] and "<x>" not in history_page["html"]
    client.put(f"/agreements/{ds['id']}", json={"notes": "<script>alert(1)</script>"})
    record = client.get(base(ds) + "/export/data-use-record").json()["data"]
    assert "<script>" not in record["html"] and "&lt;script&gt;" in record["html"]
    assert record["filename"].endswith(".html")


def test_methods_and_recipe_follow_the_log(client, accepted, store, ds):
    step(store, ds, *STEPS["rename"])
    step(store, ds, *STEPS["model"])
    params = {"dataset_id": ds["id"]}
    text = client.get("/janitor/download/methods", params=params).text
    assert "1. Renamed" in text and "cannot be replayed" in text
    # Rows typed in by hand belong to this data; carried to other data they would add them there.
    typed = client.post(f"/entries/{quote(ds['display_name'])}",
                        json={"rows": [{"years": "70", "city": "Oslo"}]})
    assert typed.status_code == 200, typed.json()
    recipe = client.get("/janitor/recipe", params=params).json()
    assert [s["op"] for s in recipe["data"]] == ["rename_column"]
    model, typed_in = recipe["data_omitted"]
    assert model["label"] == "Filled by a model." and "not kept" in model["reason"]
    assert typed_in["label"] == "Added 1 row by hand." and "outside this data" in typed_in["reason"]


def test_compare_two_datasets(client, accepted, store, project, ds):
    other = pd.DataFrame({"age": ["34", "51", "60", "42", "1"], "zip": [1, 2, 3, 4, 5]})
    datasets.import_frame(store, project["id"], "second", other)
    data = client.get("/compare", params={"a": "towns <x>", "b": "second",
                                          "project_id": project["id"]}).json()["data"]
    assert (data["a"]["rows"], data["b"]["rows"], data["row_delta"]) == (4, 5, 1)
    assert data["columns_added"] == ["zip"] and data["columns_removed"] == ["city"]
    [age] = data["changed_columns"]
    assert age["dtype_changed"] and age["missing_delta"] == -25.0


def test_codebook_copy_undo_keeps_later_hand_edits(client, accepted, store, ds):
    cur = store.cursor()
    cur.execute("UPDATE column_meta SET description = 'copied', unit = 'years' "
                "WHERE dataset_id = ? AND column_name = 'age'", [ds["id"]])
    op_id = "cb1"
    history._insert_entry(cur, {
        "op_id": op_id, "dataset_id": ds["id"], "seq": 99, "op": "codebook_adopted",
        "params": {"changes": [
            {"column": "age", "field": "description", "before": None, "after": "copied"},
            {"column": "age", "field": "unit", "before": "yrs", "after": "years"},
            {"column": "age", "field": "hidden; DROP TABLE datasets", "before": 1, "after": 2}]},
        "actor": "user", "applied_at": datetime.now(timezone.utc), "undone": False,
        "is_base": False, "rows_before": 4, "rows_after": 4, "cols_before": 2, "cols_after": 2})
    # A hand edit after the copy.
    cur.execute("UPDATE column_meta SET unit = 'months' WHERE dataset_id = ? AND "
                "column_name = 'age'", [ds["id"]])
    reply = client.post("/schema-codebook/undo", json={"dataset_id": ds["id"], "op_id": op_id})
    assert reply.json()["data"] == {"reverted": 1, "kept_hand_edits": 1}
    meta = store.row("SELECT description, unit FROM column_meta WHERE dataset_id = ? AND "
                     "column_name = 'age'", [ds["id"]])
    assert meta == {"description": None, "unit": "months"}
    again = client.post("/schema-codebook/undo", json={"dataset_id": ds["id"], "op_id": op_id})
    assert again.status_code == 409
    other = history.timeline(store, ds["id"])[0]["op_id"]
    assert client.post("/schema-codebook/undo",
                       json={"dataset_id": ds["id"], "op_id": other}).status_code == 422


def test_a_saved_copy_verifies_restores_and_keeps_its_import_record(client, accepted, store, ds):
    datasets.set_validation(store, ds["id"], [{"message": "Column city has a blank."}])
    copy = datasets.fork(store, ds["id"], "towns copy")
    url = f"/datasets/{copy['id']}"
    start = history.timeline(store, copy["id"])[0]["op_id"]
    before = history.current_digest(store, copy["id"])
    step(store, copy, *STEPS["rename"])
    assert client.get(url + "/history/verify").json()["data"]["verified"] is True
    assert client.post(url + "/history/restore", json={"op_id": start}).status_code == 200
    assert history.current_digest(store, copy["id"]) == before
    record = client.get(url + "/import-record").json()["data"]
    assert record["alerts_source"] == "original_upload" and record["rows_at_import"] == 4
    assert record["alerts"] == [{"message": "Column city has a blank."}]


def test_methods_list_only_the_steps_in_effect(client, accepted, store, ds):
    first = step(store, ds, *STEPS["rename"])
    step(store, ds, *STEPS["drop"])
    history.restore(store, ds["id"], first)
    text = client.get("/janitor/download/methods", params={"dataset_id": ds["id"]}).text
    assert "in 1 recorded step," in text and "1. Renamed" in text and "Removed" not in text
    made = versions.create(store, ds["id"], "renamed only")
    step(store, ds, "edit_cells", {"cells": [{"row_key": 0, "col": "years", "old": 34, "new": 35}]})
    history.apply(store, ds["id"], "drop_columns", {"column_names": ["city"]})
    versions.restore(store, ds["id"], made["id"])
    text = client.get("/janitor/download/methods", params={"dataset_id": ds["id"]}).text
    assert "in 1 recorded step," in text and "from the named version 'renamed only'" in text


def test_a_restored_point_reads_as_unchanged_against_itself(client, accepted, store, ds):
    first = step(store, ds, "edit_cells", {"cells": [{"row_key": 0, "col": "age", "old": 34,
                                                      "new": 35}]})
    step(store, ds, "edit_cells", {"cells": [{"row_key": 1, "col": "age", "old": 51, "new": 50}]})
    assert client.get(base(ds) + "/history/diff",
                      params={"from_op_id": first}).json()["data"]["changed"] is True
    history.restore(store, ds["id"], first)
    assert client.get(base(ds) + "/history/diff",
                      params={"from_op_id": first}).json()["data"]["changed"] is False
    history.reset(store, ds["id"])
    assert client.get(base(ds) + "/history/diff").json()["data"]["changed"] is False
