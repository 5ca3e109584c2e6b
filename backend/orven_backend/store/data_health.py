"""A dataset's data-health figures, counted in SQL over the whole table (never a
frame of it), and the newest figures kept for the readers."""

from __future__ import annotations

import json
from datetime import datetime, timezone
from typing import Any

from . import ROW_KEY, Store, quote_ident

_FLOATS = ("DOUBLE", "FLOAT", "REAL", "FLOAT4", "FLOAT8")


def _blank(column: str, dtype: str) -> str:
    """The column with NaN read as empty, as everywhere else in ORVEN."""
    q = quote_ident(column)
    if dtype.upper() in _FLOATS:
        return f"CASE WHEN isnan({q}) THEN NULL ELSE {q} END"
    return q


def measure(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """Counts empty cells, repeated rows and single-valued columns of the dataset's
    table. All counts come from one snapshot of the table, together with the
    dataset's data version when it has one."""
    table = quote_ident(dataset["table_name"])
    cur = store.cursor()
    cur.execute("BEGIN TRANSACTION")
    try:
        version = _version(cur, dataset["id"])
        columns = [(name, dtype) for name, dtype, *_ in cur.execute(f"DESCRIBE {table}").fetchall()
                   if name != ROW_KEY]
        parts = ["count(*)"]
        for name, dtype in columns:
            value = _blank(name, dtype)
            parts.append(f"count(*) - count({value})")
            parts.append(f"min({value}) IS NOT DISTINCT FROM max({value})")
        counts = cur.execute(f"SELECT {', '.join(parts)} FROM {table}").fetchone()
        rows = int(counts[0])
        distinct = rows
        if columns and rows:
            listed = ", ".join(quote_ident(name) for name, _ in columns)
            distinct = int(cur.execute(
                f"SELECT count(*) FROM (SELECT DISTINCT {listed} FROM {table})").fetchone()[0])
    except BaseException:
        cur.execute("ROLLBACK")
        raise
    cur.execute("COMMIT")
    per_column = []
    for i, (name, _dtype) in enumerate(columns):
        missing = int(counts[1 + 2 * i])
        per_column.append({"name": name, "missing": missing,
                           "missing_pct": round(100.0 * missing / rows, 4) if rows else 0.0,
                           "constant": bool(counts[2 + 2 * i])})
    missing_cells = sum(c["missing"] for c in per_column)
    cells = rows * len(columns)
    return {
        "data_version": version,
        "row_count": rows,
        "col_count": len(columns),
        "missing_cells": missing_cells,
        "missing_pct": round(100.0 * missing_cells / cells, 4) if cells else 0.0,
        "duplicate_rows": rows - distinct,
        "constant_columns": [c["name"] for c in per_column if c["constant"]],
        "columns": per_column,
        # Counted exactly over every row, not estimated from a sample.
        "sampled": False,
        "analyzed_rows": rows,
        "method": "sql_aggregates",
    }


def _version(cur: Any, dataset_id: str) -> Any:
    # Read through the whole record, so that datasets without a version column
    # (databases from before versions were kept) read as None.
    record = cur.execute("SELECT * FROM datasets WHERE id = ?", [dataset_id])
    names = [d[0] for d in record.description]
    found = record.fetchone()
    return dict(zip(names, found, strict=True)).get("data_version") if found else None


def current_version(store: Store, dataset_id: str) -> Any:
    """The dataset's data version, None for a dataset record that has none."""
    return _version(store.cursor(), dataset_id)


def save(store: Store, dataset_id: str, figures: dict[str, Any], score: float,
         grade: str) -> None:
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO data_health (dataset_id, data_version, score, grade, figures, computed_at) "
            "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (dataset_id) DO UPDATE SET "
            "data_version = excluded.data_version, score = excluded.score, "
            "grade = excluded.grade, figures = excluded.figures, "
            "computed_at = excluded.computed_at",
            [dataset_id, figures.get("data_version"), score, grade, json.dumps(figures),
             datetime.now(timezone.utc)])


def latest(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The newest stored figures with their score, or None."""
    row = store.row("SELECT dataset_id, data_version, score, grade, figures, computed_at "
                    "FROM data_health WHERE dataset_id = ?", [dataset_id])
    if row is None:
        return None
    row["figures"] = json.loads(row["figures"])
    row["computed_at"] = row["computed_at"].isoformat()
    return row


def forget(store: Store, dataset_id: str) -> None:
    with store.transaction() as cur:
        cur.execute("DELETE FROM data_health WHERE dataset_id = ?", [dataset_id])


def forget_missing_datasets(store: Store) -> None:
    with store.transaction() as cur:
        cur.execute("DELETE FROM data_health WHERE NOT EXISTS "
                    "(SELECT 1 FROM datasets d WHERE d.id = data_health.dataset_id)")
