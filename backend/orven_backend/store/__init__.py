"""The only code that talks to DuckDB.

`Store` owns the database connection. Every thread works through a cursor of its
own (DuckDB connections must not be shared between threads), and writes are
serialised by one lock so that two requests never race on the same rows.
"""

from __future__ import annotations

import contextlib
import os
import re
import threading
import time
from pathlib import Path
from typing import Any, Callable, Iterator, TypeVar

import duckdb

from ..core import relations
from ..core.errors import Conflict, Unavailable
from ..core.faults import DISK_FULL_TEXT, is_damage, is_disk_full, is_fatal

# The SQL pieces every statement is built from live on the ground floor; these names stay
# importable from here for the storage modules that take them from their package.
from ..sql import INTERNAL_PREFIX as INTERNAL_PREFIX
from ..sql import ROW_KEY as ROW_KEY
from ..sql import id_equals as id_equals
from ..sql import internal as internal
from ..sql import is_internal as is_internal
from ..sql import quote_ident as quote_ident
from . import dbfile, lockdown, uses
from .checkpoints import CheckpointLog
from .results import first_row
from .schema import MIGRATIONS, core_tables, migrate

T = TypeVar("T")

# DuckDB's buffer pool follows the machine: a share of its memory (never less than the
# floor, never more than the ceiling), and what does not fit spills to the data folder's
# temporary folder (`spill_folder`). The share keeps the backend's own growth on a
# table of ten million rows near a gigabyte on a machine of 16 to 32 GB, beside the
# page, the model engine and the user's other programs.
MEMORY_SHARE = 20
MEMORY_FLOOR_MB = 384
MEMORY_CEILING_MB = 4096
# Each DuckDB thread keeps hash tables and write buffers of its own inside that limit.
# At 64 MB a thread, a grouping joined back to a wide table (finding the duplicate rows
# of ten million, say) could not spill fast enough, and a plain GROUP BY of five million
# rows into a hundred thousand groups failed for memory about one run in three; at
# 128 MB a thread neither does.
MEMORY_PER_THREAD_MB = 128
# The engine's overflow, inside the data folder's temporary folder (which the engine
# may write to under its lock, see lockdown.py); the engine removes its files itself.
SPILL_FOLDER = "engine-spill"


def machine_memory_mb() -> int | None:
    """The computer's physical memory, or None when the system does not say."""
    try:
        return int(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")) >> 20
    except (AttributeError, OSError, ValueError):
        pass
    if os.name == "nt":
        # only Windows asks the system this way
        import ctypes

        class _Status(ctypes.Structure):
            _fields_ = [("length", ctypes.c_ulong), ("load", ctypes.c_ulong),
                        ("total", ctypes.c_ulonglong), ("available", ctypes.c_ulonglong),
                        ("page_total", ctypes.c_ulonglong), ("page_available", ctypes.c_ulonglong),
                        ("virtual_total", ctypes.c_ulonglong),
                        ("virtual_available", ctypes.c_ulonglong),
                        ("extended", ctypes.c_ulonglong)]
        status = _Status()
        status.length = ctypes.sizeof(_Status)
        if ctypes.windll.kernel32.GlobalMemoryStatusEx(ctypes.byref(status)):  # type: ignore[attr-defined]
            return int(status.total >> 20)
    return None


def machine_cores() -> int:
    """The processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def memory_limit_mb(total_mb: int | None = None) -> int:
    """The store's share of a machine with `total_mb` of memory (this one by default)."""
    total = machine_memory_mb() if total_mb is None else total_mb
    if not total:
        return MEMORY_FLOOR_MB
    return max(MEMORY_FLOOR_MB, min(MEMORY_CEILING_MB, total // MEMORY_SHARE))


MEMORY_LIMIT_MB = memory_limit_mb()
MEMORY_LIMIT = f"{MEMORY_LIMIT_MB}MB"


def thread_count(memory_mb: int | None = None, cpus: int | None = None) -> int:
    """The engine's threads: one a core, as many as the memory limit leaves each its
    share of working memory."""
    if memory_mb is None:
        memory_mb = _mb(MEMORY_LIMIT)
    return max(1, min(cpus or machine_cores(), memory_mb // MEMORY_PER_THREAD_MB))


def _mb(limit: str) -> int:
    """A limit written as DuckDB takes it ("384MB", "1GB") in megabytes."""
    found = re.fullmatch(r"\s*(\d+)\s*([KMGT]?)I?B\s*", limit.upper())
    if found is None:
        return MEMORY_FLOOR_MB
    scale = {"K": 1 / 1024, "": 1 / (1 << 20), "M": 1, "G": 1024, "T": 1 << 20}[found.group(2)]
    return max(1, int(int(found.group(1)) * scale))


def spill_folder(data_dir: Path) -> Path:
    return data_dir / "temp" / SPILL_FOLDER


LOST_TEXT = ("ORVEN's database stopped working after an error and is being opened again. "
             "Try again in a moment.")


class DatabaseUnavailable(Unavailable):
    """The database cannot take this request now: the disk is full, or the engine gave
    up on the database after a fatal error and it is being opened again."""

    def __init__(self, message: str) -> None:
        super().__init__(message, code="disk_full" if message == DISK_FULL_TEXT
                         else "database_unavailable")


class OutOfMemory(Unavailable):
    """Work that needed more memory than the engine may use, even spilling to disk."""

    code = "out_of_memory"


def out_of_memory(what: str) -> OutOfMemory:
    """The reply to work that ran out of memory; `what` names the work and its data
    ("Removing duplicates from sales (10,000,000 rows, 12 columns)")."""
    return OutOfMemory(
        f"{what} needed more memory than ORVEN's engine may use ({_mb(MEMORY_LIMIT):,} MB of "
        "this computer's memory, with what did not fit written to disk). Free some disk "
        "space or memory and try again, or work on fewer rows or columns.")


def table_size(rows: int | None, columns: int | None) -> str:
    """"10,000,000 rows, 12 columns": the size a message about memory names."""
    parts = []
    if rows is not None:
        parts.append(f"{int(rows):,} row{'s' if rows != 1 else ''}")
    if columns is not None:
        parts.append(f"{int(columns):,} column{'s' if columns != 1 else ''}")
    return ", ".join(parts)


def busy_text(not_done: str) -> str:
    return (f"The database is busy with other work, so it was not {not_done}; nothing was "
            "changed. Try again when that work has finished.")


# How long a rewrite of the file waits for the statements already running to end.
SETTLE_SECONDS = 2.0


class DatabaseBusy(Conflict):
    """Work on the database did not end in time for the file to be closed."""

    code = "database_busy"


class Store:
    def __init__(self, path: Path, extension_dir: Path | None = None,
                 lock_to: Path | None = None, key: bytes | None = None) -> None:
        """Opens the database. Extensions come from `extension_dir` only (the folder
        the shell seeds next to our data); with `lock_to`, the engine is then confined
        to that folder (see lockdown.py). A lock that fails to arm does not stop the
        start: health reports it, and the page tells the user. `key` opens an
        encrypted file (see dbfile.py); a plain file is opened plainly."""
        self.path = path
        self.key = key
        # The database every cursor works in: set when the file was attached encrypted.
        self._alias: str | None = None
        self.data_dir = lock_to if lock_to is not None else path.parent
        self._extension_dir = extension_dir
        self._lock_to = lock_to
        self._config: dict[str, Any] = {}
        if extension_dir is not None:
            self._config = lockdown.connect_config(extension_dir)
        # DuckDB's buffer pool is held to the store's share of the machine and spills
        # beyond it into the data folder, where the engine's lock lets it write: left
        # to its default (beside the database file) the locked engine could not spill,
        # and work larger than memory failed instead.
        self._config["memory_limit"] = MEMORY_LIMIT
        self._config["threads"] = thread_count()
        # The allocator hands memory freed by the engine's threads back to the system
        # from threads of its own as it goes; left to the working threads, a large
        # import's read held about 200 MB more than the buffer pool at its peak.
        self._config["allocator_background_threads"] = True
        spill = spill_folder(self.data_dir)
        with contextlib.suppress(OSError):
            spill.mkdir(parents=True, exist_ok=True, mode=0o700)
        self._config["temp_directory"] = str(spill)
        self.extensions_loaded: list[str] = []
        self.extension_errors: dict[str, str] = {}
        self.lockdown_enabled = lock_to is not None
        self.lockdown_error: str | None = None
        self._armed = False
        self._bulk: duckdb.DuckDBPyConnection | None = None
        self._bulk_lock = threading.Lock()
        # Counts the times work under way was cut short to close the file (to compact or
        # re-key it): a read cut short then is read again once the file is open.
        self.closings = 0
        self._conn: duckdb.DuckDBPyConnection | None = self._connect()
        # Why writes are refused right now (a full disk), and whether every query
        # fails until the database is opened again (the engine gave up on it).
        self.fault: str | None = None
        self.invalidated = False
        # A commit failed for lack of space: writes wait for the database to be opened again.
        self.reopen_needed = False
        # The first checksum or read error any request or check met, if one did.
        self.integrity_error: str | None = None
        self._cursors: dict[int, duckdb.DuckDBPyConnection] = {}
        self._cursors_lock = threading.Lock()
        # Per thread, the threads running statements on its behalf (see `helping`).
        self._helpers: dict[int, set[int]] = {}
        relations.CURSOR_OWNERS.add(self)
        self._write_lock = threading.RLock()
        # A step that failed, as {step, error}: the app runs on the earlier schema.
        self.migration_failures: list[dict[str, str]] = []
        self.checkpoints = CheckpointLog()
        # Whether closing folds the log into the file, as every close that may be
        # followed by an opening must. False only for a database thrown away as it
        # closes (a test's data folder): were it opened again, the log would be replayed.
        self.fold_log_at_close = True
        self._missing_tables: tuple[float, list[str]] | None = None
        try:
            self.schema_version = migrate(self._conn, self.migration_failures)
        except BaseException:
            # A store that failed to open lets go of the file at once, so that opening
            # it again (a recheck from the recovery screen) is not refused by our own lock.
            self._conn.close()
            raise
        # A database written by a newer release: we leave its newer parts alone.
        self.migration_ahead = self.schema_version > len(MIGRATIONS)

    def _connect(self) -> duckdb.DuckDBPyConnection:
        """A connection with the seeded extensions loaded and, when asked, the file
        access lock armed. Every opening of the database goes through here, so one
        opened again after a fault is never left unlocked."""
        conn = dbfile.connect(self.path, self.key, config=self._config,
                              extension_dir=self._extension_dir)
        self._alias = dbfile.attached_alias(conn)
        if self._extension_dir is not None:
            self.extensions_loaded, self.extension_errors = lockdown.load_seeded(
                conn, self._extension_dir)
        # The connection imports run on reports how far a statement got; that is a
        # setting of its own, which the lock below would refuse later.
        bulk = self._new_cursor(conn)
        bulk.execute("SET enable_progress_bar = true")
        bulk.execute("SET enable_progress_bar_print = false")
        self._bulk = bulk
        if self._lock_to is not None:
            try:
                lockdown.arm(conn, self._lock_to, self._extension_dir, whole=False)
            except duckdb.Error as exc:
                self.lockdown_error = str(exc)
            else:
                self.lockdown_error = lockdown.probe(conn)
            self._armed = self.lockdown_error is None
        return conn

    def lockdown_state(self) -> dict[str, Any]:
        """{enabled, armed, error, checked_at}, read from the engine now; while the
        database is being opened again, the state it was opened with."""
        try:
            conn = None if self.closed else self.cursor()
        except DatabaseUnavailable:
            conn = None
        return lockdown.state(conn, self.lockdown_enabled, self.lockdown_error, self._armed)

    # -- connections -------------------------------------------------------
    def _new_cursor(self, conn: duckdb.DuckDBPyConnection) -> duckdb.DuckDBPyConnection:
        """A cursor of `conn` that works in the database file (an attached, encrypted
        file is not the default of a new cursor)."""
        cur = conn.cursor()
        if self._alias is not None:
            cur.execute(f"USE {quote_ident(self._alias)}")
        return cur

    @property
    def extension_dir(self) -> Path | None:
        """The seeded extension folder the store loads from, if any."""
        return self._extension_dir

    @property
    def encrypted(self) -> bool:
        """Whether the file in use is encrypted."""
        return self._alias is not None

    @property
    def closed(self) -> bool:
        return self._conn is None

    # Work on the database under way on this thread, which closing the file waits for
    # (see uses.py).
    in_use = staticmethod(uses.in_use)

    def cursor(self) -> duckdb.DuckDBPyConnection:
        ident = threading.get_ident()
        uses.wait_while_closing()
        with self._cursors_lock:
            if self.invalidated:
                raise DatabaseUnavailable(self.fault or LOST_TEXT)
            if self._conn is None:
                raise RuntimeError("the database is closed")
            cur = self._cursors.get(ident)
            if cur is None:
                cur = self._new_cursor(self._conn)
                self._cursors[ident] = cur
            return cur

    def _thread_cursor(self) -> duckdb.DuckDBPyConnection | None:
        """This thread's cursor if it has one; none is made."""
        with self._cursors_lock:
            return self._cursors.get(threading.get_ident())

    def own_cursor(self) -> duckdb.DuckDBPyConnection:
        """A new cursor for the caller alone (a stream read while other work goes on, a
        transaction of its own), set up as the store's own cursors are: a cursor made
        from another cursor would not work in an encrypted file. The caller closes it."""
        uses.wait_while_closing()
        with self._cursors_lock:
            if self.invalidated:
                raise DatabaseUnavailable(self.fault or LOST_TEXT)
            if self._conn is None:
                raise RuntimeError("the database is closed")
            return self._new_cursor(self._conn)

    def interrupt(self, thread: int, *, helpers_only: bool = False) -> None:
        """Cuts short the statement running on `thread`'s cursor, if one is, and those
        of the threads helping it (see `helping`); with `helpers_only`, only theirs."""
        with self._cursors_lock:
            owner = [] if helpers_only else [self._cursors.get(thread)]
            found = owner + [self._cursors.get(t) for t in self._helpers.get(thread, ())]
        for cur in found:
            if cur is not None:
                with contextlib.suppress(duckdb.Error):
                    cur.interrupt()

    @contextlib.contextmanager
    def helping(self, owner: int) -> Iterator[None]:
        """The block's statements, on this thread's cursor, are work that thread `owner`
        handed over: an interrupt of the owner cuts them short too."""
        me = threading.get_ident()
        with self._cursors_lock:
            self._helpers.setdefault(owner, set()).add(me)
        try:
            yield
        finally:
            with self._cursors_lock:
                helpers = self._helpers.get(owner, set())
                helpers.discard(me)
                if not helpers:
                    self._helpers.pop(owner, None)

    @contextlib.contextmanager
    def bulk_connection(self, check: Any = None) -> Iterator[duckdb.DuckDBPyConnection]:
        """The connection that imports write new tables on, one import at a time: two
        large imports side by side would share one memory limit. `check` is asked
        while waiting for the one before to end (a job's cancel)."""
        if not self._bulk_lock.acquire(blocking=False):
            # No statement of this thread runs while it waits (see uses.paused).
            with uses.paused():
                while not self._bulk_lock.acquire(timeout=0.25):
                    if check is not None:
                        check()
        try:
            with self._cursors_lock:
                if self.invalidated:
                    raise DatabaseUnavailable(self.fault or LOST_TEXT)
                bulk = self._bulk
            if bulk is None:
                raise RuntimeError("the database is closed")
            try:
                yield bulk
            except BaseException:
                # Whatever the caller left open is not carried into the next import.
                with contextlib.suppress(Exception):
                    bulk.execute("ROLLBACK")
                raise
        finally:
            self._bulk_lock.release()

    @contextlib.contextmanager
    def transaction(self) -> Iterator[duckdb.DuckDBPyConnection]:
        """One write transaction; rolled back when the block raises."""
        with self._writing():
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
                if is_disk_full(exc):
                    # DuckDB 1.4 keeps what a commit that could not be written left
                    # behind, and writes it into the next commit's values: only a
                    # database opened anew takes writes again.
                    self.reopen_needed = True
                self._raise_fault(exc)
                raise

    @contextlib.contextmanager
    def _writing(self) -> Iterator[None]:
        """The write lock, held for the block. Work under way on this thread steps out
        while it waits for the lock (see uses.paused): the file may be closed meanwhile,
        and its closing waits for that work."""
        if not self._write_lock.acquire(blocking=False):
            with uses.paused():
                self._write_lock.acquire()
        try:
            yield
        finally:
            self._write_lock.release()

    def transaction_lock(self) -> "threading.RLock":
        """Holds off every write while the caller works on the database file."""
        return self._write_lock

    # -- small query helpers ----------------------------------------------
    def rows(self, sql: str, params: list[Any] | tuple[Any, ...] = ()) -> list[dict[str, Any]]:
        def read(cur: duckdb.DuckDBPyConnection) -> list[dict[str, Any]]:
            result = cur.execute(sql, params)
            names = [d[0] for d in result.description]
            return [dict(zip(names, row, strict=True)) for row in result.fetchall()]
        return self._read(read)

    def row(self, sql: str, params: list[Any] | tuple[Any, ...] = ()) -> dict[str, Any] | None:
        found = self.rows(sql, params)
        return found[0] if found else None

    def scalar(self, sql: str, params: list[Any] | tuple[Any, ...] = ()) -> Any:
        # Read to the end: a result left open keeps its read, and holds off checkpoints,
        # until the thread's next statement.
        found = self._read(lambda cur: cur.execute(sql, params).fetchall())
        return found[0][0] if found else None

    def closed_under(self, exc: BaseException) -> bool:
        """Whether `exc` is work that met its connection closed by a swap of the file."""
        return (isinstance(exc, duckdb.Error) and self.closings > 0
                and any(text in str(exc) for text in ("already closed", "bad_weak_ptr")))

    def _read(self, read: Callable[[duckdb.DuckDBPyConnection], T]) -> T:
        """`read` on this thread's cursor; asked again, on the file opened again, when it
        was cut short to close the file (a read changes nothing)."""
        while True:
            with self.in_use():
                closings = self.closings
                try:
                    return read(self.cursor())
                except duckdb.Error:
                    if self.closings == closings:
                        raise

    # -- durability --------------------------------------------------------
    def checkpoint(self) -> None:
        """Folds the write-ahead log into the database file."""
        with self._writing():
            try:
                self.cursor().execute("CHECKPOINT")
            except duckdb.Error as exc:
                self.checkpoints.note(False)
                self.note_error(exc)
                raise
            self.checkpoints.note(True)

    def wal_bytes(self) -> int | None:
        try:
            return self.path.with_name(self.path.name + ".wal").stat().st_size
        except FileNotFoundError:
            return 0
        except OSError:
            return None

    def missing_core_tables(self, max_age_s: float = 10.0) -> list[str]:
        """Tables the applied schema should have that the database lacks; read again
        at most every `max_age_s`, since the page's health poll asks often."""
        now = time.monotonic()
        if self._missing_tables is not None and now - self._missing_tables[0] < max_age_s:
            return self._missing_tables[1]
        present = {r[0] for r in self.cursor().execute(
            "SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main'").fetchall()}
        missing = [t for t in core_tables(min(self.schema_version, len(MIGRATIONS)))
                   if t not in present]
        self._missing_tables = (now, missing)
        return missing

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
        """Takes writes again once the cause has gone (space was freed), unless the
        database must be opened again first."""
        if not self.invalidated and not self.reopen_needed:
            self.fault = None

    def reopen(self) -> None:
        """Opens the database again after the engine gave up on it; the engine replays
        its log of committed work on the way. Work under way on other threads is cut
        short and waited for first (see `with_file_closed`); the database is busy when
        it did not end in time."""
        with self._write_lock:
            try:
                if not self._quiet(time.monotonic() + SETTLE_SECONDS):
                    raise DatabaseBusy(busy_text("opened again"))
                with self._cursors_lock:
                    self._close_cursors()
                    if self._conn is not None:
                        with contextlib.suppress(Exception):
                            self._conn.close()
                    self._conn = None
                    conn = self._connect()
                    try:
                        first_row(conn.execute("SELECT count(*) FROM duckdb_tables()"))
                    except BaseException:
                        conn.close()
                        raise
                    self._conn = conn
                    self.invalidated = False
                    self.reopen_needed = False
                    self.fault = None
            finally:
                uses.let_go()

    def with_file_closed(self, work: Callable[[Path], T],
                         settle_s: float = SETTLE_SECONDS) -> T:
        """Closes the database, runs `work(path)` on its file while every request
        waits, and opens it again, also when `work` fails. For work that replaces the
        file as a whole (compacting it).

        An import under way is waited for; new statements wait from then on. Statements
        already running get up to `settle_s` to end (the checkpoint that folds the log
        into the file is refused while they run). Work marked under way on other threads
        (`in_use`) is then cut short and waited for: no cursor is closed while a
        statement runs on it. Then every connection is closed, which folds the log in.
        A cursor whose last result was not read to its end keeps its read open until its
        next statement, and looks like running work: the wait is short for that reason.
        The file is left alone, and the caller told the database is busy, when work did
        not end in time, the log could not be folded in or the engine still holds the
        file."""
        deadline = time.monotonic() + settle_s
        with self._bulk_lock, self._write_lock:
            if self._conn is None:
                raise RuntimeError("the database is closed")
            self._settle(self._conn, settle_s)
            try:
                if not self._quiet(deadline):
                    raise DatabaseBusy(busy_text("rewritten"))
                with self._cursors_lock:
                    self._close_cursors()
                    if self._conn is not None:
                        self._conn.close()
                    self._conn = None
                    try:
                        if self._still_open() or self.wal_bytes() != 0:
                            raise DatabaseBusy(busy_text("rewritten"))
                        return work(self.path)
                    finally:
                        self._conn = self._connect()
            finally:
                uses.let_go()

    # The least time the work under way on other threads is given to end once the file
    # is to close, after a settle that used up its own.
    _QUIET_MIN_S = 0.5

    def _quiet(self, deadline: float) -> bool:
        """Holds new work off, cuts short the work under way on other threads and waits
        for it to end (see uses.py); False when some did not end in time."""
        deadline = max(deadline, time.monotonic() + self._QUIET_MIN_S)
        if not uses.hold_off(deadline):
            return False
        # Counted once new work is held off: the reads that began before are the ones
        # cut short, and asked again (see `_read`).
        self.closings += 1

        def cut_short(threads: set[int]) -> None:
            # With the threads working on their behalf (see `helping`).
            for thread in threads:
                self.interrupt(thread)
        return uses.drain(deadline, cut_short)

    def checkpoint_settled(self, settle_s: float = 5.0) -> None:
        """A checkpoint for work on the file itself, taken under the write lock: the
        statements under way end first (see `_settle`)."""
        with self._writing():
            if not self._settle(self.cursor(), settle_s):
                raise DatabaseBusy(busy_text("copied"))

    @staticmethod
    def _settle(conn: duckdb.DuckDBPyConnection, settle_s: float) -> bool:
        """A checkpoint, once no other statement runs (the engine refuses one while
        others do and there is a log to fold in); False when none was taken in time."""
        deadline = time.monotonic() + settle_s
        while True:
            try:
                conn.execute("CHECKPOINT")
                return True
            except duckdb.TransactionException:
                if time.monotonic() >= deadline:
                    return False
                time.sleep(0.05)

    def _still_open(self) -> bool:
        """Whether the engine still holds the file after every connection we know of was
        closed. A plain file is opened through a per-process cache that would hand the
        old, still open database back to the next opening, so work done after a swap
        would go to the replaced file; the cache refuses an opening with other settings
        while it holds the file, which tells us. An encrypted file is attached to a new
        in-memory database at each opening and is not cached."""
        if self._alias is not None or not self.path.exists():
            return False
        probe: dict[str, str | bool | int | float | list[str]] = {
            "threads": 1, "memory_limit": "16MB"}
        try:
            duckdb.connect(str(self.path), read_only=True, config=probe).close()
        except duckdb.ConnectionException as exc:
            return "different configuration" in str(exc)
        except duckdb.Error:
            return False
        return False

    def _close_cursors(self) -> None:
        """Closes every cursor handed out and the bulk connection (under the cursors'
        lock, with no statement running on them)."""
        for cur in self._cursors.values():
            with contextlib.suppress(Exception):
                cur.close()
        self._cursors.clear()
        self._close_bulk()

    def _close_bulk(self) -> None:
        if self._bulk is not None:
            with contextlib.suppress(Exception):
                self._bulk.close()
            self._bulk = None

    def close(self) -> None:
        with self._write_lock, self._cursors_lock:
            if self._conn is None:
                return
            self._close_cursors()
            conn, self._conn = self._conn, None
        with contextlib.suppress(Exception):
            conn.execute("CHECKPOINT" if self.fold_log_at_close
                         else "PRAGMA disable_checkpoint_on_shutdown")
        conn.close()
