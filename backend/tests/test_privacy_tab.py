"""The privacy tab's backend: outbound connections refused while offline and recorded,
what offline mode cannot stop, usage-data settings, the local-processing record and the
reviewer packet, and leftovers of deleted datasets and projects."""

from __future__ import annotations

import os
import threading
import time
from datetime import datetime, timedelta, timezone

import pytest

from orven_backend.installs import fetch
from orven_backend.network import egress
from orven_backend.store.settings import kv


def _log(client) -> list[dict]:
    return client.get("/egress/log?limit=100").json()["data"]["events"]


class Stop(Exception):
    pass


def test_connections_are_refused_offline_except_loopback_and_each_is_recorded(client, store):
    cases = [("https://a.example", None, "ok"), ("https://b.example", RuntimeError, "failed"),
             ("https://c.example", Stop, "cancelled")]
    for where, raised, _ in cases:
        with pytest.raises(raised) if raised else _nothing():
            with egress.connection(where, f"to {where}", store=store, cancelled=(Stop,)):
                if raised:
                    raise raised("x")
    with egress.connection("http://127.0.0.1:9/x", store=store):
        pass
    kv.put(store, "settings.offline", True)
    with pytest.raises(egress.OfflineRefused):
        with egress.connection("https://d.example/path", store=store):
            raise AssertionError("must not connect while offline")
    with egress.connection("http://localhost:1234", store=store):
        pass
    got = [(e["destination"], e["outcome"]) for e in _log(client)]
    assert got == [("https://d.example/path", "refused_offline")] + [
        (w, o) for w, _, o in reversed(cases)]
    assert _log(client)[1]["destination_label"] == "to https://c.example"
    assert all(e["ts"] for e in _log(client))


class _nothing:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def test_a_download_started_offline_fails_without_connecting_and_is_recorded(client, store, tmp_path):
    egress.bind(store)
    kv.put(store, "settings.offline", True)
    with pytest.raises(fetch.FetchFailed) as failed:
        fetch.fetch("https://user:secret@downloads.example/engine.tar?token=t", tmp_path / "e.tar",
                    what="engine", progress=lambda *_: None, cancel=threading.Event(),
                    max_bytes=10)
    assert not failed.value.retryable and "Offline mode is on" in str(failed.value)
    [entry] = _log(client)
    # The record names the server only: no credentials, path or query.
    assert entry["destination"] == "https://downloads.example"
    assert entry["outcome"] == "refused_offline"


def test_offline_lists_what_it_cannot_stop_and_telemetry_names_the_install(client, runtime):
    offline = client.get("/settings/offline").json()["data"]
    hosts = {d["host"]: d["reason"] for d in offline["not_covered"]}
    assert "registry.ollama.ai" in hosts and "separate" not in hosts["registry.ollama.ai"]
    (runtime.settings.data_dir / "ollama_base_url").write_text("http://10.1.2.3:11434")
    hosts = {d["host"] for d in client.get("/settings/offline").json()["data"]["not_covered"]}
    assert "10.1.2.3" in hosts
    first = client.get("/settings/telemetry").json()["data"]
    again = client.post("/settings/telemetry", json={"enabled": False}).json()["data"]
    assert first["install_id"] and first["install_id"] == again["install_id"]
    assert first["ingest_configured"] is False


def test_telemetry_retention_is_checked_kept_and_prunes_older_entries(client, store):
    assert client.get("/settings/telemetry-retention").json()["data"]["retention_days"] == 90
    old = datetime.now(timezone.utc) - timedelta(days=40)
    with store.transaction() as cur:
        cur.execute("INSERT INTO usage_events VALUES ('o', 'opened', '{}', NULL, ?)", [old])
        cur.execute("INSERT INTO usage_events VALUES ('n', 'opened', '{}', NULL, now())")
        cur.execute("INSERT INTO answer_timings VALUES ('chat', ?, 5, false)", [old])
    for bad in (3, 366, "x"):
        assert client.post("/settings/telemetry-retention",
                           json={"retention_days": bad}).status_code == 422
    assert client.get("/settings/telemetry-retention").json()["data"]["retention_days"] == 90
    saved = client.post("/settings/telemetry-retention", json={"retention_days": 30}).json()["data"]
    assert saved["pruned"] == 2
    assert [e["event_name"] for e in client.get("/telemetry/events").json()["data"]["events"]] == ["opened"]
    assert client.get("/settings/telemetry-retention").json()["data"]["retention_days"] == 30


def test_deleting_collected_data_reports_the_local_copy_only(client, store):
    with store.transaction() as cur:
        cur.execute("INSERT INTO usage_events VALUES ('e1', 'opened', '{}', NULL, now())")
    [event] = client.get("/telemetry/events").json()["data"]["events"]
    assert event["telemetry_state"] == "queued"
    answered = client.post("/telemetry/delete-data")
    reply = answered.json()["data"]
    assert answered.status_code == 200 and reply["queue_cleared"] == 1
    assert reply["transmitted_cleared"] == 0 and "events_removed" not in reply


def test_the_record_and_packet_describe_this_install_and_escape_user_text(client, store):
    kv.put(store, "settings.offline", True)
    made = client.get("/attestation/generate").json()["data"]
    assert made["record"]["offline_mode_enabled"] is True
    labels = [d["label"] for d in made["record"]["destinations"]]
    assert all(label in made["text"] for label in labels)
    assert "Offline mode: ON" in made["text"] and "not a certified" in made["text"]
    packet = client.post("/attestation/compliance-packet", json={
        "institution": "<script>alert(1)</script>", "pi_contact": "  ", "protocol_id": None})
    html = packet.json()["data"]["html"]
    assert "<script>" not in html and "&lt;script&gt;alert(1)&lt;/script&gt;" in html
    assert html.count("Not provided by the user.") == 2


def _age(path, seconds=3600):
    past = time.time() - seconds
    for p in [path, *path.rglob("*")]:
        os.utime(p, (past, past))


def test_leftovers_of_deleted_datasets_are_counted_then_removed(client, accepted, store):
    now = datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute("INSERT INTO projects (id, name, created_at, updated_at) "
                    "VALUES ('p1', 'Kept', ?, ?)", [now, now])
        cur.execute("INSERT INTO files (id, project_id, display_name, created_at) "
                    "VALUES ('f1', 'p1', 'a.csv', ?), ('f9', 'gone', 'b.csv', ?)", [now, now])
        cur.execute("INSERT INTO datasets (id, project_id, display_name, table_name, ingested_at) "
                    "VALUES ('d1', 'p1', 'Live', 'ds_live', ?)", [now])
        for wid, ds, name in [("w1", "d1", "Live"), ("w2", "dead0000beef", "Old survey"),
                              ("w3", "dead1111", None)]:
            cur.execute("INSERT INTO watches (id, kind, dataset_id, dataset_name, created_at) "
                        "VALUES (?, 'drift', ?, ?, ?)", [wid, ds, name, now])
        cur.execute("INSERT INTO value_labels VALUES ('dead1111', 'sex', '1', 'Male')")
    root = store.data_dir / "projects"
    (root / "p1" / "files" / "f1").mkdir(parents=True)
    (root / "p1" / "files" / "f1" / "a.csv").write_text("kept")
    (root / "p1" / "files" / "zz").mkdir()
    (root / "p1" / "files" / "zz" / "old.csv").write_text("x" * 100)
    (root / "gone" / "files").mkdir(parents=True)
    _age(root)
    (root / "p1" / "files" / "fresh").mkdir()
    found = client.get("/system/orphaned-dataset-rows").json()["data"]
    assert found["orphaned_rows"] == {"value_labels": 1, "watches": 2}
    assert {d["dataset_id"]: d["dataset_name"] for d in found["datasets"]} == {
        "dead0000beef": "Old survey", "dead1111": None}
    disk = found["disk"]
    assert disk["blocked"] is None and disk["skipped_recent"] == 1
    assert disk["source_copies"] == {"count": 1, "bytes": 100}
    assert disk["empty_project_dirs"]["count"] == 1 and disk["total_count"] == 2
    purged = client.post("/system/orphaned-dataset-rows/purge").json()["data"]
    assert purged["purged"] == {"value_labels": 1, "watches": 2}
    assert not (root / "p1" / "files" / "zz").exists() and not (root / "gone").exists()
    assert (root / "p1" / "files" / "f1" / "a.csv").read_text() == "kept"
    assert (root / "p1" / "files" / "fresh").exists()
    again = client.get("/system/orphaned-dataset-rows").json()["data"]
    assert again["orphaned_rows"] == {} and again["disk"]["total_count"] == 0
    # Project file records: counted, removed, files on disk untouched.
    assert client.get("/system/orphaned-project-files").json()["data"]["count"] == 1
    assert client.post("/system/orphaned-project-files/purge").json()["data"]["purged"] == 1
    assert client.get("/system/orphaned-project-files").json()["data"]["count"] == 0
    assert store.scalar("SELECT count(*) FROM files") == 1


@pytest.mark.parametrize("setup, reason", [
    ("empty", "empty_registry"), ("restored", "recent_restore")])
def test_disk_cleanup_is_paused_when_it_cannot_tell_leftovers(client, accepted, store, setup, reason):
    now = datetime.now(timezone.utc)
    if setup == "restored":
        with store.transaction() as cur:
            cur.execute("INSERT INTO datasets (id, project_id, display_name, table_name, "
                        "ingested_at) VALUES ('d1', 'p1', 'Live', 'ds_live', ?)", [now])
        (store.data_dir / "backups" / "pre-restore-20260101T000000Z").mkdir(parents=True)
    copy = store.data_dir / "projects" / "p1" / "files" / "zz"
    copy.mkdir(parents=True)
    (copy / "a.csv").write_text("x")
    _age(store.data_dir / "projects")
    assert client.get("/system/orphaned-dataset-rows").json()["data"]["disk"]["blocked"] == reason
    client.post("/system/orphaned-dataset-rows/purge")
    assert (copy / "a.csv").exists()


def test_the_erase_stops_running_work_refuses_new_work_and_answers_the_receipt(client, accepted, runtime):
    jobs = runtime.jobs
    started = threading.Event()
    tried: list[int] = []

    def long_job(ctx):
        started.set()
        while not ctx.cancelled:
            time.sleep(0.01)
        # While the erase waits for this job to stop, nothing new may start.
        try:
            jobs.start("probe", "probe", lambda c: None)
        except Exception as exc:
            tried.append(getattr(exc, "status", 0))
        ctx.check()

    job = jobs.start("long", "long work", long_job)
    assert started.wait(5)
    plan = client.get("/data-erase/plan").json()["data"]
    assert set(plan["table_counts"]) >= {"projects", "datasets"} and plan["total_bytes"] > 0
    reply = client.post("/data-erase/execute", json={"confirm": "ERASE"}).json()["data"]
    assert tried == [409] and jobs.get(job.id).status == "cancelled"
    assert reply["result"]["errors"] == [] and reply["receipt_text"].startswith("ORVEN data erase receipt")
    # Once the erase is over, work starts again.
    assert jobs.start("after", "after", lambda c: None).id
