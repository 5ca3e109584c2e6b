"""Reading one row of a statement's result.

DuckDB streams a result to its client, and the statement's transaction stays open
until the stream is read to its end (or the cursor runs its next statement). A result
read with `fetchone()` is never read to its end, even one of a single row, so the read
stays open on that cursor however long its thread then waits; and while it is open, a
checkpoint on any other cursor of the database (asked for, or the one a commit starts
when the log has grown) waits for it without end, holding every write behind it. The
store's cursors live as long as their threads, so a read is always ended here.
"""

from __future__ import annotations

from typing import Any

import duckdb


def first_row(result: duckdb.DuckDBPyConnection | duckdb.DuckDBPyRelation) -> Any:
    """The first row of `result` (a tuple), or None when it has none. A result of one
    row is read to its end, which ends its read."""
    rows = result.fetchmany(2)
    return rows[0] if rows else None
