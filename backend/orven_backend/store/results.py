"""Reading a statement's result.

DuckDB streams a result to its client, and the statement's transaction stays open
until the stream is read to its end (or the cursor runs its next statement). A result
read with `fetchone()` is never read to its end, so the read stays open on that
cursor, however long the thread then waits, and the database cannot fold its log into
the file meanwhile.

A cell read is made plain (`plain`) before a reply carries it.
"""

from __future__ import annotations

import datetime as dt
import decimal
from typing import Any

import duckdb


def first_row(result: duckdb.DuckDBPyConnection | duckdb.DuckDBPyRelation) -> Any:
    """The first row of `result` (a tuple), or None when it has none. A result of one
    row is read to its end, which ends its read."""
    rows = result.fetchmany(2)
    return rows[0] if rows else None


def plain(value: Any) -> Any:
    """A cell as JSON can carry it."""
    if isinstance(value, (dt.date, dt.datetime, dt.time)):
        return value.isoformat()
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, float) and value != value:
        return None
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    return value
