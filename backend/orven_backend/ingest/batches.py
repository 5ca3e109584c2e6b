"""What the readers of binary formats share: rows of Python values turned into Arrow
record batches, the user's type choices applied as TRY_CAST, a private DuckDB
connection for previews, and files put where DuckDB may read them."""

from __future__ import annotations

import contextlib
import datetime as dt
import decimal
import re
import shutil
import uuid
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, Iterable, Iterator

import duckdb

from ..core.errors import Invalid
from ..sql import quote_ident as _quote
from ..store import lockdown
from . import staging
from .formats import Opened, ReadOptions

if TYPE_CHECKING:
    import pyarrow as pa

# Rows per Arrow batch built from Python values: big enough to keep the per-batch cost
# small, small enough that a wide sheet's batch stays a few megabytes.
BATCH_CELLS = 2_000_000


def batch_rows(columns: int) -> int:
    return max(1_000, min(100_000, BATCH_CELLS // max(1, columns)))


def record_batches(schema: pa.Schema, rows: Iterable[list[Any]],
                   convert: list[Callable[[Any], Any]] | None = None) -> pa.RecordBatchReader:
    """A reader over `rows` (lists of cell values, None for a missing cell) in batches,
    each value passed through its column's `convert` first."""
    import pyarrow as pa
    width = len(schema)
    size = batch_rows(width)

    def batch(buffer: list[list[Any]]) -> pa.RecordBatch:
        arrays = [pa.array([row[i] for row in buffer], type=schema.field(i).type, from_pandas=True)
                  for i in range(width)]
        return pa.RecordBatch.from_arrays(arrays, schema=schema)

    def batches() -> Iterator[pa.RecordBatch]:
        buffer: list[list[Any]] = []
        for row in rows:
            if convert is not None:
                row = [c(v) if v is not None else None for c, v in zip(convert, row, strict=True)]
            buffer.append(row)
            if len(buffer) >= size:
                yield batch(buffer)
                buffer = []
        if buffer:
            yield batch(buffer)

    return pa.RecordBatchReader.from_batches(schema, batches())


def shown(rows: Iterable[Iterable[Any]]) -> list[list[Any]]:
    """Preview rows as a reply can carry them: bytes as hex, durations as text,
    decimals as numbers; dates and times stay as they are."""
    def one(value: Any) -> Any:
        if isinstance(value, (bytes, bytearray, memoryview)):
            return bytes(value).hex()
        if isinstance(value, dt.timedelta):
            return str(value)
        if isinstance(value, decimal.Decimal):
            return float(value)
        if isinstance(value, dict):
            return {str(k): one(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [one(v) for v in value]
        return value
    return [[one(v) for v in row] for row in rows]


def duckdb_types(schema: pa.Schema) -> dict[str, str]:
    """The DuckDB type each Arrow column becomes, as the preview names it."""
    import pyarrow as pa
    with duckdb.connect() as conn:
        rel = conn.from_arrow(pa.Table.from_batches([], schema=schema))
        return {name: str(kind) for name, kind in zip(rel.columns, rel.types, strict=True)}


# The types a user may choose for a column; anything else is refused before it could
# reach the SQL text of a cast.
_TYPE = re.compile(r"^(BOOLEAN|TINYINT|SMALLINT|INTEGER|BIGINT|HUGEINT|FLOAT|DOUBLE|REAL|"
                   r"DECIMAL\(\d{1,2},\s*\d{1,2}\)|DATE|TIME|TIMESTAMP|TIMESTAMPTZ|"
                   r"TIMESTAMP WITH TIME ZONE|INTERVAL|VARCHAR|BLOB)$", re.IGNORECASE)


def with_column_types(conn: duckdb.DuckDBPyConnection,
                      source: duckdb.DuckDBPyRelation | pa.RecordBatchReader,
                      column_types: dict[str, str]) -> duckdb.DuckDBPyRelation | pa.RecordBatchReader:
    """The source with each chosen column read as its chosen type; a value that does not
    convert becomes NULL (TRY_CAST), as it would in a text file."""
    if not column_types:
        return source
    import pyarrow as pa
    rel = conn.from_arrow(source) if isinstance(source, pa.RecordBatchReader) else source
    unknown = sorted(set(column_types) - set(rel.columns))
    if unknown:
        raise Invalid(f"The file has no column called '{unknown[0]}'.", code="column_not_found",
                      detail={"column": unknown[0]})
    items = []
    for name in rel.columns:
        chosen = column_types.get(name)
        if chosen is None:
            items.append(duckdb.ColumnExpression(name))
            continue
        if not _TYPE.match(chosen.strip()):
            raise Invalid(f"'{chosen}' is not a column type ORVEN can read a column as.",
                          code="invalid_type", detail={"column": name, "type": chosen})
        items.append(duckdb.SQLExpression(
            f"TRY_CAST({_quote(name)} AS {chosen.strip().upper()}) AS {_quote(name)}"))
    return rel.select(*items)


@contextlib.contextmanager
def private_duckdb(folder: Path) -> Iterator[duckdb.DuckDBPyConnection]:
    """An in-memory DuckDB for a preview, allowed to read nothing but `folder`."""

    conn = duckdb.connect(":memory:")
    try:
        lockdown.arm(conn, folder, None)
        yield conn
    finally:
        conn.close()


def readable_copy(path: Path, options: ReadOptions) -> tuple[Path, Callable[[], None]]:
    """A path DuckDB may read holding `path`'s contents, and what removes it again. A
    file outside the data folder is staged inside it first; one already inside (an
    upload's spool file) is read where it is."""
    if options.data_dir is None or staging.is_inside(options.data_dir, path):
        return path, lambda: None
    if options.scratch is not None:
        copy = staging.stage(options.data_dir, path, root=options.scratch)
        return copy, remove_folder(copy.parent)
    data_dir = options.data_dir
    copy = staging.stage(data_dir, path)
    return copy, lambda: staging.unstage(data_dir, copy)


def scratch_folder(path: Path, options: ReadOptions) -> Path:
    """A fresh folder in the staging area (next to the file when no data folder is
    known, which is inside it for every upload)."""
    root = options.scratch or (staging.staging_root(options.data_dir) if options.data_dir is not None
                               else path.parent)
    root.mkdir(parents=True, exist_ok=True, mode=0o700)
    folder = root / f".orven-{uuid.uuid4().hex}"
    folder.mkdir(mode=0o700)
    return folder


def closing(opened: Opened, *more: Callable[[], None]) -> Opened:
    """The opened part with further clean-up run after its own."""
    first = opened.close

    def close() -> None:
        try:
            if first is not None:
                first()
        finally:
            for step in more:
                with contextlib.suppress(Exception):
                    step()
    opened.close = close
    return opened


def remove_folder(folder: Path) -> Callable[[], None]:
    return lambda: shutil.rmtree(folder, ignore_errors=True)


def head(path: Path, size: int = 16) -> bytes:
    with path.open("rb") as handle:
        return handle.read(size)
