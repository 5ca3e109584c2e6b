"""The pieces every chart type shares: the limits, the encodings of axes and colour,
the overall lines (mean, median, reference lines, annotations), the trend line, the
overlay series and the composition of layers, facets and a right axis.

Every layer reads fixed field names ("x", "y", "color", ...) rather than column
names, so a column name with a dot or a bracket cannot be read as a nested field.
"""

from __future__ import annotations

import math
from datetime import date, datetime, time
from decimal import Decimal
from typing import TYPE_CHECKING, Any

import numpy as np
from scipy import stats as sps

from ..core.errors import Invalid
from ..core.results import first_row
from ..sql import quote_ident as q

if TYPE_CHECKING:
    from .charts import Chart

SCHEMA = "https://vega.github.io/schema/vega-lite/v6.json"
AGGREGATES = {"mean": "avg", "sum": "sum", "count": "count", "median": "median",
              "min": "min", "max": "max"}
MAX_POINTS = 5000
MAX_GROUPS = 500
MAX_BINS = 100
SEED = 0
MARKS = {"line", "bar", "area", "point"}


def plain(value: Any) -> Any:
    """A value the reply can carry: dates as ISO text, decimals as floats, no NaN."""
    if value is None:
        return None
    if isinstance(value, (datetime, date, time)):
        return value.isoformat()
    if isinstance(value, Decimal):
        return float(value)
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def fetch(rel: Any) -> list[dict[str, Any]]:
    names = list(rel.columns)
    return [{k: plain(v) for k, v in zip(names, row, strict=True)} for row in rel.fetchall()]


def lit(value: float) -> str:
    """A number this module computed, written into SQL as a literal."""
    return repr(float(value))


# -- encodings -------------------------------------------------------------------------


def axis_enc(chart: Chart, axis: str, field: str, ftype: str, column: str) -> dict[str, Any]:
    enc: dict[str, Any] = {"field": field, "type": ftype,
                           "title": chart.opts.get(f"{axis}_title") or column}
    scale: dict[str, Any] = {}
    if ftype == "quantitative":
        if chart.log(axis):
            scale["type"] = "log"
        lo, hi = _bound(chart.opts.get(f"{axis}_min")), _bound(chart.opts.get(f"{axis}_max"))
        if lo is not None or hi is not None:
            scale["domain"] = [lo if lo is not None else {"unset": True},
                               hi if hi is not None else {"unset": True}]
            if lo is not None and hi is not None:
                scale["domain"] = [lo, hi]
            else:
                scale.pop("domain")
                if lo is not None:
                    scale["domainMin"] = lo
                if hi is not None:
                    scale["domainMax"] = hi
            scale["clamp"] = True
        zero = chart.opts.get(f"{axis}_zero")
        if isinstance(zero, bool) and not chart.log(axis):
            scale["zero"] = zero
        elif chart.chart_type in ("scatter", "bubble") or \
                (axis == "x" and chart.chart_type in ("line", "area")):
            # Points and lines span their data, not the distance from zero.
            scale["zero"] = False
    if scale:
        enc["scale"] = scale
    if chart.opts.get("show_grid") is False:
        enc["axis"] = {"grid": False}
    size = chart.opts.get("label_font_size")
    if isinstance(size, (int, float)) and not isinstance(size, bool) and size > 0:
        enc.setdefault("axis", {}).update({"labelFontSize": size, "titleFontSize": size})
    return enc


def _bound(value: Any) -> float | None:
    if isinstance(value, bool) or value in (None, ""):
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


def color_enc(chart: Chart, ftype: str) -> dict[str, Any]:
    enc: dict[str, Any] = {"field": "color", "type": ftype, "title": chart.color}
    scale: dict[str, Any] = {}
    scheme = chart.opts.get("scheme")
    if isinstance(scheme, str) and scheme:
        scale["scheme"] = scheme
    domain, rng = chart.opts.get("color_domain"), chart.opts.get("color_range")
    if ftype == "nominal" and isinstance(domain, list) and isinstance(rng, list) and \
            len(domain) == len(rng) and domain:
        scale = {"domain": [str(d) for d in domain], "range": [str(r) for r in rng]}
    if scale:
        enc["scale"] = scale
    if chart.opts.get("show_legend") is False:
        enc["legend"] = None
    return enc


def mark(chart: Chart, kind: str, **extra: Any) -> dict[str, Any]:
    out: dict[str, Any] = {"type": kind, **extra}
    if not chart.color:
        out.setdefault("color", chart.opts.get("mark_color") or "#4C78A8")
    opacity = chart.opts.get("opacity")
    if isinstance(opacity, (int, float)) and not isinstance(opacity, bool) and 0 < opacity <= 1:
        out["opacity"] = opacity
    return out


def x_type(chart: Chart, aggregated: bool) -> str:
    kind = chart.kinds.get(chart.x, "text")
    if kind == "date":
        return "temporal"
    if kind == "number" and not (aggregated and chart.chart_type == "bar"):
        return "quantitative"
    return "nominal" if kind != "number" else "ordinal"


# -- colour columns --------------------------------------------------------------------


def color_select(chart: Chart, rel: Any) -> tuple[str, str]:
    """The SQL that gives a row's colour value and how it is drawn. A numeric colour
    in bucket mode becomes quartile buckets computed on the rows."""
    if not chart.color:
        return "", ""
    if not chart.numeric(chart.color):
        return f"CAST({q(chart.color)} AS VARCHAR)", "nominal"
    if chart.config.get("color_mode") != "bucket":
        return q(chart.color), "quantitative"
    cuts = first_row(rel.filter(f"{q(chart.color)} IS NOT NULL").aggregate(
        f"quantile_cont({q(chart.color)}, [0.25, 0.5, 0.75])"))[0]
    if not cuts:
        return q(chart.color), "quantitative"
    lo_hi = first_row(rel.aggregate(f"min({q(chart.color)}), max({q(chart.color)})"))
    edges = [float(lo_hi[0]), *(float(c) for c in cuts), float(lo_hi[1])]
    parts = []
    for i in range(4):
        label = f"Q{i + 1}: {_short(edges[i])}–{_short(edges[i + 1])}"
        parts.append(f"WHEN {q(chart.color)} <= {lit(edges[i + 1])} THEN '{label}'")
    return f"CASE {' '.join(parts)} ELSE 'Q4: {_short(edges[3])}–{_short(edges[4])}' END", "ordinal"


def _short(value: float) -> str:
    return f"{value:.4g}"


# -- the overall lines -----------------------------------------------------------------


def summary_rules(chart: Chart, rel: Any, column: str, axis: str = "y") -> list[dict[str, Any]]:
    """Mean and median lines of a numeric column over the drawn rows."""
    out = []
    for key, fn, dash in (("show_mean", "avg", [6, 3]), ("show_median", "median", [2, 3])):
        if not chart.opts.get(key) or not chart.numeric(column):
            continue
        value = first_row(rel.aggregate(f"{fn}({q(column)})"))[0]
        if value is None:
            continue
        out.append({"mark": {"type": "rule", "strokeDash": dash, "color": "#555555"},
                    "encoding": {axis: {"datum": float(value)}},
                    "description": f"{'Mean' if fn == 'avg' else 'Median'} of {column}"})
    return out


def ref_rules(chart: Chart) -> list[dict[str, Any]]:
    out = []
    lines = chart.opts.get("ref_lines") or []
    if not isinstance(lines, list):
        raise Invalid("ref_lines must be a list.", code="invalid_chart")
    for line in lines:
        if not isinstance(line, dict):
            continue
        value = _bound(line.get("value"))
        axis = line.get("axis") if line.get("axis") in ("x", "y") else "y"
        if value is None:
            continue
        colour = str(line.get("color") or "#555555")
        mark: dict[str, Any] = {"type": "rule", "color": colour}
        # Dashed unless the line says otherwise (lines saved before the choice existed are).
        if line.get("dashed") is not False:
            mark["strokeDash"] = [4, 4]
        out.append({"mark": mark, "encoding": {axis: {"datum": value}}})
        if line.get("label"):
            other = "x" if axis == "y" else "y"
            out.append({"mark": {"type": "text", "text": str(line["label"]), "color": colour,
                                 "align": "left", "dx": 4, "dy": -6},
                        "encoding": {axis: {"datum": value},
                                     other: {"value": 0}}})
    return out


def annotation_marks(chart: Chart) -> list[dict[str, Any]]:
    out = []
    notes = chart.opts.get("annotations") or []
    if not isinstance(notes, list):
        raise Invalid("annotations must be a list.", code="invalid_chart")
    for note in notes:
        if not isinstance(note, dict) or not note.get("text"):
            continue
        x, y = note.get("x"), note.get("y")
        enc: dict[str, Any] = {}
        for axis, value in (("x", x), ("y", y)):
            number = _bound(value)
            if number is not None and not isinstance(value, str):
                enc[axis] = {"datum": number}
            elif value not in (None, ""):
                enc[axis] = {"datum": str(value)}
        if len(enc) < 2:
            continue
        colour = str(note.get("color") or "#222222")
        out.append({"mark": {"type": "text", "text": str(note["text"]), "color": colour,
                             "dy": -10, "fontWeight": 500}, "encoding": enc})
        out.append({"mark": {"type": "point", "color": colour, "filled": True, "size": 30},
                    "encoding": enc})
    return out


# -- trend line ------------------------------------------------------------------------


def trend(chart: Chart, rel: Any) -> tuple[list[dict[str, Any]], dict[str, Any] | None]:
    """The least-squares line of Y on X over every drawn row (not the sample), and its
    95 % band for the mean when asked, from sums DuckDB takes."""
    if not chart.opts.get("trend_line") or not (chart.numeric(chart.x) and chart.numeric(chart.y)):
        return [], None
    x, y = f"CAST({q(chart.x)} AS DOUBLE)", f"CAST({q(chart.y)} AS DOUBLE)"
    n, mx, my, sxx, sxy, syy, lo, hi = first_row(rel.aggregate(
        f"count(*), avg({x}), avg({y}), regr_sxx({y}, {x}), regr_sxy({y}, {x}), "
        f"regr_syy({y}, {x}), min({x}), max({x})"))
    if not n or n < 3 or not sxx:
        chart.notice("Too few distinct points for a trend line.")
        return [], None
    slope = sxy / sxx
    intercept = my - slope * mx
    sse = max(syy - slope * sxy, 0.0)
    r2 = 1 - sse / syy if syy else None
    # The slope's two-sided p-value from its t statistic on n - 2 degrees of freedom. With
    # no scatter about the line the statistic is infinite (p = 0) for a slope, and undefined
    # when Y does not vary at all.
    se = math.sqrt(sse / (n - 2) / sxx)
    p_value: float | None
    if se > 0:
        p_value = float(2 * sps.t.sf(abs(slope / se), n - 2))
    else:
        p_value = 0.0 if syy else None
    fitted = {"slope": slope, "intercept": intercept, "r_squared": r2, "n": int(n),
              "p_value": p_value}
    colour = str(chart.opts.get("trend_color") or "#333333")
    grid = np.linspace(lo, hi, 50)
    values = [{"tx": float(g), "ty": float(intercept + slope * g)} for g in grid]
    layer_list: list[dict[str, Any]] = []
    if chart.opts.get("trend_ci") and n > 2:
        s = math.sqrt(sse / (n - 2))
        t = float(sps.t.ppf(0.975, n - 2))
        for v, g in zip(values, grid, strict=True):
            half = t * s * math.sqrt(1 / n + (g - mx) ** 2 / sxx)
            v["lo"], v["hi"] = v["ty"] - half, v["ty"] + half
        layer_list.append({"data": {"values": values},
                           "mark": {"type": "area", "opacity": 0.15, "color": colour},
                           "encoding": {"x": {"field": "tx", "type": "quantitative"},
                                        "y": {"field": "lo", "type": "quantitative"},
                                        "y2": {"field": "hi"}}})
    line_mark: dict[str, Any] = {"type": "line", "color": colour, "strokeWidth": 2}
    if chart.opts.get("trend_dashed"):
        line_mark["strokeDash"] = [6, 4]
    layer_list.append({"data": {"values": values}, "mark": line_mark,
                       "encoding": {"x": {"field": "tx", "type": "quantitative"},
                                    "y": {"field": "ty", "type": "quantitative"}}})
    shown = trend_text(chart.opts, fitted)
    if shown:
        # The fitted line's own figures, written in the plot's top left corner.
        layer_list.append({"data": {"values": [{}]},
                           "mark": {"type": "text", "text": shown, "align": "left",
                                    "baseline": "top", "dx": 6, "dy": 6, "color": colour,
                                    "fontWeight": 500},
                           "encoding": {"x": {"value": 0}, "y": {"value": 0}}})
    return layer_list, fitted


def trend_text(opts: dict[str, Any], fitted: dict[str, Any]) -> list[str]:
    """The lines written beside a trend line: its equation and its R squared, each only
    when the chart asks for it."""
    lines = []
    if opts.get("trend_show_equation") is True:
        slope, intercept = fitted["slope"], fitted["intercept"]
        sign = "−" if slope < 0 else "+"
        lines.append(f"y = {intercept:.3f} {sign} {abs(slope):.3f}x")
    if opts.get("trend_show_r2") is True and fitted.get("r_squared") is not None:
        lines.append(f"R squared = {fitted['r_squared']:.3f} (n = {fitted['n']})")
    return lines


# -- overlays --------------------------------------------------------------------------


def overlays(chart: Chart) -> list[dict[str, Any]]:
    found = chart.opts.get("overlays") or []
    if not isinstance(found, list):
        raise Invalid("overlays must be a list.", code="invalid_chart")
    out = []
    for i, item in enumerate(found[:3]):
        if not isinstance(item, dict):
            raise Invalid(f"Overlay {i + 1} must be an object.", code="invalid_chart")
        column = chart.column("overlay", item.get("column"))
        if not column:
            continue
        if not chart.numeric(column):
            raise Invalid(f"Overlay {column} is not a number.", code="invalid_chart")
        agg = item.get("agg") or ""
        if agg and agg not in AGGREGATES:
            raise Invalid(f"The aggregate {agg!r} is not one ORVEN computes.", code="invalid_chart")
        kind = item.get("mark") or ""
        out.append({"column": column, "field": f"o{i}", "agg": agg,
                    "mark": kind if kind in MARKS else "",
                    "color": str(item.get("color") or ""),
                    "axis": "right" if item.get("axis") == "right" else "left"})
    return out


def overlay_layers(chart: Chart, series: list[dict[str, Any]], xenc: dict[str, Any],
                   default_mark: str) -> tuple[list[dict[str, Any]], list[dict[str, Any]]]:
    left: list[dict[str, Any]] = []
    right: list[dict[str, Any]] = []
    for s in series:
        m: dict[str, Any] = {"type": s["mark"] or default_mark}
        if s["color"]:
            m["color"] = s["color"]
        layer = {"mark": m, "encoding": {"x": xenc, "y": {"field": s["field"], "type": "quantitative",
                                                          "title": s["column"]}}}
        (right if s["axis"] == "right" else left).append(layer)
    return left, right


def compose(chart: Chart, values: list[dict[str, Any]], main: list[dict[str, Any]],
            right: list[dict[str, Any]] | None = None,
            own_data: list[dict[str, Any]] | None = None) -> dict[str, Any]:
    """The main layers over `values`, a right axis when some layers ask for one, the
    overall lines, and a facet when one is chosen."""
    main = [*main, *ref_rules(chart), *annotation_marks(chart)]
    body: dict[str, Any]
    if right:
        body = {"layer": [{"layer": main},
                          {"layer": right, "encoding": {"y": {"axis": {"orient": "right"}}}}],
                "resolve": {"scale": {"y": "independent"}}}
    else:
        body = {"layer": main}
    if chart.facet and chart.chart_type != "violin":
        if own_data:
            chart.notice("Trend lines and raw points are left out of a faceted chart.", "info")
        spec: dict[str, Any] = {"data": {"values": values},
                                "facet": {"field": "facet", "type": "nominal", "title": chart.facet},
                                "columns": int(chart.opt_number("facet_columns", 3, 1, 6)),
                                "spec": body}
        return spec
    if own_data:
        body["layer"] = [*body["layer"], *own_data]
    return {"data": {"values": values}, **body}


def keys(chart: Chart, x_sql: str) -> list[tuple[str, str]]:
    out = [(x_sql, "x")]
    if chart.facet:
        out.append((f"CAST({q(chart.facet)} AS VARCHAR)", "facet"))
    return out


# Names of the window columns beside an aggregate's own (x, y, n, color, facet, ...).
_GROUPS, _ROWS = "groups_total", "rows_total"


def fetch_groups(chart: Chart, rel: Any, parts: list[str], group: str, order: str,
                 what: str) -> list[dict[str, Any]]:
    """The first MAX_GROUPS groups of the aggregate `parts` of `rel` grouped by `group`
    (each with its rows as `n`, which `parts` counts) in `order`, read in the one
    statement that also counts all the groups and the rows they hold: the chart's
    `row_count` is that sum, so the rows are read once. The counts are windows over the
    groups in the aggregate itself, which DuckDB computes before the limit."""
    picked = rel.aggregate(", ".join([*parts, f"count(*) OVER () AS {_GROUPS}",
                                      f"sum(count(*)) OVER () AS {_ROWS}"]), group) \
        .order(order).limit(MAX_GROUPS)
    values = fetch(picked)
    groups = rows = 0
    for v in values:
        groups, rows = v.pop(_GROUPS), v.pop(_ROWS)
    chart.row_count = int(rows or 0)
    if groups > MAX_GROUPS:
        chart.notice(f"Only the first {MAX_GROUPS:,} of {groups:,} {what} are drawn.")
    return values


def count(rel: Any) -> int:
    return int(first_row(rel.aggregate("count(*)"))[0])


def has_rows(rel: Any) -> bool:
    """Whether the relation holds a row, read only up to its first."""
    return first_row(rel.limit(1)) is not None
