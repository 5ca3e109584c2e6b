"""What a segmentation reads from the analysis rows: the rows kept by an extra row
filter, blanks per feature, a seeded sample of the complete rows, and, for a fitted
grouping, every row's group counted in DuckDB (sizes, means, the membership hash and a
sample of the grouped rows)."""

from __future__ import annotations

import hashlib
from dataclasses import replace
from typing import TYPE_CHECKING, Any, Mapping, Sequence

from ...core.conditions import compile_conditions
from ...sql import is_filled
from .. import ROW_KEY, Store, quote_ident
from .analysis_rows import AnalysisRows

if TYPE_CHECKING:
    import numpy as np

KEY = quote_ident(ROW_KEY)


def _num(name: str) -> str:
    return f"CAST({quote_ident(name)} AS DOUBLE)"


def _filled(features: Sequence[str]) -> str:
    return " AND ".join(is_filled(_num(f)) for f in features)


def filtered(rows: AnalysisRows, conditions: Sequence[Mapping[str, Any]] | None) -> AnalysisRows:
    """The rows further limited by a row filter (checked and compiled, values bound)."""
    if not conditions:
        return rows
    where, params = compile_conditions(list(conditions), rows.all_columns)
    return replace(rows, sql=f"{rows.sql} AND ({where})", params=[*rows.params, *params])


def coverage(store: Store, rows: AnalysisRows, features: Sequence[str]) -> dict[str, Any]:
    """Rows in scope, rows complete on every feature, and blanks per feature."""
    parts = [f"count(*) FILTER (WHERE NOT ({_filled([f])}))" for f in features]
    got = rows.query(store, f"SELECT count(*), count(*) FILTER (WHERE {_filled(features)}), "
                            f"{', '.join(parts)} FROM __orven_rows")[0]
    return {"rows": int(got[0]), "complete": int(got[1]),
            "blank": {f: int(got[2 + i]) for i, f in enumerate(features)}}


def complete_sample(store: Store, rows: AnalysisRows, features: Sequence[str], size: int,
                    seed: int) -> np.ndarray:
    """At most `size` rows complete on every feature, chosen by a hash of the row key
    and the seed, as a float matrix in key order."""
    import numpy as np

    cols = ", ".join(_num(f) for f in features)
    got = store.cursor().execute(
        f"WITH __orven_rows AS ({rows.sql}) SELECT {cols} FROM (SELECT * FROM __orven_rows WHERE "
        f"{_filled(features)} "
        f"ORDER BY hash({KEY}, CAST(? AS BIGINT)), {KEY} LIMIT ?) ORDER BY {KEY}",
        [*rows.params, seed, size]).fetchnumpy()
    return np.column_stack([np.asarray(got[k], dtype=float) for k in got]) if got else np.empty((0, 0))


def group_summary(store: Store, rows: AnalysisRows, features: Sequence[str],
                  group_sql: str) -> dict[int, dict[str, Any]]:
    """Per group index: rows and the mean of every feature."""
    means = ", ".join(f"avg({_num(f)})" for f in features)
    got = rows.query(store, f"SELECT __orven_g, count(*), {means} FROM (SELECT {group_sql} AS __orven_g, * "
                            "FROM __orven_rows) "
                            "WHERE __orven_g IS NOT NULL GROUP BY __orven_g ORDER BY __orven_g")
    return {int(r[0]): {"size": int(r[1]), "means": {f: float(r[2 + i]) for i, f in enumerate(features)}}
            for r in got}


def overall(store: Store, rows: AnalysisRows, features: Sequence[str]) -> dict[str, tuple[float, float]]:
    """Mean and population standard deviation of each feature over the complete rows."""
    parts = ", ".join(f"avg({_num(f)}), coalesce(stddev_pop({_num(f)}), 0)" for f in features)
    got = rows.query(store, f"SELECT {parts} FROM __orven_rows WHERE {_filled(features)}")[0]
    return {f: (float(got[2 * i]), float(got[2 * i + 1])) for i, f in enumerate(features)}


def membership_hash(store: Store, rows: AnalysisRows, group_sql: str,
                    labels: Sequence[int]) -> str:
    """SHA-256 of every grouped row's key and group label, in key order."""
    digest = hashlib.sha256()
    reader = store.cursor().execute(
        f"WITH __orven_rows AS ({rows.sql}) SELECT {KEY}, __orven_g FROM (SELECT {group_sql} AS __orven_g, * "
        "FROM __orven_rows) "
        f"WHERE __orven_g IS NOT NULL ORDER BY {KEY}", rows.params).fetch_record_batch(200_000)
    for batch in reader:
        keys = batch.column(0).to_pylist()
        groups = batch.column(1).to_pylist()
        digest.update("".join(f"{k}:{labels[int(g)]}\n" for k, g in zip(keys, groups, strict=True))
                      .encode())
    return digest.hexdigest()


def grouped_sample(store: Store, rows: AnalysisRows, features: Sequence[str], group_sql: str,
                   size: int, seed: int) -> tuple[np.ndarray, np.ndarray]:
    """At most `size` grouped rows (feature matrix, group index), seeded."""
    import numpy as np

    cols = ", ".join(_num(f) for f in features)
    got = store.cursor().execute(
        f"WITH __orven_rows AS ({rows.sql}) SELECT {cols}, __orven_g FROM (SELECT {group_sql} AS __orven_g, "
        "* FROM __orven_rows) "
        f"WHERE __orven_g IS NOT NULL ORDER BY hash({KEY}, CAST(? AS BIGINT)), {KEY} LIMIT ?",
        [*rows.params, seed, size]).fetchall()
    if not got:
        return np.empty((0, len(features))), np.empty(0, dtype=int)
    arr = np.asarray(got, dtype=float)
    return arr[:, :-1], arr[:, -1].astype(int)


def outcome_by_group(store: Store, rows: AnalysisRows, group_sql: str, outcome: str,
                     numeric: bool) -> list[tuple[Any, ...]]:
    """Per group: numeric outcome (group, rows, filled, mean) or category outcome
    (group, level, rows) over the grouped rows; the outcome's blanks as a count."""
    o = quote_ident(outcome)
    if numeric:
        return rows.query(store, f"SELECT __orven_g, count(*), count({o}), avg({_num(outcome)}) FROM "
                                 f"(SELECT {group_sql} AS __orven_g, * FROM __orven_rows) WHERE __orven_g IS "
                                 "NOT NULL "
                                 "GROUP BY __orven_g ORDER BY __orven_g")
    return rows.query(store, f"SELECT __orven_g, CAST({o} AS VARCHAR), count(*) FROM "
                             f"(SELECT {group_sql} AS __orven_g, * FROM __orven_rows) WHERE __orven_g IS NOT "
                             "NULL "
                             "GROUP BY __orven_g, 2 ORDER BY __orven_g, 2")


def spread_stats(store: Store, rows: AnalysisRows, features: Sequence[str]
                 ) -> dict[str, tuple[float, float, float, float]]:
    """Mean, population standard deviation, minimum and maximum of each feature over
    the rows complete on every feature."""
    parts = ", ".join(f"avg({_num(f)}), coalesce(stddev_pop({_num(f)}), 0), min({_num(f)}), "
                      f"max({_num(f)})" for f in features)
    got = rows.query(store, f"SELECT {parts} FROM __orven_rows WHERE {_filled(features)}")[0]
    return {f: (float(got[4 * i]), float(got[4 * i + 1]), float(got[4 * i + 2]),
                float(got[4 * i + 3])) for i, f in enumerate(features)}


def total_distance(store: Store, rows: AnalysisRows, distance_sql: str) -> float:
    """The sum over the grouped rows of the squared distance to their group's centre."""
    got = rows.query(store, f"SELECT sum(__orven_d) FROM (SELECT {distance_sql} AS __orven_d FROM "
                            "__orven_rows)")[0][0]
    return float(got or 0.0)
