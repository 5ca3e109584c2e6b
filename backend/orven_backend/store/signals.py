"""Group discovery results, kept per dataset and request with the dataset version they
were computed at, so a reader can tell when the data changed since."""

from __future__ import annotations

import contextlib
import json
import uuid
from datetime import datetime, timezone
from typing import Any, Iterator

import duckdb

from ..core.conditions import compile_conditions
from ..core.relations import rows_sql
from . import Store, quote_ident
from .columns import column_facts
from .datasets import scopes
from .health.health_details import declared_missing_codes
from .tables import table_columns

AUTOMATIC = "auto"


def save(store: Store, dataset_id: str, request_key: str, data_version: Any, quality: str,
         result: dict[str, Any]) -> str:
    now = datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute("INSERT INTO signal_results (dataset_id, request_key, data_version, quality, "
                    "result, generated_at) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (dataset_id, request_key) DO UPDATE SET "
                    "data_version = excluded.data_version, quality = excluded.quality, "
                    "result = excluded.result, generated_at = excluded.generated_at",
                    [dataset_id, request_key, data_version, quality,
                     json.dumps(result, allow_nan=False, default=str), now])
    return now.isoformat()


def get(store: Store, dataset_id: str, request_key: str) -> dict[str, Any] | None:
    row = store.row("SELECT data_version, quality, result, generated_at FROM signal_results "
                    "WHERE dataset_id = ? AND request_key = ?", [dataset_id, request_key])
    if row is None:
        return None
    return {"data_version": row["data_version"], "quality": row["quality"],
            "result": json.loads(row["result"]), "generated_at": row["generated_at"].isoformat()}


def unscoped_for(store: Store, dataset_id: str, target: str) -> dict[str, Any] | None:
    """The newest stored search over every row of the dataset (the automatic one, or a
    run that ignored or had no filter) that searched against `target`."""
    rows = store.rows("SELECT request_key, data_version, quality, result, generated_at "
                      "FROM signal_results WHERE dataset_id = ? ORDER BY generated_at DESC",
                      [dataset_id])
    for row in rows:
        if row["request_key"] != AUTOMATIC:
            try:
                request = json.loads(row["request_key"])
            except ValueError:
                continue
            if not isinstance(request, dict) or request.get("scope") is not None:
                continue
        result = json.loads(row["result"])
        if target in ((result.get("meta") or {}).get("targets") or []):
            return {"data_version": row["data_version"], "quality": row["quality"],
                    "result": result, "generated_at": row["generated_at"].isoformat()}
    return None


class WorkingRows:
    """Temporary tables of this thread's connection that a search scans many times;
    all dropped when the search ends."""

    def __init__(self, store: Store) -> None:
        self.cur = store.cursor()
        self.names: list[str] = []

    def keep(self, rel: duckdb.DuckDBPyRelation) -> duckdb.DuckDBPyRelation:
        """The relation's rows (a relation of this thread's cursor, as the working rows
        are), computed once into a temporary table."""
        conn, sql = rows_sql(rel)
        if conn is not self.cur:
            raise RuntimeError("Working rows keep relations of their own cursor only.")
        name = f"work_rows_{uuid.uuid4().hex}"
        self.cur.execute(f"CREATE TEMP TABLE {quote_ident(name)} AS {sql}")
        self.names.append(name)
        return self.cur.table(name)

    def close(self) -> None:
        for name in self.names:
            self.cur.execute(f"DROP TABLE IF EXISTS {quote_ident(name)}")
        self.names.clear()


@contextlib.contextmanager
def working_rows(store: Store, dataset: dict[str, Any], *, apply_scope: bool,
                 sample_rows: int | None = None
                 ) -> Iterator[tuple[duckdb.DuckDBPyRelation, WorkingRows]]:
    """The rows a search works on, copied once into a temporary table (with the row
    key; filtered by the dataset's scope when `apply_scope`; a seeded sample of
    `sample_rows` when given), and the holder that keeps further working tables; all
    are dropped afterwards."""
    table = dataset["table_name"]
    wanted: list[Any] = []
    if apply_scope:
        scope = scopes.stored(store, dataset["id"])
        if scope is not None:
            wanted.extend(scope["conditions"])
    where, params = compile_conditions(wanted, table_columns(store, table))
    sql = f"SELECT * FROM {quote_ident(table)} WHERE {where}"
    if sample_rows is not None:
        sql = f"SELECT * FROM ({sql}) USING SAMPLE reservoir({int(sample_rows)} ROWS) REPEATABLE (7)"
    work = WorkingRows(store)
    name = f"work_rows_{uuid.uuid4().hex}"
    work.cur.execute(f"CREATE TEMP TABLE {quote_ident(name)} AS {sql}", params)
    work.names.append(name)
    try:
        yield work.cur.table(name), work
    finally:
        work.close()


def column_counts(store: Store, dataset: dict[str, Any], columns: list[str],
                  per_scan: int = 4) -> dict[str, dict[str, Any]]:
    """Per column: filled cells and distinct values (NaN counted as empty), with the
    row count, as column_facts.column_counts answers them, counted a few columns per
    scan so that the distinct counts of a wide, long table stay within the memory
    limit."""

    out: dict[str, dict[str, Any]] = {}
    for start in range(0, len(columns), per_scan):
        out.update(column_facts.column_counts(store, dataset, columns[start:start + per_scan]))
    return out


def missing_code_caveats(store: Store, dataset_id: str, names: list[str]) -> list[str]:
    """One line per named column whose file declared missing-value codes, which were
    stored as empty and so take no part in a search or a test."""
    declared = declared_missing_codes(store, dataset_id)
    out = []
    for name in dict.fromkeys(names):
        codes = declared.get(name)
        if not codes:
            continue
        cells = sum(int(c["count"]) for c in codes)
        listed = ", ".join(str(c["code"]) + (f" ({c['label']})" if c.get("label") else "")
                           for c in codes)
        out.append(f"{name}: {cells:,} {'cell' if cells == 1 else 'cells'} held the file's "
                   f"declared missing-value {'code' if len(codes) == 1 else 'codes'} {listed}; "
                   "they are left out.")
    return out
