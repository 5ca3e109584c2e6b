"""The operation log: apply, undo, redo, reset, restore, named versions and verify.

Every state is checked twice: by the store's digest (computed in SQL) and by a hash
of the rows fetched in key order here, so a digest that missed a change would show."""

from __future__ import annotations

import hashlib
import threading

import pandas as pd
import pytest

from orven_backend import ops
from orven_backend.core.errors import Conflict, DomainError, Invalid
from orven_backend.ops import Plan, Table
from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history, tables
from orven_backend.store.history import versions
from orven_backend.store.settings import kv

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


@ops.register("test_opaque_shuffle", label="Opaque", replayable=False,
              why_not_replayable="it was made by a model that is not kept")
def _opaque(table: Table, params: dict) -> Plan:
    column = table.require(params.get("column"))
    return Plan(select=table.select(replace={column: f"reverse(CAST({quote_ident(column)} AS VARCHAR))"}),
                sentence="Changed by a model.")


@pytest.fixture
def ds(store, project):
    frame = pd.DataFrame({"age": [34, 51, None, 42, 38, 45],
                          "score": [1.5, 2.25, 3.0, None, 0.5, 9.75],
                          "city": ["Oslo", "Lima", None, "Pune", "Oslo", "Kyiv"]})
    return datasets.import_frame(store, project["id"], "towns", frame)


def python_digest(store, dataset) -> str:
    cur = store.cursor()
    result = cur.execute(f"SELECT * FROM {quote_ident(dataset['table_name'])} "
                         f"ORDER BY {quote_ident(ROW_KEY)}")
    names = [(d[0], str(d[1])) for d in result.description]
    return hashlib.sha256(repr((names, result.fetchall())).encode()).hexdigest()


def state(store, dataset) -> tuple[str, str]:
    return history.current_digest(store, dataset["id"]), python_digest(store, dataset)


def edit(key, col, old, new):
    return ("edit_cells", {"cells": [{"row_key": key, "col": col, "old": old, "new": new}]})


EDIT = edit(1, "age", 51, 52)
EDIT2 = edit(3, "city", "Pune", "Mumbai")
RENAME = ("rename_column", {"old_name": "score", "new_name": "points"})
DROP = ("drop_columns", {"column_names": ["city"]})

# Each scenario is a list of actions; ("apply", step, name) records the state after it
# under `name`; other actions name the state they must lead to ("start" is the import).
SCENARIOS = {
    "undo and redo an in-place edit": [
        ("apply", EDIT, "edited"), ("undo", None, "start"), ("redo", None, "edited")],
    "undo and redo a rename": [
        ("apply", RENAME, "renamed"), ("undo", None, "start"), ("redo", None, "renamed")],
    "undo and redo a column drop through its snapshot": [
        ("apply", DROP, "dropped"), ("undo", None, "start"), ("redo", None, "dropped")],
    "undo down to the import and redo back up": [
        ("apply", EDIT, "a"), ("apply", RENAME, "b"), ("apply", DROP, "c"),
        ("undo", None, "b"), ("undo", None, "a"), ("undo", None, "start"),
        ("redo", None, "a"), ("redo", None, "b"), ("redo", None, "c")],
    "reset, then undo the reset": [
        ("apply", EDIT, "a"), ("apply", DROP, "b"), ("reset", None, "start"),
        ("undo", None, "b"), ("redo", None, "start")],
    "go forward again after a reset": [
        ("apply", RENAME, "a"), ("reset", None, "start"), ("apply", EDIT2, "c"),
        ("restore", "a", "a"), ("restore", "c", "c")],
    "restore an earlier point": [
        ("apply", EDIT, "a"), ("apply", RENAME, "b"), ("apply", DROP, "c"),
        ("restore", "a", "a"), ("undo", None, "c"), ("restore", "start", "start")],
    "a named version comes back exactly": [
        ("apply", EDIT, "a"), ("name", "a", "a"), ("apply", DROP, "b"), ("apply", RENAME, "c"),
        ("version", "a", "a"), ("undo", None, "c")],
    "a new step ends what can be redone": [
        ("apply", EDIT, "a"), ("undo", None, "start"), ("apply", EDIT2, "b"),
        ("redo_refused", None, "b")],
}


@pytest.mark.parametrize("snapshots", [5, 0], ids=["with snapshots", "replaying instead"])
@pytest.mark.parametrize("scenario", list(SCENARIOS), ids=list(SCENARIOS))
def test_round_trips_give_equal_digests(store, ds, scenario, snapshots):
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, snapshots)
    seen = {"start": state(store, ds)}
    points = {"start": history.timeline(store, ds["id"])[0]["op_id"]}
    named: dict[str, str] = {}
    for action, arg, expect in SCENARIOS[scenario]:
        before = datasets.get(store, ds["id"])["data_version"]
        if action == "apply":
            points[expect] = history.apply(store, ds["id"], *arg)["op_id"]
            seen[expect] = state(store, ds)
        elif action == "undo":
            history.undo(store, ds["id"])
        elif action == "redo":
            history.redo(store, ds["id"])
        elif action == "redo_refused":
            with pytest.raises(Conflict):
                history.redo(store, ds["id"])
        elif action == "reset":
            history.reset(store, ds["id"])
        elif action == "restore":
            history.restore(store, ds["id"], points[arg])
        elif action == "name":
            named[arg] = versions.create(store, ds["id"], f"point {arg}", points[arg])["id"]
        elif action == "version":
            versions.restore(store, ds["id"], named[arg])
        assert state(store, ds) == seen[expect], (action, expect)
        changed = action not in ("name", "redo_refused")
        assert datasets.get(store, ds["id"])["data_version"] == before + changed
        check = history.verify(store, ds["id"])
        assert check["verified"] is True, check
        assert check["digest"] == seen[expect][0]
    # What stays beside the table: the base, at most `snapshots` snapshots, the versions.
    kept = [r[0][len(ds["table_name"]) + 2:] for r in store.cursor().execute(
        "SELECT table_name FROM duckdb_tables() WHERE starts_with(table_name, ?)",
        [ds["table_name"] + "__"]).fetchall()]
    assert "base" in kept and len([k for k in kept if k.startswith("s")]) <= snapshots
    assert all(k == "base" or k[0] in "sv" for k in kept), kept
    columns = [c["column_name"] for c in store.rows(
        "SELECT column_name FROM column_meta WHERE dataset_id = ? ORDER BY position", [ds["id"]])]
    assert columns == [name for name, _ in tables.described(store.cursor(), ds["table_name"])]


def test_uploads_and_saved_copies_hold_one_copy_of_their_rows_until_changed(store, ds):
    """The copy reset and replay start from is made at the first change, from rows not
    changed yet: a copy saved from an edited dataset resets to the rows it was saved
    with, whatever its source does afterwards."""
    cur = store.cursor()
    start = state(store, ds)
    assert history.base_source(cur, ds["table_name"]) == ds["table_name"]
    history.apply(store, ds["id"], *EDIT)
    copy = datasets.fork(store, ds["id"], "towns copy")
    as_saved = state(store, copy)
    assert as_saved[0] == state(store, ds)[0]
    assert history.base_source(cur, copy["table_name"]) == copy["table_name"]
    assert history.verify(store, copy["id"])["verified"] is True
    history.apply(store, ds["id"], *DROP)
    history.apply(store, copy["id"], *RENAME)
    edited = history.apply(store, copy["id"], *EDIT2)
    assert edited["op_id"] and history.verify(store, copy["id"])["verified"] is True
    assert history.base_source(cur, copy["table_name"]) == history.base_table(copy["table_name"])
    changed = state(store, copy)
    history.reset(store, copy["id"])
    assert state(store, copy) == as_saved
    history.undo(store, copy["id"])
    assert state(store, copy) == changed
    history.reset(store, ds["id"])
    assert state(store, ds) == start


def test_digests_tell_states_apart(store, ds):
    """Swapping two values between rows keeps every column's set of values but must
    change the digest."""
    start = history.current_digest(store, ds["id"])
    history.apply_batch(store, ds["id"], [{"op": "edit_cells", "params": {"cells": [
        {"row_key": 0, "col": "age", "old": 34, "new": 51},
        {"row_key": 1, "col": "age", "old": 51, "new": 34}]}}])
    assert history.current_digest(store, ds["id"]) != start


REFUSED = [
    (edit(1, "age", 50, 60), Conflict, "edit_cells_stale"),
    (edit(99, "age", 1, 2), Conflict, "edit_cells_stale"),
    (edit(1, "nope", 51, 2), Invalid, "column_not_found"),
    (edit(1, "age", 51, "old"), Invalid, "invalid_value"),
    (edit(1, "age", 51, [1]), Invalid, "invalid_value"),
    (("edit_cells", {"cells": [{"row_key": -1, "col": "age", "old": 1, "new": 2}]}), Invalid,
     "invalid_cell"),
    (("rename_column", {"old_name": "age", "new_name": "city"}), Invalid, "column_exists"),
    (("rename_column", {"old_name": "age", "new_name": "CITY"}), Invalid, "column_exists"),
    (("rename_column", {"old_name": "age", "new_name": ROW_KEY}), Invalid, "reserved_column"),
    (("rename_column", {"old_name": "age", "new_name": "__Orven_age"}), Invalid, "reserved_column"),
    (("rename_column", {"old_name": "age", "new_name": " "}), Invalid, "name_required"),
    (("drop_columns", {"column_names": ["age", "x\"; DROP TABLE datasets; --"]}), Invalid,
     "column_not_found"),
    (("drop_columns", {"column_names": []}), Invalid, "columns_required"),
    (("no_such_step", {}), Invalid, "unknown_operation"),
]


@pytest.mark.parametrize("step,error,code", REFUSED, ids=[r[2] + str(i) for i, r in enumerate(REFUSED)])
def test_refused_steps_change_nothing(store, ds, step, error, code):
    history.apply(store, ds["id"], *RENAME)
    before = (state(store, ds), datasets.get(store, ds["id"])["data_version"],
              history.timeline(store, ds["id"]))
    with pytest.raises(error) as caught:
        history.apply(store, ds["id"], *step)
    assert caught.value.code == code
    after = (state(store, ds), datasets.get(store, ds["id"])["data_version"],
             history.timeline(store, ds["id"]))
    assert after == before


def test_stale_edit_names_the_cells(store, ds):
    with pytest.raises(Conflict) as caught:
        history.apply(store, ds["id"], "edit_cells", {"cells": [
            {"row_key": 1, "col": "age", "old": 51, "new": 1},
            {"row_key": 2, "col": "age", "old": 7, "new": 1}]})
    assert caught.value.detail["stale_cells"] == [{"row_key": 2, "col": "age"}]


def test_undo_naming_an_older_step_changes_nothing(store, ds):
    first = history.apply(store, ds["id"], *EDIT)["op_id"]
    second = history.apply(store, ds["id"], *DROP)["op_id"]
    before = (state(store, ds), datasets.get(store, ds["id"])["data_version"])
    with pytest.raises(Conflict) as caught:
        history.undo(store, ds["id"], first)
    assert caught.value.code == "not_latest_operation"
    assert (state(store, ds), datasets.get(store, ds["id"])["data_version"]) == before
    assert not any(e["undone"] for e in history.timeline(store, ds["id"]))
    assert history.undo(store, ds["id"], second)["operation_undone"]["op_id"] == second


def test_data_version_rises_only_with_changes(store, ds):
    version = datasets.get(store, ds["id"])["data_version"]
    quiet = [
        lambda: history.verify(store, ds["id"]),
        lambda: history.timeline(store, ds["id"]),
        lambda: versions.create(store, ds["id"], "kept"),
        lambda: history.apply(store, ds["id"], "rename_column", {"old_name": "age", "new_name": "age"}),
    ]
    for call in quiet:
        call()
    assert datasets.get(store, ds["id"])["data_version"] == version
    for refused in (lambda: history.undo(store, ds["id"]), lambda: history.redo(store, ds["id"]),
                    lambda: history.reset(store, ds["id"])):
        with pytest.raises(Conflict):
            refused()
    assert datasets.get(store, ds["id"])["data_version"] == version
    reply = history.apply(store, ds["id"], *EDIT)
    assert reply["data_version"] == datasets.get(store, ds["id"])["data_version"] == version + 1


def test_a_batch_is_one_change_and_undone_as_one(store, ds):
    start = state(store, ds)
    reply = history.apply_batch(store, ds["id"], [{"op": EDIT[0], "params": EDIT[1]},
                                                  {"op": RENAME[0], "params": RENAME[1]}])
    assert len(reply["op_ids"]) == 2
    entries = history.timeline(store, ds["id"])[1:]
    assert {e["batch_id"] for e in entries} == {entries[0]["batch_id"]} != {None}
    undone = history.undo(store, ds["id"], reply["op_ids"][-1])
    assert undone["op_ids"] == reply["op_ids"] and state(store, ds) == start


def test_concurrent_writes_on_one_dataset_serialise(store, ds):
    """Two editors change the same cell from the same old value at once: one wins, the
    other is told its value is stale; nothing is lost or applied twice."""
    gate = threading.Barrier(2)
    outcomes: list[object] = []

    def write(new):
        gate.wait()
        try:
            outcomes.append(history.apply(store, ds["id"], *edit(1, "age", 51, new))["op_id"])
        except DomainError as exc:
            outcomes.append(exc.code)

    version = datasets.get(store, ds["id"])["data_version"]
    threads = [threading.Thread(target=write, args=(n,)) for n in (60, 70)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(o == "edit_cells_stale" for o in outcomes) == [False, True]
    assert datasets.get(store, ds["id"])["data_version"] == version + 1
    assert len(history.timeline(store, ds["id"])) == 2
    assert history.verify(store, ds["id"])["verified"] is True


def test_a_point_that_cannot_be_replayed_is_refused_and_named_versions_still_work(store, ds):
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 0)
    opaque = history.apply(store, ds["id"], "test_opaque_shuffle", {"column": "city"})["op_id"]
    kept = versions.create(store, ds["id"], "after the model")
    at_model = state(store, ds)
    history.apply(store, ds["id"], *EDIT)
    assert history.verify(store, ds["id"])["verified"] == "unverifiable"
    versions.delete(store, ds["id"], kept["id"])
    history.apply(store, ds["id"], *RENAME)
    before = (state(store, ds), datasets.get(store, ds["id"])["data_version"])
    with pytest.raises(Conflict) as caught:
        history.restore(store, ds["id"], opaque)
    assert caught.value.code == "replay_unavailable"
    assert (state(store, ds), datasets.get(store, ds["id"])["data_version"]) == before

    exact = versions.create(store, ds["id"], "now")
    history.undo(store, ds["id"])
    history.undo(store, ds["id"])  # both steps have cheap inverses: no replay needed
    assert state(store, ds) == at_model
    versions.restore(store, ds["id"], exact["id"])
    assert state(store, ds) == before[0]
    assert [v["label"] for v in versions.list_versions(store, ds["id"])] == ["now"]


def test_column_metadata_follows_renames_and_comes_back_on_undo(store, ds):
    def described():
        return {r["column_name"]: r["description"] for r in store.rows(
            "SELECT column_name, description FROM column_meta WHERE dataset_id = ?", [ds["id"]])}

    store.cursor().execute("UPDATE column_meta SET description = column_name || ' note' "
                           "WHERE dataset_id = ?", [ds["id"]])
    start = described()
    history.apply(store, ds["id"], *RENAME)
    assert described()["points"] == "score note"
    history.apply(store, ds["id"], *DROP)
    assert "city" not in described()
    history.undo(store, ds["id"])
    history.undo(store, ds["id"])
    assert described() == start
    history.redo(store, ds["id"])
    history.reset(store, ds["id"])
    assert described() == start


def test_deleting_a_dataset_removes_its_history(client, store, accepted, ds):
    history.apply(store, ds["id"], *DROP)
    versions.create(store, ds["id"], "kept")
    assert client.delete(f"/datasets/{ds['id']}").status_code == 200
    assert store.scalar("SELECT count(*) FROM duckdb_tables() WHERE starts_with(table_name, ?)",
                        [ds["table_name"]]) == 0
    assert store.scalar("SELECT count(*) FROM dataset_ops WHERE dataset_id = ?", [ds["id"]]) == 0
    assert store.scalar("SELECT count(*) FROM dataset_versions WHERE dataset_id = ?",
                        [ds["id"]]) == 0


def test_the_steps_carry_over_to_a_refreshed_source(store, ds):
    history.apply(store, ds["id"], *RENAME)
    history.apply(store, ds["id"], *DROP)
    steps = history.steps_since_import(store, ds["id"])
    assert [e["op"] for e in steps] == ["rename_column", "drop_columns"]
    cur = store.cursor()
    cur.execute(f"CREATE TABLE refreshed AS SELECT * FROM {quote_ident(ds['table_name'] + '__base')} "
                "UNION ALL SELECT 6, 61, 0.25, 'Rome'")
    history.replay(cur, "refreshed", steps, "replayed")
    assert [c for c, _ in tables.described(cur, "replayed")] == ["age", "points"]
    assert cur.execute("SELECT count(*), max(points) FROM replayed").fetchall() == [(7, 9.75)]
