"""Time series for forecasting: which columns hold dates (typed dates, or text that
reads as dates), and one value per date, or per period when rows are combined, read
from a dataset in DuckDB. Only the reduced series (one number per date) leaves SQL."""

from __future__ import annotations

from datetime import date, datetime
from typing import Any

from ...analysis import missing_codes, quality
from ...core.conditions import DATE_FORMATS, read_as_date_sql
from ...core.errors import Invalid
from .. import Store, quote_ident
from ..cleaning import column_tools
from ..results import first_row
from ..settings import kv
from ..tables import table_columns

# Where the Clean page's missing-code review keeps the codes the user said are answers.
_REJECTED_KEY = "janitor.missing_code_rejections.{}"

# A text column holds dates when at least this share of its filled cells reads as one.
TEXT_DATE_SHARE = 0.95
# More points than this are more than the models fit in reasonable time.
MAX_POINTS = 5_000
PERIODS = ("day", "week", "month", "quarter", "year")
STATS = {"median": "median", "average": "avg", "total": "sum", "count": "count"}

# The formats are constants of ours (no quotes), so they are written into the SQL.
_FORMATS = "[" + ", ".join(f"'{f}'" for f in DATE_FORMATS) + "]"


def _text_date(col: str) -> str:
    return f"CAST({read_as_date_sql(f'CAST({col} AS VARCHAR)', _FORMATS)} AS TIMESTAMP)"


def date_columns(store: Store, dataset: dict[str, Any], among: list[str] | None = None) -> list[str]:
    """Date and timestamp columns, and text columns whose filled cells read as dates
    (with the shared list of formats) in at least 95% of cases; in column order. With
    `among`, only those columns are looked at."""
    columns = table_columns(store, dataset["table_name"])
    if among is not None:
        columns = {n: t for n, t in columns.items() if n in among}
    kinds = {n: quality.column_kind(t) for n, t in columns.items()}
    texts = [n for n, k in kinds.items() if k == "categorical"]
    dated: set[str] = set()
    if texts:
        parts = []
        for name in texts:
            col = quote_ident(name)
            filled = f"{col} IS NOT NULL AND trim(CAST({col} AS VARCHAR)) <> ''"
            parts += [f"count(*) FILTER (WHERE {filled})", f"count({_text_date(col)})"]
        got = first_row(store.cursor().execute(
            f"SELECT {', '.join(parts)} FROM {quote_ident(dataset['table_name'])}"))
        for i, name in enumerate(texts):
            filled_n, read_n = int(got[2 * i]), int(got[2 * i + 1])
            if filled_n and read_n >= TEXT_DATE_SHARE * filled_n:
                dated.add(name)
    return [n for n in columns if kinds[n] == "temporal" or n in dated]


def date_sql(store: Store, dataset: dict[str, Any], column: str) -> str:
    columns = table_columns(store, dataset["table_name"])
    if column not in columns:
        raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found")
    if not date_columns(store, dataset, among=[column]):
        raise Invalid(f"'{column}' does not hold dates.", code="not_date")
    col = quote_ident(column)
    if quality.column_kind(columns[column]) == "temporal":
        return f"CAST({col} AS TIMESTAMP)"
    return _text_date(col)


def _target_sql(store: Store, dataset: dict[str, Any], column: str) -> str:
    columns = table_columns(store, dataset["table_name"])
    if column not in columns:
        raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found")
    if quality.column_kind(columns[column]) != "numeric":
        raise Invalid(f"'{column}' does not hold numbers, so it cannot be forecast.",
                      code="not_numeric")
    return f"CAST({quote_ident(column)} AS DOUBLE)"


def unreviewed_codes(store: Store, dataset: dict[str, Any], column: str) -> list[float]:
    """Values of a number column that look like missing-value codes far outside its
    other values (-99, 999 ...) and that the user has not said are real answers."""
    seen = column_tools.repeated_values(store, dataset, column, True)
    found = missing_codes.numeric_candidates(
        seen["repeated"], seen["present"],
        lambda v: column_tools.spread_without(store, dataset, column, v))
    kept = {(c, v) for c, v in kv.get(store, _REJECTED_KEY.format(dataset["id"]), [])}
    return [float(f["value"]) for f in found
            if f["confidence"] == "high" and (column, str(f["value"])) not in kept]


def _plain(value: Any) -> str:
    if isinstance(value, datetime):
        return value.date().isoformat() if value.time() == datetime.min.time() else value.isoformat()
    if isinstance(value, date):
        return value.isoformat()
    return str(value)


def series(store: Store, dataset: dict[str, Any], date_column: str, target_column: str, *,
           period: str | None = None, stat: str | None = None,
           leave_out: list[float] | None = None) -> dict[str, Any]:
    """{dates, values, filled, aggregation}: one value per date in date order. Rows
    without a date or a finite value are left out. Several rows on one date are refused
    unless `period` and `stat` say how to combine them; combined, every period between
    the first and the last is present, empty ones holding 0 (total, count) or None (to
    be filled by a line) and marked in `filled`. Rows whose value is one of `leave_out`
    (missing-value codes) are left out and counted in `codes_left_out`."""
    d = date_sql(store, dataset, date_column)
    y = _target_sql(store, dataset, target_column)
    table = quote_ident(dataset["table_name"])
    cur = store.cursor()
    codes = [float(v) for v in leave_out or []]
    left_out = 0
    if codes:
        left_out = int(cur.execute(
            f"SELECT count(*) FROM {table} WHERE {d} IS NOT NULL AND "
            f"list_contains(CAST(? AS DOUBLE[]), {y})", [codes]).fetchall()[0][0])
        # Our own numbers, so written into the SQL (every query below reuses the filter).
        table = (f"(SELECT * FROM {table} WHERE {y} IS NULL OR NOT list_contains("
                 f"[{', '.join(repr(c) for c in codes)}]::DOUBLE[], {y}))")
    if period is None and stat is None:
        where = f"{d} IS NOT NULL AND isfinite({y})"
        rows, dates, repeated = cur.execute(
            f"SELECT count(*), count(DISTINCT {d}), "
            f"(SELECT count(*) FROM (SELECT {d} FROM {table} WHERE {where} GROUP BY 1 "
            f"HAVING count(*) > 1)) FROM {table} WHERE {where}").fetchall()[0]
        if int(repeated):
            raise Invalid(
                f"'{date_column}' repeats {int(repeated):,} "
                f"{'date' if repeated == 1 else 'dates'} ({int(rows):,} rows on {int(dates):,} "
                "dates): combine rows that share a date into one value per period to forecast "
                "them.", code="repeated_dates",
                detail={"repeated_dates": int(repeated), "rows": int(rows), "dates": int(dates)})
        if int(dates) > MAX_POINTS:
            raise Invalid(f"'{date_column}' has {int(dates):,} dates, more than the "
                          f"{MAX_POINTS:,} a forecast can fit: combine rows into weeks, months "
                          "or quarters first.", code="series_too_long")
        got = cur.execute(f"SELECT {d}, {y} FROM {table} WHERE {where} ORDER BY 1").fetchall()
        return {"dates": [_plain(r[0]) for r in got], "values": [float(r[1]) for r in got],
                "filled": [False] * len(got), "aggregation": None, "codes_left_out": left_out}

    if period not in PERIODS:
        raise Invalid(f"The period must be one of {', '.join(PERIODS)}.", code="invalid_period")
    if stat not in STATS:
        raise Invalid(f"The value for each period must be one of {', '.join(STATS)}.",
                      code="invalid_statistic")
    p = f"date_trunc('{period}', {d})"
    value = "count(*)" if stat == "count" else f"{STATS[stat]}({y}) FILTER (WHERE isfinite({y}))"
    where = f"{d} IS NOT NULL" if stat == "count" else f"{d} IS NOT NULL AND isfinite({y})"
    first, last, rows_in = cur.execute(
        f"SELECT min({p}), max({p}), count(*) FROM {table} WHERE {where}").fetchall()[0]
    if not rows_in:
        return {"dates": [], "values": [], "filled": [], "aggregation": None,
                "codes_left_out": left_out}
    span = int(first_row(cur.execute(f"SELECT date_diff('{period}', CAST(? AS TIMESTAMP), "
                                     "CAST(? AS TIMESTAMP)) + 1", [first, last]))[0])
    if span > MAX_POINTS:
        raise Invalid(f"Combined by {period}, '{date_column}' spans {span:,} periods, more than "
                      f"the {MAX_POINTS:,} a forecast can fit: choose a longer period.",
                      code="series_too_long")
    got = cur.execute(
        f"WITH g AS (SELECT {p} AS p, {value} AS v, count(*) AS n FROM {table} WHERE {where} "
        "GROUP BY 1), "
        f"s AS (SELECT unnest(generate_series(CAST(? AS TIMESTAMP), CAST(? AS TIMESTAMP), "
        f"INTERVAL 1 {period})) AS p) "
        "SELECT s.p, g.v, coalesce(g.n, 0) FROM s LEFT JOIN g ON g.p = s.p ORDER BY 1",
        [first, last]).fetchall()
    zero = stat in ("total", "count")
    values: list[float | None] = []
    filled: list[bool] = []
    counts = [int(r[2]) for r in got]
    for r in got:
        empty = int(r[2]) == 0
        filled.append(empty)
        if empty:
            values.append(0.0 if zero else None)
        else:
            values.append(float(r[1]) if r[1] is not None else 0.0)
    present = [c for c in counts if c]
    aggregation = {"period": period, "statistic": stat, "rows_in": int(rows_in),
                   "periods_out": len(got), "per_period_min": min(present),
                   "per_period_max": max(present), "empty_periods": sum(filled),
                   "empty_fill": "zero" if zero else "line", "code_rows_left_out": left_out}
    return {"dates": [_plain(r[0]) for r in got], "values": values, "filled": filled,
            "aggregation": aggregation, "codes_left_out": left_out}


def number_columns(store: Store, dataset: dict[str, Any]) -> list[str]:
    return [n for n, t in table_columns(store, dataset["table_name"]).items()
            if quality.column_kind(t) == "numeric"]
