"""What the shell asks of the backend to supervise it."""

from __future__ import annotations

import subprocess
import threading

import duckdb
import pytest

from orven_backend.runtime.boot import DataDirLocked, Runtime
from orven_backend.store import Store


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_health_reports_what_the_frame_reads(client):
    data = client.get("/health").json()["data"]
    assert data["version"] == "0.2.14"
    for key, expected in [("db_integrity", True), ("migration_ok", True),
                          ("migration_ahead", False), ("inference_backend", "ollama")]:
        assert data[key] == expected
    assert set(data["external_access_lockdown"]) == {"enabled", "armed", "error", "checked_at"}
    assert data["schema"] == {"busy": False, "missing_core_tables": []}


def test_in_flight_work_lists_running_jobs_by_label(client, runtime):
    assert client.get("/system/in-flight-work").json()["data"] == {"in_flight": False,
                                                                   "summary": []}
    release = threading.Event()

    def wait(ctx):
        while not release.wait(0.01):
            ctx.check()

    started = [runtime.jobs.start("import", "importing a file", wait) for _ in range(2)]
    runtime.jobs.start("model", "training a model", wait)
    try:
        data = client.get("/system/in-flight-work").json()["data"]
        assert data == {"in_flight": True, "summary": [
            {"label": "importing a file", "count": 2}, {"label": "training a model", "count": 1}]}
        job = client.get(f"/jobs/{started[0].id}").json()["data"]
        assert job["status"] in ("pending", "running")
    finally:
        release.set()


def test_shell_pid_handoff_follows_the_new_shell_until_shutdown_is_committed(client, runtime):
    child = subprocess.Popen(["sleep", "30"])
    try:
        reply = client.post("/system/shell-pid", json={"pid": child.pid}).json()
        assert reply["data"]["committed"] is False
        assert runtime.shell_watch.pid == child.pid

        stopped = threading.Event()
        runtime.shutdown.bind(stopped.set)
        assert client.post("/system/shutdown").json()["data"]["accepted"] is True
        assert stopped.wait(2), "the shutdown request did not stop the server"
        again = client.post("/system/shell-pid", json={"pid": child.pid}).json()
        assert again["data"]["committed"] is True
        # A backend on its way out no longer passes for a healthy one.
        assert client.get("/health").status_code == 503
    finally:
        child.kill()
        child.wait()


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_shell_pid_of_a_process_that_does_not_exist_is_refused(client):
    reply = client.post("/system/shell-pid", json={"pid": 2 ** 22 + 12345})
    assert reply.status_code == 422 and reply.json()["error_code"] == "no_such_process"


@pytest.mark.parametrize("adopted", [False, True])
def test_an_orphaned_backend_shuts_down_unless_a_new_shell_adopts_it(settings, adopted):
    from dataclasses import replace
    shell, successor = subprocess.Popen(["sleep", "30"]), subprocess.Popen(["sleep", "30"])
    rt = Runtime.open(replace(settings, shell_pid=shell.pid, orphan_grace_s=0.5),
                      say=lambda *_: None)
    rt.shell_watch._poll_s = 0.05
    try:
        assert not rt.shutdown.requested.wait(0.3)
        shell.kill()
        shell.wait()
        if adopted:
            threading.Event().wait(0.2)  # inside the grace period
            rt.shell_watch.follow(successor.pid)
            assert not rt.shutdown.requested.wait(1.0)
        else:
            assert rt.shutdown.requested.wait(3)
    finally:
        rt.close()
        successor.kill()
        successor.wait()


def test_checkpoint_leaves_no_write_ahead_log(client, settings, project):
    assert client.post("/system/checkpoint").json() == {"success": True,
                                                        "data": {"checkpointed": True}}
    wal = settings.db_path.with_name(settings.db_path.name + ".wal")
    assert not wal.exists() or wal.stat().st_size == 0


def test_update_preflight_takes_a_backup_that_reopens(client, settings, project):
    data = client.post("/system/update-preflight").json()["data"]
    assert data["safe"] is True
    copy = settings.backups_dir / data["backup"]["name"]
    with duckdb.connect(str(copy), read_only=True) as conn:
        assert conn.execute("SELECT name FROM projects").fetchall() == [("Clinic survey",)]


def test_update_preflight_is_unsafe_when_the_backup_cannot_be_written(client, settings):
    settings.backups_dir.parent.mkdir(exist_ok=True)
    settings.backups_dir.write_text("a file where the backups folder belongs")
    data = client.post("/system/update-preflight").json()["data"]
    assert data["safe"] is False and data["reason"].startswith("Update stopped")


def test_a_second_backend_on_the_same_data_directory_is_refused(runtime, settings):
    with pytest.raises(DataDirLocked, match="already using"):
        Runtime.open(settings, say=lambda *_: None)
    # The refusal touched nothing of the running backend.
    assert runtime.store.scalar("SELECT 1") == 1
    assert settings.token_path.read_text() == runtime.token


def test_closing_checkpoints_and_the_data_reopens(settings, app, client, project):
    client.__exit__(None, None, None)
    with duckdb.connect(str(settings.db_path), read_only=True) as conn:
        assert conn.execute("SELECT id FROM projects").fetchall() == [(project["id"],)]
    marker = settings.session_marker_path.read_text()
    assert '"clean":true' in marker


@pytest.mark.parametrize("fold", [True, False])
def test_a_closed_store_keeps_its_rows_with_or_without_folding_its_log(tmp_path, fold):
    """Closing folds the log into the file, unless the database is thrown away as it
    closes; a file left with its log still opens with every row."""
    path = tmp_path / "kept.duckdb"
    store = Store(path)
    with store.transaction() as cur:
        cur.execute("CREATE TABLE kept AS SELECT range AS n FROM range(5)")
    store.fold_log_at_close = fold
    store.close()
    wal = path.with_name(path.name + ".wal")
    assert (wal.exists() and wal.stat().st_size > 0) is not fold
    with duckdb.connect(str(path)) as conn:
        assert conn.execute("SELECT sum(n) FROM kept").fetchall() == [(10,)]


def test_first_run_is_done_once_completed(client):
    assert client.get("/system/first-run").json()["data"] == {"first_run": True}
    assert client.post("/system/first-run/complete").json()["success"] is True
    assert client.get("/system/first-run").json()["data"] == {"first_run": False}


def test_client_diagnostic_events_are_validated_and_kept(client, store):
    assert client.post("/system/diagnostics/client-event",
                       json={"code": "health_timer_late", "ms_late": 2500,
                             "timeout_ms": 15000}).status_code == 200
    assert client.post("/system/diagnostics/client-event",
                       json={"code": "x", "ms_late": -1}).status_code == 422
    assert store.rows("SELECT code, ms_late FROM client_events") == [
        {"code": "health_timer_late", "ms_late": 2500}]


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_engine_stop_carries_a_notice(client):
    body = client.post("/ollama/stop").json()
    assert body["success"] is True and isinstance(body["notice"], str)


def test_closing_stops_running_work(settings, app, client, runtime):
    seen_cancel = threading.Event()

    def long_work(ctx):
        while True:
            if ctx.cancelled:
                seen_cancel.set()
                ctx.check()
            threading.Event().wait(0.01)

    job = runtime.jobs.start("model", "training a model", long_work)
    client.__exit__(None, None, None)
    assert seen_cancel.is_set() and job.status == "cancelled"


def test_an_unreadable_database_starts_safe_mode_with_a_boot_line(settings):
    settings.data_dir.mkdir(parents=True)
    settings.db_path.write_bytes(b"this is not a database" * 1000)
    lines = []
    rt = Runtime.open(settings, say=lambda step, detail: lines.append((step, detail)))
    try:
        assert rt.store is None and rt.safe_mode["reason"] == "database_damaged"
        assert ("safe mode", f"database_damaged: {rt.safe_mode['detail']}") in lines
        assert "not a valid DuckDB database file" in rt.safe_mode["detail"]
    finally:
        rt.close()
    # The file is left as it was, and the data directory is free again.
    assert settings.db_path.read_bytes() == b"this is not a database" * 1000
    settings.db_path.unlink()
    Runtime.open(settings, say=lambda *_: None).close()


def test_finished_jobs_are_forgotten_after_an_hour(runtime, client):
    from orven_backend import jobs as jobs_module
    old = runtime.jobs.start("check", "checking project files", lambda ctx: "done")
    while runtime.jobs.get(old.id).status != "complete":
        threading.Event().wait(0.01)
    old.finished_mono -= jobs_module.KEEP_FINISHED_S + 1
    runtime.jobs.start("check", "checking project files", lambda ctx: "done")
    assert client.get(f"/jobs/{old.id}").status_code == 404
