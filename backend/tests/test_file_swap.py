"""Replacing the database file while the application works on it: requests running at the
moment end first, nothing written before or after the swap is lost, and a swap that
cannot close the file cleanly leaves it alone."""

from __future__ import annotations

import contextlib
import threading
from pathlib import Path
from typing import Callable

import duckdb
import pytest

from orven_backend.api._routing import database_work
from orven_backend.core.errors import Unavailable
from orven_backend.store import DatabaseBusy, Store
from orven_backend.store.database.compact import compact


@pytest.fixture
def filled(tmp_path: Path):
    store = Store(tmp_path / "orven.duckdb")
    with store.transaction() as cur:
        cur.execute("CREATE TABLE t AS SELECT range AS i, 0 AS v FROM range(300000)")
    yield store
    store.close()


def _count(path: Path, sql: str) -> int:
    again = Store(path)
    try:
        return int(again.scalar(sql))
    finally:
        again.close()


def test_compacting_while_others_read_and_write_loses_nothing_and_fails_no_one(filled):
    store, errors, stop = filled, [], threading.Event()
    writes = [0]

    def read() -> None:
        while not stop.is_set():
            try:
                store.rows("SELECT sum(i) AS s FROM t WHERE i % 7 = 0")
            except Exception as exc:  # noqa: BLE001 - every failure is the finding
                errors.append(exc)

    def write() -> None:
        while not stop.is_set():
            try:
                with store.transaction() as cur:
                    cur.execute("UPDATE t SET v = v + 1 WHERE i < 100")
                writes[0] += 1
            except Exception as exc:  # noqa: BLE001
                errors.append(exc)

    workers = [threading.Thread(target=read) for _ in range(3)] + [threading.Thread(target=write)]
    for w in workers:
        w.start()
    try:
        for _ in range(4):
            compact(store)
    finally:
        stop.set()
        for w in workers:
            w.join()
    assert errors == []
    # Writes made on the new file are in the file the next start opens.
    with store.transaction() as cur:
        cur.execute("UPDATE t SET v = v + 1 WHERE i < 100")
    store.close()
    assert _count(store.path, "SELECT min(v) FROM t WHERE i < 100") == writes[0] + 1


def _never(path: Path) -> None:
    raise AssertionError("the file was worked on")


def test_a_read_left_open_does_not_hold_the_swap_off(filled):
    store = filled
    # A result not read to its end keeps its read open, as a long read would.
    other = store.cursor().cursor()
    other.execute("SELECT i FROM t").fetchone()
    with store.transaction() as cur:
        cur.execute("UPDATE t SET v = 1 WHERE i = 0")
    seen: list[int] = []
    store.with_file_closed(lambda path: seen.append(path.stat().st_ino), settle_s=0.3)
    assert seen
    with pytest.raises(duckdb.ConnectionException) as raised:
        other.execute("SELECT 1")
    assert store.closed_under(raised.value)
    store.close()
    assert _count(store.path, "SELECT v FROM t WHERE i = 0") == 1


def test_a_swap_while_the_engine_still_holds_the_file_leaves_it_and_the_store_working(filled):
    store = filled
    # A connection to the database that outlived the one it came from.
    other = store.cursor().cursor().cursor()
    with store.transaction() as cur:
        cur.execute("INSERT INTO t VALUES (-1, 0)")
    inode = store.path.stat().st_ino
    with pytest.raises(DatabaseBusy) as raised:
        store.with_file_closed(_never, settle_s=0.3)
    assert raised.value.status == 409 and "nothing was changed" in str(raised.value)
    assert store.path.stat().st_ino == inode
    other.close()
    # Reads, writes and imports go on, and what they write is kept.
    with store.bulk_connection() as bulk:
        bulk.execute("CREATE TABLE u AS SELECT 1 AS x")
    with store.transaction() as cur:
        cur.execute("INSERT INTO t VALUES (-2, 0)")
    store.close()
    assert _count(store.path, "SELECT count(*) FROM t WHERE i < 0") == 2
    assert _count(store.path, "SELECT count(*) FROM u") == 1


def test_a_single_value_read_leaves_no_read_open_to_hold_off_checkpoints(filled):
    assert filled.scalar("SELECT count(*) FROM t") == 300000
    with filled.transaction() as cur:
        cur.execute("UPDATE t SET v = 2 WHERE i = 1")
    filled.checkpoint()





def _held_statement(store: Store, seconds: float, started: threading.Event,
                    ended: threading.Event,
                    let_go: threading.Event | None = None) -> Callable[[], object]:
    """A piece of work that runs one statement on this thread's cursor for `seconds`,
    whatever the machine's speed, or until `let_go` is set."""
    def hold() -> int:
        started.set()
        (let_go or threading.Event()).wait(seconds)
        ended.set()
        return 1

    def run() -> object:
        cur = store.cursor()
        cur.create_function("hold", hold, [], "INTEGER")
        return cur.execute("SELECT hold() AS x, count(*) FROM t").fetchall()
    return run


@pytest.mark.parametrize("marked", ["in_use", "request"])
def test_the_file_is_closed_only_once_the_work_under_way_has_returned(filled, marked):
    # A cursor closed while a statement runs on it on another thread takes the
    # process down (DuckDB frees the connection under the statement).
    store, started, ended = filled, threading.Event(), threading.Event()
    run = _held_statement(store, 0.5, started, ended)
    outcome: list[object] = []

    def work() -> None:
        try:
            if marked == "in_use":
                with store.in_use():
                    outcome.append(run())
            else:
                outcome.append(database_work(run)())
        except Exception as exc:  # noqa: BLE001 - the outcome is the finding
            outcome.append(exc)

    worker = threading.Thread(target=work)
    worker.start()
    assert started.wait(10)
    ended_at_work = store.with_file_closed(lambda path: ended.is_set())
    worker.join()
    assert ended_at_work
    # Done before the file closed, or cut short as it closed: never met with its cursor
    # closed. A request says so in words.
    done = outcome == [[(1, 300000)]]
    if marked == "in_use":
        assert done or isinstance(outcome[0], duckdb.InterruptException)
    else:
        assert done or (isinstance(outcome[0], Unavailable)
                        and outcome[0].code == "database_reopened")
    assert store.scalar("SELECT count(*) FROM t") == 300000


def test_work_that_does_not_end_in_time_leaves_the_file_alone(filled):
    store, started, ended, let_go = filled, threading.Event(), threading.Event(), threading.Event()
    run = _held_statement(store, 2.0, started, ended, let_go)
    inode = store.path.stat().st_ino

    def work() -> None:
        # Asked to stop, it stops once its statement comes back from Python.
        with store.in_use(), contextlib.suppress(duckdb.InterruptException):
            run()

    worker = threading.Thread(target=work)
    worker.start()
    assert started.wait(10)
    with pytest.raises(DatabaseBusy):
        store.with_file_closed(_never, settle_s=0.3)
    # Refused while the statement still ran: it may end now.
    let_go.set()
    worker.join()
    assert store.path.stat().st_ino == inode
    assert store.scalar("SELECT count(*) FROM t") == 300000
