"""The Data settings: defaults kept and read where they act, the clean-up of old undo
snapshots, temporary files at start, and a chosen file handed over as a form field."""

from __future__ import annotations

import os
import threading
import time

import pandas as pd
import pytest

from orven_backend import ops
from orven_backend.ops import Plan, Table
from orven_backend.sql import quote_ident
from orven_backend.store import datasets, history
from orven_backend.store.database import temp_files
from orven_backend.store.settings import kv


@ops.register("test_prune_opaque", label="Opaque", replayable=False,
              why_not_replayable="it was made by a model that is not kept")
def _opaque(table: Table, params: dict) -> Plan:
    column = table.require(params.get("column"))
    return Plan(select=table.select(replace={column: f"upper({quote_ident(column)})"}),
                sentence="Changed by a model.")


@pytest.mark.parametrize("path,good,bad,read_back", [
    ("/settings/temp-retention", {"days": 30}, [{"days": 5}, {"days": "x"}, {}], {"days": 30}),
    ("/settings/default-classification", {"default_classification": "outcome"},
     [{"default_classification": "other"}, {}], {"default_classification": "outcome"}),
    ("/settings/dataset-history-mode", {"mode": "keep_as_imported"},
     [{"mode": "sometimes"}], {"mode": "keep_as_imported"}),
    ("/settings/anomaly-finder", {"min_issue_score": 0.35},
     [{"min_unique": 1}, {"max_unique": 101}, {"min_issue_score": 1.5}, {},
      {"min_unique": 40, "max_unique": 20}],
     {"enabled": True, "min_unique": 2, "max_unique": 10, "min_issue_score": 0.35}),
    ("/settings/processing-limits", {"health_sample_rows": 0},
     [{"health_sample_rows": -1}, {"profile_sample_rows": 1.5}, {"nope": 3}, {}],
     {"profile_sample_rows": 1_000_000, "text_analysis_max_rows": 20_000,
      "health_sample_rows": 0}),
])
def test_defaults_are_checked_saved_and_read_back(client, ready_project, path, good, bad,
                                                  read_back):
    before = client.get(path).json()["data"]
    for body in bad:
        reply = client.post(path, json=body)
        assert reply.status_code == 422, (body, reply.text)
        assert client.get(path).json()["data"] == before
    assert client.post(path, json=good).status_code == 200
    got = client.get(path).json()["data"]
    assert {k: got[k] for k in read_back} == read_back


def test_the_default_classification_reaches_the_upload_wizard(client, ready_project):
    def suggested() -> dict:
        reply = client.post("/janitor/preview",
                            files={"file": ("t.csv", b"respondent_id,mood,total_score\n1,2,3\n")})
        assert reply.status_code == 200, reply.text
        return reply.json()["data"]["suggested_classifications"]
    first = suggested()
    assert first["mood"] == "collected"
    client.post("/settings/default-classification", json={"default_classification": "outcome"})
    second = suggested()
    # Only the column without a name signal follows the default.
    assert second["mood"] == "outcome"
    assert {k: v for k, v in second.items() if k != "mood"} == \
        {k: v for k, v in first.items() if k != "mood"}


def _tables(store) -> set[str]:
    return {r[0] for r in store.cursor().execute("SELECT table_name FROM duckdb_tables()").fetchall()}


def _snapshots(store, dataset_id) -> list[tuple[str, str]]:
    return [(r["op"], r["snapshot_table"]) for r in store.rows(
        "SELECT op, snapshot_table FROM dataset_ops WHERE dataset_id = ? "
        "AND snapshot_table IS NOT NULL ORDER BY seq", [dataset_id])]


def _cities(store, ds) -> list[tuple]:
    return store.cursor().execute(f"SELECT city FROM {quote_ident(ds['table_name'])} "
                                  "ORDER BY city").fetchall()


def test_cleaning_up_snapshots_keeps_what_cannot_be_made_again(client, store, ready_project):
    frame = pd.DataFrame({"city": ["oslo", "lima"], "age": [3, 4], "x": [1, 2], "y": [5, 6]})
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 5)
    plain = datasets.import_frame(store, ready_project["id"], "plain", frame)
    for column in ("x", "age"):
        history.apply(store, plain["id"], "drop_columns", {"column_names": [column]})
    opaque = datasets.import_frame(store, ready_project["id"], "opaque", frame)
    history.apply(store, opaque["id"], "drop_columns", {"column_names": ["y"]})
    history.apply(store, opaque["id"], "test_prune_opaque", {"column": "city"})
    history.apply(store, opaque["id"], "drop_columns", {"column_names": ["x"]})
    before = {d["id"]: _snapshots(store, d["id"]) for d in (plain, opaque)}
    # The first change keeps no snapshot: the table as imported is kept whole as the base.
    assert [op for op, _ in before[opaque["id"]]] == ["test_prune_opaque", "drop_columns"]
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 0)
    reply = client.post("/system/prune-snapshots")
    assert reply.status_code == 200, reply.text
    done = reply.json()["data"]
    # Plain: its snapshot goes (replay rebuilds it). Opaque: nothing goes, as the steps
    # after the model's cannot be replayed from before it.
    assert (done["files_deleted"], done["datasets_pruned"]) == (1, 1)
    assert done["freed_mb"] >= 0
    assert _snapshots(store, plain["id"]) == []
    assert _snapshots(store, opaque["id"]) == before[opaque["id"]]
    tables = {r[0] for r in store.cursor().execute("SELECT table_name FROM duckdb_tables()").fetchall()}
    assert {history.base_table(d["table_name"]) for d in (plain, opaque)} <= tables
    # Every step can still be taken back.
    for ds in (plain, opaque):
        while history.last_change(store, ds["id"]):
            history.undo(store, ds["id"])
        assert _cities(store, ds) == [("lima",), ("oslo",)]
        columns = store.cursor().execute(f"SELECT * FROM {quote_ident(ds['table_name'])} "
                                         "LIMIT 0").description
        assert {"city", "age", "x", "y"} <= {c[0] for c in columns}


def test_cleaning_up_snapshots_waits_for_a_write_under_way(client, store, ready_project):
    frame = pd.DataFrame({"city": ["oslo", "lima"], "x": [1, 2]})
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 5)
    found = datasets.import_frame(store, ready_project["id"], "plain", frame)
    for column in ("x", "city"):
        history.apply(store, found["id"], "drop_columns", {"column_names": [column]})
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 0)
    # Another write still open, as a background analysis's is, which the engine's
    # checkpoint refuses to pass; it ends while the clean-up waits.
    other = store.cursor()
    other.execute("CREATE TABLE scratch_write (i INTEGER)")
    other.execute("BEGIN")
    other.execute("INSERT INTO scratch_write VALUES (1)")
    ends = threading.Timer(0.5, lambda: other.execute("COMMIT"))
    ends.start()
    try:
        reply = client.post("/system/prune-snapshots")
    finally:
        ends.join()
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["files_deleted"] == 1
    assert _snapshots(store, found["id"]) == []


def test_a_dataset_uploaded_to_keep_every_version_never_loses_a_snapshot(client, store,
                                                                        ready_project):
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 1)
    body = b"city,age,x,y\noslo,3,1,5\nlima,4,2,6\n"

    def upload(name: str, config: str | None) -> str:
        reply = client.post("/janitor/upload", files={"file": (f"{name}.csv", body)},
                            data={"wizard_config": config} if config else {})
        assert reply.status_code == 200, reply.text
        job = client.get(f"/jobs/{reply.json()['job_id']}").json()["data"]
        while job["status"] in ("pending", "running"):
            time.sleep(0.05)
            job = client.get(f"/jobs/{reply.json()['job_id']}").json()["data"]
        assert job["status"] == "complete", job
        dataset_id = job["result"]["dataset_id"]
        for column in ("x", "y", "age"):
            history.apply(store, dataset_id, "drop_columns", {"column_names": [column]})
        return dataset_id
    kept = upload("kept", '{"historyMode": "keep_as_imported"}')
    edited = upload("edited", '{"historyMode": "edit_in_place"}')
    # Without a choice in the wizard, the setting for new uploads holds.
    client.post("/settings/dataset-history-mode", json={"mode": "keep_as_imported"})
    default = upload("default", None)
    # Three changes: the first keeps the table as imported as the base, the others a
    # snapshot each where every version is kept.
    assert [len(_snapshots(store, d)) for d in (kept, edited, default)] == [2, 1, 2]
    kv.put(store, history.SNAPSHOT_LIMIT_KEY, 0)
    assert client.post("/system/prune-snapshots").json()["data"]["datasets_pruned"] == 1
    assert [len(_snapshots(store, d)) for d in (kept, edited, default)] == [2, 0, 2]
    bad = client.post("/janitor/upload", files={"file": ("bad.csv", body)},
                      data={"wizard_config": '{"historyMode": "sometimes"}'})
    assert bad.status_code == 422


def test_old_temporary_files_go_at_start_and_recent_ones_stay(tmp_path):
    old, fresh = tmp_path / "temp" / "old", tmp_path / "staging" / "fresh.bin"
    old.mkdir(parents=True)
    (old / "a.csv").write_bytes(b"x" * 10)
    fresh.parent.mkdir()
    fresh.write_bytes(b"y")
    stamp = time.time() - 8 * temp_files.DAY_S
    for p in (old / "a.csv", old):
        os.utime(p, (stamp, stamp))
    assert temp_files.clear_at_start(tmp_path, 0) is None
    assert temp_files.clear_at_start(tmp_path, 30) == \
        {"removed": 0, "freed_bytes": 0, "skipped_in_use": 2}
    assert temp_files.clear_at_start(tmp_path, 7) == \
        {"removed": 1, "freed_bytes": 10, "skipped_in_use": 1}
    assert not old.exists() and fresh.exists()


def test_a_file_sent_as_a_form_field_lands_in_the_temp_folder(client, store, ready_project):
    reply = client.post("/system/upload-temp",
                        files={"file": ("../../b.zip", b"PK\x03\x04data", "application/zip")})
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    path = store.data_dir / data["path"]
    assert path.read_bytes() == b"PK\x03\x04data"
    assert path.resolve().is_relative_to((store.data_dir / "temp").resolve())
    assert client.post("/system/upload-temp", files={"other": ("a", b"1")}).status_code == 422
    size = client.get("/system/temp-size").json()["data"]
    assert size["file_count"] >= 1 and size["size_mb"] >= 0


@pytest.mark.parametrize("fmt", ["html", "md", "csv", "docx"])
def test_a_data_dictionary_reads_back_in_each_format(client, store, ready_project, fmt):
    from orven_backend.store import columns
    ds = datasets.import_frame(store, ready_project["id"], "survey <b>",
                               pd.DataFrame({"mood": [1, 2], "age": [30, 40]}))
    columns.set_descriptions(store, ds["id"], {"mood": "How | <i>happy</i>", "age": "In years"})
    columns.set_value_labels(store, ds["id"], "mood", {"1": "low", "2": "high"})
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET description_stale = true WHERE dataset_id = ? "
                    "AND column_name = 'age'", [ds["id"]])

    def text(include: bool) -> str:
        reply = client.post("/export/codebook", json={
            "dataset_name": "survey <b>", "project_id": ready_project["id"], "fmt": fmt,
            "include_unreviewed": include})
        assert reply.status_code == 200, reply.text
        if fmt != "docx":
            return reply.content.decode("utf-8-sig")
        import io

        from docx import Document
        doc = Document(io.BytesIO(reply.content))
        return "\n".join(c.text for t in doc.tables for r in t.rows for c in r.cells) + \
            "\n".join(p.text for p in doc.paragraphs)
    plain, full = text(False), text(True)
    assert "1 = low; 2 = high" in plain and "In years" not in plain and "In years" in full
    if fmt == "html":
        assert "<i>" not in plain and "&lt;i&gt;happy&lt;/i&gt;" in plain and "&lt;b&gt;" in plain
    elif fmt == "md":
        assert "How \\| <i>happy</i>" in plain
    else:
        assert "How | <i>happy</i>" in plain


def test_a_data_dictionary_of_an_unknown_dataset_or_format_is_refused(client, ready_project):
    assert client.post("/export/codebook", json={"dataset_name": "nope"}).status_code == 404
    assert client.post("/export/codebook", json={"dataset_name": "x", "fmt": "pdf"}).status_code == 422


def test_the_health_sample_follows_the_processing_limit(client, store, ready_project):
    from orven_backend.store.health import data_health
    ds = datasets.import_frame(store, ready_project["id"], "long",
                               pd.DataFrame({"v": range(3_000)}))
    assert data_health.measure(store, ds)["sampled"] is False
    for cap, sampled, rows in [(1_000, True, 1_000), (0, False, 3_000), (5_000, False, 3_000)]:
        assert client.post("/settings/processing-limits",
                           json={"health_sample_rows": cap}).status_code == 200
        got = data_health.measure(store, ds)
        assert (got["sampled"], got["analyzed_rows"]) == (sampled, rows), cap


@pytest.mark.parametrize("probs,score", [([0.9, 0.1], 0.1), ([0.2, 0.8], 0.8), ([0.0, 1.0], 1.0)])
def test_the_issue_score_is_the_doubt_in_the_recorded_answer(probs, score):
    from orven_backend.api.label_audit import issue_score
    found = {"recorded_label": "a", "class_probs": [{"label": "a", "prob": probs[0]},
                                                   {"label": "b", "prob": probs[1]}]}
    assert issue_score(found) == pytest.approx(score)


def test_a_save_is_pending_after_a_failed_checkpoint_or_a_long_unconfirmed_log():
    from orven_backend.store.checkpoints import PENDING_AFTER_S, PENDING_BYTES, CheckpointLog
    log = CheckpointLog()
    big = PENDING_BYTES
    assert log.save_pending(0, now=0) is None
    assert log.save_pending(big - 1, now=0) is None and log.save_pending(big - 1, now=500) is None
    assert log.save_pending(big, now=1000) is None
    assert log.save_pending(big, now=1000 + PENDING_AFTER_S - 1) is None
    assert log.save_pending(big, now=1000 + PENDING_AFTER_S + 1) == {"last_confirmed_at": None}
    log.note(True)
    assert log.save_pending(big, now=2000) is None
    confirmed = log.last_confirmed_at
    log.note(False)
    assert log.save_pending(0, now=2001) == {"last_confirmed_at": confirmed}
    log.note(True)
    assert log.save_pending(0, now=2002) is None


def test_health_reports_no_pending_save_on_a_quiet_database(client):
    body = client.get("/health").json()
    assert (body.get("data") or body)["save_pending"] is None


def test_the_text_analysis_cap_follows_the_processing_limit(client, upload):
    texts = [f"answer {'good' if i % 2 else 'slow'} number {i}" for i in range(100)]
    dataset = upload(pd.DataFrame({"comment": texts}), "answers")

    def analysed() -> int:
        reply = client.post("/nlp/analyze", json={"dataset_id": dataset["id"],
                                                  "text_column": "comment"})
        assert reply.status_code == 200, reply.text
        return reply.json()["data"]["row_count"]
    for cap, rows in [(40, 40), (0, 100)]:
        client.post("/settings/processing-limits", json={"text_analysis_max_rows": cap})
        assert analysed() == rows, cap
