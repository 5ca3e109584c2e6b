"""Vega-Lite charts computed from a dataset's rows.

`build(rel, kinds, config)` turns a chart configuration into a Vega-Lite 6
chart whose data are inline values computed in DuckDB on `rel`: group
aggregates, histogram bins, box summaries, kernel densities, heatmap cells, a fitted
trend line. Raw points are drawn from a bounded, seeded sample. The rows never reach
Python whole. User text (titles, labels, annotations, category values) enters the
chart only as a literal value, never inside an expression.
"""

from __future__ import annotations

import math
from collections.abc import Mapping, Sequence
from typing import Any

from .. import dtypes
from ..core.errors import Invalid
from ..sql import quote_ident
from . import chart_layers as layers
from .chart_encodings import AGGREGATES, count, has_rows

CHART_TYPES = ("scatter", "bubble", "line", "bar", "area", "histogram", "box", "violin",
               "heatmap", "map")
TIME_UNITS = {"year": "year", "yearquarter": "quarter", "yearmonth": "month",
              "yearmonthdate": "day"}
# Chart types that draw Y as a number.
NUMERIC_Y = {"scatter", "bubble", "line", "area", "bar", "box", "violin"}


def q(name: str) -> str:
    return quote_ident(name)



class Chart:
    """What one build knows: the rows, the column kinds, the configuration, and the
    notices and counts it gathers on the way."""

    def __init__(self, rel: Any, kinds: Mapping[str, str], config: Mapping[str, Any]):
        self.rel = rel
        self.kinds = dict(kinds)
        self.config = config
        opts = config.get("opts")
        if opts is not None and not isinstance(opts, dict):
            raise Invalid("opts must be an object.", code="invalid_chart")
        self.opts: dict[str, Any] = dict(opts or {})
        self.chart_type = config.get("chart_type") or "scatter"
        if self.chart_type not in CHART_TYPES:
            raise Invalid(f"{self.chart_type!r} is not a chart type ORVEN draws.",
                          code="invalid_chart")
        self.x = self.column("x")
        self.y = self.column("y")
        self.color = self.column("color")
        self.size = self.column("size", self.opts.get("size"))
        self.facet = self.column("facet", self.opts.get("facet"))
        self.label = self.column("point_label", self.opts.get("point_label"))
        self.agg = config.get("agg") or ""
        if self.agg not in ("", *AGGREGATES):
            raise Invalid(f"The aggregate {self.agg!r} is not one ORVEN computes.",
                          code="invalid_chart")
        self.notices: list[dict[str, str]] = []
        self.sampled = False
        self.row_count: int | None = None
        self.total_rows: int | None = None
        self.trend: dict[str, Any] | None = None

    def column(self, role: str, value: Any = None) -> str:
        if value is None:
            value = self.config.get(role)
        if value is None or value == "":
            return ""
        if not isinstance(value, str):
            raise Invalid(f"{role} must be a column name.", code="invalid_chart")
        if value not in self.kinds:
            raise Invalid(f"The dataset has no column named {value}.", code="unknown_column")
        return value

    def numeric(self, name: str) -> bool:
        return bool(name) and self.kinds.get(name) == "number"

    def notice(self, text: str, severity: str = "warning") -> None:
        self.notices.append({"severity": severity, "text": text})

    def opt_number(self, key: str, default: float, low: float, high: float) -> float:
        value = self.opts.get(key, default)
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
            return default
        return min(max(float(value), low), high)

    def log(self, axis: str) -> bool:
        return self.opts.get(f"{axis}_scale") == "log"

    # -- rows --------------------------------------------------------------------------

    def rows(self, needed: Sequence[str], numeric: Sequence[str] = ()) -> Any:
        """The relation limited to rows with every needed column present, and positive
        where a log scale draws the column."""
        rel = self.rel
        types = dict(zip(rel.columns, (str(t) for t in rel.types), strict=True))
        kept = []
        for name in dict.fromkeys(n for n in needed if n):
            if self.kinds.get(name) == "number" and dtypes.is_float(types.get(name)):
                # Only floating point holds NaN and the infinities. Between the
                # infinities lie neither NaN (DuckDB sorts it above them) nor NULL.
                # Alone, the two comparisons are the scan's own filter; with IS NOT
                # NULL or isfinite() beside them the same aggregate took half as long
                # again (DuckDB 1.4, 2 M rows).
                bound = dtypes.base(types[name])
                kept.append(f"{q(name)} > CAST('-inf' AS {bound}) "
                            f"AND {q(name)} < CAST('inf' AS {bound})")
            else:
                kept.append(f"{q(name)} IS NOT NULL")
        if kept:
            # One filter: each step of a relation binds the whole query again.
            rel = rel.filter(" AND ".join(f"({k})" for k in kept))
        for axis, name in (("x", self.x), ("y", self.y)):
            if name in numeric and self.log(axis):
                before = count(rel)
                rel = rel.filter(f"{q(name)} > 0")
                dropped = before - count(rel)
                if dropped:
                    self.notice(f"{dropped:,} row{'s' if dropped != 1 else ''} with a zero or "
                                f"negative {name} left out: a log scale cannot show them.")
        return rel

    def x_expr(self) -> str:
        unit = self.opts.get("time_unit") or ""
        if unit and self.kinds.get(self.x) == "date":
            if unit not in TIME_UNITS:
                raise Invalid(f"{unit!r} is not a time bin ORVEN knows.", code="invalid_chart")
            return f"date_trunc('{TIME_UNITS[unit]}', {q(self.x)})"
        return q(self.x)



def check(chart: Chart) -> None:
    t = chart.chart_type
    if not chart.x:
        raise Invalid("Choose a column for the X axis.", code="x_required")
    if t in ("box", "violin") and not chart.y:
        raise Invalid(f"A {t} plot needs a Y column.", code="y_required")
    if t not in ("histogram", "box", "violin") and not chart.y and \
            not (t == "bar" and chart.agg in ("count", "")):
        raise Invalid(f"A {t} chart needs a Y column.", code="y_required")
    if t in NUMERIC_Y and chart.y and not chart.numeric(chart.y) and \
            not (t == "bar" and chart.agg == "count"):
        raise Invalid(f"{chart.y} is not a number. This chart type plots the Y axis as a number, "
                      "so pick a numeric column instead.", code="y_not_numeric")
    if t == "histogram" and not chart.numeric(chart.x):
        raise Invalid(f"A histogram needs a numeric X column; {chart.x} is not numeric.",
                      code="x_not_numeric")
    if t == "map" and not (chart.numeric(chart.x) and chart.numeric(chart.y)):
        raise Invalid("A map needs numeric longitude (X) and latitude (Y) columns.",
                      code="invalid_chart")
    if t == "bubble" and chart.size and not chart.numeric(chart.size):
        raise Invalid(f"Size by needs a numeric column; {chart.size} is not numeric.",
                      code="invalid_chart")


def build(rel: Any, kinds: Mapping[str, str], config: Mapping[str, Any],
          total_rows: int | None = None, drawn_rows: int | None = None) -> dict[str, Any]:
    """The Vega-Lite chart, with its `orven_meta`, that the chart `config` describes.
    `drawn_rows` is the count of `rel` when the caller knows it, which spares a read."""
    chart = Chart(rel, kinds, config)
    check(chart)
    chart.total_rows = total_rows
    if not (drawn_rows > 0 if drawn_rows is not None else has_rows(rel)):
        chart.row_count = 0
        spec = layers.empty_spec(chart)
        warning: str | None = "No rows are left after the filters, so there is nothing to draw."
    else:
        draw = getattr(layers, f"draw_{chart.chart_type}")
        spec = draw(chart)
        warning = None
        if chart.row_count == 0:
            warning = "No rows have values in the columns this chart draws."
    spec = layers.finish(chart, spec)
    meta: dict[str, Any] = {"sampled": chart.sampled, "row_count": chart.row_count,
                            "total_rows": chart.total_rows if chart.total_rows is not None
                            else chart.row_count, "warning": warning}
    if chart.trend:
        meta["trend"] = chart.trend
    notices = list(chart.notices)
    if warning:
        notices.insert(0, {"severity": "warning", "text": warning})
    if chart.sampled and chart.row_count:
        notices.append({"severity": "info",
                        "text": f"Showing a sample of {chart.row_count:,} rows."})
    if notices:
        meta["notices"] = notices
    spec["orven_meta"] = meta
    return spec
