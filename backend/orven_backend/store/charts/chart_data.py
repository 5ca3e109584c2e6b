"""A chart's data as CSV: the rows a chart draws, or its groups when it aggregates.

Rows come from the dataset's scoped rows filtered by the chart's conditions (the
one condition compiler). An aggregated chart's groups are computed in DuckDB; groups
smaller than the data agreement's small-cell threshold are withheld. Rows leave only
when the agreement allows it, and only up to a bound.
"""

from __future__ import annotations

import csv
import io
from collections.abc import Mapping, Sequence
from datetime import date, datetime, time
from decimal import Decimal
from typing import Any

from ...core.conditions import kind_of
from ...core.errors import Conflict, Invalid
from ...core.export_cells import neutral
from .. import Store, quote_ident
from ..datasets import agreements, scopes
from ..results import first_row

AGGREGATES = {"mean": "avg", "sum": "sum", "count": "count", "median": "median",
              "min": "min", "max": "max"}
NUMERIC_ONLY = ("mean", "sum", "median")
MAX_ROWS = 100_000


def _cell(value: Any) -> Any:
    if value is None:
        return ""
    if isinstance(value, (datetime, date, time)):
        return value.isoformat()
    if isinstance(value, Decimal):
        return float(value)
    return neutral(value)


def _csv(header: Sequence[str], rows: Sequence[Sequence[Any]]) -> str:
    out = io.StringIO()
    # Lines end as RFC 4180 has it; minimal quoting then quotes every cell holding the
    # delimiter, a quote, a line feed or a carriage return (with a bare line feed as
    # the ending, a carriage return would go unquoted and split the row in readers).
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow([neutral(h) for h in header])
    writer.writerows([_cell(v) for v in row] for row in rows)
    return out.getvalue()


def _columns(request: Mapping[str, Any], known: Mapping[str, str]) -> tuple[str, str, str]:
    picked = []
    for role in ("x", "y", "color"):
        value = request.get(role) or ""
        if not isinstance(value, str):
            raise Invalid(f"{role} must be a column name.", code="invalid_chart")
        if value and value not in known:
            raise Invalid(f"The dataset has no column named {value}.", code="unknown_column")
        picked.append(value)
    if not picked[0]:
        raise Invalid("Choose an X column for the chart.", code="x_required")
    return picked[0], picked[1], picked[2]


def export(store: Store, dataset: Mapping[str, Any], request: Mapping[str, Any]) -> dict[str, Any]:
    """{csv, kind ("aggregated" or "source_rows"), row_count, truncated, withheld_groups,
    notice} for the chart `request` describes (x, y, color, agg, conditions)."""
    # Source rows leave in file order; groups need no order, and the relation stays a
    # query (its values bound as session variables) that each count and read runs anew.
    rel = scopes.scoped_relation(store, dataset, conditions=request.get("conditions") or [],
                                 ordered=not request.get("agg"), lazy=True)
    known = dict(zip(rel.columns, (str(t) for t in rel.types), strict=True))
    x, y, color = _columns(request, known)
    agg = request.get("agg") or ""
    if agg and agg not in AGGREGATES:
        raise Invalid(f"The aggregate {agg} is not one ORVEN computes.", code="invalid_chart")
    if not agg:
        refusal = agreements.rows_refusal(store, str(dataset["id"]))
        if refusal:
            raise Conflict(refusal, code="aggregation_required")
        return _source_rows(rel, [c for c in dict.fromkeys((x, y, color)) if c])
    return _groups(store, dataset, rel, x, y, color, agg, known)


def _source_rows(rel: Any, columns: list[str]) -> dict[str, Any]:
    picked = rel.select(", ".join(quote_ident(c) for c in columns))
    rows = picked.limit(MAX_ROWS + 1).fetchall()
    truncated = len(rows) > MAX_ROWS
    rows = rows[:MAX_ROWS]
    return {"csv": _csv(columns, rows), "kind": "source_rows", "row_count": len(rows),
            "truncated": truncated, "withheld_groups": 0, "notice": None}


def _groups(store: Store, dataset: Mapping[str, Any], rel: Any, x: str, y: str, color: str,
            agg: str, known: Mapping[str, str]) -> dict[str, Any]:
    if agg != "count":
        if not y:
            raise Invalid(f"Choose a Y column to take its {agg}.", code="y_required")
        if agg in NUMERIC_ONLY and kind_of(known[y]) != "number":
            raise Invalid(f"The {agg} needs a numeric Y column; {y} is not numeric.",
                          code="y_not_numeric")
    keys = [c for c in dict.fromkeys((x, color)) if c]
    key_sql = ", ".join(quote_ident(k) for k in keys)
    if agg == "count":
        value_name = f"count of {y}" if y else "count"
        value_sql = f"count({quote_ident(y)})" if y else "count(*)"
    else:
        value_name = f"{agg} of {y}"
        value_sql = f"{AGGREGATES[agg]}({quote_ident(y)})"
    grouped = rel.aggregate(f"{key_sql}, count(*) AS n, {value_sql} AS v", key_sql) \
        .order(", ".join(f"{quote_ident(k)} NULLS LAST" for k in keys))
    threshold = agreements.small_cell_threshold(store, str(dataset["id"]))
    withheld = 0
    if threshold:
        withheld = int(first_row(grouped.filter(f"n < {int(threshold)}").count("*"))[0])
        grouped = grouped.filter(f"n >= {int(threshold)}")
    rows = grouped.limit(MAX_ROWS + 1).fetchall()
    truncated = len(rows) > MAX_ROWS
    rows = rows[:MAX_ROWS]
    notice = None
    if withheld:
        notice = (f"{withheld:,} group{'s' if withheld != 1 else ''} with fewer than {threshold:,} "
                  "rows left out, as the data agreement asks.")
    return {"csv": _csv([*keys, "n", value_name], rows), "kind": "aggregated",
            "row_count": len(rows), "truncated": truncated, "withheld_groups": withheld,
            "notice": notice}
