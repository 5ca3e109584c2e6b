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

from ..errors import Unavailable
from ..faults import DISK_FULL_TEXT, is_damage, is_disk_full, is_fatal
from .schema import MIGRATIONS, migrate

MEMORY_LIMIT = "384MB"

LOST_TEXT = ("ORVEN's database stopped working after an error and is being opened again. "
             "Try again in a moment.")


class DatabaseUnavailable(Unavailable):
    """The database cannot take this request now: the disk is full, or the engine gave
    up on the database after a fatal error and it is being opened again."""

    def __init__(self, message: str) -> None:
        super().__init__(message, code="disk_full" if message == DISK_FULL_TEXT
                         else "database_unavailable")


class Store:
    def __init__(self, path: Path, extension_dir: Path | None = None) -> None:
        self.path = path
        config: dict[str, Any] = {}
        if extension_dir is not None:
            # Extensions come from the folder the shell seeds next to our data; the
            # engine never fetches one from the network by itself.
            config = {"extension_directory": str(extension_dir),
                      "autoinstall_known_extensions": False}
        # DuckDB's buffer pool is held to a fixed size and spills beyond it, so a
        # large table never takes the process past about a gigabyte of memory.
        config["memory_limit"] = MEMORY_LIMIT
        self._config = config
        self._conn: duckdb.DuckDBPyConnection | None = duckdb.connect(str(path), config=config)
        # Why writes are refused right now (a full disk), and whether every query
        # fails until the database is opened again (the engine gave up on it).
        self.fault: str | None = None
        self.invalidated = False
        # The first checksum or read error any request or check met, if one did.
        self.integrity_error: str | None = None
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
            if self.invalidated:
                raise DatabaseUnavailable(self.fault or LOST_TEXT)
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
            if self.fault is not None:
                raise DatabaseUnavailable(self.fault)
            cur = self.cursor()
            cur.execute("BEGIN TRANSACTION")
            try:
                yield cur
            except BaseException as exc:
                self.note_error(exc)
                with contextlib.suppress(duckdb.Error):
                    cur.execute("ROLLBACK")
                self._raise_fault(exc)
                raise
            try:
                cur.execute("COMMIT")
            except BaseException as exc:
                self.note_error(exc)
                self._raise_fault(exc)
                raise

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
            try:
                self.cursor().execute("CHECKPOINT")
            except duckdb.Error as exc:
                self.note_error(exc)
                raise

    # -- faults --------------------------------------------------------------
    def note_error(self, exc: BaseException) -> None:
        """Takes note of a failure that says something about the database itself."""
        if isinstance(exc, DatabaseUnavailable) or not isinstance(exc, (duckdb.Error, OSError)):
            return
        if is_damage(exc) and self.integrity_error is None:
            self.integrity_error = str(exc).splitlines()[0]
        if is_fatal(exc):
            self.invalidated = True
            self.fault = DISK_FULL_TEXT if is_disk_full(exc) else LOST_TEXT
        elif is_disk_full(exc):
            self.fault = DISK_FULL_TEXT

    def _raise_fault(self, exc: BaseException) -> None:
        """A write that failed because of the disk or the engine is told as such."""
        if self.fault is not None and isinstance(exc, (duckdb.Error, OSError)):
            raise DatabaseUnavailable(self.fault) from exc

    def clear_fault(self) -> None:
        """Takes writes again once the cause has gone (space was freed)."""
        if not self.invalidated:
            self.fault = None

    def reopen(self) -> None:
        """Opens the database again after the engine gave up on it; the engine replays
        its log of committed work on the way."""
        with self._write_lock, self._cursors_lock:
            for cur in self._cursors.values():
                with contextlib.suppress(Exception):
                    cur.close()
            self._cursors.clear()
            if self._conn is not None:
                with contextlib.suppress(Exception):
                    self._conn.close()
            self._conn = None
            conn = duckdb.connect(str(self.path), config=self._config)
            try:
                conn.execute("SELECT count(*) FROM duckdb_tables()").fetchone()
            except BaseException:
                conn.close()
                raise
            self._conn = conn
            self.invalidated = False
            self.fault = None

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
