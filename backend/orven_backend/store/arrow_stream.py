"""A dataset's first rows as an Arrow IPC stream, read from DuckDB in record batches
and written out batch by batch, so no more than one batch is held at a time.

Types a browser grid cannot take are sent in a form it can: very wide integers and
decimals as doubles, everything that is not a plain scalar as text."""

from __future__ import annotations

import io
from dataclasses import dataclass
from typing import Any, Iterator

import pyarrow as pa

from . import ROW_KEY, Store, quote_ident
from .tables import arrow_reader, described

BATCH_ROWS = 8_192
_AS_IS = {"BOOLEAN", "TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT", "USMALLINT",
          "UINTEGER", "FLOAT", "DOUBLE", "DATE", "TIMESTAMP", "VARCHAR"}
_AS_DOUBLE = ("UBIGINT", "HUGEINT", "UHUGEINT", "DECIMAL")


def _item(name: str, dtype: str) -> str:
    col = quote_ident(name)
    t = dtype.upper()
    if t in _AS_IS:
        return col
    if t.startswith(_AS_DOUBLE):
        return f"CAST({col} AS DOUBLE) AS {col}"
    if t.startswith("TIMESTAMP"):
        return f"CAST({col} AS TIMESTAMP) AS {col}"
    return f"CAST({col} AS VARCHAR) AS {col}"


@dataclass
class ArrowStream:
    sql: str
    params: list[Any]
    store: Store
    total_rows: int
    returned_rows: int

    def chunks(self) -> Iterator[bytes]:
        conn = self.store.cursor().cursor()
        try:
            reader = arrow_reader(conn.sql(self.sql, params=self.params), BATCH_ROWS)
            buffer = io.BytesIO()
            with pa.ipc.new_stream(buffer, reader.schema) as writer:
                for batch in reader:
                    writer.write_batch(batch)
                    yield _take(buffer)
            yield _take(buffer)
        finally:
            conn.close()


def _take(buffer: io.BytesIO) -> bytes:
    data = buffer.getvalue()
    buffer.seek(0)
    buffer.truncate()
    return data


def open_stream(store: Store, dataset: dict[str, Any], limit: int) -> ArrowStream:
    table = dataset["table_name"]
    cur = store.cursor()
    total = int(cur.execute(f"SELECT count(*) FROM {quote_ident(table)}").fetchone()[0])
    items = [_item(n, t) for n, t in described(cur, table)] or ["NULL AS _empty"]
    sql = (f"SELECT {', '.join(items)} FROM {quote_ident(table)} "
           f"ORDER BY {quote_ident(ROW_KEY)} LIMIT ?")
    # The parameter is bound as a value; the limit is checked by the caller.
    return ArrowStream(sql=sql, params=[int(limit)], store=store, total_rows=total,
                       returned_rows=min(total, int(limit)))
