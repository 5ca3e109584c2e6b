"""A dataset's CSV export read as DuckDB writes it.

The export is the same COPY as the written file (`csv_rows`, `copy_csv`), pointed at a
named pipe under the exports folder instead of a file, so its bytes can go to the user
while the engine still writes the rest, and no copy of the table lands on disk. The
COPY runs on a thread of its own, in the transaction its query was made in; the pipe
is read here.

The pipe's ends are held so that neither side can wait for ever:

- this side opens it for reading before the COPY starts, so the engine's open for
  writing never waits for a reader;
- the writing thread holds a writing end of its own until the COPY and its commit are
  over, so the reader sees the end of the data only then, never while the engine has
  yet to open the pipe, and learns there whether the COPY succeeded;
- closing the stream (a download ended early) closes the only reading end: the engine's
  next write fails at once, the COPY ends and its thread removes the pipe's folder.
"""

from __future__ import annotations

import contextlib
import fcntl
import os
import shutil
import threading
from pathlib import Path
from typing import Any

import duckdb

from .. import Store
from . import copy_csv, csv_rows, download_stem, export_path

# What one read hands on: the size the web server sends at a time without waits.
READ_BYTES = 1 << 20
# The pipe's buffer, asked of the kernel where it can be (Linux's default is 64 KiB,
# which wakes the reader every 64 KiB). A refusal leaves the default.
PIPE_BYTES = 1 << 20
_SET_PIPE_SIZE = getattr(fcntl, "F_SETPIPE_SZ", None)


class CsvStream:
    """The export's bytes: `first` (read before the reply starts, so a COPY that fails at
    once is an error reply), then `read()` until it answers b"". `close()` ends it at any
    point; `finished` is set once the COPY's thread has ended and cleaned up."""

    def __init__(self, path: Path, file_name: str) -> None:
        self.path = path
        self.file_name = file_name
        self.quoted = 0
        self.first = b""
        self.finished = threading.Event()
        self._failure: BaseException | None = None
        self._reader: Any = None

    def read(self) -> bytes:
        """The next bytes, blocking until the engine writes them; b"" at the end. A COPY
        that failed raises its error here, after the bytes it wrote."""
        chunk: bytes = self._reader.read(READ_BYTES)
        if chunk:
            return chunk
        self.finished.wait()
        if self._failure is not None:
            raise self._failure
        return b""

    def close(self) -> None:
        if self._reader is not None and not self._reader.closed:
            self._reader.close()

    def _write(self, conn: duckdb.DuckDBPyConnection, select: str, holder: int) -> None:
        try:
            conn.execute(copy_csv(select, self.path, in_place=True))
            conn.execute("COMMIT")
        except BaseException as exc:
            self._failure = exc
        finally:
            with contextlib.suppress(Exception):
                conn.close()
            os.close(holder)
            shutil.rmtree(self.path.parent, ignore_errors=True)
            self.finished.set()


def open_stream(store: Store, dataset: dict[str, Any]) -> CsvStream:
    """Starts the dataset's CSV export into a pipe and answers it once its first bytes
    (or its end) have come; a failure before then is raised here."""
    path = export_path(store, f"{download_stem(dataset['display_name'])}.csv")
    stream = CsvStream(path, path.name)
    started = False
    conn: duckdb.DuckDBPyConnection | None = None
    holder = -1
    try:
        os.mkfifo(path, 0o600)
        reading = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        stream._reader = open(reading, "rb", buffering=READ_BYTES)  # noqa: SIM115 - closed by the stream
        os.set_blocking(reading, True)
        if _SET_PIPE_SIZE is not None:
            with contextlib.suppress(OSError):
                fcntl.fcntl(reading, _SET_PIPE_SIZE, PIPE_BYTES)
        holder = os.open(path, os.O_WRONLY)
        conn = store.own_cursor()
        conn.execute("BEGIN TRANSACTION")
        select, stream.quoted = csv_rows(conn, store, dataset)
        writer = threading.Thread(target=stream._write, args=(conn, select, holder),
                                  name="csv-export", daemon=True)
        writer.start()
        started = True
        stream.first = stream.read()
    except BaseException:
        stream.close()
        if not started:
            if conn is not None:
                conn.close()
            if holder >= 0:
                os.close(holder)
            shutil.rmtree(path.parent, ignore_errors=True)
        raise
    return stream

