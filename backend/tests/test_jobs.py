"""Long work: job records that outlive the process, jobs that stop to ask the user,
one writer per dataset, and cancellation between batches."""

from __future__ import annotations

import shutil
import threading
import time

import pytest
from fastapi.testclient import TestClient
from kit.waiting import wait_until

from orven_backend import jobs as jobs_module
from orven_backend.core.settings import Settings
from orven_backend.jobs import JobManager, JobPaused, SchemaMismatch
from orven_backend.main import create_app
from orven_backend.runtime.boot import Runtime
from orven_backend.store import DatabaseUnavailable, job_records
from orven_backend.store.locks import dataset_lock


def quiet_open(settings: Settings) -> Runtime:
    return Runtime.open(settings, say=lambda *_: None)


def read_job(settings: Settings, job_id: str) -> tuple[int, dict]:
    with TestClient(create_app(settings), base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = c.app.state.runtime.token
        reply = c.get(f"/jobs/{job_id}")
        return reply.status_code, reply.json().get("data") or {}


@pytest.mark.parametrize("stop", ["crash", "clean close"])
def test_a_job_running_when_the_backend_stopped_reads_as_interrupted(settings, tmp_path,
                                                                      monkeypatch, stop):
    monkeypatch.setattr(jobs_module, "RECORD_PROGRESS_EVERY_S", 0.0)
    rt = quiet_open(settings)
    release = threading.Event()
    reached = threading.Event()

    def work(ctx):
        ctx.progress(40, "halfway through the rows")
        reached.set()
        # A crash gives the job no chance to notice anything: it ignores cancel.
        while not release.wait(0.01):
            if stop == "clean close":
                ctx.check()

    job = rt.jobs.start("import", "importing a file", work, dataset_id="d1", writes=True)
    assert reached.wait(5)
    assert rt.jobs.flush_records()
    if stop == "crash":
        # The database as a killed process leaves it: copied while the job runs.
        rt.store.checkpoint()
        crashed = Settings(data_dir=tmp_path / "after_crash", check_token_peer=False)
        crashed.data_dir.mkdir(parents=True)
        shutil.copy(settings.db_path, crashed.db_path)
        release.set()
        rt.close()
        settings = crashed
    else:
        rt.close()
        release.set()

    status, data = read_job(settings, job.id)
    assert status == 200
    assert (data["status"], data["error"]) == ("interrupted", jobs_module.INTERRUPTED_ERROR)
    assert (data["kind"], data["label"], data["dataset_id"]) == ("import", "importing a file", "d1")
    assert (data["progress"], data["message"]) == (40.0, "halfway through the rows")
    assert data["finished_at"] is not None


@pytest.mark.parametrize("halt,status", [(JobPaused, "paused"),
                                         (SchemaMismatch, "schema_mismatch")])
def test_a_job_that_stops_to_ask_keeps_its_data_across_a_restart(settings, halt, status):
    mismatch = {"added": ["email"], "removed": ["fax"], "rows_before": 10, "rows_after": 4,
                "row_delta": -6}

    def work(ctx):
        ctx.progress(30)
        raise halt(mismatch, "The file's columns changed.")

    rt = quiet_open(settings)
    job = rt.jobs.start("upload", "importing a file", work)
    wait_until(lambda: job.done.is_set(), "the job to stop")
    # A stopped job is not work in flight: quitting does not have to wait for it.
    assert rt.jobs.in_flight_summary() == []
    rt.close()

    code, data = read_job(settings, job.id)
    assert code == 200
    assert (data["status"], data["result"], data["message"]) == (
        status, mismatch, "The file's columns changed.")
    assert data["error"] is None
    assert {k: data[k] for k in mismatch} == mismatch


def test_writing_jobs_on_one_dataset_run_one_after_another(runtime):
    jobs = runtime.jobs
    log: list[str] = []
    gates = {name: threading.Event() for name in ("first", "second", "other")}

    def writer(name):
        def work(ctx):
            log.append(f"{name} starts")
            while not gates[name].wait(0.01):
                ctx.check()
            log.append(f"{name} ends")
        return work

    first = jobs.start("edit", "editing cells", writer("first"), dataset_id="d1", writes=True)
    second = jobs.start("edit", "editing cells", writer("second"), dataset_id="d1", writes=True)
    other = jobs.start("edit", "editing cells", writer("other"), dataset_id="d2", writes=True)
    wait_until(lambda: first.status == "running" and other.status == "running",
               "the first writers of both datasets")
    # The second writer of d1 waits its turn and says so; d2 is not held up by d1.
    assert (second.status, second.message) == ("pending", jobs_module.WAITING_FOR_DATASET)
    gates["other"].set()
    gates["first"].set()
    wait_until(lambda: second.status == "running", "the second writer")
    assert second.message == ""
    gates["second"].set()
    wait_until(lambda: second.status == "complete", "the second writer to end")
    d1 = [line for line in log if not line.startswith("other")]
    assert d1 == ["first starts", "first ends", "second starts", "second ends"]


def test_a_writing_job_waits_for_a_writer_outside_the_job_system(runtime):
    lock = dataset_lock("d1")
    ran = threading.Event()
    with lock:
        job = runtime.jobs.start("edit", "editing cells", lambda ctx: ran.set(),
                                 dataset_id="d1", writes=True)
        time.sleep(0.1)
        assert job.status == "pending" and not ran.is_set()
    wait_until(lambda: job.status == "complete", "the job after the lock was released")
    assert ran.is_set()


def test_cancelling_a_waiting_writer_ends_it_at_once_and_the_line_moves_on(runtime):
    jobs = runtime.jobs
    gate = threading.Event()
    ran: list[str] = []

    def holder(ctx):
        while not gate.wait(0.01):
            ctx.check()

    def later(name):
        return lambda ctx: ran.append(name)

    first = jobs.start("edit", "editing cells", holder, dataset_id="d1", writes=True)
    doomed = jobs.start("edit", "editing cells", later("doomed"), dataset_id="d1", writes=True)
    last = jobs.start("edit", "editing cells", later("last"), dataset_id="d1", writes=True)
    wait_until(lambda: first.status == "running", "the first writer")
    assert jobs.cancel(doomed.id).status == "cancelled"
    gate.set()
    wait_until(lambda: last.status == "complete", "the last writer")
    assert ran == ["last"]


def test_writing_jobs_must_name_their_dataset(runtime):
    with pytest.raises(ValueError):
        runtime.jobs.start("edit", "editing cells", lambda ctx: None, writes=True)


def test_cancellation_is_seen_between_batches(client, runtime):
    seen: list[int] = []
    first_done = threading.Event()
    go_on = threading.Event()

    def work(ctx):
        for batch in ctx.batches(range(10), total=10, message="reading rows"):
            seen.append(batch)
            if batch == 0:
                first_done.set()
                go_on.wait(5)

    job = runtime.jobs.start("import", "importing a file", work)
    assert first_done.wait(5)
    assert client.get(f"/jobs/{job.id}").json()["data"]["status"] == "running"
    runtime.jobs.cancel(job.id)
    go_on.set()
    wait_until(lambda: job.done.is_set(), "the job to stop")
    data = client.get(f"/jobs/{job.id}").json()["data"]
    assert (data["status"], seen) == ("cancelled", [0])
    assert (data["progress"], data["message"]) == (10.0, "reading rows")



def test_job_states_the_database_refused_for_a_while_are_written_once_it_takes_them(
        tmp_path, monkeypatch, template_database):
    store = template_database.store(tmp_path / "jobs.duckdb")
    monkeypatch.setattr(jobs_module, "RECORD_RETRY_S", 0.01)
    real = job_records.save_many
    refusals = [DatabaseUnavailable("The disk is full.")] * 3

    def save_many(store, records):
        if refusals:
            raise refusals.pop()
        real(store, records)

    monkeypatch.setattr(job_records, "save_many", save_many)
    manager = JobManager(store)
    try:
        job = manager.start("export", "exporting a file", lambda ctx: {"rows": 3})
        wait_until(lambda: job.done.is_set(), "the job")
        assert manager.flush_records()
        record = job_records.get(store, job.id)
        assert (record["status"], record["result"], refusals) == ("complete", {"rows": 3}, [])
    finally:
        manager.shutdown()
        store.close()


def test_a_start_forgets_old_ended_jobs_but_keeps_those_waiting_for_an_answer(
        tmp_path, template_database):
    store = template_database.store(tmp_path / "jobs.duckdb")
    first = JobManager(store)

    def ending(status):
        def work(ctx):
            if status == "error":
                raise RuntimeError("the file could not be read")
            if status == "schema_mismatch":
                raise SchemaMismatch({"added": ["email"]})
        return work

    ended = {status: first.start("upload", "importing a file", ending(status))
             for status in ("complete", "error", "schema_mismatch")}
    wait_until(lambda: all(j.done.is_set() for j in ended.values()), "the jobs")
    first.shutdown()
    # Two hours pass.
    with store.transaction() as cur:
        cur.execute("UPDATE job_records SET finished_at = finished_at - INTERVAL 2 HOUR")
    second = JobManager(store)
    try:
        kept = {status: second.get(job.id) is not None for status, job in ended.items()}
        assert kept == {"complete": False, "error": False, "schema_mismatch": True}
    finally:
        second.shutdown()
        store.close()
