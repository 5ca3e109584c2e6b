"""The only code that talks to DuckDB.

`Store` owns the database connection. Every thread works through a cursor of its
own (DuckDB connections must not be shared between threads), and writes are
serialised by one lock so that two requests never race on the same rows.
"""

from __future__ import annotations

import contextlib
import threading
from pathlib import Path
from typing import Any, Iterator

import duckdb

from .schema import MIGRATIONS, migrate


class Store:
    def __init__(self, path: Path, extension_dir: Path | None = None) -> None:
        self.path = path
        config: dict[str, Any] = {}
        if extension_dir is not None:
            # Extensions come from the folder the shell seeds next to our data; the
            # engine never fetches one from the network by itself.
            config = {"extension_directory": str(extension_dir),
                      "autoinstall_known_extensions": False}
        self._conn: duckdb.DuckDBPyConnection | None = duckdb.connect(str(path), config=config)
        self._cursors: dict[int, duckdb.DuckDBPyConnection] = {}
        self._cursors_lock = threading.Lock()
        self._write_lock = threading.RLock()
        self.schema_version = migrate(self._conn)
        # A database written by a newer release: we leave its newer parts alone.
        self.migration_ahead = self.schema_version > len(MIGRATIONS)

    # -- connections -------------------------------------------------------
    @property
    def closed(self) -> bool:
        return self._conn is None

    def cursor(self) -> duckdb.DuckDBPyConnection:
        ident = threading.get_ident()
        with self._cursors_lock:
            if self._conn is None:
                raise RuntimeError("the database is closed")
            cur = self._cursors.get(ident)
            if cur is None:
                cur = self._conn.cursor()
                self._cursors[ident] = cur
            return cur

    @contextlib.contextmanager
    def transaction(self) -> Iterator[duckdb.DuckDBPyConnection]:
        """One write transaction; rolled back when the block raises."""
        with self._write_lock:
            cur = self.cursor()
            cur.execute("BEGIN TRANSACTION")
            try:
                yield cur
            except BaseException:
                cur.execute("ROLLBACK")
                raise
            else:
                cur.execute("COMMIT")

    def transaction_lock(self) -> "threading.RLock":
        """Holds off every write while the caller works on the database file."""
        return self._write_lock

    # -- small query helpers ----------------------------------------------
    def rows(self, sql: str, params: list[Any] | tuple[Any, ...] = ()) -> list[dict[str, Any]]:
        cur = self.cursor()
        result = cur.execute(sql, params)
        names = [d[0] for d in result.description]
        return [dict(zip(names, row, strict=True)) for row in result.fetchall()]

    def row(self, sql: str, params: list[Any] | tuple[Any, ...] = ()) -> dict[str, Any] | None:
        found = self.rows(sql, params)
        return found[0] if found else None

    def scalar(self, sql: str, params: list[Any] | tuple[Any, ...] = ()) -> Any:
        found = self.cursor().execute(sql, params).fetchone()
        return found[0] if found else None

    # -- durability --------------------------------------------------------
    def checkpoint(self) -> None:
        """Folds the write-ahead log into the database file."""
        with self._write_lock:
            self.cursor().execute("CHECKPOINT")

    def close(self) -> None:
        with self._write_lock, self._cursors_lock:
            if self._conn is None:
                return
            for cur in self._cursors.values():
                with contextlib.suppress(Exception):
                    cur.close()
            self._cursors.clear()
            conn, self._conn = self._conn, None
        with contextlib.suppress(Exception):
            conn.execute("CHECKPOINT")
        conn.close()


# The hidden, stable row key of every dataset table: assigned in file order at import,
# kept by every operation, new rows get new keys. Readers never show it.
ROW_KEY = "__orven_row"


def quote_ident(name: str) -> str:
    """Quotes a column or table name for SQL; names come from user files."""
    return '"' + name.replace('"', '""') + '"'
