"""Data quality: a health score for a whole data set and the unusual values in it.

Whole tables are worked on as DuckDB relations, aggregating in SQL, so only a handful
of numbers per column ever reach Python whatever the table's size.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import duckdb

from ..store import quote_ident

# numpy and pandas take a good part of a second to import. The backend answers its
# first requests without them, so they are imported where a computation needs them.
if TYPE_CHECKING:
    import pandas as pd


def health_score_from_counts(rows: int, cols: int, missing_cells: int, duplicate_rows: int,
                             constant_columns: int) -> dict[str, Any]:
    """0 to 100 from a table's counts: empty cells cost the most, then repeated rows,
    then columns that hold a single value. An empty table scores 0. The counts come
    from the database (store.data_health.measure), so no table is ever read whole."""
    if rows == 0 or cols == 0:
        return {"score": 0.0, "grade": "F", "missing_fraction": 0.0,
                "duplicate_fraction": 0.0, "constant_fraction": 0.0}
    missing = missing_cells / (rows * cols)
    duplicates = duplicate_rows / rows if rows > 1 else 0.0
    constant = constant_columns / cols
    score = round(max(0.0, 100.0 * (1.0 - 0.6 * missing - 0.3 * duplicates - 0.1 * constant)), 1)
    grade = "A" if score >= 90 else "B" if score >= 80 else "C" if score >= 70 else \
        "D" if score >= 60 else "F"
    return {"score": score, "grade": grade, "missing_fraction": round(missing, 4),
            "duplicate_fraction": round(duplicates, 4), "constant_fraction": round(constant, 4)}


def health_score(frame: pd.DataFrame) -> dict[str, Any]:
    """The same score for a frame that is already small (a bounded sample or a
    reduced table); whole tables are counted in SQL by store.data_health.measure."""
    rows, cols = frame.shape
    duplicates = int(frame.duplicated().sum()) if rows > 1 else 0
    constant = sum(int(frame[c].nunique(dropna=True) <= 1) for c in frame.columns)
    return health_score_from_counts(rows, cols, int(frame.isna().to_numpy().sum()),
                                    duplicates, constant)


_NUMERIC = ("TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT",
            "UINTEGER", "UBIGINT", "UHUGEINT", "FLOAT", "DOUBLE", "DECIMAL")


def _is_numeric(dtype: str) -> bool:
    return dtype.split("(")[0].strip() in _NUMERIC


def _is_temporal(dtype: str) -> bool:
    return dtype.startswith(("DATE", "TIMESTAMP"))


def _columns(rel: duckdb.DuckDBPyRelation) -> list[tuple[str, str]]:
    return [(name, str(dtype)) for name, dtype in zip(rel.columns, rel.types, strict=True)]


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
