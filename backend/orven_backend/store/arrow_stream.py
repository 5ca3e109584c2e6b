"""A dataset's first rows as an Arrow IPC stream, read from DuckDB as one query whose
batches are written out as they come, so no more than a batch is held here at a time.

The first rows are those of the smallest row keys. Row keys are stored in about the
order they were given, so the query names a bound on the key that the first rows stay
under: DuckDB then reads only the blocks of the table whose keys can lie below it (its
zone maps skip the rest) instead of ranking every key of the table. The bound is checked
with a count below it, which reads the same few blocks; when no cheap bound holds enough
rows, every key is ranked.

Types a browser grid cannot take are sent in a form it can: very wide integers and
decimals as doubles, everything that is not a plain scalar as text."""

from __future__ import annotations

import io
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterator

from .. import dtypes
from . import ROW_KEY, Store, quote_ident
from .columns.encoded_copies import awaiting_review
from .results import first_row
from .tables import _method, described

if TYPE_CHECKING:
    import duckdb

SLICE_ROWS = 8_192
# Bounds tried before every key is ranked: each doubles the last, from the row count
# the page asks for (keys counted from 0 with no gaps fit the first one).
BOUND_TRIES = 6
# The types the page's Arrow reader takes as they are; 64-bit unsigned, 128-bit and
# DECIMAL numbers reach it as DOUBLE, every other moment as TIMESTAMP, the rest as text.
_AS_IS = {"BOOLEAN", "DATE", "TIMESTAMP", "VARCHAR"}
_AS_DOUBLE = {"UBIGINT", "DECIMAL"}
KEY = quote_ident(ROW_KEY)


def _item(name: str, dtype: str) -> str:
    col = quote_ident(name)
    t = dtypes.base(dtype)
    if t in _AS_DOUBLE or dtypes.is_huge(t):
        return f"CAST({col} AS DOUBLE) AS {col}"
    if t in _AS_IS or dtypes.is_number(t):
        return col
    if dtypes.is_datetime(t):
        return f"CAST({col} AS TIMESTAMP) AS {col}"
    return f"CAST({col} AS VARCHAR) AS {col}"


@dataclass
class ArrowStream:
    # The query of the rows to send, in key order, and its bound values.
    sql: str
    params: list[Any]
    store: Store
    total_rows: int
    returned_rows: int

    def chunks(self) -> Iterator[bytes]:
        # Loaded on first use: the backend does not hold Arrow until a grid asks.
        import pyarrow as pa

        # Each step may run on another thread of the server: the reads, and the close,
        # count as work on the database there (see uses.py), never the waits between.
        conn = self.store.own_cursor()
        try:
            with self.store.in_use():
                # A result of execute(), not a relation: DuckDB 1.4 hands a relation's
                # rows to Arrow far more slowly.
                reader = _batches(conn.execute(self.sql, self.params))
            batches = iter(reader)
            buffer = io.BytesIO()
            with pa.ipc.new_stream(buffer, reader.schema) as writer:
                while True:
                    with self.store.in_use():
                        batch = next(batches, None)
                    if batch is None:
                        break
                    writer.write_batch(batch)
                    yield _take(buffer)
            yield _take(buffer)
        finally:
            with self.store.in_use():
                conn.close()


def _batches(result: duckdb.DuckDBPyConnection) -> Any:
    return _method(result, ("to_arrow_reader", "fetch_arrow_reader", "fetch_record_batch",
                            "record_batch"))(SLICE_ROWS)


def _take(buffer: io.BytesIO) -> bytes:
    data = buffer.getvalue()
    buffer.seek(0)
    buffer.truncate()
    return data


def _bound(cur: duckdb.DuckDBPyConnection, table: str, rows: int) -> int | None:
    """A key at or under which the table holds at least `rows` rows, or None."""
    bound = rows - 1
    for _ in range(BOUND_TRIES):
        held = int(first_row(cur.execute(f"SELECT count(*) FROM {table} WHERE {KEY} <= ?",
                                         [bound]))[0])
        if held >= rows:
            return bound
        bound = bound * 2 + 1
    return None


def open_stream(store: Store, dataset: dict[str, Any], limit: int) -> ArrowStream:
    table = quote_ident(dataset["table_name"])
    cur = store.cursor()
    total = int(first_row(cur.execute(f"SELECT count(*) FROM {table}"))[0])
    returned = min(int(limit), total)
    # An encoded copy whose mapping waits for review is not one of the user's columns.
    waiting = awaiting_review(store, dataset["id"])
    items = [_item(n, t) for n, t in described(cur, dataset["table_name"])
             if n not in waiting] or ["NULL AS _empty"]
    sql = f"SELECT {', '.join(items)} FROM {table}"
    params: list[Any] = []
    bound = _bound(cur, table, returned) if returned else None
    if bound is not None:
        sql += f" WHERE {KEY} <= ?"
        params.append(bound)
    sql += f" ORDER BY {KEY} LIMIT ?"
    params.append(returned)
    return ArrowStream(sql=sql, params=params, store=store, total_rows=total,
                       returned_rows=returned)
