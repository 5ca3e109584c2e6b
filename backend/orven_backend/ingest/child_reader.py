"""The child reader: every read of a user's file runs in a child process.

The libraries that parse workbooks, statistics-package files, R files, Parquet and JSON
are written in C, C++ and Rust. A file made to break one can end the process that
reads it (a single far cell makes calamine ask for 512 GB and abort; a damaged .sav
file sends readstat outside its buffers) or take all of the computer's memory (one
shared string of 512 MB in a 0.5 MB workbook). So the backend never parses a user's
file itself: `formats.reader_for` hands out a `Guarded` reader whose calls run in a
small pool of warm worker processes (child_main.py), started with the backend's own
interpreter. Each child holds itself to limits: its address space, the CPU seconds of
one read, the size of any file it writes (the free disk, less a margin), and no core
files. The backend adds a time-out and stops a read whose caller went away (a job's
cancel, a client that left).

A read that crashes its child, meets a limit or runs out of time becomes a 422 with a
sentence saying which (reading.py words them); the read's scratch folder is removed,
a fresh child takes the place of the lost one, and every other request goes on. The
rows of an opened file come back as a query over a file in the scratch folder
(reading.Rows), which the one import path (store/datasets/importer.py) stores.

Readers defined outside the backend (stand-ins a test registers) run in-process, as
do all readers, exactly as they would without the child reader, while
`configure(in_process=True)` is set: the benchmark measures what the isolation costs
against that, and a test may change a reader module's bounds there.
"""

from __future__ import annotations

import atexit
import contextlib
import dataclasses
import logging
import os
import pickle
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable

from ..core.errors import DomainError, Unavailable
from . import reading
from .formats import Opened, Preview, ReadOptions, SheetInfo

if TYPE_CHECKING:
    import duckdb

    from .formats import Reader

log = logging.getLogger("orven.ingest")

GIB = 1 << 30


def _ram_bytes() -> int:
    try:
        return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    except (ValueError, OSError):
        return 8 * GIB


@dataclass(frozen=True)
class Limits:
    """What one read may use. No real file comes near them: a workbook of a million
    rows reads in well under a gigabyte and a few minutes."""
    # Address space of a child: half the computer's memory, between 2 and 4 GiB. The
    # interpreter with its libraries takes about 1 GiB of it before reading anything.
    memory_bytes: int = max(2 * GIB, min(4 * GIB, _ram_bytes() // 2))
    cpu_s: int = 900
    wall_s: float = 1800.0
    # Room a read leaves on the disk it writes to.
    disk_margin: int = 256 << 20
    # Children at work at once; a further read waits for one of them.
    workers: int = 2
    # A child idle this long is let go (one is kept warm until then).
    idle_s: float = 600.0


class _State:
    def __init__(self) -> None:
        self.limits = Limits()
        self.in_process = False
        self.in_child = False
        self.pool: Pool | None = None
        self.lock = threading.Lock()


_state = _State()


def configure(*, limits: Limits | None = None, in_process: bool | None = None) -> tuple[Limits, bool]:
    """Sets the limits (for reads started from now on) and whether readers run in the
    backend itself; answers the settings before."""
    retired = None
    with _state.lock:
        before = (_state.limits, _state.in_process)
        if limits is not None:
            _state.limits = limits
            if _state.pool is not None:
                if limits.memory_bytes != _state.pool.limits.memory_bytes:
                    # A child's address space is set when it starts.
                    retired, _state.pool = _state.pool, None
                else:
                    _state.pool.limits = limits
        if in_process is not None:
            _state.in_process = in_process
    if retired is not None:
        retired.close()
    return before


def limits() -> Limits:
    return _state.limits


def mark_child() -> None:
    """Called by the child itself: from here on readers are used as they are."""
    _state.in_child = True


def _pool() -> Pool:
    with _state.lock:
        if _state.pool is None:
            _state.pool = Pool(_state.limits)
        return _state.pool


def warm(*, first: bool = False) -> None:
    """Starts a child ahead of a read, so that read does not wait for one. With `first`,
    only ahead of the first read: once a read or an upload has asked for a child, one is
    at work or kept ready already, and a second one started while the first reads (the
    start's timer firing during an import) would only take memory the import needs."""
    if _state.in_process or _state.in_child:
        return
    with _state.lock:
        if first and _state.pool is not None:
            return
    _pool().keep_warm()


def shutdown() -> None:
    with _state.lock:
        pool, _state.pool = _state.pool, None
    if pool is not None:
        pool.close()


atexit.register(shutdown)


def guard(reader: Reader) -> Reader:
    """The reader whose calls run in a child; the reader itself inside the child, for
    readers that are not the backend's own, and while readers run in-process."""
    if (_state.in_child or _state.in_process
            or not type(reader).__module__.startswith(f"{__package__}.")):
        return reader
    return Guarded(reader)


class Guarded:
    """A reader whose calls run in the child reader; its `open` answers the rows as a
    query over the read's scratch folder, which closing the opened part removes."""

    def __init__(self, reader: Reader) -> None:
        self.reader = reader
        self.format_name = reader.format_name

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        return _run(reading.Call(reading.SHEETS, self.reader, Path(path), options))

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        return _run(reading.Call(reading.PREVIEW, self.reader, Path(path), options, sheet, limit))

    def __getattr__(self, name: str) -> Any:
        # A reader that can tell before a read that a part holds nothing to import
        # offers the check; it runs in the child like every other call.
        if name == "check_importable" and hasattr(self.reader, name):
            return self._check_importable
        raise AttributeError(name)

    def _check_importable(self, path: Path, sheet: str | None, options: ReadOptions) -> None:
        _run(reading.Call(reading.CHECK, self.reader, Path(path), options, sheet))

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        call = reading.Call(reading.OPEN, self.reader, Path(path), options, sheet)
        rows, scratch = _run(call, keep_scratch=True)
        return Opened(source=rows.source, expected_rows=rows.expected_rows,
                      columns=rows.columns, notices=rows.notices, counts=rows.counts,
                      close=lambda: reading.remove_scratch(scratch), unchecked=rows.unchecked)


def _run(call: reading.Call, keep_scratch: bool = False) -> Any:
    """Runs one call with a scratch folder of its own, removed afterwards (or, with
    `keep_scratch`, answered beside the result for the caller to remove)."""
    check = call.options.check or (lambda: None)
    scratch = reading.new_scratch(call.options.data_dir, call.path)
    call = dataclasses.replace(call, options=dataclasses.replace(call.options, check=None,
                                                                  scratch=scratch))
    try:
        check()
        lim = _state.limits
        fsize = _room(scratch, lim)
        result = _pool().run(call, check, fsize)
    except BaseException:
        reading.remove_scratch(scratch)
        raise
    if keep_scratch:
        return result, scratch
    reading.remove_scratch(scratch)
    return result


def _room(folder: Path, lim: Limits) -> int:
    """The largest file a read may write: the free disk, less the margin."""
    try:
        free = shutil.disk_usage(folder).free
    except OSError:
        return 1 << 62
    return max(1 << 20, free - lim.disk_margin)


# -- the pool ------------------------------------------------------------------------

_FRAME = struct.Struct(">Q")


def send(stream: Any, value: Any) -> None:
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    view = memoryview(_FRAME.pack(len(data)) + data)
    while view:
        # A pipe may take less than all of it at once.
        written = stream.write(view)
        view = view[written if written is not None else len(view):]
    stream.flush()


def receive(stream: Any) -> Any:
    """One value, or None at the end of the stream."""
    head = _read_exactly(stream, _FRAME.size)
    if head is None:
        return None
    (size,) = _FRAME.unpack(head)
    data = _read_exactly(stream, size)
    if data is None:
        return None
    return pickle.loads(data)


def _read_exactly(stream: Any, size: int) -> bytes | None:
    parts = []
    left = size
    while left:
        chunk = stream.read(left)
        if not chunk:
            return None
        parts.append(chunk)
        left -= len(chunk)
    return b"".join(parts)


class _Lost(Exception):
    """The child ended or was ended before it answered."""

    def __init__(self, why: str) -> None:
        super().__init__(why)
        self.why = why           # "ended", "time", "cancelled"


class _Worker:
    """One child process and the end of its error output (kept to word a crash)."""

    TAIL = 8192

    def __init__(self, limits: Limits) -> None:
        # The folder that holds the orven_backend package.
        root = str(Path(__file__).resolve().parents[2])
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(p for p in (root, env.get("PYTHONPATH")) if p)
        # One thread per numeric library and few malloc arenas: each would otherwise
        # reserve address space that counts against the child's limit.
        env.update({"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1", "MKL_NUM_THREADS": "1",
                    "MALLOC_ARENA_MAX": "2", "RUST_BACKTRACE": "0"})
        env.pop("PYTHONFAULTHANDLER", None)
        self.proc = subprocess.Popen(
            [sys.executable, "-m", f"{__package__}.child_main", str(limits.memory_bytes)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            close_fds=True, start_new_session=True, bufsize=0)
        self.tail = bytearray()
        self._tail_lock = threading.Lock()
        self._stderr = threading.Thread(target=self._drain, name="orven-reader-stderr",
                                        daemon=True)
        self._stderr.start()
        self.ready = False
        self.calls = 0
        self.idle_since = time.monotonic()

    def _drain(self) -> None:
        stream = self.proc.stderr
        assert stream is not None
        with stream:
            while block := stream.read(4096):
                with self._tail_lock:
                    self.tail += block
                    del self.tail[:-self.TAIL]

    def stderr_tail(self) -> str:
        self._stderr.join(1.0)
        with self._tail_lock:
            return self.tail.decode("utf-8", "replace")

    def alive(self) -> bool:
        return self.proc.poll() is None

    def wait_ready(self, check: Callable[[], None], deadline: float) -> None:
        if not self.ready:
            if self._wait(check, deadline) != "ready":
                raise _Lost("ended")
            self.ready = True

    def ask(self, request: Any, check: Callable[[], None], deadline: float) -> Any:
        assert self.proc.stdin is not None
        try:
            send(self.proc.stdin, request)
        except (BrokenPipeError, OSError) as exc:
            raise _Lost("ended") from exc
        self.calls += 1
        return self._wait(check, deadline)

    def _wait(self, check: Callable[[], None], deadline: float) -> Any:
        assert self.proc.stdout is not None
        out = self.proc.stdout
        # poll, not select: a busy backend may hold descriptors numbered past select's reach.
        answer = select.poll()
        answer.register(out, select.POLLIN | select.POLLHUP)
        while True:
            if answer.poll(250):
                reply = receive(out)
                if reply is None:
                    raise _Lost("ended")
                return reply
            try:
                check()
            except BaseException:
                self.kill()
                raise
            if time.monotonic() > deadline:
                self.kill()
                raise _Lost("time")
            if self.proc.poll() is not None and not answer.poll(0):
                # Gone without an answer (one written just before the end is read above).
                raise _Lost("ended")

    def rss(self) -> int:
        try:
            with open(f"/proc/{self.proc.pid}/statm") as f:
                return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        except (OSError, ValueError, IndexError):
            return 0

    def kill(self) -> None:
        with contextlib.suppress(OSError):
            self.proc.kill()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.proc.wait(5)
        for stream in (self.proc.stdin, self.proc.stdout):
            with contextlib.suppress(OSError):
                if stream is not None:
                    stream.close()

    def signal_name(self) -> str:
        code = self.proc.returncode
        if code is None:
            return "running"
        if code < 0:
            with contextlib.suppress(ValueError):
                return signal.Signals(-code).name
        return f"exit {code}"


# A child that grew past this is let go afterwards: the memory a large read took is
# given back to the computer with its process.
RETIRE_RSS = 512 << 20
RETIRE_CALLS = 200
SPAWN_WAIT_S = 60.0


class Pool:
    def __init__(self, limits: Limits) -> None:
        self.limits = limits
        self._idle: list[_Worker] = []
        self._busy = 0
        self._cond = threading.Condition()
        self._closed = False
        self._warm = False
        self._keeper: threading.Thread | None = None

    # -- handing out children ------------------------------------------------------

    def _take(self, check: Callable[[], None]) -> _Worker:
        """An idle child, else a new one while fewer than `workers` are at work, else
        the first to come free (asking `check` meanwhile)."""
        while True:
            with self._cond:
                if self._closed:
                    raise Unavailable("ORVEN is stopping; the file was not read.",
                                      code="reader_unavailable")
                while self._idle:
                    worker = self._idle.pop()
                    if worker.alive():
                        self._busy += 1
                        return worker
                    worker.kill()
                if self._busy < self.limits.workers:
                    self._busy += 1
                    break
                self._cond.wait(0.25)
            check()
        try:
            return _Worker(self.limits)
        except OSError as exc:
            self._release(None)
            raise Unavailable("ORVEN could not start the process that reads files "
                              f"({exc.strerror or exc}). Try again in a moment.",
                              code="reader_unavailable") from exc
        except BaseException:
            self._release(None)
            raise

    def _release(self, worker: _Worker | None, keep: bool = False) -> None:
        with self._cond:
            self._busy -= 1
            if worker is not None:
                if keep and not self._closed:
                    worker.idle_since = time.monotonic()
                    self._idle.append(worker)
                    worker = None
            self._cond.notify_all()
        if worker is not None:
            worker.kill()
        self._nudge()

    def run(self, call: reading.Call, check: Callable[[], None], fsize: int) -> Any:
        self._warm = True
        lim = self.limits
        deadline = time.monotonic() + lim.wall_s
        worker = self._take(check)
        keep = False
        try:
            try:
                worker.wait_ready(check, time.monotonic() + SPAWN_WAIT_S)
            except _Lost:
                worker.kill()
                log.warning("a child reader did not start: %s; %s", worker.signal_name(),
                            worker.stderr_tail().strip()[-2000:] or "no error output")
                raise Unavailable("ORVEN could not start the process that reads files. Try "
                                  "again in a moment.", code="reader_unavailable") from None
            try:
                reply = worker.ask((call, lim.cpu_s, fsize), check, deadline)
            except _Lost as lost:
                raise self._failure(worker, call, lost, fsize) from None
            status, value, rss = reply
            keep = rss < RETIRE_RSS and worker.calls < RETIRE_CALLS
            if status == "ok":
                return value
            raise _rebuild(value)
        finally:
            self._release(worker, keep)

    def _failure(self, worker: _Worker, call: reading.Call, lost: _Lost,
                 fsize: int) -> DomainError:
        lim = self.limits
        worker.kill()
        tail = worker.stderr_tail()
        how = worker.signal_name()
        log.warning("the child reading %s (%s) ended: %s; %s", call.path.name, call.kind, how,
                    tail.strip()[-2000:] or "no error output")
        if lost.why == "time" or how == "SIGXCPU":
            seconds = lim.wall_s if lost.why == "time" else float(lim.cpu_s)
            return reading.too_slow(call.path, seconds)
        if how == "SIGXFSZ":
            return reading.too_large(call.path, fsize)
        lowered = tail.lower()
        if (how == "SIGKILL" or "memory allocation of" in lowered or "memoryerror" in lowered
                or "bad_alloc" in lowered or "out of memory" in lowered
                or "cannot allocate memory" in lowered):
            return reading.too_much_memory(call.path, lim.memory_bytes)
        return reading.damaged(call.path, call.reader)

    # -- warm children ---------------------------------------------------------------

    def keep_warm(self) -> None:
        self._warm = True
        self._nudge()

    def _nudge(self) -> None:
        with self._cond:
            if self._closed or not self._warm:
                return
            if self._keeper is None or not self._keeper.is_alive():
                self._keeper = threading.Thread(target=self._keep, name="orven-reader-pool",
                                                daemon=True)
                self._keeper.start()
            self._cond.notify_all()

    def _keep(self) -> None:
        """Keeps one child ready while reads come, and lets children go that sat idle
        too long; once every child did, none is kept until the next read."""
        while True:
            with self._cond:
                if self._closed:
                    return
                now = time.monotonic()
                stale = [w for w in self._idle
                         if now - w.idle_since > self.limits.idle_s or not w.alive()]
                for w in stale:
                    self._idle.remove(w)
                if stale and not self._idle and not self._busy:
                    self._warm = False
                if not self._warm and not self._idle:
                    self._keeper = None
                    spawn = False
                else:
                    spawn = self._warm and not self._idle and self._busy < self.limits.workers
                    if spawn:
                        self._busy += 1
            for w in stale:
                w.kill()
            if self._keeper is None:
                return
            if spawn:
                worker: _Worker | None = None
                try:
                    worker = _Worker(self.limits)
                    worker.wait_ready(lambda: None, time.monotonic() + SPAWN_WAIT_S)
                except (OSError, _Lost):
                    if worker is not None:
                        worker.kill()
                    worker = None
                    self._warm = False
                self._release(worker, keep=worker is not None)
                continue
            with self._cond:
                if not self._closed:
                    self._cond.wait(min(30.0, self.limits.idle_s))

    def close(self) -> None:
        with self._cond:
            self._closed = True
            idle, self._idle = self._idle, []
            self._cond.notify_all()
        for worker in idle:
            worker.kill()


def _rebuild(value: tuple[Any, ...]) -> DomainError:
    """A domain error raised in the child, as the backend raises it."""
    cls, message, code, detail, trace = value
    if not (isinstance(cls, type) and issubclass(cls, DomainError)):
        cls = reading.ReadFailed
    error = cls.__new__(cls)
    DomainError.__init__(error, message, code=code, detail=detail)
    if trace:
        log.warning("%s", trace)
    return error


def exported(error: DomainError) -> tuple[Any, ...]:
    """A domain error as the child sends it."""
    return (type(error), error.message, error.code, error.detail,
            getattr(error, "trace", None))
