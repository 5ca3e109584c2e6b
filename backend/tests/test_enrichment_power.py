"""The power mode of background work: how many items run at once, the nice value of
the threads that run them, and that lowering them never lowers the pool threads the
user's own jobs reuse."""

from __future__ import annotations

import importlib
import os
import sys
import threading

import pytest
from kit.waiting import wait_until
from test_enrichment import FakeClock, add_dataset

from orven_backend.enrichment import EnrichmentQueue, register_kind, registry
from orven_backend.enrichment import queue as queue_module
from orven_backend.enrichment.registry import unregister_kind
from orven_backend.jobs import COMPLETE, JobManager
from orven_backend.store import projects
from orven_backend.store.settings import kv

LOW_NICE = queue_module.LOW_POWER_NICE


def thread_nice() -> int:
    return os.getpriority(os.PRIO_PROCESS, threading.get_native_id())


@pytest.fixture(autouse=True)
def _room_to_lower():
    if thread_nice() >= LOW_NICE:
        pytest.skip("the tests already run at a nice value the low mode would not change")


@pytest.mark.parametrize("mode, cpus, plan", [
    ("low", 8, (1, LOW_NICE)),
    ("full", 8, (8, 0)),
    ("full", None, (1, 0)),      # the processor count unknown: one at a time
    (None, 8, (1, LOW_NICE)),    # nothing saved: the default, low
    ("turbo", 8, (1, LOW_NICE)),  # a value saved by something else: the careful mode
])
def test_power_plan(mode, cpus, plan):
    assert queue_module.power_plan(mode, cpus) == plan


def test_lowered_background_work_leaves_the_pool_threads_at_their_priority(tmp_path):
    """A user's writer that waited behind a lowered background writer on the same
    dataset runs on a pool thread started afterwards: that thread is not lowered."""
    base = thread_nice()
    jobs = JobManager(workers=2)
    seen: dict[str, int] = {}
    release = threading.Event()

    def background(ctx):
        seen["background"] = thread_nice()
        release.wait(10)

    def record(name):
        def run(ctx):
            seen[name] = thread_nice()
        return run

    try:
        jobs.start("bg", "Background", background, dataset_id="d", writes=True,
                   background=True, nice=LOW_NICE)
        wait_until(lambda: "background" in seen, "the background job to start")
        user = jobs.start("edit", "Editing", record("user writer"), dataset_id="d", writes=True)
        release.set()
        assert user.done.wait(10)
        full = jobs.start("bg", "Background", record("full power"), background=True, nice=0)
        assert full.done.wait(10)
        assert jobs.start("query", "Query", record("user reader")).done.wait(10)
    finally:
        release.set()
        jobs.shutdown()
    assert seen == {"background": LOW_NICE, "user writer": base, "full power": base,
                    "user reader": base}


def test_lowered_background_work_finds_the_libraries_it_names_loaded_at_its_own_priority(
        tmp_path, monkeypatch):
    """A first import holds its module's lock until done: made from a lowered thread, it
    keeps a request that needs the same library waiting as long as a busy machine
    starves that thread. A stand-in library notes the priority it was imported at."""
    library = "orven_priority_probe_lib"
    (tmp_path / f"{library}.py").write_text(
        "import os, threading\n"
        "IMPORTED_AT = os.getpriority(os.PRIO_PROCESS, threading.get_native_id())\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    base = thread_nice()
    jobs = JobManager(workers=2)
    seen: dict[str, int] = {}

    def background(ctx):
        # What a background kind does when it first needs the library.
        seen["imported at"] = importlib.import_module(library).IMPORTED_AT
        seen["work"] = thread_nice()

    try:
        # A library missing here is passed over: the work reports it when it needs it.
        job = jobs.start("bg", "Background", background, background=True, nice=LOW_NICE,
                         imports=("orven_missing_probe_lib", library))
        assert job.done.wait(10) and job.status == COMPLETE, job.error
    finally:
        jobs.shutdown()
        sys.modules.pop(library, None)
    assert seen == {"imported at": base, "work": LOW_NICE}


def test_the_libraries_the_kinds_load_before_lowering_exist():
    from importlib.util import find_spec

    registry.load_kinds()
    named = {m for kind in registry._kinds.values() for m in kind.imports}
    assert "scipy.stats" in named and all(find_spec(m) is not None for m in named)


@pytest.fixture
def counted(tmp_path, monkeypatch, template_database):
    """A queue on four processors with six items of a kind that notes how many of its
    runs overlap and at which nice value each runs, holding on until released."""
    monkeypatch.setattr(queue_module.os, "cpu_count", lambda: 4)
    store = template_database.store(tmp_path / "power.duckdb")
    jobs = JobManager(store)
    queue = EnrichmentQueue(store, jobs, clock=FakeClock(), idle_after_s=5.0, start=False)
    lock = threading.Lock()
    state = {"now": 0, "most": 0, "nice": set()}
    release = threading.Event()

    def run(store, dataset_id, ctx):
        with lock:
            state["now"] += 1
            state["most"] = max(state["most"], state["now"])
            state["nice"].add(thread_nice())
        try:
            while not release.wait(0.01):
                ctx.check()
        finally:
            with lock:
                state["now"] -= 1
        return {}

    register_kind("test_counted", run, label="Counting")
    project = projects.create(store, "Clinic survey", None)
    for n in range(6):
        queue.enqueue(add_dataset(store, project, f"d{n}"), ["test_counted"])
    yield queue, state, release
    release.set()
    queue.close()
    jobs.shutdown()
    store.close()
    unregister_kind("test_counted")


def statuses(queue):
    return sorted(e["status"] for e in queue.list_items())


@pytest.mark.parametrize("saved, asked, most, nice", [
    ("low", None, 1, LOW_NICE),
    ("full", None, 4, 0),
    ("low", "full", 4, 0),
    ("full", "low", 1, LOW_NICE),
])
def test_the_power_mode_sets_how_many_items_run_at_once(counted, saved, asked, most, nice):
    queue, state, release = counted
    kv.put(queue.store, "settings.enrichment", {"power_mode": saved})
    base = thread_nice()
    assert queue.process(power_mode=asked)["processed"] == 6

    queue._start_items()
    wait_until(lambda: state["now"] == most, f"{most} items to run")
    # Another look while they run starts nothing more.
    queue._start_items()
    assert queue.running_count() == most and statuses(queue).count("running") == most

    release.set()
    while statuses(queue) != ["complete"] * 6:
        queue._start_items()
        wait_until(lambda: queue.running_count() == 0 or "pending" not in statuses(queue),
                   "the running items to finish")
    assert state["most"] == most
    assert state["nice"] == {max(base, nice)}


def test_full_power_items_give_way_to_the_user_and_wait_again_when_closed(counted):
    queue, state, release = counted
    queue.process(power_mode="full")
    queue._start_items()
    wait_until(lambda: state["now"] == 4, "four items to run")

    user = threading.Event()
    queue.jobs.start("import", "Importing", lambda ctx: user.wait(30))
    wait_until(lambda: queue.running_count() == 0, "the items to give way")
    assert statuses(queue) == ["pending"] * 6
    # While the user's work runs, nothing starts, not even the rest of a process-now.
    queue._start_items()
    assert queue.running_count() == 0
    user.set()
    wait_until(lambda: not queue.jobs.active(), "the import to end")

    queue.process(power_mode="full")
    queue._start_items()
    wait_until(lambda: state["now"] == 4, "four items to run again")
    queue.close()
    assert state["now"] == 0 and statuses(queue) == ["pending"] * 6


def test_two_writers_of_one_dataset_never_take_two_places(tmp_path, monkeypatch, template_database):
    monkeypatch.setattr(queue_module.os, "cpu_count", lambda: 4)
    store = template_database.store(tmp_path / "writers.duckdb")
    jobs = JobManager(store)
    queue = EnrichmentQueue(store, jobs, clock=FakeClock(), start=False)
    release = threading.Event()

    def hold(store, dataset_id, ctx):
        while not release.wait(0.01):
            ctx.check()

    register_kind("test_writer_a", hold, label="Writing", writes=True)
    register_kind("test_writer_b", hold, label="Writing", writes=True)
    register_kind("test_reader", hold, label="Reading")
    try:
        dataset = add_dataset(store, projects.create(store, "Clinic survey", None))
        queue.enqueue(dataset, ["test_writer_a", "test_writer_b", "test_reader"])
        queue.process(power_mode="full")
        queue._start_items()
        running = sorted(e["job_type"] for e in queue.list_items() if e["status"] == "running")
        assert len(running) == 2 and "test_reader" in running
        release.set()
        wait_until(lambda: queue.running_count() == 0, "the first two to finish")
        queue._start_items()
        wait_until(lambda: statuses(queue) == ["complete"] * 3, "the second writer to run")
    finally:
        release.set()
        queue.close()
        jobs.shutdown()
        store.close()
        for name in ("test_writer_a", "test_writer_b", "test_reader"):
            unregister_kind(name)
