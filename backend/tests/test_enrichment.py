"""The background queue: its idle rule, process-now, cancel, persistence across a
restart, and the data-health figures of its first kind."""

from __future__ import annotations

import contextlib
import threading

import numpy as np
import pandas as pd
import pytest
from fastapi.testclient import TestClient
from kit.waiting import wait_until

from orven_backend.analysis import quality
from orven_backend.core import changes
from orven_backend.enrichment import EnrichmentQueue, register_kind, registry, schedule
from orven_backend.enrichment.data_health import current_health
from orven_backend.enrichment.registry import unregister_kind
from orven_backend.jobs import JobManager
from orven_backend.main import create_app
from orven_backend.runtime.boot import Runtime
from orven_backend.sql import ROW_KEY
from orven_backend.store import datasets, projects
from orven_backend.store import enrichment_queue as items_db
from orven_backend.store.database.compact import compact
from orven_backend.store.health import data_health
from orven_backend.store.settings import kv

HEALTH = "data_health_precompute"

# The tests over HTTP look at their own requests, refusals or datasets: they share one
# application. One that reads the whole queue, or needs the Terms not accepted yet, has
# its own; so does one of the background threads.
pytestmark = pytest.mark.shared_app


class FakeClock:
    def __init__(self) -> None:
        self.now = 1000.0

    def __call__(self) -> float:
        return self.now


def without_idle_minutes(store):
    """These tests drive the queue's own few seconds of idleness; the longer "only when
    idle" wait of the settings has tests of its own."""
    kv.put(store, schedule.SETTINGS_KEY, {**schedule.DEFAULTS, "idle_only": False})


@pytest.fixture
def bare(tmp_path, template_database):
    """A queue on a database of its own, its worker not started: the test drives it
    step by step with a clock it sets."""
    store = template_database.store(tmp_path / "queue.duckdb")
    jobs = JobManager(store)
    clock = FakeClock()
    queue = EnrichmentQueue(store, jobs, clock=clock, idle_after_s=5.0, start=False)
    without_idle_minutes(store)
    project = projects.create(store, "Clinic survey", None)
    yield queue, clock, project
    queue.close()
    jobs.shutdown()
    store.close()


@pytest.fixture
def blocking_kind():
    """A kind that runs until it is released or cancelled."""
    release = threading.Event()
    started = threading.Event()

    def run(store, dataset_id, ctx):
        started.set()
        while not release.wait(0.01):
            ctx.check()
        return {"ok": True}

    register_kind("test_blocking", run, label="Holding on")
    yield started, release
    release.set()
    unregister_kind("test_blocking")


@contextlib.contextmanager
def unheard_changes():
    """Changes announced inside the block reach no listener."""
    with changes._lock:
        saved, changes._listeners[:] = list(changes._listeners), []
    try:
        yield
    finally:
        with changes._lock:
            changes._listeners[:] = saved + changes._listeners


def add_dataset(store, project, name="survey", frame=None):
    """Imports a dataset without the health item its import announces, so that each
    test below queues exactly the work it names (the announcement has a test of its own)."""
    frame = frame if frame is not None else pd.DataFrame({"a": [1, 2, 2], "b": ["x", "y", "y"]})
    with unheard_changes():
        return datasets.import_frame(store, project["id"], name, frame)


@pytest.fixture(autouse=True)
def _health_alone_follows_changes():
    """These tests follow the first kind through the queue; other kinds that follow every
    change (link discovery) are set aside meanwhile and put back afterwards."""
    registry.load_kinds()
    with registry._lock:
        saved = dict(registry._kinds)
    for name, kind in saved.items():
        if kind.on_change and name != HEALTH:
            unregister_kind(name)
    yield
    with registry._lock:
        for name, kind in saved.items():
            registry._kinds.setdefault(name, kind)


def statuses(queue) -> list[tuple[str, str]]:
    return [(e["job_type"], e["status"]) for e in queue.list_items()]


@pytest.mark.parametrize("script,due", [
    # Right after start the queue waits like after a request.
    ([("wait", 4.9)], False),
    ([("wait", 5.0)], True),
    # A user request starts the wait again.
    ([("wait", 60), ("request", None), ("wait", 4)], False),
    ([("wait", 60), ("request", None), ("wait", 5)], True),
    # A request still being answered keeps the queue waiting however long it takes.
    ([("wait", 1), ("begin", None), ("wait", 600)], False),
    # So does a job the user started (an import) until it ends.
    ([("job", None), ("wait", 600)], False),
    ([("job", None), ("wait", 600), ("job ends", None), ("wait", 5)], True),
])
def test_the_queue_runs_only_after_the_user_left_it_alone(bare, script, due):
    queue, clock, _ = bare
    release = threading.Event()
    job = None
    try:
        for action, seconds in script:
            if action == "wait":
                clock.now += seconds
            elif action == "request":
                queue.activity.begin()
                queue.activity.end()
            elif action == "job":
                job = queue.jobs.start("import", "Importing", lambda ctx: release.wait(30))
            elif action == "job ends":
                release.set()
                wait_until(lambda: not queue.jobs.active(), "the job to end")
            else:
                queue.activity.begin()
        assert queue.due() is due
    finally:
        release.set()
        if job is not None:
            wait_until(lambda: not queue.jobs.active(), "the job to end")


def test_a_change_queues_the_health_figures_which_run_once_idle(bare):
    queue, clock, project = bare
    dataset = add_dataset(queue.store, project)
    changes.dataset_changed(dataset["id"], "import")
    changes.dataset_changed(dataset["id"], "operation")

    clock.now += 1
    assert queue.step() is None
    assert statuses(queue) == [(HEALTH, "pending")]

    clock.now += 5
    entry = queue.step()
    assert (entry["job_type"], entry["status"], entry["dataset_name"]) == (HEALTH, "complete",
                                                                         "survey")
    stored = data_health.latest(queue.store, dataset["id"])
    assert stored["figures"]["duplicate_rows"] == 1
    assert queue.step() is None
    # Finished background work never holds up quitting.
    assert queue.jobs.in_flight_summary() == []


def test_the_worker_thread_starts_by_itself_once_the_user_is_idle(tmp_path, template_database):
    store = template_database.store(tmp_path / "worker.duckdb")
    jobs = JobManager(store)
    clock = FakeClock()
    without_idle_minutes(store)
    queue = EnrichmentQueue(store, jobs, clock=clock, idle_after_s=5.0)
    try:
        dataset = add_dataset(store, projects.create(store, "Clinic survey", None))
        changes.dataset_changed(dataset["id"], "import")
        wait_until(lambda: statuses(queue) == [(HEALTH, "pending")], "the item to be queued")
        clock.now += 5
        queue._wake()
        wait_until(lambda: statuses(queue) == [(HEALTH, "complete")], "the worker to run it")
    finally:
        queue.close()
        jobs.shutdown()
        store.close()


def test_process_now_ignores_the_idle_rule_and_tells_why_others_wait(bare):
    queue, clock, project = bare
    on = add_dataset(queue.store, project, "on")
    off = add_dataset(queue.store, project, "off")
    with queue.store.transaction() as cur:
        cur.execute("UPDATE datasets SET enabled = false WHERE id = ?", [off["id"]])
    queue.enqueue(on, [HEALTH])
    queue.enqueue(off, [HEALTH])

    assert queue.step() is None
    reply = queue.process(max_jobs=1)
    assert reply == {"processed": 1, "pending_reasons": {"dataset_disabled": 1}}
    assert queue.step()["status"] == "complete"
    assert queue.step() is None
    [waiting] = [e for e in queue.list_items() if e["status"] == "pending"]
    assert (waiting["dataset_name"], waiting["pending_reason"]) == ("off", "dataset_disabled")


def test_cancel_stops_pending_items_for_good_and_leaves_the_running_one(bare, blocking_kind):
    queue, clock, project = bare
    started, release = blocking_kind
    first = add_dataset(queue.store, project, "first")
    second = add_dataset(queue.store, project, "second")
    queue.enqueue(first, ["test_blocking"])
    queue.enqueue(second, ["test_blocking", HEALTH])
    queue.process()
    worker = threading.Thread(target=queue.step)
    worker.start()
    assert started.wait(5)

    assert queue.cancel_pending() == 2
    release.set()
    worker.join(5)
    assert sorted(statuses(queue)) == [(HEALTH, "cancelled"), ("test_blocking", "cancelled"),
                                       ("test_blocking", "complete")]
    clock.now += 60
    assert queue.step() is None and queue.process()["processed"] == 0


def test_a_failed_item_shows_its_error_and_process_tries_it_again(bare):
    queue, clock, project = bare
    calls = []

    def flaky(store, dataset_id, ctx):
        calls.append(dataset_id)
        if len(calls) == 1:
            raise RuntimeError("the column list could not be read")
        return {}

    register_kind("test_flaky", flaky, label="Trying")
    try:
        queue.enqueue(add_dataset(queue.store, project), ["test_flaky"])
        queue.process()
        entry = queue.step()
        assert (entry["status"], entry["error"]) == ("error", "the column list could not be read")
        assert queue.progress()["errored"] == 1
        assert queue.process()["processed"] == 1
        assert queue.step()["status"] == "complete"
        assert statuses(queue) == [("test_flaky", "complete")]
    finally:
        unregister_kind("test_flaky")


def test_a_running_item_gives_way_to_work_the_user_starts_and_runs_again_later(
        bare, blocking_kind):
    queue, clock, project = bare
    started, release = blocking_kind
    queue.enqueue(add_dataset(queue.store, project), ["test_blocking"])
    queue.process()
    worker = threading.Thread(target=queue.step)
    worker.start()
    assert started.wait(5)
    user = threading.Event()
    queue.jobs.start("import", "Importing", lambda ctx: user.wait(30))
    worker.join(5)
    assert not worker.is_alive()
    assert statuses(queue) == [("test_blocking", "pending")]
    user.set()
    wait_until(lambda: not queue.jobs.active(), "the import to end")
    release.set()
    clock.now += 60
    queue.step()
    assert statuses(queue) == [("test_blocking", "complete")]


def test_progress_estimates_the_time_left_from_finished_items(bare, blocking_kind):
    queue, clock, project = bare
    done = add_dataset(queue.store, project, "done")
    queue.enqueue(done, [HEALTH])
    queue.process()
    queue.step()
    # The finished item took 30 s (set here: a real run is far quicker).
    with queue.store.transaction() as cur:
        cur.execute("UPDATE enrichment_queue SET completed_at = started_at + INTERVAL 30 SECOND")
    for name in ("second", "third"):
        queue.enqueue(add_dataset(queue.store, project, name), [HEALTH])
    queue.enqueue(add_dataset(queue.store, project, "new kind"), ["test_blocking"])

    progress = queue.progress(project["id"])
    assert {k: progress[k] for k in ("total", "done", "remaining", "pending", "running",
                                     "errored", "cancelled")} == {
        "total": 4, "done": 1, "remaining": 3, "pending": 3, "running": 0, "errored": 0,
        "cancelled": 0}
    # Two items of a kind that took 30 s; nothing is known yet of the third's kind.
    assert (progress["eta_seconds"], progress["eta_coverage"]) == (60.0, round(2 / 3, 4))
    assert sorted(d["dataset_name"] for d in progress["datasets"]) == ["new kind", "second",
                                                                      "third"]
    assert queue.progress("another project")["total"] == 0


def test_queueing_several_kinds_adds_each_once_in_order_and_reuses_the_one_waiting(bare):
    queue, _clock, project = bare
    store = queue.store
    dataset, other = add_dataset(store, project), add_dataset(store, project, "other")
    waiting = items_db.add(store, dataset["id"], project["id"], "b")
    done = items_db.add(store, dataset["id"], project["id"], "c")
    items_db.finish(store, done, items_db.COMPLETE)
    elsewhere = items_db.add(store, other["id"], project["id"], "a")

    ids = items_db.add_many(store, dataset["id"], project["id"], ["a", "b", "c", "a", "d"])

    assert ids[1] == waiting and ids[0] == ids[3] and done not in ids and elsewhere not in ids
    assert len(set(ids)) == 4
    queued = store.rows("SELECT id, job_type FROM enrichment_queue WHERE dataset_id = ? "
                        "AND status = 'pending' ORDER BY created_at", [dataset["id"]])
    # The waiting item keeps its place; the new ones follow in the order asked.
    assert [(r["id"], r["job_type"]) for r in queued] == [
        (waiting, "b"), (ids[0], "a"), (ids[2], "c"), (ids[4], "d")]
    assert items_db.add_many(store, dataset["id"], project["id"], ["d", "a"]) == [ids[4], ids[0]]
    assert items_db.add_many(store, dataset["id"], project["id"], []) == []
    assert store.scalar("SELECT count(*) FROM enrichment_queue") == 6


def test_a_deleted_dataset_takes_its_items_and_figures_with_it(bare):
    queue, clock, project = bare
    dataset = add_dataset(queue.store, project)
    queue.enqueue(dataset, [HEALTH])
    queue.process()
    queue.step()
    queue.enqueue(dataset, [HEALTH])
    datasets.delete(queue.store, dataset["id"])
    changes.dataset_changed(dataset["id"], "deleted")
    queue.absorb_changes()
    assert queue.list_items() == []
    assert queue.store.scalar("SELECT count(*) FROM enrichment_queue") == 0
    assert data_health.latest(queue.store, dataset["id"]) is None


@pytest.mark.background
def test_queued_items_survive_a_restart_and_a_running_one_is_interrupted(settings,
                                                                          blocking_kind):
    started, _release = blocking_kind
    rt = Runtime.open(settings, say=lambda *_: None)
    store = rt.store
    proj = projects.create(store, "Second project", None)
    running = add_dataset(store, proj, "running")
    waiting = add_dataset(store, proj, "waiting")
    [item] = rt.enrichment.enqueue(running, ["test_blocking"])
    rt.enrichment.process(max_jobs=1)
    assert started.wait(5)
    rt.enrichment.enqueue(waiting, [HEALTH])
    rt.close()

    with TestClient(create_app(settings), base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = c.app.state.runtime.token
        queue = {e["dataset_name"]: e for e in c.get("/enrichment/queue").json()["data"]}
        assert (queue["waiting"]["status"], queue["waiting"]["pending_reason"]) == ("pending",
                                                                                   None)
        assert (queue["running"]["status"], queue["running"]["pending_reason"]) == ("pending",
                                                                                   "stopped")
        job = c.get(f"/jobs/{item['job_id']}").json()["data"]
        assert (job["status"], job["kind"]) == ("interrupted", "test_blocking")
        progress = c.get("/enrichment/queue/progress",
                         params={"project_id": proj["id"]}).json()["data"]
        assert (progress["total"], progress["remaining"], progress["pending"]) == (2, 2, 2)


@pytest.mark.parametrize("method,path,counts", [
    ("GET", "/projects", True),
    ("GET", "/hints", True),
    ("GET", "/enrichment/queue", False),
    ("GET", "/health", False),
    ("GET", "/jobs/abc", False),
    ("GET", "/system/in-flight-work", False),
    ("OPTIONS", "/projects", False),
    # What the page asks again on its own timer while the user only looks at it.
    ("GET", "/automl/deep", False),
    ("GET", "/automl/deep/abc", False),
    ("GET", "/profile/status", False),
    ("GET", "/hardware/gpu-status", False),
    ("GET", "/settings/offline", False),
    ("GET", "/activity/digest", False),
    ("POST", "/automl/deep", True),
    ("GET", "/profile", True),
    ("GET", "/settings", True),
])
def test_only_the_users_requests_hold_the_queue_back(client, runtime, method, path, counts):
    before = runtime.enrichment.activity.requests
    client.request(method, path)
    assert (runtime.enrichment.activity.requests > before) is counts


@pytest.mark.background
def test_process_over_http_runs_the_health_figures_of_a_changed_dataset(client, runtime,
                                                                       accepted, dataset):
    changes.dataset_changed(dataset["id"], "import")
    reply = client.post("/enrichment/process", json={"max_jobs": 1}).json()["data"]
    assert reply == {"processed": 1, "pending_reasons": {}}

    def finished():
        items = client.get("/enrichment/queue").json()["data"]
        return items if items and items[0]["status"] == "complete" else None

    [entry] = wait_until(finished, "the health figures")
    assert {k: entry[k] for k in ("job_type", "dataset_name", "project_id", "error",
                                  "pending_reason", "cancel_requested", "progress")} == {
        "job_type": HEALTH, "dataset_name": "survey", "project_id": dataset["project_id"],
        "error": None, "pending_reason": None, "cancel_requested": False, "progress": 100.0}
    assert entry["started_at"] <= entry["completed_at"]
    progress = client.get("/enrichment/queue/progress").json()["data"]
    assert {k: progress[k] for k in ("total", "done", "remaining", "datasets",
                                     "eta_seconds")} == {
        "total": 1, "done": 1, "remaining": 0, "datasets": [], "eta_seconds": None}
    job = client.get(f"/jobs/{entry['job_id']}").json()["data"]
    assert job["status"] == "complete" and job["result"]["sampled"] is False


@pytest.mark.parametrize("body,status,code", [
    ({"dataset_name": "survey", "job_types": ["no_such_kind"]}, 422, "unknown_job_type"),
    ({"dataset_name": "nobody", "job_types": [HEALTH]}, 404, "dataset_not_found"),
    ({"dataset_name": "survey", "job_types": []}, 422, None),
])
def test_enqueue_refuses_what_it_cannot_queue_and_queues_nothing(client, accepted, dataset,
                                                                 body, status, code):
    before = client.get("/enrichment/queue").json()["data"]
    reply = client.post("/enrichment/enqueue", json={**body, "project_id": dataset["project_id"]})
    assert reply.status_code == status
    if code:
        assert reply.json()["error_code"] == code
    assert client.get("/enrichment/queue").json()["data"] == before


@pytest.mark.shared_app(False)
def test_enqueue_by_name_and_cancel_over_http(client, accepted, dataset):
    body = {"dataset_name": "survey", "project_id": dataset["project_id"], "job_types": [HEALTH]}
    [queued] = client.post("/enrichment/enqueue", json=body).json()["data"]["queued"]
    # Queuing the same kind again while one waits adds nothing.
    [again] = client.post("/enrichment/enqueue", json=body).json()["data"]["queued"]
    assert again["job_id"] == queued["job_id"] and queued["status"] == "pending"
    assert client.post("/enrichment/cancel", json={}).json()["data"] == {"cancelled": 1}
    [entry] = client.get("/enrichment/queue").json()["data"]
    assert (entry["status"], entry["cancel_requested"]) == ("cancelled", True)


# Each is refused and changes nothing: the next takes the application it leaves.
@pytest.mark.shared_app(False)
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("path,body", [("/enrichment/process", {}),
                                       ("/enrichment/enqueue", {"dataset_name": "survey",
                                                                "job_types": [HEALTH]}),
                                       ("/enrichment/cancel", {})])
def test_background_work_waits_for_the_terms(client, dataset, path, body):
    before = client.get("/enrichment/queue").json()["data"]
    reply = client.post(path, json=body)
    assert reply.status_code == 402
    assert client.get("/enrichment/queue").json()["data"] == before


def reference_counts(frame: pd.DataFrame) -> tuple[int, int, list[str]]:
    """The same figures by another route: pandas over the whole (small) frame."""
    missing = int(frame.isna().to_numpy().sum())
    duplicates = int(frame.duplicated().sum())
    constant = [c for c in frame.columns if frame[c].nunique(dropna=True) <= 1]
    return missing, duplicates, constant


@pytest.mark.parametrize("frame", [
    pd.DataFrame({"a": [1, 2, 3, 4], "b": ["x", "y", "z", "w"]}),
    pd.DataFrame({"a": [1.0, np.nan, 3.0, np.nan], "b": ["x", "y", None, "w"]}),
    pd.DataFrame({"a": [1, 1], "b": [2, 2]}),
    pd.DataFrame({"score": [1.5, np.nan, 1.5, 2.0, 1.5], "site": ["n", "s", "n", "n", "n"],
                  "flag": [True, True, True, True, True],
                  "empty": pd.Series([None] * 5, dtype="object"),
                  "nan_and_one": [np.nan, 7.0, np.nan, 7.0, np.nan]}),
])
def test_health_figures_counted_in_sql_match_a_pandas_count(store, project, frame):
    dataset = datasets.import_frame(store, project["id"], "t", frame)
    # The hidden row key every dataset table has makes no row unique.
    assert ROW_KEY in [r[0] for r in store.cursor().execute(
        f'DESCRIBE "{dataset["table_name"]}"').fetchall()]

    figures = data_health.measure(store, dataset)
    missing, duplicates, constant = reference_counts(frame)
    assert (figures["row_count"], figures["col_count"]) == frame.shape
    assert figures["missing_cells"] == missing
    assert figures["duplicate_rows"] == duplicates
    assert figures["constant_columns"] == constant
    assert (figures["sampled"], figures["analyzed_rows"]) == (False, len(frame))
    by_sql = quality.health_score_from_counts(len(frame), frame.shape[1], missing, duplicates,
                                              len(constant))
    assert by_sql == quality.health_score(frame)


def test_health_score_of_a_worked_example():
    # 4 rows x 5 columns: 3 of 20 cells empty, 1 repeated row, 2 single-valued columns:
    # 100 * (1 - 0.6 * 0.15 - 0.3 * 0.25 - 0.1 * 0.4) = 79.5, grade C.
    assert quality.health_score_from_counts(4, 5, 3, 1, 2) == {
        "score": 79.5, "grade": "C", "missing_fraction": 0.15, "duplicate_fraction": 0.25,
        "constant_fraction": 0.4}


@pytest.mark.background
def test_health_readers_take_the_stored_figures_only_while_they_describe_the_table(
        runtime, dataset):
    store = runtime.store
    changes.dataset_changed(dataset["id"], "import")
    runtime.enrichment.process()
    wait_until(lambda: data_health.latest(store, dataset["id"]), "the stored figures")
    with store.transaction() as cur:
        cur.execute("UPDATE data_health SET figures = json_merge_patch(figures, "
                    "'{\"score\": 12.5}') WHERE dataset_id = ?", [dataset["id"]])
    assert current_health(store, dataset["id"])["score"] == 12.5
    # The table changed since (here: its recorded size): the figures are counted again.
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET row_count = row_count + 1 WHERE id = ?", [dataset["id"]])
    assert current_health(store, dataset["id"])["score"] == 100.0


def test_a_change_announced_inside_a_transaction_is_queued_by_the_worker(bare):
    queue, clock, project = bare
    dataset = add_dataset(queue.store, project)
    with queue.store.transaction():
        changes.dataset_changed(dataset["id"], "operation")
    assert statuses(queue) == []
    queue.absorb_changes()
    assert statuses(queue) == [(HEALTH, "pending")]


def test_holding_the_queue_stops_a_long_read_so_the_file_can_be_rewritten(bare):
    queue, _clock, project = bare
    started = threading.Event()

    def run(store, dataset_id, ctx):
        cur = store.cursor()
        cur.execute("BEGIN TRANSACTION")
        try:
            cur.execute("SELECT count(*) FROM datasets").fetchall()
            started.set()
            # Runs for hours unless cut short.
            cur.execute("SELECT sum(hash(i)) FROM range(10000000000000) t(i)").fetchall()
        finally:
            with contextlib.suppress(Exception):
                cur.execute("ROLLBACK")
        return {"ok": True}

    register_kind("test_long_read", run, label="Reading")
    try:
        queue.enqueue(add_dataset(queue.store, project), ["test_long_read"])
        queue.process()
        worker = threading.Thread(target=queue.step)
        worker.start()
        assert started.wait(5)
        # A write after the read began: the file cannot be folded while that read runs.
        with queue.store.transaction() as cur:
            cur.execute("CREATE TABLE later AS SELECT 1 AS x")
        with queue.held():
            assert compact(queue.store)["size_after_bytes"] > 0
            # Nothing starts again while held.
            assert queue.step() is None
        worker.join(10)
        assert not worker.is_alive()
        assert statuses(queue) == [("test_long_read", "pending")]
        assert queue.store.scalar("SELECT x FROM later") == 1
    finally:
        unregister_kind("test_long_read")
