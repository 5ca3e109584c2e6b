"""A file against the datasets a project has: the similarity check, appending,
replacing through a refresh, the versions these keep and undo."""

from __future__ import annotations

from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from kit import readers
from kit.waiting import wait_until
from test_upload import finished, import_file

from orven_backend import ops
from orven_backend.ingest import formats
from orven_backend.ops import Plan, Table
from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history, tables
from orven_backend.store.chat import question_sets
from orven_backend.store.settings import reapply_offers

# Each test weighs files against the datasets of a project of its own in the module's
# one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@ops.register("test_guessed_waits", label="Guessed Waits", replayable=False,
              why_not_replayable="the guesses came from a model that is not kept")
def _guessed_waits(table: Table, params: dict) -> Plan:
    column = table.require(params.get("column"))
    return Plan(select=table.select(replace={column: f"{quote_ident(column)} + 1"}),
                sentence="Guessed the waits.")


@pytest.fixture(autouse=True)
def _readers(monkeypatch):
    readers.ensure(".parquet", readers.ParquetReader())
    readers.ensure(".csv", readers.CsvReader())
    # Tests that swap a reader for one of their own do it on a copy.
    monkeypatch.setattr(formats, "_READERS", dict(formats._READERS))


def frame(n: int, seed: int, start: int = 0) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    return pd.DataFrame({"visit_id": np.arange(start, start + n),
                         "clinic": rng.choice(["north", "south", "east"], n),
                         "wait_minutes": rng.integers(5, 60, n).astype(float)})


def parquet(tmp_path: Path, name: str, rows: pd.DataFrame) -> Path:
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    rows.to_parquet(path, index=False)
    return path


def check_similar(client, path: Path) -> dict:
    with open(path, "rb") as fh:
        reply = client.post("/janitor/check-similar", files={"file": (path.name, fh)})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def rows_of(store, dataset_id: str) -> pd.DataFrame:
    dataset = datasets.get(store, dataset_id)
    page = tables.page(store, dataset, 0, 10_000)
    return pd.DataFrame(page["rows"], columns=page["columns"]).assign(key=page["row_keys"])


@pytest.mark.both_stores
def test_duplicates_match_an_independent_merge_and_append_keeps_a_version(
        client, store, ready_project, tmp_path):
    base = frame(300, seed=1)
    dataset = import_file(client, parquet(tmp_path, "visits.parquet", base))
    # Half the incoming rows repeat dataset rows (one of them twice), the rest are new;
    # the file names a column differently and has one the dataset lacks.
    incoming = pd.concat([base.sample(40, random_state=2), base.iloc[[5]], frame(60, 3, start=1000)])
    incoming = incoming.rename(columns={"wait_minutes": "Wait minutes"}).assign(extra=1)
    path = parquet(tmp_path / "new", "more visits.parquet", incoming)

    reply = check_similar(client, path)
    [candidate] = reply["similar"]
    assert candidate["dataset_id"] == dataset["dataset_id"]
    assert candidate["fuzzy_matches"] == [["wait_minutes", "Wait minutes"]]
    assert candidate["only_in_new"] == ["extra"] and candidate["only_in_existing"] == []
    expected = len(incoming.rename(columns={"Wait minutes": "wait_minutes"})
                   .merge(base.drop_duplicates(), on=list(base.columns), how="inner"))
    assert candidate["duplicate_rows"] == expected == 41
    assert candidate["incoming_rows"] == 101 and candidate["looks_like_reupload"] is False
    assert reply["same_name"] is None and reply["preview"]["row_count"] == 101

    body = {"dataset_id": dataset["dataset_id"], "job_id_of_upload": reply["job_id"],
            "column_mapping": {"Wait minutes": "wait_minutes"}}
    job = finished(client, client.post("/janitor/append", json=body).json()["job_id"])
    assert job["status"] == "complete", job
    result = job["result"]
    assert (result["rows_appended"], result["new_total_rows"]) == (101, 401)
    assert result["skipped_columns"] == ["extra"] and result["left_blank_columns"] == []

    # The Mend: the same parked upload cannot be appended twice.
    again = client.post("/janitor/append", json=body)
    assert again.status_code == 409 and isinstance(again.json()["detail"], str)

    now = rows_of(store, dataset["dataset_id"])
    assert list(now["key"]) == list(range(401))
    tail = now.iloc[300:].drop(columns="key").reset_index(drop=True)
    want = incoming.drop(columns="extra").rename(columns={"Wait minutes": "wait_minutes"})
    pd.testing.assert_frame_equal(tail, want.reset_index(drop=True), check_dtype=False)

    undone = history.undo(store, dataset["dataset_id"])
    assert undone["operation_undone"]["op"] == "append_rows"
    pd.testing.assert_frame_equal(rows_of(store, dataset["dataset_id"]).drop(columns="key"),
                                  base, check_dtype=False)
    assert history.verify(store, dataset["dataset_id"])["verified"] is True
    history.redo(store, dataset["dataset_id"])
    assert datasets.get(store, dataset["dataset_id"])["row_count"] == 401
    assert history.verify(store, dataset["dataset_id"])["verified"] is True


def test_append_reports_values_that_do_not_cast_and_scale_needs_confirming(
        client, store, ready_project, tmp_path):
    base = frame(50, seed=4)
    dataset = import_file(client, parquet(tmp_path, "visits.parquet", base))
    incoming = frame(10, seed=5, start=500)
    incoming["wait_minutes"] = incoming["wait_minutes"] * 1000   # another unit
    incoming["visit_id"] = incoming["visit_id"].astype(str)
    incoming.loc[incoming.index[:3], "visit_id"] = "n/a"
    path = parquet(tmp_path / "b", "batch.parquet", incoming)
    reply = check_similar(client, path)
    [candidate] = reply["similar"]
    assert [w["column"] for w in candidate["scale_warnings"]] == ["wait_minutes"]
    body = {"dataset_id": dataset["dataset_id"], "job_id_of_upload": reply["job_id"]}
    refused = client.post("/janitor/append", json=body)
    assert refused.status_code == 422
    assert datasets.get(store, dataset["dataset_id"])["row_count"] == 50
    job = finished(client, client.post("/janitor/append", json=body | {"confirm_scale": True})
                   .json()["job_id"])
    assert job["status"] == "complete", job
    assert job["result"]["cast_failures"] == {"visit_id": 3}
    assert [a["check"] for a in job["result"]["alerts"]] == ["cast_failed"]
    ids = store.cursor().execute(
        f"SELECT count(*) FROM {quote_ident(datasets.get(store, dataset['dataset_id'])['table_name'])} "
        f"WHERE visit_id IS NULL").fetchone()[0]
    assert ids == 3


def test_same_name_reupload_is_offered_for_replacing(client, ready_project, tmp_path):
    base = frame(30, seed=6)
    import_file(client, parquet(tmp_path, "visits.parquet", base))
    changed = base.drop(columns="clinic").assign(doctor="x")
    reply = check_similar(client, parquet(tmp_path / "v2", "visits.parquet", changed))
    same = reply["same_name"]
    assert (same["display_name"], same["replaceable"], same["rows_after_cleaning"]) == ("visits", True, 30)
    assert same["column_diff"] == {"added": ["doctor"], "removed": ["clinic"]}
    assert client.post("/janitor/check-similar/discard", json={"job_id": reply["job_id"]}) \
        .json()["data"]["discarded"] is True
    gone = client.post("/janitor/append", json={"dataset_id": same["dataset_id"],
                                                "job_id_of_upload": reply["job_id"]})
    assert gone.status_code == 404


def test_refresh_replaces_rows_as_a_version_and_asks_before_a_schema_change(
        client, store, ready_project, tmp_path):
    source = parquet(tmp_path, "visits.parquet", frame(20, seed=7))
    result = import_file(client, source, source_path=str(source))
    dataset_id = result["dataset_id"]
    client.post("/janitor/columns/batch", json={"dataset_id": dataset_id,
                                               "classifications": {"clinic": "collected"}})
    file_id = datasets.get(store, dataset_id)["file_id"]

    grown = frame(35, seed=8)
    grown.to_parquet(source, index=False)
    job = finished(client, client.post(f"/files/{file_id}/refresh").json()["job_id"])
    assert job["status"] == "complete", job
    [sheet] = job["result"]["refreshed"]
    assert (sheet["rows_before"], sheet["rows_after"], sheet["row_delta"]) == (20, 35, 15)
    assert sheet["cols_added"] == sheet["cols_removed"] == []
    pd.testing.assert_frame_equal(rows_of(store, dataset_id).drop(columns="key"), grown,
                                  check_dtype=False)
    assert min(rows_of(store, dataset_id)["key"]) >= 20   # new rows, new keys
    roles = {c["column_name"]: c["classification"] for c in
             client.get("/janitor/columns", params={"dataset_id": dataset_id}).json()["data"]["columns"]}
    assert roles["clinic"] == "collected"

    # A column gone and most rows gone: the job stops and asks first.
    frame(5, seed=9).drop(columns="clinic").to_parquet(source, index=False)
    paused = finished(client, client.post(f"/files/{file_id}/refresh").json()["job_id"])
    assert paused["status"] == "schema_mismatch"
    assert paused["data"]["removed"] == ["clinic"] and paused["row_count_dropped"] is True
    assert (paused["rows_before"], paused["rows_after"]) == (35, 5)
    assert datasets.get(store, dataset_id)["row_count"] == 35

    confirm = client.post("/janitor/upload/confirm-replace", json={"job_id": paused["id"]})
    job = finished(client, confirm.json()["job_id"])
    assert job["status"] == "complete", job
    assert datasets.get(store, dataset_id)["row_count"] == 5
    twice = client.post("/janitor/upload/confirm-replace", json={"job_id": paused["id"]})
    assert twice.status_code in (404, 409)

    assert history.undo(store, dataset_id)["operation_undone"]["op"] == "refresh_from_file"
    pd.testing.assert_frame_equal(rows_of(store, dataset_id).drop(columns="key"), grown,
                                  check_dtype=False)
    roles = {c["column_name"]: c["classification"] for c in
             client.get("/janitor/columns", params={"dataset_id": dataset_id}).json()["data"]["columns"]}
    assert roles["clinic"] == "collected"
    history.undo(store, dataset_id)
    assert datasets.get(store, dataset_id)["row_count"] == 20
    assert history.verify(store, dataset_id)["verified"] is True

    source.unlink()
    gone = client.post(f"/files/{file_id}/refresh")
    assert gone.status_code == 409
    assert gone.json()["detail"]["code"] == "source_unavailable"


# Ends with a refresh still running.
@pytest.mark.shared_app(False)
def test_a_second_refresh_of_a_file_is_refused_while_one_runs(client, store, ready_project,
                                                              tmp_path, monkeypatch):
    source = parquet(tmp_path, "visits.parquet", frame(3_000, seed=10))
    result = import_file(client, source, source_path=str(source))
    file_id = datasets.get(store, result["dataset_id"])["file_id"]
    gate = readers.Gate()
    monkeypatch.setitem(formats._READERS, ".parquet", readers.GatedParquet(gate))
    first = client.post(f"/files/{file_id}/refresh").json()["job_id"]
    assert gate.first_batch.wait(10)
    second = client.post(f"/files/{file_id}/refresh")
    assert second.status_code == 409 and isinstance(second.json()["detail"], str)
    gate.release()
    assert finished(client, first)["status"] == "complete"
    wait_until(lambda: client.post(f"/files/{file_id}/refresh").status_code == 200,
               "the refresh slot to be free")


def test_the_row_key_survives_appends(client, store, ready_project, tmp_path):
    dataset = import_file(client, parquet(tmp_path, "visits.parquet", frame(10, seed=11)))
    for i in range(2):
        reply = check_similar(client, parquet(tmp_path / f"m{i}", "more.parquet",
                                              frame(5, seed=20 + i, start=100 * (i + 1))))
        started = client.post("/janitor/append", json={
            "dataset_id": dataset["dataset_id"], "job_id_of_upload": reply["job_id"]})
        assert started.status_code == 200, started.text
        job = finished(client, started.json()["job_id"])
        assert job["status"] == "complete", job
    table = datasets.get(store, dataset["dataset_id"])["table_name"]
    keys = [r[0] for r in store.cursor().execute(
        f"SELECT {quote_ident(ROW_KEY)} FROM {quote_ident(table)} ORDER BY 1").fetchall()]
    assert keys == list(range(20))


def test_an_append_cancelled_before_it_ran_can_be_started_again(client, store, ready_project,
                                                                tmp_path):
    from orven_backend.store.locks import dataset_lock
    dataset = import_file(client, parquet(tmp_path, "visits.parquet", frame(10, seed=12)))
    reply = check_similar(client, parquet(tmp_path / "m", "more.parquet", frame(4, seed=13, start=50)))
    body = {"dataset_id": dataset["dataset_id"], "job_id_of_upload": reply["job_id"]}
    with dataset_lock(dataset["dataset_id"]):    # another change of the dataset is running
        waiting = client.post("/janitor/append", json=body).json()["job_id"]
        assert client.post("/janitor/append", json=body).status_code == 409
        client.post(f"/janitor/upload/cancel/{waiting}")
        assert finished(client, waiting)["status"] == "cancelled"
    job = finished(client, client.post("/janitor/append", json=body).json()["job_id"])
    assert job["status"] == "complete", job
    assert datasets.get(store, dataset["dataset_id"])["row_count"] == 14


@pytest.mark.parametrize("case", ["too_large", "mapping_conflict"])
def test_when_duplicates_are_not_checked_the_reply_says_why_and_append_still_works(
        client, store, ready_project, tmp_path, monkeypatch, case):
    from orven_backend.ingest import reconciling
    dataset = import_file(client, parquet(tmp_path, "visits.parquet", frame(20, seed=14)))
    incoming = frame(6, seed=15, start=300)
    if case == "too_large":
        monkeypatch.setattr(reconciling, "DUPLICATE_CHECK_MAX_BYTES", 0)
    else:
        incoming = incoming.assign(**{"Wait minutes": incoming["wait_minutes"]}) \
            .rename(columns={"wait_minutes": "wait-minutes"})
    reply = check_similar(client, parquet(tmp_path / "n", "batch.parquet", incoming))
    [candidate] = reply["similar"]
    expected = "skipped_too_large" if case == "too_large" else "mapping_conflict"
    assert candidate["duplicate_check"] == expected and candidate["duplicate_rows"] is None
    job = finished(client, client.post("/janitor/append", json={
        "dataset_id": dataset["dataset_id"], "job_id_of_upload": reply["job_id"]}).json()["job_id"])
    assert job["status"] == "complete", job
    assert job["result"]["rows_appended"] == 6


def test_a_refresh_offers_the_earlier_steps_and_replays_them_onto_its_own_rows(
        client, store, ready_project, tmp_path):
    source = parquet(tmp_path, "visits.parquet", frame(40, seed=3))
    dataset_id = import_file(client, source, source_path=str(source))["dataset_id"]
    file_id = datasets.get(store, dataset_id)["file_id"]
    never = client.post("/janitor/replay-decline", json={"target_dataset_id": dataset_id,
                                                         "steps_offered": 1})
    assert never.status_code == 409 and never.json()["error_code"] == "not_refreshed"

    where = {"column": "wait_minutes", "operator": "greater_than", "value": "30"}
    cut = client.post("/janitor/remove-rows-where", json={"dataset_id": dataset_id, **where})
    assert cut.status_code == 200 and cut.json()["data"]["op_id"], cut.text
    history.apply(store, dataset_id, "test_guessed_waits", {"column": "wait_minutes"})

    # A question set run on this dataset is offered again; one never run on it is not.
    asked = question_sets.create_set(store, ready_project["id"], "Weekly", None, ["a?", "b?"])
    question_sets.create_set(store, ready_project["id"], "Never run", None, ["c?"])
    question_sets.add_run(store, asked["id"], dataset_id, "visits", "this computer", [])

    grown = frame(60, seed=4)
    grown.to_parquet(source, index=False)
    job = finished(client, client.post(f"/files/{file_id}/refresh").json()["job_id"])
    assert job["status"] == "complete", job
    [sheet] = job["result"]["refreshed"]
    assert sheet["templates"] == [{"id": asked["id"], "name": "Weekly", "question_count": 2}]
    assert [(s["op"], s["params"]["column"]) for s in sheet["recipe_steps"]] == \
        [("remove_rows_where", "wait_minutes")]
    assert sheet["recipe_omitted"] == [{"label": "Guessed the waits.",
                                        "reason": "the guesses came from a model that is not kept"}]
    assert sheet["prior_dataset_id"] == dataset_id
    refreshed = rows_of(store, dataset_id)
    pd.testing.assert_frame_equal(refreshed.drop(columns="key"), grown, check_dtype=False)

    same = {"source_dataset_id": dataset_id, "target_dataset_id": dataset_id}
    refused = client.post("/janitor/replay", json=same)
    assert refused.status_code == 409 and refused.json()["error_code"] == "same_dataset"
    reply = client.post("/janitor/replay", json={**same, "allow_same_dataset": True})
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert (data["applied"], data["failed"], data["skipped"]) == (1, 0, 1)
    # Exactly the offered step, applied to the file's new rows; the refresh stays.
    entries = history.timeline(store, dataset_id)
    assert [e["op"] for e in entries[-2:]] == ["refresh_from_file", "remove_rows_where"]
    assert entries[-1]["op_id"] == data["op_ids"][0]
    by_hand = grown[grown["wait_minutes"] <= 30].reset_index(drop=True)
    pd.testing.assert_frame_equal(rows_of(store, dataset_id).drop(columns="key"), by_hand,
                                  check_dtype=False)
    again = client.post("/janitor/replay", json={**same, "allow_same_dataset": True})
    assert again.status_code == 409 and again.json()["error_code"] == "offer_answered"

    assert history.undo(store, dataset_id)["operation_undone"]["op_id"] == data["op_ids"][0]
    pd.testing.assert_frame_equal(rows_of(store, dataset_id), refreshed, check_dtype=False)

    # A later refresh offers only what was done since the one before it.
    frame(50, seed=5).to_parquet(source, index=False)
    job = finished(client, client.post(f"/files/{file_id}/refresh").json()["job_id"])
    [sheet] = job["result"]["refreshed"]
    assert sheet["recipe_steps"] == [] and sheet["recipe_omitted"] == []


@pytest.mark.parametrize("body, status", [
    ({"steps_offered": -1}, 422),
    ({"steps_offered": "several"}, 422),
    ({}, 422),
    ({"target_dataset_id": "no-such-dataset", "steps_offered": 1}, 404),
])
def test_declining_the_offer_refuses_a_bad_body(client, ready_project, tmp_path, body, status):
    source = parquet(tmp_path, "visits.parquet", frame(10, seed=6))
    dataset_id = import_file(client, source, source_path=str(source))["dataset_id"]
    reply = client.post("/janitor/replay-decline",
                        json={"target_dataset_id": dataset_id, **body})
    assert reply.status_code == status, reply.text
    assert reply.json()["error"]


def test_a_declined_offer_is_not_replayed(client, store, ready_project, tmp_path):
    source = parquet(tmp_path, "visits.parquet", frame(30, seed=10))
    dataset_id = import_file(client, source, source_path=str(source))["dataset_id"]
    file_id = datasets.get(store, dataset_id)["file_id"]
    client.post("/janitor/remove-rows-where",
                json={"dataset_id": dataset_id, "column": "wait_minutes",
                      "operator": "greater_than", "value": "30"})
    frame(45, seed=11).to_parquet(source, index=False)
    job = finished(client, client.post(f"/files/{file_id}/refresh").json()["job_id"])
    assert len(job["result"]["refreshed"][0]["recipe_steps"]) == 1

    declined = client.post("/janitor/replay-decline",
                           json={"target_dataset_id": dataset_id, "steps_offered": 1})
    assert declined.status_code == 200, declined.text
    refresh_op = declined.json()["data"]["refresh_op_id"]
    assert history.timeline(store, dataset_id)[-1]["op_id"] == refresh_op
    assert reapply_offers.answer(store, dataset_id, refresh_op)["how"] == "declined"
    late = client.post("/janitor/replay", json={"source_dataset_id": dataset_id,
                                                "target_dataset_id": dataset_id,
                                                "allow_same_dataset": True})
    assert late.status_code == 409 and late.json()["error_code"] == "offer_answered"
    assert datasets.get(store, dataset_id)["row_count"] == 45
