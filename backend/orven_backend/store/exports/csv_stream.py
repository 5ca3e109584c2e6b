"""A dataset's CSV export read as DuckDB writes it.

The export is the same COPY as the written file (`csv_rows`, `copy_csv`), run on a
thread of its own in the transaction its query was made in, while this side reads the
file behind it: its bytes go to the user while the engine still writes the rest. The
engine writes the file from start to end and never goes back, so what has been read
stays what the finished file holds. The COPY never waits for the reader (a slow or
stalled download holds no engine work), and a download ended early interrupts it. The
file is removed as soon as the COPY ends: the reader's open file still reads the rest.
"""

from __future__ import annotations

import contextlib
import shutil
import threading
from pathlib import Path
from typing import Any

import duckdb

from .. import Store, uses
from . import copy_csv, csv_rows, download_stem, export_path

# What one read hands on: the size the web server sends at a time without waits.
READ_BYTES = 1 << 20
# Caught up with the engine, a read hands on what it has once it holds this much, and
# otherwise looks again after a pause.
LEAST_BYTES = 256 << 10
POLL_S = 0.005


class CsvStream:
    """The export's bytes: `first` (read before the reply starts, so a COPY that fails at
    once is an error reply), then `read()` until it answers b"". `close()` ends it at any
    point; `finished` is set once the COPY's thread has ended."""

    def __init__(self, path: Path, file_name: str) -> None:
        self.path = path
        self.file_name = file_name
        self.quoted = 0
        self.first = b""
        self.finished = threading.Event()
        self._failure: BaseException | None = None
        self._reader: Any = None
        self._conn: duckdb.DuckDBPyConnection | None = None
        self._lock = threading.Lock()

    def read(self) -> bytes:
        """The next bytes, waiting while the engine writes them; b"" at the end. A COPY
        that failed raises its error here, after the bytes it wrote."""
        got = b""
        while True:
            # Seen before the read: once the COPY has ended, one more read takes the rest.
            ended = self.finished.is_set()
            got += self._reader.read(READ_BYTES - len(got))
            if len(got) == READ_BYTES or (got and (ended or len(got) >= LEAST_BYTES)):
                return got
            if ended:
                if self._failure is not None:
                    raise self._failure
                return b""
            self.finished.wait(POLL_S)

    def close(self) -> None:
        """Stops reading; a COPY still running is interrupted."""
        if self._reader is not None:
            self._reader.close()
        with self._lock:
            if not self.finished.is_set() and self._conn is not None:
                with contextlib.suppress(Exception):
                    self._conn.interrupt()

    def _write(self, select: str) -> None:
        assert self._conn is not None
        try:
            # Work on the database under way: closing the file waits for it.
            with uses.in_use():
                self._conn.execute(copy_csv(select, self.path, in_place=True))
                self._conn.execute("COMMIT")
        except BaseException as exc:
            self._failure = exc
        finally:
            with self._lock:
                with contextlib.suppress(Exception):
                    self._conn.close()
                # The reader keeps what it has open; the folder goes at once.
                shutil.rmtree(self.path.parent, ignore_errors=True)
                self.finished.set()


def open_stream(store: Store, dataset: dict[str, Any]) -> CsvStream:
    """Starts the dataset's CSV export and answers it once its first bytes (or its end)
    have come; a failure before then is raised here."""
    path = export_path(store, f"{download_stem(dataset['display_name'])}.csv")
    stream = CsvStream(path, path.name)
    started = False
    try:
        # The file is there to be read from the start; the COPY writes into it.
        path.touch(mode=0o600)
        stream._reader = open(path, "rb", buffering=0)  # noqa: SIM115 - closed by the stream
        stream._conn = store.own_cursor()
        stream._conn.execute("BEGIN TRANSACTION")
        select, stream.quoted = csv_rows(stream._conn, store, dataset)
        threading.Thread(target=stream._write, args=(select,), name="csv-export",
                         daemon=True).start()
        started = True
        stream.first = stream.read()
    except BaseException:
        stream.close()
        if not started:
            if stream._conn is not None:
                stream._conn.close()
            shutil.rmtree(path.parent, ignore_errors=True)
        raise
    return stream
