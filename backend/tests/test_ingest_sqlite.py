"""SQLite databases, read-only."""

from __future__ import annotations

import datetime as dt
import sqlite3

import pytest
from kit.ingest import import_file

from orven_backend.ingest import formats


@pytest.fixture
def database(tmp_path):
    path = tmp_path / "shop.db"
    with sqlite3.connect(path) as db:
        db.execute("PRAGMA journal_mode = wal")
        db.executescript("""
            CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, qty INTEGER, price REAL,
                                 code TEXT, placed DATE, note);
            INSERT INTO orders (qty, price, code, placed, note) VALUES
                (2, 9.5, 'A1', '2024-01-02', 'first'), (1, 3, 'B2', '2024-02-29', 7),
                (NULL, NULL, NULL, NULL, NULL);
            CREATE TABLE "we""ird" (x);
            CREATE VIEW big_orders AS SELECT id, qty FROM orders WHERE qty > 1;
        """)
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    for extra in tmp_path.glob("shop.db-*"):
        extra.unlink()
    return path


def test_tables_views_and_system_tables_are_listed(database):
    listed = {s.name: s for s in formats.reader_for(database).sheets(database, formats.ReadOptions())}
    orders = listed["orders"]
    assert (orders.row_count, orders.column_count, orders.status) == (3, 6, "ok")
    assert listed["sqlite_sequence"].kind == "system" and listed["sqlite_sequence"].status == "system"
    assert listed['we"ird'].status == "empty"
    assert listed["big_orders"].row_count == 1


def test_rows_and_types_come_through_and_the_file_is_not_written(database, store, ready_project):
    before = database.read_bytes()
    got = import_file(store, ready_project["id"], database, "orders")
    assert got.types == {"id": "BIGINT", "qty": "BIGINT", "price": "DOUBLE", "code": "VARCHAR",
                         "placed": "DATE", "note": "VARCHAR"}
    assert got.rows == [(1, 2, 9.5, "A1", dt.date(2024, 1, 2), "first"),
                        (2, 1, 3.0, "B2", dt.date(2024, 2, 29), "7"),
                        (3, None, None, None, None, None)]
    assert import_file(store, ready_project["id"], database, "big_orders").rows == [(1, 2)]
    with pytest.raises(formats.Invalid, match="SQLite's own tables"):
        import_file(store, ready_project["id"], database, "sqlite_sequence")
    with pytest.raises(formats.Invalid, match="no column called 'nope'"):
        import_file(store, ready_project["id"], database, "orders",
                    formats.ReadOptions(column_types={"nope": "INTEGER"}))
    assert database.read_bytes() == before
    # Not even the -wal and -shm files a WAL database gets when it is opened.
    assert not list(database.parent.glob("shop.db-*"))
    assert not [p for p in (store.data_dir / "staging").rglob("*") if p.is_file()]
