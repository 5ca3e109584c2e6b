"""Reading a dataset's rows without ever holding the whole table in memory.

Every dataset is one DuckDB table whose first column is the hidden row key. The
readers here hide that key (a page of rows hands it out separately, because edits
name rows by it), keep rows in key order, and bound what they return: a page, one
column, a seeded sample of a fixed size, or Arrow record batches for streaming.
"""

from __future__ import annotations

import hashlib
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterator, Sequence

import duckdb

from ..core.errors import Invalid
from ..dtypes import kind as dtype_kind
from . import ROW_KEY, Store, quote_ident
from .results import first_row

# Only named in signatures: pandas and pyarrow load when DuckDB hands rows over in
# their forms, never with the application.
if TYPE_CHECKING:
    import pandas as pd
    import pyarrow as pa

MAX_PAGE_ROWS = 50_000
MAX_SAMPLE_ROWS = 200_000
# Streaming batches hold about this many cells, whatever the table's width.
BATCH_CELLS = 2_000_000

KEY = quote_ident(ROW_KEY)


def described(cur: duckdb.DuckDBPyConnection, table: str) -> list[tuple[str, str]]:
    """The table's data columns (name, DuckDB type) in order, without the row key."""
    rows = cur.execute(f"DESCRIBE {quote_ident(table)}").fetchall()
    return [(r[0], r[1]) for r in rows if r[0] != ROW_KEY]


def table_columns(store: Store, table_name: str, *, row_key: bool = False) -> dict[str, str]:
    """The columns of a dataset table, in order: name to DuckDB type; the hidden row
    key only with `row_key`. A table that is not there has none. DESCRIBE reads the
    one table; the information schema would list every table's columns first."""
    try:
        rows = store.rows(f"DESCRIBE {quote_ident(table_name)}")
    except duckdb.CatalogException:
        return {}
    return {r["column_name"]: r["column_type"] for r in rows
            if row_key or r["column_name"] != ROW_KEY}


def batch_rows(n_columns: int) -> int:
    return max(2_048, min(500_000, BATCH_CELLS // max(1, n_columns)))


def _table(dataset: dict[str, Any]) -> str:
    return quote_ident(dataset["table_name"])


def _pick(store: Store, dataset: dict[str, Any], columns: Sequence[str] | None) -> list[str]:
    have = [name for name, _ in described(store.cursor(), dataset["table_name"])]
    if columns is None:
        return have
    missing = [c for c in columns if c not in have]
    if missing:
        raise Invalid(f"This dataset has no column named '{missing[0]}'.",
                      code="column_not_found", detail={"column": missing[0]})
    return list(columns)


def _select(columns: Sequence[str]) -> str:
    return ", ".join(quote_ident(c) for c in columns) if columns else "NULL AS _empty"


def relation(store: Store, dataset: dict[str, Any], columns: Sequence[str] | None = None,
             *, ordered: bool = True) -> duckdb.DuckDBPyRelation:
    """The dataset as a lazy DuckDB relation without the row key: what analysis code
    computes on (aggregating in SQL, fetching only reduced results). In key order
    unless `ordered` is False, which spares the sort where only aggregates are taken."""
    picked = _pick(store, dataset, columns)
    if not picked:
        return store.cursor().sql(f"SELECT * FROM {_table(dataset)} WHERE false")
    order = f" ORDER BY {KEY}" if ordered else ""
    return store.cursor().sql(f"SELECT {_select(picked)} FROM {_table(dataset)}{order}")


def with_text_copy(rel: duckdb.DuckDBPyRelation, column: str,
                   alias: str) -> duckdb.DuckDBPyRelation:
    """`rel` with `column` added again as text under `alias`, written the way DuckDB
    writes the value lists the pickers offer (1.0, 2024-01-01 00:00:00)."""
    return rel.project(f"*, CAST({quote_ident(column)} AS VARCHAR) AS {quote_ident(alias)}")


def page(store: Store, dataset: dict[str, Any], offset: int = 0, limit: int = 100,
         columns: Sequence[str] | None = None) -> dict[str, Any]:
    """Rows `offset` to `offset + limit` in key order, as lists in column order, with
    each row's key beside them."""
    if offset < 0 or limit < 1 or limit > MAX_PAGE_ROWS:
        raise Invalid(f"Ask for 1 to {MAX_PAGE_ROWS} rows from an offset of 0 or more.",
                      code="invalid_page")
    picked = _pick(store, dataset, columns)
    cur = store.cursor()
    items = ", ".join([KEY] + [quote_ident(c) for c in picked])
    # The offset is found on the key column alone, so a page deep into a large table
    # never sorts whole rows.
    start = cur.execute(f"SELECT {KEY} FROM {_table(dataset)} ORDER BY {KEY} LIMIT 1 OFFSET ?",
                        [offset]).fetchall()
    result = cur.execute(f"SELECT {items} FROM {_table(dataset)} WHERE {KEY} >= ? "
                         f"ORDER BY {KEY} LIMIT ?", [start[0][0] if start else None, limit])
    types = [str(d[1]) for d in result.description][1:]
    fetched = result.fetchall()
    total = first_row(cur.execute(f"SELECT count(*) FROM {_table(dataset)}"))[0]
    return {"columns": picked, "dtypes": dict(zip(picked, types, strict=True)),
            "kinds": {c: dtype_kind(t) for c, t in zip(picked, types, strict=True)},
            "row_keys": [r[0] for r in fetched], "rows": [list(r[1:]) for r in fetched],
            "total_rows": int(total), "offset": offset, "limit": limit}


def column_values(store: Store, dataset: dict[str, Any], column: str, *,
                  offset: int = 0, limit: int | None = None) -> pa.ChunkedArray:
    """One column's values in key order, as an Arrow array (one column, never a frame
    of the table)."""
    _pick(store, dataset, [column])
    if offset < 0 or (limit is not None and limit < 0):
        raise Invalid("Offset and limit must be 0 or more.", code="invalid_page")
    sql = f"SELECT {quote_ident(column)} FROM {_table(dataset)} ORDER BY {KEY}"
    params: list[Any] = []
    if limit is not None:
        sql += " LIMIT ?"
        params.append(limit)
    if offset:
        sql += " OFFSET ?"
        params.append(offset)
    return arrow_table(store.cursor().sql(sql, params=params)).column(0)


def _method(rel: Any, names: tuple[str, ...]) -> Any:
    # DuckDB releases name the Arrow exports differently (1.4: fetch_*, later: to_*).
    for name in names:
        found = getattr(rel, name, None)
        if found is not None:
            return found
    raise AttributeError(names[0])


def arrow_table(rel: duckdb.DuckDBPyRelation) -> pa.Table:
    return _method(rel, ("to_arrow_table", "fetch_arrow_table", "arrow"))()


def arrow_reader(rel: duckdb.DuckDBPyRelation, rows: int) -> pa.RecordBatchReader:
    return _method(rel, ("to_arrow_reader", "fetch_arrow_reader", "fetch_record_batch",
                         "record_batch"))(rows)


@dataclass(frozen=True)
class Sample:
    """A bounded sample of a dataset's rows and how it was drawn; replies report
    `size`, `seed` and `total_rows` so a reader knows what the figures rest on."""

    frame: pd.DataFrame
    size: int
    seed: int
    total_rows: int

    @property
    def is_sample(self) -> bool:
        return self.size < self.total_rows

    def report(self) -> dict[str, Any]:
        return {"sampled": self.is_sample, "sample_size": self.size, "seed": self.seed,
                "total_rows": self.total_rows}


def sample(store: Store, dataset: dict[str, Any], size: int, seed: int = 0,
           columns: Sequence[str] | None = None) -> Sample:
    """At most `size` rows, the same rows for the same seed on the same data, kept in
    key order. Rows are chosen by a hash of their key and the seed, so the choice does
    not depend on how DuckDB splits the scan between threads."""
    if size < 1 or size > MAX_SAMPLE_ROWS:
        raise Invalid(f"A sample holds 1 to {MAX_SAMPLE_ROWS} rows.", code="invalid_sample")
    picked = _pick(store, dataset, columns)
    cur = store.cursor()
    total = int(first_row(cur.execute(f"SELECT count(*) FROM {_table(dataset)}"))[0])
    inner = (f"SELECT * FROM {_table(dataset)} ORDER BY hash({KEY}, CAST(? AS BIGINT)), {KEY} "
             "LIMIT ?") if size < total else f"SELECT * FROM {_table(dataset)}"
    params = [seed, size] if size < total else []
    frame = cur.execute(f"SELECT {_select(picked)} FROM ({inner}) ORDER BY {KEY}", params).df()
    if not picked:
        frame = frame.iloc[:, 0:0]
    return Sample(frame=frame, size=len(frame), seed=seed, total_rows=total)


def iter_batches(store: Store, dataset: dict[str, Any], columns: Sequence[str] | None = None,
                 rows_per_batch: int | None = None, with_key: bool = False) -> Iterator[pa.RecordBatch]:
    """The rows in key order as Arrow record batches, read lazily. The stream runs on
    a connection of its own, so the caller may query the store while it iterates."""
    picked = _pick(store, dataset, columns)
    items = ([KEY] if with_key else []) + [quote_ident(c) for c in picked]
    if not items:
        return
    rows = rows_per_batch or batch_rows(len(items))
    conn = store.own_cursor()
    try:
        rel = conn.sql(f"SELECT {', '.join(items)} FROM {_table(dataset)} ORDER BY {KEY}")
        yield from arrow_reader(rel, rows)
    finally:
        conn.close()


def count_rows(cur: duckdb.DuckDBPyConnection, table: str) -> int:
    return int(first_row(cur.execute(f"SELECT count(*) FROM {quote_ident(table)}"))[0])


def digest(cur: duckdb.DuckDBPyConnection, table: str) -> str:
    """An order-aware fingerprint of a table: its columns and types, and every row
    hashed together with its row key (row order is key order, so moving a value to
    another row changes the sum). Computed in SQL over the whole table."""
    cols = cur.execute(f"DESCRIBE {quote_ident(table)}").fetchall()
    items = ", ".join(quote_ident(c[0]) for c in cols)
    n, total = cur.execute(
        f"SELECT count(*), coalesce(sum(hash({items})), 0) % CAST(18446744073709551616 AS HUGEINT) "
        f"FROM {quote_ident(table)}").fetchall()[0]
    shape = "|".join(f"{c[0]}:{c[1]}" for c in cols)
    return f"{int(n)}:{int(total):016x}:{hashlib.sha256(shape.encode()).hexdigest()[:16]}"
