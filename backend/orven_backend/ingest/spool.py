"""Uploaded files on disk, and uploads parked while the user decides what to do.

A multipart upload is written to disk under <data>/uploads as it arrives (or copied
there in chunks from a file the framework spooled), never held in memory, with its
SHA-256 and size worked out on the way. Readers (and DuckDB, which
may read only inside the data folder) work on that spool file.

An upload the page asks about before importing (is it more rows for a dataset?) is
parked: its spool file stays, under an id the page sends back to append it, and is
removed when the page discards it or after an hour. Rows already read from a parked
file into a table of the database are dropped with it, through the `on_expire`
callback the caller gives.
"""

from __future__ import annotations

import hashlib
import re
import shutil
import threading
import time
import uuid
from concurrent.futures import Future
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, BinaryIO, Callable

from ..core.errors import Conflict, Invalid, NotFound

UPLOADS = "uploads"
CHUNK = 1 << 20
PARK_TTL_S = 3600.0


@dataclass
class Spooled:
    path: Path
    name: str
    # The file's SHA-256, or the hashing still under way that answers it (SpoolWriter).
    digest: str | Future[str]
    size: int

    @property
    def sha256(self) -> str:
        """The file's SHA-256; waits for the hashing when it has not finished yet."""
        return self.digest if isinstance(self.digest, str) else self.digest.result()


def safe_name(name: str | None) -> str:
    """The file's own name without any folder part or control characters; what the
    user calls the file, never a path we follow."""
    base = re.split(r"[\\/]", name or "")[-1]
    base = "".join(ch for ch in base if ch.isprintable()).strip()
    if base in ("", ".", ".."):
        raise Invalid("The upload has no file name.", code="file_required")
    return base[:255]


def uploads_root(data_dir: Path) -> Path:
    return data_dir / UPLOADS


class _Hasher:
    """Hashes a file as it is written, reading back what the writer has written so far
    on a thread of its own. The upload's bytes are never held for the hash and the
    writer never waits for it: hashing (a few hundred MB/s, on one core) set the pace
    of a large upload's receive while each block waited for the one before to be
    hashed (a 1.5 GB file took twice as long to receive). The hash is needed only once
    the upload is recorded, which for an import is after its rows are read, so it
    finishes meanwhile."""

    def __init__(self, path: Path) -> None:
        self.result: Future[str] = Future()
        self._source = open(path, "rb")
        self._changed = threading.Condition()
        self._written = 0
        self._complete = False
        self._stopped = False
        threading.Thread(target=self._run, name="orven-upload-hash", daemon=True).start()

    def wrote(self, count: int) -> None:
        """`count` more bytes are in the file (flushed to it, readable)."""
        with self._changed:
            self._written += count
            self._changed.notify()

    def complete(self) -> None:
        with self._changed:
            self._complete = True
            self._changed.notify()

    def stop(self) -> None:
        """The file is being removed: its hash is of no use."""
        with self._changed:
            self._stopped = True
            self._changed.notify()

    def _run(self) -> None:
        done = 0
        try:
            digest = hashlib.sha256()
            with self._source:
                while True:
                    with self._changed:
                        while not self._stopped and done == self._written and not self._complete:
                            self._changed.wait()
                        if self._stopped:
                            self.result.cancel()
                            return
                        upto, complete = self._written, self._complete
                    while done < upto:
                        block = self._source.read(min(CHUNK * 4, upto - done))
                        if not block:
                            raise OSError(f"{self._source.name} ended before its last write")
                        digest.update(block)
                        done += len(block)
                    if complete:
                        self.result.set_result(digest.hexdigest())
                        return
        except BaseException as exc:  # the reader of the hash is told what went wrong
            self.result.set_exception(exc)


class SpoolWriter:
    """One upload on its way to a fresh folder under <data>/uploads, hashed as it is
    written (see _Hasher): one pass over the bytes, whether they come from a stream or
    a request body read in pieces."""

    def __init__(self, data_dir: Path, name: str | None) -> None:
        self.data_dir = data_dir
        self.name = name
        folder = uploads_root(data_dir) / uuid.uuid4().hex
        folder.mkdir(parents=True, mode=0o700)
        try:
            stored = safe_name(name)
        except Invalid:
            # The name is refused when a route takes the upload; the bytes may still
            # arrive meanwhile, and are removed with the folder.
            stored = "upload"
        self.path = folder / stored
        self._out: BinaryIO | None = open(self.path, "wb")
        self._hasher = _Hasher(self.path)
        self._size = 0

    def write(self, data: bytes | memoryview) -> None:
        assert self._out is not None
        self._out.write(data)
        # The hasher reads the file, so what it is told of is in the file already.
        self._out.flush()
        self._hasher.wrote(len(data))
        self._size += len(data)

    def finish(self) -> Spooled:
        """The spooled file (under the name it is stored by when its own is refused),
        its hash possibly still under way."""
        if self._out is not None:
            self._out.close()
            self._out = None
        self._hasher.complete()
        return Spooled(path=self.path, name=self.path.name, digest=self._hasher.result,
                       size=self._size)

    def discard(self) -> None:
        self._hasher.stop()
        if self._out is not None:
            self._out.close()
            self._out = None
        shutil.rmtree(self.path.parent, ignore_errors=True)


def spool(data_dir: Path, stream: BinaryIO, name: str | None,
          check: Callable[[], None] = lambda: None) -> Spooled:
    """Copies `stream` to a fresh folder under <data>/uploads, hashing it meanwhile."""
    safe_name(name)
    writer = SpoolWriter(data_dir, name)
    try:
        while chunk := stream.read(CHUNK):
            check()
            writer.write(chunk)
        return writer.finish()
    except BaseException:
        writer.discard()
        raise


def remove(data_dir: Path, path: Path) -> None:
    """Removes a spool file and its folder; nothing outside <data>/uploads is touched."""
    folder = Path(path).parent
    try:
        inside = folder.resolve().parent == uploads_root(data_dir).resolve()
    except OSError:
        return
    if inside:
        shutil.rmtree(folder, ignore_errors=True)


def clear_older(data_dir: Path, age_s: float) -> None:
    """Removes spool folders untouched for `age_s` seconds: left by a process that
    ended, or kept past the time anything may refer to them."""
    root = uploads_root(data_dir)
    if not root.is_dir():
        return
    limit = time.time() - age_s
    for folder in root.iterdir():
        try:
            if folder.is_dir() and folder.stat().st_mtime < limit:
                shutil.rmtree(folder, ignore_errors=True)
        except OSError:
            continue


@dataclass
class Parked:
    id: str
    project_id: str
    file: Spooled
    source_path: str | None = None
    created: float = field(default_factory=time.monotonic)
    # "parked", "appending" while an append runs, "appended" once one succeeded.
    state: str = "parked"
    # Tables of the database holding rows read from this upload.
    tables: list[str] = field(default_factory=list)
    # The job appending it, while one does.
    holder: str | None = None
    extra: dict[str, Any] = field(default_factory=dict)


class Parking:
    """The uploads waiting for the user, each for at most an hour."""

    def __init__(self, data_dir: Path, on_expire: Callable[[Parked], None] | None = None,
                 ttl_s: float = PARK_TTL_S) -> None:
        self._data_dir = data_dir
        self._on_expire = on_expire
        self._ttl_s = ttl_s
        self._items: dict[str, Parked] = {}
        self._lock = threading.Lock()

    def park(self, item: Parked) -> Parked:
        self.sweep()
        with self._lock:
            self._items[item.id] = item
        return item

    def get(self, parked_id: str) -> Parked:
        self.sweep()
        with self._lock:
            item = self._items.get(parked_id)
        if item is None:
            raise NotFound("This upload is no longer waiting: it was discarded or waited "
                           "longer than an hour. Upload the file again.", code="upload_expired")
        return item

    def claim(self, parked_id: str, alive: Callable[[str], bool] | None = None) -> Parked:
        """Marks the upload as being appended. A second append of the same upload, while
        the first runs or after it succeeded, is refused so no row is added twice. An
        append whose job ended without running (`alive` says so) holds it no longer."""
        item = self.get(parked_id)
        with self._lock:
            if item.state == "appending" and item.holder is not None and alive is not None \
                    and not alive(item.holder):
                item.state = "parked"
            if item.state == "appending":
                raise Conflict("These rows are already being appended. Wait for that to finish.",
                               code="append_in_progress")
            if item.state == "appended":
                raise Conflict("These rows were already appended. Upload the file again to "
                               "append it a second time.", code="already_appended")
            item.state = "appending"
            item.holder = None
        return item

    def held_by(self, item: Parked, job_id: str) -> None:
        with self._lock:
            item.holder = job_id

    def settle(self, item: Parked, appended: bool) -> None:
        with self._lock:
            item.state = "appended" if appended else "parked"
            item.created = time.monotonic()

    def discard(self, parked_id: str) -> bool:
        with self._lock:
            item = self._items.pop(parked_id, None)
        if item is None:
            return False
        self._drop(item)
        return True

    def sweep(self) -> None:
        now = time.monotonic()
        with self._lock:
            old = [i for i in self._items.values()
                   if i.state != "appending" and now - i.created > self._ttl_s]
            for item in old:
                del self._items[item.id]
        for item in old:
            self._drop(item)

    def close(self) -> None:
        with self._lock:
            items, self._items = list(self._items.values()), {}
        for item in items:
            self._drop(item)

    def _drop(self, item: Parked) -> None:
        if self._on_expire is not None:
            try:
                self._on_expire(item)
            except Exception:  # a table left behind is dropped with the next sweep of the data
                pass
        remove(self._data_dir, item.file.path)
