"""One read of a user's file, as the child reader runs it (child_reader.py), or the
backend itself where readers run in-process.

A read is one of a reader's three calls: `sheets`, `preview` or `open`. The first two
answer small plain values. `open` answers `Rows`: the rows as one SELECT the backend's
DuckDB runs. A reader whose rows DuckDB reads itself from a file (delimited text) hands
that query on; any other source is written here to a Parquet file in the read's
scratch folder inside the data folder, which the query then reads. So whatever
parsed the user's bytes, the backend only ever reads DuckDB's own file formats.

Every failure leaves as a domain error with a sentence for the user: what the reader
said (a wrong format, a password), a limit that was met, or, for anything a reader
library raised without explaining itself, that the file is damaged. A read never
answers "something went wrong" for a bad file.
"""

from __future__ import annotations

import contextlib
import errno
import shutil
import traceback
import uuid
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import TYPE_CHECKING, Any

import duckdb

from .. import dtypes
from ..core.errors import DomainError, Invalid
from ..sql import quote_ident
from ..store import MEMORY_FLOOR_MB, lockdown, thread_count
from . import formats
from .formats import ColumnMeta, ReadOptions, SheetInfo
from .staging import staging_root

if TYPE_CHECKING:
    from ..store.datasets.importer import Query

SHEETS, PREVIEW, OPEN, CHECK = "sheets", "preview", "open", "check"

# The Parquet file rows are handed over in: row groups as the store writes them, and a
# light compression that costs less than the disk it saves.
ROW_GROUP = 122_880
COMPRESSION = "lz4_raw"


@dataclass
class Call:
    """What the backend asks of a reader."""
    kind: str                          # SHEETS, PREVIEW, OPEN or CHECK
    reader: formats.Reader
    path: Path
    options: ReadOptions
    sheet: str | None = None
    limit: int = 0


@dataclass
class Rows:
    """An opened part of a file: the query giving its rows (from a Parquet file of the
    read's own, or a file DuckDB reads itself), and what the reader said about it."""
    source: Query
    expected_rows: int | None = None
    columns: dict[str, ColumnMeta] = field(default_factory=dict)
    notices: list[dict[str, Any]] = field(default_factory=list)
    counts: dict[str, int] = field(default_factory=dict)
    unchecked: bool = False


class ReadFailed(Invalid):
    """A file that could not be read, for a reason of its own: damaged, or asking for
    more than one file may have. `trace` keeps what a library raised, for the log."""

    trace: str | None = None


def damaged(path: Path, reader: formats.Reader | None = None) -> ReadFailed:
    what = f" or is not {reader.format_name}" if reader is not None else ""
    return ReadFailed(f"This file could not be read: the file is damaged{what}.",
                      code="file_damaged", detail={"file": path.name})


def too_much_memory(path: Path, limit: int) -> ReadFailed:
    return ReadFailed("This file could not be read: it asks for more memory than ORVEN allows "
                      f"for one file ({_size(limit)}).", code="file_needs_too_much_memory",
                      detail={"file": path.name, "limit_bytes": limit})


def too_slow(path: Path, seconds: float) -> ReadFailed:
    allowed = f"{seconds / 60:.0f} minutes" if seconds >= 120 else \
        f"{seconds:.0f} second{'' if round(seconds) == 1 else 's'}"
    return ReadFailed("This file could not be read: reading it takes longer than ORVEN allows "
                      f"for one file ({allowed}).", code="file_read_too_long",
                      detail={"file": path.name, "limit_s": seconds})


def too_large(path: Path, limit: int | None) -> ReadFailed:
    room = f" (about {_size(limit)} free)" if limit is not None else ""
    return ReadFailed("This file could not be read: it unpacks to more than the free disk "
                      f"space{room}. Free some space and try again.", code="file_unpacks_too_large",
                      detail={"file": path.name, "limit_bytes": limit})


def _size(count: int) -> str:
    if count >= 1 << 30:
        return f"{count / (1 << 30):.1f} GiB"
    return f"{max(1, count >> 20):,} MiB"


def perform(call: Call, memory: int, fsize: int | None = None) -> Any:
    """Runs the call; answers a list of SheetInfo, a Preview or Rows. `memory` is the
    address space the read has, `fsize` the largest file it may write."""
    options = replace(call.options, check=None)
    try:
        if call.kind == SHEETS:
            return _sheets(call.reader.sheets(call.path, options))
        if call.kind == PREVIEW:
            shown = call.reader.preview(call.path, call.sheet, options, call.limit)
            formats.check_width(call.path, len(shown.columns))
            return shown
        if call.kind == OPEN:
            return _open(call, options)
        if call.kind == CHECK:
            # Only readers that offer the check are asked for it (formats.check_importable).
            call.reader.check_importable(call.path, call.sheet, options)  # type: ignore[attr-defined]
            return None
        raise ValueError(f"no such read: {call.kind}")
    except DomainError:
        raise
    except Exception as exc:
        if _out_of_memory(exc):
            raise too_much_memory(call.path, memory) from None
        if _file_too_large(exc):
            raise too_large(call.path, fsize) from None
        # A reader library that fails without a reason of its own met bytes it could
        # not make sense of; the trace is for the developer's log.
        error = damaged(call.path, call.reader)
        error.trace = (f"reading {call.path.name} ({call.kind}) failed: "
                       + "".join(traceback.format_exception(exc)).strip()[-4000:])
        raise error from None


def _sheets(found: list[SheetInfo]) -> list[SheetInfo]:
    """The listing, with any part wider than a table may be marked as not importable."""
    for info in found:
        if info.column_count is not None and info.column_count > formats.MAX_COLUMNS:
            info.status = "unsupported"
            info.extra["reason"] = formats.width_refusal(info.name, info.column_count).message
    return found


def _open(call: Call, options: ReadOptions) -> Rows:
    # the operation log loads when first used, not at start
    from ..store.datasets.importer import Query
    conn = _connection(options)
    opened = None
    handed_on = False
    try:
        opened = call.reader.open(conn, call.path, call.sheet, options)
        source = opened.source
        if isinstance(source, Query):
            # DuckDB reads the file itself (delimited text): the backend runs the same
            # query. What the query reads stays in the scratch folder until then.
            names = [d[0] for d in conn.execute(f"SELECT * FROM ({source.sql}) WHERE false",
                                                source.params).description]
            formats.check_width(call.path, len(names))
            handed_on = True
        else:
            rel = _relation(conn, source)
            formats.check_width(call.path, len(rel.columns))
            rel, back = _as_parquet_keeps(rel)
            target = _scratch(options) / f"rows-{uuid.uuid4().hex}.parquet"
            rel.write_parquet(str(target), compression=COMPRESSION, row_group_size=ROW_GROUP)
            source = Query(f"SELECT {back} FROM read_parquet(?)", [str(target)])
        return Rows(source=source, expected_rows=opened.expected_rows,
                    columns=opened.columns, notices=opened.notices, counts=opened.counts,
                    unchecked=opened.unchecked)
    finally:
        if opened is not None and opened.close is not None and not handed_on:
            with contextlib.suppress(Exception):
                opened.close()
        conn.close()


# Whole numbers wider than 64 bits, which a Parquet file would keep only approximately (as
# DOUBLE), are handed over as text and read back as themselves.


def _as_parquet_keeps(rel: duckdb.DuckDBPyRelation) -> tuple[duckdb.DuckDBPyRelation, str]:
    """The relation with each column of a type in _AS_TEXT as text, and the select list
    that reads them back as they were."""

    kinds = [str(t) for t in rel.types]
    if not any(dtypes.is_huge(k) for k in kinds):
        return rel, "*"
    out, back = [], []
    for name, kind in zip(rel.columns, kinds, strict=True):
        q = quote_ident(name)
        if dtypes.is_huge(kind):
            out.append(duckdb.SQLExpression(f"CAST({q} AS VARCHAR) AS {q}"))
            back.append(f"CAST({q} AS {kind}) AS {q}")
        else:
            out.append(duckdb.ColumnExpression(q))
            back.append(q)
    return rel.select(*out), ", ".join(back)


def _relation(conn: duckdb.DuckDBPyConnection, source: Any) -> duckdb.DuckDBPyRelation:
    if isinstance(source, duckdb.DuckDBPyRelation):
        return source
    return conn.from_arrow(source)


def _scratch(options: ReadOptions) -> Path:
    if options.scratch is None:
        raise ValueError("an opened part is written to the read's scratch folder")
    options.scratch.mkdir(parents=True, exist_ok=True, mode=0o700)
    return options.scratch


def _connection(options: ReadOptions) -> duckdb.DuckDBPyConnection:
    """An in-memory DuckDB for the readers, within the store's smallest memory limit
    (a child's address space is bounded, see child_reader.Limits) and its thread count,
    shut in to the data folder."""

    config: dict[str, Any] = {"memory_limit": f"{MEMORY_FLOOR_MB}MB",
                              "threads": thread_count(MEMORY_FLOOR_MB)}
    if options.scratch is not None:
        config["temp_directory"] = str(options.scratch / "duckdb-temp")
    conn = duckdb.connect(":memory:", config=config)
    if options.data_dir is not None:
        lockdown.arm(conn, options.data_dir, None)
    return conn


def _causes(exc: BaseException) -> list[BaseException]:
    seen: list[BaseException] = []
    at: BaseException | None = exc
    while at is not None and at not in seen:
        seen.append(at)
        at = at.__cause__ or at.__context__
    return seen


def _out_of_memory(exc: BaseException) -> bool:
    """The read ran out of the memory it may have: Python's MemoryError (Arrow's too),
    or DuckDB's own out-of-memory error."""
    return any(isinstance(e, (MemoryError, duckdb.OutOfMemoryException)) for e in _causes(exc))


def _file_too_large(exc: BaseException) -> bool:
    return any((isinstance(e, OSError) and e.errno == errno.EFBIG) or "File too large" in str(e)
               for e in _causes(exc))


def new_scratch(data_dir: Path | None, beside: Path) -> Path:
    """A folder of one read's own, for whatever it unpacks, decodes or hands over."""
    root = staging_root(data_dir) if data_dir is not None else beside.parent
    root.mkdir(parents=True, exist_ok=True, mode=0o700)
    folder = root / f"read-{uuid.uuid4().hex}"
    folder.mkdir(mode=0o700)
    return folder


def remove_scratch(folder: Path | None) -> None:
    if folder is not None:
        shutil.rmtree(folder, ignore_errors=True)
