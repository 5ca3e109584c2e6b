"""A dataset's data-health figures, counted in SQL (never a frame of the table), the
newest figures kept for the readers, and the history of recorded scores.

Tables of up to SAMPLE_ABOVE_ROWS rows are counted whole. Larger tables are counted
on a seeded sample of SAMPLE_ROWS rows (the rows `tables.sample` picks for the same
seed), and the figures say so: `sampled` true and `analyzed_rows` the sample's size.
Duplicate and empty-cell counts of a sample are then a lower bound for the table.
"""

from __future__ import annotations

import json
import math
import uuid
from datetime import date, datetime, timezone
from typing import Any, Callable

from ... import dtypes
from ...analysis import quality
from ...sql import nan_as_null
from .. import ROW_KEY, Store, internal, quote_ident
from ..results import first_row
from ..settings import data_settings
from ..tables import table_columns

SAMPLE_ABOVE_ROWS = 200_000
SAMPLE_ROWS = 200_000
SAMPLE_SEED = 0
# The mini histogram's bars: up to this many values are shown one by one, wider
# numeric and date columns in DIST_BINS equal-width bins, text by its most common values.
DIST_VALUES = 12
DIST_BINS = 10
# Bumped when the figures gain or change fields: stored figures of an older form are
# counted again rather than handed out.
REPORT_FORMAT = 4


def _blank(column: str, dtype: str) -> str:
    """The column with NaN read as empty, as everywhere else in ORVEN."""
    q = quote_ident(column)
    if dtypes.is_float(dtype):
        return nan_as_null(q)
    return q


def _rows_source(cur: Any, table: str, columns: list[tuple[str, str]],
                 total: int, chosen: int | None = None) -> tuple[str, bool, int]:
    """The rows the figures are counted on: the whole table, or above the limit the
    seeded sample (ordered by the same hash of row key and seed as tables.sample),
    drawn once into a temporary table of this connection so that the per-column
    counts do not each scan the whole table again."""
    # `chosen` is the user's cap from Settings: 0 counts every row.
    above, cap = (SAMPLE_ABOVE_ROWS, SAMPLE_ROWS) if chosen is None else (chosen, chosen)
    if chosen == 0 or total <= above:
        return table, False, total
    key = quote_ident(ROW_KEY)
    listed = ", ".join(quote_ident(name) for name, _ in columns) or f"NULL AS {internal('empty')}"
    size = int(cap)
    temp = quote_ident(internal(f"health_sample_{uuid.uuid4().hex}"))
    cur.execute(f"CREATE TEMP TABLE {temp} AS SELECT {listed} FROM {table} "
                f"ORDER BY hash({key}, CAST({int(SAMPLE_SEED)} AS BIGINT)), {key} LIMIT {size}")
    return temp, True, min(size, total)


def _column_parts(name: str, dtype: str, kind: str) -> list[str]:
    """Per column, in this order: empty cells, single-valued, distinct values, blank
    texts, negatives, and for numbers q1, q3, mean, standard deviation, min, max."""
    v = _blank(name, dtype)
    x = f"CAST({v} AS DOUBLE)"
    parts = [f"count(*) - count({v})", f"min({v}) IS NOT DISTINCT FROM max({v})",
             f"count(DISTINCT {v})"]
    parts.append(f"count(*) FILTER (WHERE trim(CAST({v} AS VARCHAR)) = '')"
                 if kind == "categorical" else "NULL")
    if kind == "numeric":
        parts += [f"count(*) FILTER (WHERE {v} < 0)", f"quantile_cont({x}, 0.25)",
                  f"quantile_cont({x}, 0.75)", f"avg({x})", f"stddev_samp({x})",
                  f"min({x})", f"max({x})"]
    else:
        parts += ["NULL"] * 7
    return parts


_PER_COLUMN = 11


def _label(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, datetime | date):
        return value.isoformat()
    return str(value)


def _edge(value: float, temporal: bool, width: float) -> str:
    if temporal:
        moment = datetime.fromtimestamp(value, timezone.utc)
        # Bins shorter than a day name their hour and minute too.
        return moment.date().isoformat() if width >= 86_400 else \
            moment.strftime("%Y-%m-%d %H:%M")
    return f"{value:.4g}"


def _dist(cur: Any, source: str, name: str, dtype: str, kind: str,
          distinct: int, labels: dict[str, str] | None = None) -> list[dict[str, Any]]:
    """The column's distribution as labelled counts for the mini histogram. Values with
    a value label are shown by their label; codes for categories are never binned."""
    v = _blank(name, dtype)
    if labels:
        rows = cur.execute(f"SELECT {v} AS value, count(*) FROM {source} WHERE {v} IS NOT NULL "
                           "GROUP BY value ORDER BY value").fetchall()
        if len(rows) <= max(DIST_VALUES, len(labels)):
            return [{"label": labels.get(_label(value), _label(value)), "count": int(n)}
                    for value, n in rows]
    if kind in ("numeric", "temporal") and distinct > DIST_VALUES:
        x = f"CAST({v} AS DOUBLE)" if kind == "numeric" else f"epoch({v})"
        low, high = first_row(cur.execute(f"SELECT min({x}), max({x}) FROM {source}"))
        if low is None or not (math.isfinite(low) and math.isfinite(high)) or high <= low:
            return []
        width = (high - low) / DIST_BINS
        # numpy's rule: equal-width bins, the last one closed on the right.
        found = dict(cur.execute(
            f"SELECT least(CAST(floor(({x} - {low!r}) / {width!r}) AS BIGINT), {DIST_BINS - 1}) "
            f"AS __orven_bin, count(*) FROM {source} WHERE {x} IS NOT NULL GROUP BY __orven_bin").fetchall())
        temporal = kind == "temporal"
        return [{"label": f"{_edge(low + i * width, temporal, width)}–"
                          f"{_edge(high if i == DIST_BINS - 1 else low + (i + 1) * width, temporal, width)}",
                 "count": int(found.get(i, 0))} for i in range(DIST_BINS)]
    if kind in ("numeric", "temporal"):
        rows = cur.execute(f"SELECT {v} AS __orven_value, count(*) FROM {source} WHERE {v} IS NOT NULL "
                           "GROUP BY __orven_value ORDER BY __orven_value").fetchall()
    elif kind in ("categorical", "boolean"):
        rows = cur.execute(f"SELECT {v} AS __orven_value, count(*) AS __orven_n FROM {source} "
                           f"WHERE {v} IS NOT NULL GROUP BY __orven_value "
                           "ORDER BY __orven_n DESC, __orven_value "
                           f"LIMIT {DIST_VALUES}").fetchall()
    else:
        return []
    return [{"label": _label(value), "count": int(n)} for value, n in rows]


def measure(store: Store, dataset: dict[str, Any], *,
            high_missing: float = quality.DEFAULT_HIGH_MISSING,
            outlier_method: str = quality.DEFAULT_OUTLIER_METHOD,
            check: Callable[[], None] = lambda: None) -> dict[str, Any]:
    """The dataset's health figures: empty cells, repeated rows and single-valued
    columns (what the score counts), and per column its kind, distinct values, blank
    texts, negatives, unusual numbers and distribution. All come from one snapshot of
    the table, together with the dataset's data version when it has one."""
    table = quote_ident(dataset["table_name"])
    # kept off the start path
    from .. import columns as column_meta
    codes = column_meta.category_codes(store, dataset["id"])
    labels = column_meta.value_labels(store, dataset["id"])
    cur = store.cursor()
    cur.execute("BEGIN TRANSACTION")
    try:
        version = _version(cur, dataset["id"])
        columns = [(name, dtype) for name, dtype, *_ in cur.execute(f"DESCRIBE {table}").fetchall()
                   if name != ROW_KEY]
        derived = {name for name, written in cur.execute(
            "SELECT column_name, orven_written FROM column_meta WHERE dataset_id = ?",
            [dataset["id"]]).fetchall() if written}
        total = int(first_row(cur.execute(f"SELECT count(*) FROM {table}"))[0])
        check()
        source, sampled, rows = _rows_source(cur, table, columns, total,
                                             data_settings.chosen_limit(store, "health_sample_rows"))
        check()
        kinds = [quality.column_kind(dtype) for _, dtype in columns]
        parts = ["count(*)"]
        for (name, dtype), kind in zip(columns, kinds, strict=True):
            parts += _column_parts(name, dtype, kind)
        counts = first_row(cur.execute(f"SELECT {', '.join(parts)} FROM {source}"))
        distinct_rows = rows
        check()
        if columns and rows:
            listed = ", ".join(quote_ident(name) for name, _ in columns)
            distinct_rows = int(first_row(cur.execute(
                f"SELECT count(*) FROM (SELECT DISTINCT {listed} FROM {source})"))[0])
        per_column = []
        fences: list[tuple[str, str, tuple[float, float]]] = []
        for i, ((name, dtype), kind) in enumerate(zip(columns, kinds, strict=True)):
            check()
            (missing, constant, distinct, blank, negatives, q1, q3, mean, sd, _lo, _hi) = \
                counts[1 + _PER_COLUMN * i: 1 + _PER_COLUMN * (i + 1)]
            missing = int(missing)
            per_column.append({
                "name": name, "kind": dtypes.kind(dtype), "analysed_as": kind, "missing": missing,
                "missing_pct": round(100.0 * missing / rows, 4) if rows else 0.0,
                "unique": int(distinct), "constant": bool(constant),
                "empty_strings": None if blank is None else int(blank),
                "negatives": None if negatives is None else int(negatives),
                "outliers": None, "outlier_range": None, "derived": name in derived,
                "category_codes": name in codes,
                "dist": _dist(cur, source, name, dtype, kind, int(distinct),
                              labels.get(name) if name in codes else None) if rows else []})
            # Codes for categories have no unusual sizes: 5 is not far from 1 when both
            # name an answer.
            if kind == "numeric" and name not in codes:
                fence = quality.outlier_fences(outlier_method, rows - missing, q1, q3, mean, sd)
                if fence is not None:
                    fences.append((name, dtype, fence))
        if fences:
            beyond = first_row(cur.execute("SELECT " + ", ".join(
                f"count(*) FILTER (WHERE CAST({_blank(n, t)} AS DOUBLE) < {lo!r} "
                f"OR CAST({_blank(n, t)} AS DOUBLE) > {hi!r})"
                for n, t, (lo, hi) in fences) + f" FROM {source}")) or ()
            by_name = {c["name"]: c for c in per_column}
            for (name, _t, (lo, hi)), n in zip(fences, beyond, strict=True):
                by_name[name]["outliers"] = int(n)
                by_name[name]["outlier_range"] = [lo, hi]
    except BaseException:
        cur.execute("ROLLBACK")
        raise
    # Rolled back rather than committed: the snapshot only read, and the temporary
    # sample table goes with it.
    cur.execute("ROLLBACK")
    missing_cells = sum(c["missing"] for c in per_column)
    cells = rows * len(columns)
    figures: dict[str, Any] = {
        "report_format": REPORT_FORMAT,
        "data_version": version,
        "row_count": total,
        "col_count": len(columns),
        "missing_cells": missing_cells,
        "missing_pct": round(100.0 * missing_cells / cells, 4) if cells else 0.0,
        "duplicate_rows": rows - distinct_rows,
        "constant_columns": [c["name"] for c in per_column if c["constant"]],
        "columns": per_column,
        # Counted exactly over every row, or over the seeded sample above the limit.
        "sampled": sampled,
        "analyzed_rows": rows,
        "sample_seed": SAMPLE_SEED if sampled else None,
        "method": "sql_aggregates",
        "high_missing_pct": high_missing,
        "outlier_method": outlier_method,
    }
    return figures


def _version(cur: Any, dataset_id: str) -> Any:
    # Read through the whole record, so that datasets without a version column
    # (databases from before versions were kept) read as None.
    record = cur.execute("SELECT * FROM datasets WHERE id = ?", [dataset_id])
    names = [d[0] for d in record.description]
    found = first_row(record)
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
    row["figures"] = _as_kept_now(store, dataset_id, json.loads(row["figures"]))
    row["computed_at"] = row["computed_at"].isoformat()
    return row


def _as_kept_now(store: Store, dataset_id: str, figures: dict[str, Any]) -> dict[str, Any]:
    """Figures kept before each column sent its kind beside how it was analysed: their
    column "kind" was how it was analysed, and the kind is read from the table's types
    (the figures are handed out only while they still describe the table)."""
    columns = figures.get("columns") or []
    if all("analysed_as" in c for c in columns):
        return figures
    found = store.row("SELECT table_name FROM datasets WHERE id = ?", [dataset_id])
    types = table_columns(store, found["table_name"]) if found else {}
    for c in columns:
        if "analysed_as" not in c:
            c["analysed_as"] = c.get("kind")
            c["kind"] = dtypes.kind(types.get(c["name"]))
    return figures


# Why a score was recorded: an import, a refresh from the source file, a cleanup in
# Clean, or the user asking for a fresh check.
TRIGGERS = ("ingest", "refresh_from_file", "janitor_apply", "manual_refresh")


def record_score(store: Store, dataset_id: str, report: dict[str, Any],
                 triggered_by: str) -> dict[str, Any]:
    """Adds the report's score to the dataset's score history."""
    if triggered_by not in TRIGGERS:
        raise ValueError(f"unknown trigger {triggered_by!r}")
    entry = {"id": uuid.uuid4().hex, "score": float(report["score"]), "grade": report["grade"],
             "triggered_by": triggered_by, "computed_at": datetime.now(timezone.utc)}
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO data_health_history (id, dataset_id, data_version, score, grade, "
            "triggered_by, computed_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            [entry["id"], dataset_id, report.get("data_version"), entry["score"],
             entry["grade"], triggered_by, entry["computed_at"]])
    return {**entry, "computed_at": entry["computed_at"].isoformat()}


def score_history(store: Store, dataset_id: str, limit: int = 200) -> list[dict[str, Any]]:
    """The dataset's recorded scores, newest first."""
    rows = store.rows("SELECT id, score, grade, triggered_by, data_version, computed_at "
                      "FROM data_health_history WHERE dataset_id = ? "
                      "ORDER BY computed_at DESC, id LIMIT ?", [dataset_id, int(limit)])
    for row in rows:
        row["computed_at"] = row["computed_at"].isoformat()
    return rows


def forget(store: Store, dataset_id: str) -> None:
    with store.transaction() as cur:
        cur.execute("DELETE FROM data_health WHERE dataset_id = ?", [dataset_id])


def forget_missing_datasets(store: Store) -> None:
    with store.transaction() as cur:
        for table in ("data_health", "data_health_history"):
            cur.execute(f"DELETE FROM {table} WHERE NOT EXISTS "
                        f"(SELECT 1 FROM datasets d WHERE d.id = {table}.dataset_id)")
