"""The marks of each chart type: what DuckDB computes for it and how it is drawn."""

from __future__ import annotations

import json
import math
from functools import lru_cache
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy as np
from scipy import stats as sps

from ..core.errors import Invalid
from ..core.relations import query_over
from ..core.results import first_row
from ..sql import ROW_KEY
from ..sql import quote_ident as q
from .chart_encodings import (
    AGGREGATES,
    MAX_BINS,
    MAX_GROUPS,
    MAX_POINTS,
    SCHEMA,
    SEED,
    annotation_marks,
    axis_enc,
    color_enc,
    color_select,
    compose,
    count,
    fetch,
    fetch_groups,
    keys,
    lit,
    mark,
    overlay_layers,
    overlays,
    summary_rules,
    trend,
    x_type,
)

if TYPE_CHECKING:
    from .charts import Chart

OUTLINES = Path(__file__).resolve().parent.parent / "world_outlines" / "countries-110m.json"


def draw_bar(chart: Chart) -> dict[str, Any]:
    counting = chart.agg == "count" or not chart.y
    rel = chart.rows([chart.x, "" if counting else chart.y, chart.color, chart.facet],
                     numeric=[chart.y])
    colour_sql, colour_type = color_select(chart, rel)
    group = keys(chart, chart.x_expr())
    if colour_sql:
        group.append((colour_sql, "color"))
    fn = "count" if counting else AGGREGATES.get(chart.agg, "sum")
    value = "count(*)" if counting else f"{fn}({q(chart.y)})"
    parts = [f"{sql} AS {name}" for sql, name in group] + [f"{value} AS y", "count(*) AS n"]
    series = overlays(chart)
    for s in series:
        parts.append(f"{AGGREGATES.get(s['agg'] or chart.agg, 'avg')}({q(s['column'])}) AS {s['field']}")
    errors = bool(chart.opts.get("error_bars")) and not counting
    if errors:
        parts += [f"stddev_samp({q(chart.y)}) AS sd", f"avg({q(chart.y)}) AS mean",
                  f"quantile_cont({q(chart.y)}, 0.25) AS q1",
                  f"quantile_cont({q(chart.y)}, 0.75) AS q3"]
    values = fetch_groups(chart, rel, parts, ", ".join(sql for sql, _ in group),
                          ", ".join(f"{name} NULLS LAST" for _, name in group), "bars")
    if errors:
        _error_limits(values, chart.opts.get("error_extent") or "ci")
    xenc = axis_enc(chart, "x", "x", x_type(chart, True), chart.x)
    sort = chart.opts.get("sort")
    if sort in ("ascending", "descending"):
        xenc["sort"] = {"field": "y", "op": "sum", "order": sort}
    ytitle = "Count" if counting else f"{chart.agg or 'sum'} of {chart.y}"
    yenc = axis_enc(chart, "y", "y", "quantitative", chart.y or "Count")
    if not chart.opts.get("y_title"):
        yenc["title"] = ytitle
    enc: dict[str, Any] = {"x": xenc, "y": yenc,
                           "tooltip": [{"field": "x", "title": chart.x},
                                       {"field": "y", "title": ytitle, "format": ",.4~g"},
                                       {"field": "n", "title": "rows"}]}
    if colour_sql:
        enc["color"] = color_enc(chart, colour_type)
        if chart.opts.get("bar_mode") != "stacked":
            enc["xOffset"] = {"field": "color"}
    main: list[dict[str, Any]] = [{"mark": mark(chart, "bar"), "encoding": enc}]
    if errors:
        err: dict[str, Any] = {"x": xenc, "y": {"field": "lo", "type": "quantitative"},
                               "y2": {"field": "hi"}}
        if colour_sql:
            err["xOffset"] = {"field": "color"}
        main.append({"mark": {"type": "errorbar", "ticks": True, "color": "#333333"},
                     "encoding": err})
    if chart.opts.get("show_values"):
        main.append({"mark": {"type": "text", "dy": -6, "color": "#333333"},
                     "encoding": {"x": xenc, "y": {"field": "y", "type": "quantitative"},
                                  "text": {"field": "y", "type": "quantitative",
                                           "format": ",.3~g"}}})
    if series and chart.opts.get("bar_mode") == "stacked" and not colour_sql:
        chart.notice("Overlays are drawn beside the bars; stacking applies to colour groups.",
                     "info")
    left, right = overlay_layers(chart, series, xenc, "line")
    main += left
    main += summary_rules(chart, rel, chart.y) if not counting else []
    own = _jittered_points(chart, rel) if chart.opts.get("show_points") and not counting else []
    return compose(chart, values, main, right, own)


def _error_limits(values: list[dict[str, Any]], extent: str) -> None:
    for v in values:
        n, sd, mean = v.get("n"), v.get("sd"), v.get("mean")
        lo = hi = None
        if extent == "iqr":
            lo, hi = v.get("q1"), v.get("q3")
        elif mean is not None and sd is not None and n and n > 1:
            if extent == "stdev":
                half = sd
            elif extent == "stderr":
                half = sd / math.sqrt(n)
            else:
                half = float(sps.t.ppf(0.975, n - 1)) * sd / math.sqrt(n)
            lo, hi = mean - half, mean + half
        v["lo"], v["hi"] = lo, hi


def _jittered_points(chart: Chart, rel: Any) -> list[dict[str, Any]]:
    points_by = chart.column("points_color", chart.opts.get("points_color"))
    picked = [f"{chart.x_expr()} AS x", f"{q(chart.y)} AS y"]
    if points_by:
        picked.append(f"CAST({q(points_by)} AS VARCHAR) AS pc")
    sample = _sample_rows(chart, rel, picked, set_count=False)
    rng = np.random.default_rng(SEED)
    for v in sample:
        v["jitter"] = float(rng.uniform(-0.3, 0.3))
    enc: dict[str, Any] = {"x": {"field": "x", "type": x_type(chart, True)},
                           "y": {"field": "y", "type": "quantitative"},
                           "xOffset": {"field": "jitter", "type": "quantitative",
                                       "scale": {"domain": [-1, 1]}}}
    m: dict[str, Any] = {"type": "circle", "size": 14, "opacity": 0.6}
    if points_by:
        enc["color"] = {"field": "pc", "type": "nominal", "title": points_by}
    else:
        m["color"] = "#333333"
    return [{"data": {"values": sample}, "mark": m, "encoding": enc}]


def _sample_rows(chart: Chart, rel: Any, picked: list[str], set_count: bool = True,
                 order: str = "") -> list[dict[str, Any]]:
    n = count(rel)
    if set_count:
        chart.row_count = n
    if n > MAX_POINTS:
        if set_count:
            chart.sampled = True
            chart.row_count = MAX_POINTS
        if ROW_KEY in rel.columns:
            rel = rel.order(f"hash({q(ROW_KEY)}, {SEED}), {q(ROW_KEY)}").limit(MAX_POINTS)
        else:
            rel = rel.limit(MAX_POINTS)
    drawn = rel.project(", ".join(picked))
    return fetch(drawn.order(order) if order else drawn)


def draw_histogram(chart: Chart) -> dict[str, Any]:
    rel = chart.rows([chart.x, chart.color, chart.facet], numeric=[chart.x])
    chart.row_count = count(rel)
    bins = int(chart.opt_number("bins", 20, 2, MAX_BINS))
    log = chart.log("x")
    v = f"log10(CAST({q(chart.x)} AS DOUBLE))" if log else f"CAST({q(chart.x)} AS DOUBLE)"
    lo, hi = first_row(rel.aggregate(f"min({v}), max({v})"))
    if lo is None:
        return compose(chart, [], [])
    width = (hi - lo) / bins if hi > lo else 1.0
    index = f"least(CAST(floor(({v} - {lit(lo)}) / {lit(width)}) AS BIGINT), {bins - 1})"
    colour_sql, colour_type = color_select(chart, rel)
    group = [(index, "bin")]
    if chart.facet:
        group.append((f"CAST({q(chart.facet)} AS VARCHAR)", "facet"))
    if colour_sql:
        group.append((colour_sql, "color"))
    parts = [f"{sql} AS {name}" for sql, name in group] + ["count(*) AS count"]
    values = fetch(rel.aggregate(", ".join(parts), ", ".join(s for s, _ in group)).order("bin"))
    for row in values:
        start, end = lo + row["bin"] * width, lo + (row["bin"] + 1) * width
        row["bin_start"], row["bin_end"] = (10 ** start, 10 ** end) if log else (start, end)
    xenc = axis_enc(chart, "x", "bin_start", "quantitative", chart.x)
    xenc["bin"] = {"binned": True}
    yenc = axis_enc(chart, "y", "count", "quantitative", "Count")
    if not chart.opts.get("y_title"):
        yenc["title"] = "Count"
    enc: dict[str, Any] = {"x": xenc, "x2": {"field": "bin_end"}, "y": yenc,
                           "tooltip": [{"field": "bin_start", "title": "from", "format": ",.4~g"},
                                       {"field": "bin_end", "title": "to", "format": ",.4~g"},
                                       {"field": "count", "title": "rows"}]}
    if colour_sql:
        enc["color"] = color_enc(chart, colour_type)
    main = [{"mark": mark(chart, "bar", binSpacing=1), "encoding": enc},
            *summary_rules(chart, rel, chart.x, axis="x")]
    return compose(chart, values, main)


def draw_box(chart: Chart) -> dict[str, Any]:
    rel = chart.rows([chart.x, chart.y, chart.facet], numeric=[chart.y])
    chart.row_count = count(rel)
    group = keys(chart, chart.x_expr())
    names = [n for _, n in group]
    inner = ", ".join(f"{sql} AS {n}" for sql, n in group)
    y = f"CAST({q(chart.y)} AS DOUBLE)"
    base = f"SELECT {inner}, {y} AS y FROM __orven_rows"
    # Group keys are never null here (rows without them were left out), so a plain
    # equality lets DuckDB hash-join the rows to their group.
    on = " AND ".join(f"r.{n} = s.{n}" for n in names)
    keys_sql = ", ".join(names)
    # One query: the quartiles are taken once (a materialized step) and both the
    # group summaries and the outlying rows read them.
    found = fetch(query_over(rel, f"""
        , r AS ({base}),
        s AS MATERIALIZED (
            SELECT {keys_sql}, quantile_cont(y, 0.25) AS q1, median(y) AS median,
                   quantile_cont(y, 0.75) AS q3, count(*) AS n FROM r GROUP BY ALL),
        j AS (SELECT {', '.join(f'r.{n}' for n in names)}, r.y, s.q1, s.median, s.q3, s.n,
                     s.q1 - 1.5 * (s.q3 - s.q1) AS lo_f, s.q3 + 1.5 * (s.q3 - s.q1) AS hi_f
              FROM r JOIN s ON {on})
        (SELECT {keys_sql}, 'box' AS kind, any_value(q1) AS q1, any_value(median) AS median,
                any_value(q3) AS q3, any_value(n) AS n,
                min(y) FILTER (WHERE y >= lo_f) AS lower, max(y) FILTER (WHERE y <= hi_f) AS upper,
                count(*) FILTER (WHERE y < lo_f OR y > hi_f) AS outliers,
                CAST(NULL AS DOUBLE) AS outlier
         FROM j GROUP BY {keys_sql} LIMIT {MAX_GROUPS + 1})
        UNION ALL
        (SELECT {keys_sql}, 'outlier', NULL, NULL, NULL, NULL, NULL, NULL, NULL, y
         FROM j WHERE y < lo_f OR y > hi_f LIMIT {MAX_POINTS})"""))
    values = sorted(({k: v for k, v in row.items() if k not in ("kind", "outlier")}
                     for row in found if row["kind"] == "box"),
                    key=lambda row: tuple(str(row[n]) for n in names))
    if len(values) > MAX_GROUPS:
        raise Invalid(f"{chart.x} has more than {MAX_GROUPS} values; a box plot compares "
                      "groups, so pick a column with fewer values.", code="too_many_groups")
    outliers = [{**{n: row[n] for n in names}, "outlier": row["outlier"], "kind": "outlier"}
                for row in found if row["kind"] == "outlier"]
    xenc = axis_enc(chart, "x", "x", x_type(chart, True), chart.x)
    yq = {"type": "quantitative"}
    yenc = axis_enc(chart, "y", "q1", "quantitative", chart.y)
    colour = chart.opts.get("mark_color") or "#4C78A8"
    main = [
        {"mark": {"type": "rule", "color": "#333333"},
         "encoding": {"x": xenc, "y": {**yenc, "field": "lower"}, "y2": {"field": "upper"}}},
        {"mark": {"type": "bar", "size": 28, "color": colour},
         "encoding": {"x": xenc, "y": yenc, "y2": {"field": "q3"},
                      "tooltip": [{"field": "x", "title": chart.x}, {"field": "n", "title": "rows"},
                                  {"field": "q1", "format": ",.4~g"},
                                  {"field": "median", "format": ",.4~g"},
                                  {"field": "q3", "format": ",.4~g"},
                                  {"field": "lower", "title": "lower whisker", "format": ",.4~g"},
                                  {"field": "upper", "title": "upper whisker", "format": ",.4~g"}]}},
        {"mark": {"type": "tick", "color": "white", "size": 28},
         "encoding": {"x": xenc, "y": {"field": "median", **yq}}},
        {"mark": {"type": "point", "color": "#333333", "size": 18},
         "encoding": {"x": xenc, "y": {"field": "outlier", **yq}}},
    ]
    main += summary_rules(chart, rel, chart.y)
    own = _jittered_points(chart, rel) if chart.opts.get("show_points") else []
    return compose(chart, values + outliers, main, None, own)


def draw_violin(chart: Chart) -> dict[str, Any]:
    rel = chart.rows([chart.x, chart.y], numeric=[chart.y])
    chart.row_count = count(rel)
    order = f"hash({q(ROW_KEY)}, {SEED})" if ROW_KEY in rel.columns else "1"
    picked = fetch(query_over(rel, f"""
        SELECT g, y FROM (SELECT CAST({q(chart.x)} AS VARCHAR) AS g, CAST({q(chart.y)} AS DOUBLE) AS y,
               row_number() OVER (PARTITION BY {q(chart.x)} ORDER BY {order}) AS k
               FROM __orven_rows) WHERE k <= {MAX_POINTS}"""))
    groups: dict[str, list[float]] = {}
    for row in picked:
        groups.setdefault(row["g"], []).append(row["y"])
    if len(groups) > 50:
        raise Invalid(f"{chart.x} has more than 50 values; a violin plot compares groups, "
                      "so pick a column with fewer values.", code="too_many_groups")
    values = []
    for g, ys in sorted(groups.items()):
        arr = np.asarray(ys, dtype=float)
        if len(arr) < 2 or np.ptp(arr) == 0:
            chart.notice(f"{g}: too few distinct values for a density.", "info")
            continue
        kde = sps.gaussian_kde(arr)
        grid = np.linspace(arr.min(), arr.max(), 100)
        values += [{"x": g, "value": float(v), "density": float(d)}
                   for v, d in zip(grid, kde(grid), strict=True)]
    if any(len(v) >= MAX_POINTS for v in groups.values()):
        chart.notice(f"Each density is estimated from at most {MAX_POINTS:,} rows of its group.",
                     "info")
    yenc = axis_enc(chart, "y", "value", "quantitative", chart.y)
    return {"data": {"values": values},
            "facet": {"column": {"field": "x", "type": "nominal", "title": chart.x,
                                 "header": {"labelOrient": "bottom", "titleOrient": "bottom"}}},
            "spec": {"width": 80,
                     "mark": {"type": "area", "orient": "horizontal",
                              "color": chart.opts.get("mark_color") or "#4C78A8"},
                     "encoding": {"y": yenc,
                                  "x": {"field": "density", "type": "quantitative",
                                        "stack": "center", "impute": None, "title": None,
                                        "axis": {"labels": False, "grid": False, "ticks": False,
                                                 "values": []}}}},
            "spacing": 0}


def draw_scatter(chart: Chart) -> dict[str, Any]:
    series = overlays(chart)
    rel = chart.rows([chart.x, chart.y, chart.size, chart.facet], numeric=[chart.x, chart.y])
    colour_sql, colour_type = color_select(chart, rel)
    picked = [f"{chart.x_expr()} AS x", f"{q(chart.y)} AS y"]
    if colour_sql:
        picked.append(f"{colour_sql} AS color")
    if chart.size:
        picked.append(f"{q(chart.size)} AS size")
    if chart.facet:
        picked.append(f"CAST({q(chart.facet)} AS VARCHAR) AS facet")
    if chart.label:
        picked.append(f"CAST({q(chart.label)} AS VARCHAR) AS label")
    picked += [f"{q(s['column'])} AS {s['field']}" for s in series]
    values = _sample_rows(chart, rel, picked)
    xenc = axis_enc(chart, "x", "x", x_type(chart, False), chart.x)
    yenc = axis_enc(chart, "y", "y", "quantitative", chart.y)
    tooltip = [{"field": "x", "title": chart.x}, {"field": "y", "title": chart.y}]
    enc: dict[str, Any] = {"x": xenc, "y": yenc}
    if colour_sql:
        enc["color"] = color_enc(chart, colour_type)
        tooltip.append({"field": "color", "title": chart.color})
    size = chart.opt_number("point_size", 60, 10, 400)
    m = mark(chart, "circle", size=size)
    if chart.size:
        enc["size"] = {"field": "size", "type": "quantitative", "title": chart.size}
        tooltip.append({"field": "size", "title": chart.size})
        m.pop("size")
    enc["tooltip"] = tooltip
    main: list[dict[str, Any]] = [{"mark": m, "encoding": enc}]
    if chart.label:
        main.append({"mark": {"type": "text", "dy": -8, "fontSize": 9, "color": "#333333"},
                     "encoding": {"x": xenc, "y": {"field": "y", "type": "quantitative"},
                                  "text": {"field": "label"}}})
    left, right = overlay_layers(chart, series, xenc, "point")
    main += left + summary_rules(chart, rel, chart.y)
    own, fitted = trend(chart, rel)
    if fitted:
        chart.trend = fitted
    return compose(chart, values, main, right, own)


draw_bubble = draw_scatter


def draw_line(chart: Chart, kind: str = "line") -> dict[str, Any]:
    series = overlays(chart)
    rel = chart.rows([chart.x, chart.y, chart.color, chart.facet], numeric=[chart.x, chart.y])
    colour_sql, colour_type = color_select(chart, rel)
    if chart.agg:
        group = keys(chart, chart.x_expr())
        if colour_sql:
            group.append((colour_sql, "color"))
        fn = AGGREGATES[chart.agg]
        value = "count(*)" if chart.agg == "count" else f"{fn}({q(chart.y)})"
        parts = [f"{sql} AS {n}" for sql, n in group] + [f"{value} AS y", "count(*) AS n"]
        parts += [f"{AGGREGATES.get(s['agg'] or chart.agg, 'avg')}({q(s['column'])}) AS {s['field']}"
                  for s in series]
        values = fetch_groups(chart, rel, parts, ", ".join(s for s, _ in group),
                              ", ".join(n for _, n in group), "points")
    else:
        picked = [f"{chart.x_expr()} AS x", f"{q(chart.y)} AS y"]
        if colour_sql:
            picked.append(f"{colour_sql} AS color")
        if chart.facet:
            picked.append(f"CAST({q(chart.facet)} AS VARCHAR) AS facet")
        picked += [f"{q(s['column'])} AS {s['field']}" for s in series]
        values = _sample_rows(chart, rel, picked, order="x")
    xenc = axis_enc(chart, "x", "x", x_type(chart, False), chart.x)
    unit = chart.opts.get("time_unit")
    if unit and xenc["type"] == "temporal":
        xenc["timeUnit"] = unit
    yenc = axis_enc(chart, "y", "y", "quantitative", chart.y)
    if chart.agg and not chart.opts.get("y_title"):
        yenc["title"] = f"{chart.agg} of {chart.y}"
    enc: dict[str, Any] = {"x": xenc, "y": yenc,
                           "tooltip": [{"field": "x", "title": chart.x},
                                       {"field": "y", "title": yenc["title"], "format": ",.4~g"}]}
    if colour_sql:
        enc["color"] = color_enc(chart, colour_type)
    extra: dict[str, Any] = {}
    if chart.opts.get("show_points") and kind == "line":
        extra["point"] = True
    main: list[dict[str, Any]] = [{"mark": mark(chart, kind, **extra), "encoding": enc}]
    if chart.opts.get("show_values"):
        main.append({"mark": {"type": "text", "dy": -8, "color": "#333333"},
                     "encoding": {"x": xenc, "y": {"field": "y", "type": "quantitative"},
                                  "text": {"field": "y", "type": "quantitative", "format": ",.3~g"}}})
    left, right = overlay_layers(chart, series, xenc, kind)
    main += left + summary_rules(chart, rel, chart.y)
    return compose(chart, values, main, right)


def draw_area(chart: Chart) -> dict[str, Any]:
    return draw_line(chart, "area")


def draw_heatmap(chart: Chart) -> dict[str, Any]:
    rel = chart.rows([chart.x, chart.y, chart.color, chart.facet])
    chart.row_count = count(rel)
    bins = int(chart.opt_number("bins", 20, 2, 50))
    group, extra = [], {}
    for axis, column in (("x", chart.x), ("y", chart.y)):
        if chart.numeric(column):
            v = f"CAST({q(column)} AS DOUBLE)"
            lo, hi = first_row(rel.aggregate(f"min({v}), max({v})"))
            width = (hi - lo) / bins if hi > lo else 1.0
            group.append((f"least(CAST(floor(({v} - {lit(lo)}) / {lit(width)}) AS BIGINT), {bins - 1})",
                          f"{axis}_bin"))
            extra[axis] = (lo, width)
        else:
            group.append((f"CAST({q(column)} AS VARCHAR)", axis))
    if chart.color and chart.numeric(chart.color):
        fn = AGGREGATES.get(chart.agg or "mean", "avg")
        value, title = f"{fn}({q(chart.color)})", f"{chart.agg or 'mean'} of {chart.color}"
    else:
        value, title = "count(*)", "Count"
    parts = [f"{s} AS {n}" for s, n in group] + [f"{value} AS value", "count(*) AS n"]
    cells = rel.aggregate(", ".join(parts), ", ".join(s for s, _ in group)).order(
        ", ".join(n for _, n in group))
    if count(cells) > 2500:
        raise Invalid("This heatmap would have more than 2,500 cells; pick columns with fewer "
                      "values.", code="too_many_groups")
    values = fetch(cells)
    enc: dict[str, Any] = {}
    for axis, column in (("x", chart.x), ("y", chart.y)):
        if axis in extra:
            lo, width = extra[axis]
            for row in values:
                b = row.pop(f"{axis}_bin")
                row[axis], row[f"{axis}2"] = lo + b * width, lo + (b + 1) * width
            enc[axis] = {**axis_enc(chart, axis, axis, "quantitative", column), "bin": {"binned": True}}
            enc[f"{axis}2"] = {"field": f"{axis}2"}
        else:
            enc[axis] = axis_enc(chart, axis, axis, "nominal", column)
    enc["color"] = {"field": "value", "type": "quantitative", "title": title}
    scheme = chart.opts.get("scheme")
    if isinstance(scheme, str) and scheme:
        enc["color"]["scale"] = {"scheme": scheme}
    enc["tooltip"] = [{"field": "x", "title": chart.x}, {"field": "y", "title": chart.y},
                      {"field": "value", "title": title, "format": ",.4~g"}]
    return compose(chart, values, [{"mark": {"type": "rect"}, "encoding": enc}])


@lru_cache(maxsize=1)
def world_outlines() -> dict[str, Any]:
    """The country outlines (Natural Earth 1:110m, as TopoJSON) shipped with ORVEN."""
    return json.loads(OUTLINES.read_text(encoding="utf-8"))


def draw_map(chart: Chart) -> dict[str, Any]:
    rel = chart.rows([chart.x, chart.y])
    inside = rel.filter(f"{q(chart.x)} BETWEEN -180 AND 180 AND {q(chart.y)} BETWEEN -90 AND 90")
    dropped = count(rel) - count(inside)
    if dropped:
        chart.notice(f"{dropped:,} row{'s' if dropped != 1 else ''} with a longitude outside "
                     "-180..180 or a latitude outside -90..90 left out.")
    colour_sql, colour_type = color_select(chart, inside)
    picked = [f"{q(chart.x)} AS lng", f"{q(chart.y)} AS lat"]
    if colour_sql:
        picked.append(f"{colour_sql} AS color")
    values = _sample_rows(chart, inside, picked)
    enc: dict[str, Any] = {"longitude": {"field": "lng", "type": "quantitative", "title": chart.x},
                           "latitude": {"field": "lat", "type": "quantitative", "title": chart.y},
                           "tooltip": [{"field": "lng", "title": chart.x},
                                       {"field": "lat", "title": chart.y}]}
    if colour_sql:
        enc["color"] = color_enc(chart, colour_type)
    return {"projection": {"type": "equalEarth"},
            "layer": [{"data": {"values": world_outlines(),
                                "format": {"type": "topojson", "feature": "countries"}},
                       "mark": {"type": "geoshape", "fill": "#E8E8E8", "stroke": "#FFFFFF",
                                "strokeWidth": 0.5}},
                      {"data": {"values": values},
                       "mark": mark(chart, "circle", size=chart.opt_number("point_size", 30, 10, 400)),
                       "encoding": enc},
                      *annotation_marks(chart)]}


def empty_spec(chart: Chart) -> dict[str, Any]:
    return {"data": {"values": []}, "mark": "point"}


def finish(chart: Chart, spec: dict[str, Any]) -> dict[str, Any]:
    """The title, size and schema every chart carries."""
    out: dict[str, Any] = {"$schema": SCHEMA}
    title = chart.config.get("title") or ""
    subtitle = chart.opts.get("subtitle") or ""
    if title or subtitle:
        out["title"] = {"text": str(title)}
        if subtitle:
            out["title"]["subtitle"] = str(subtitle)
    out.update(spec)
    height = int(chart.opt_number("height", 360, 120, 800))
    width = chart.opts.get("plot_width_px")
    target = out["spec"] if "spec" in out and "facet" in out else out
    if "facet" in out and chart.chart_type != "violin":
        columns = int(out.get("columns", 3))
        target["height"] = max(120, height // 2)
        if isinstance(width, (int, float)) and not isinstance(width, bool) and width >= 300:
            target["width"] = max(80, int(width) // columns - 20)
    elif "facet" not in out:
        out["height"] = height
        if isinstance(width, (int, float)) and not isinstance(width, bool) and width >= 300:
            out["width"] = int(width)
    return out
