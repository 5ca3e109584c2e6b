"""Data quality: a health score for a whole data set and the unusual values in it.

Each function takes the dataset as a DuckDB relation and aggregates in SQL, so only
a handful of numbers per column ever reach Python, whatever the table's size.
"""

from __future__ import annotations

import math
from typing import Any

import duckdb

from ..store import quote_ident

_NUMERIC = ("TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT",
            "UINTEGER", "UBIGINT", "UHUGEINT", "FLOAT", "DOUBLE", "DECIMAL")


def _is_numeric(dtype: str) -> bool:
    return dtype.split("(")[0].strip() in _NUMERIC


def _is_temporal(dtype: str) -> bool:
    return dtype.startswith(("DATE", "TIMESTAMP"))


def _columns(rel: duckdb.DuckDBPyRelation) -> list[tuple[str, str]]:
    return [(name, str(dtype)) for name, dtype in zip(rel.columns, rel.types, strict=True)]


def health_score(rel: duckdb.DuckDBPyRelation) -> dict[str, Any]:
    """0 to 100: empty cells cost the most, then repeated rows, then columns that hold
    a single value. An empty table scores 0."""
    columns = _columns(rel)
    rows = int(rel.aggregate("count(*)").fetchall()[0][0]) if columns else 0
    cols = len(columns)
    if rows == 0 or cols == 0:
        return {"score": 0.0, "grade": "F", "missing_fraction": 0.0,
                "duplicate_fraction": 0.0, "constant_fraction": 0.0}
    per_column = ", ".join(f"count({quote_ident(c)}), count(DISTINCT {quote_ident(c)})"
                           for c, _ in columns)
    counts = rel.aggregate(per_column).fetchall()[0]
    present = sum(counts[0::2])
    distinct_rows = int(rel.distinct().aggregate("count(*)").fetchall()[0][0])
    missing = 1.0 - present / (rows * cols)
    duplicates = (rows - distinct_rows) / rows if rows > 1 else 0.0
    constant = sum(1 for n in counts[1::2] if n <= 1) / cols
    score = round(max(0.0, 100.0 * (1.0 - 0.6 * missing - 0.3 * duplicates - 0.1 * constant)), 1)
    grade = "A" if score >= 90 else "B" if score >= 80 else "C" if score >= 70 else \
        "D" if score >= 60 else "F"
    return {"score": score, "grade": grade, "missing_fraction": round(missing, 4),
            "duplicate_fraction": round(duplicates, 4), "constant_fraction": round(constant, 4)}


def outlier_counts(rel: duckdb.DuckDBPyRelation, fence: float = 3.0) -> dict[str, int]:
    """Per numeric column, how many values lie beyond `fence` interquartile ranges
    outside the middle half (quartiles interpolated linearly between values).
    Columns with fewer than 4 values are not judged."""
    counts: dict[str, int] = {}
    for column, dtype in _columns(rel):
        if not _is_numeric(dtype):
            continue
        q = quote_ident(column)
        n, q1, q3 = rel.aggregate(f"count({q}), quantile_cont(CAST({q} AS DOUBLE), 0.25), "
                                  f"quantile_cont(CAST({q} AS DOUBLE), 0.75)").fetchall()[0]
        if n < 4 or not all(math.isfinite(v) for v in (q1, q3)) or q3 - q1 == 0:
            continue
        iqr = q3 - q1
        low, high = q1 - fence * iqr, q3 + fence * iqr
        beyond = rel.filter(f"CAST({q} AS DOUBLE) < {low!r} OR CAST({q} AS DOUBLE) > {high!r}")
        found = int(beyond.aggregate("count(*)").fetchall()[0][0])
        if found:
            counts[column] = found
    return counts


def measurement_level(dtype: str, distinct: int, whole: bool | None) -> str:
    """scale for dates and most numbers, ordinal for up to seven whole numbers,
    nominal for text and two-valued columns."""
    if _is_temporal(dtype):
        return "scale"
    if dtype == "BOOLEAN" or distinct <= 2:
        return "nominal"
    if _is_numeric(dtype):
        return "ordinal" if whole and distinct <= 7 else "scale"
    return "nominal"


def infer_measurement_levels(rel: duckdb.DuckDBPyRelation,
                             columns: list[str] | None = None) -> dict[str, str]:
    """The level of each named column (all when None), from its type, its number of
    distinct values and whether every number in it is whole."""
    levels: dict[str, str] = {}
    for column, dtype in _columns(rel):
        if columns is not None and column not in columns:
            continue
        q = quote_ident(column)
        whole_expr = (f"bool_and(CAST({q} AS DOUBLE) = floor(CAST({q} AS DOUBLE)))"
                      if _is_numeric(dtype) else "NULL")
        distinct, whole = rel.aggregate(f"count(DISTINCT {q}), {whole_expr}").fetchall()[0]
        levels[column] = measurement_level(dtype, int(distinct), whole)
    return levels
