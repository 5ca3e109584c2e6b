"""A read of one row ends its read. The store's cursors live as long as their threads,
and a result left open on one holds every checkpoint of the database, and every write
waiting behind it, for as long as that thread then waits for anything else."""

from __future__ import annotations

import ast
import threading
from pathlib import Path

import duckdb

from orven_backend.core.results import first_row
from orven_backend.store import projects
from orven_backend.store.datasets import scopes

PACKAGE = Path(__file__).resolve().parent.parent / "orven_backend"
# Its connections are SQLite's, which have no such read.
NOT_THE_ENGINE = {"ingest/sqlite.py"}


def _checkpoint_ends(store) -> bool:
    """Whether a write and a checkpoint on another thread end while this thread waits."""
    done = threading.Event()

    def write_and_fold() -> None:
        projects.create(store, "Folded", "")
        store.checkpoint()
        done.set()

    threading.Thread(target=write_and_fold, daemon=True).start()
    ended = done.wait(30)
    # This thread's next statement ends any read it left open, so that a failure here
    # leaves no checkpoint waiting on it.
    store.cursor().execute("SELECT 1").fetchall()
    done.wait(30)
    return ended


def test_a_count_read_on_a_thread_holds_no_checkpoint_of_another(store, dataset):
    # This thread keeps its cursor, and runs nothing more until the checkpoint ends.
    assert scopes.match_counts(store, dataset, [])["total"] > 0
    assert _checkpoint_ends(store), "the checkpoint waited on a read left open"


def test_first_row_ends_the_read_of_a_statement_and_of_a_relation(tmp_path):
    conn = duckdb.connect(str(tmp_path / "t.duckdb"))
    conn.execute("CREATE TABLE t AS SELECT range AS i FROM range(1000)")
    reader, writer = conn.cursor(), conn.cursor()
    assert first_row(reader.execute("SELECT count(*) FROM t")) == (1000,)
    assert first_row(reader.sql("SELECT * FROM t").aggregate("max(i)")) == (999,)
    assert first_row(reader.execute("SELECT * FROM t WHERE i < 0")) is None
    done = threading.Event()

    def fold() -> None:
        writer.execute("INSERT INTO t VALUES (1000)")
        writer.execute("CHECKPOINT")
        done.set()

    threading.Thread(target=fold, daemon=True).start()
    assert done.wait(60)
    conn.close()


def test_the_backend_reads_no_single_row_without_ending_the_read():
    left_open = []
    for path in PACKAGE.rglob("*.py"):
        if path.relative_to(PACKAGE).as_posix() in NOT_THE_ENGINE:
            continue
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                    and node.func.attr == "fetchone"):
                left_open.append(f"{path.relative_to(PACKAGE)}:{node.lineno}")
    assert left_open == [], "read one row with first_row(...), which ends the read"
