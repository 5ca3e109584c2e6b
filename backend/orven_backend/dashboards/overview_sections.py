"""The generated sections of a dataset's Overview board, each worked out by DuckDB
aggregates over every row of the dataset (an Overview covers the whole dataset, not
its active scope); the tests run on the aggregates in `analysis.overview_stats`."""

from __future__ import annotations

import math
from dataclasses import dataclass
from datetime import datetime, timezone
from typing import Any, Callable

from .. import dtypes
from ..analysis import overview_stats as st
from ..core.conditions import kind_of
from ..sql import quote_ident
from ..store import Store, columns, insights, signals
from ..store.cleaning.uncleaned import Review
from ..store.columns import encoded_copies
from ..store.datasets import agreements, scopes
from ..store.health import health_details
from ..store.models import automl
from ..store.results import first_row
from ..store.settings import kv

MAX_LEVELS = 10          # a group column has 2 to this many levels
MAX_CATEGORIES = 50      # a category column with more distinct values is not summarised
MAX_NUMERIC = 15         # numeric columns taken into pair tests
MISSING_LISTED = 10
ALPHA = 0.05
DAYS = ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
CACHE_KEY = "overview.sections."


def _num(value: float, digits: int = 2) -> str:
    if value == int(value) and abs(value) < 1e15:
        return f"{int(value):,}"
    return f"{value:,.{digits}f}"


def _p(p: float) -> str:
    return "p < 0.001" if p < 0.001 else f"p = {p:.3f}"


@dataclass
class Columns:
    """The dataset's visible columns sorted by what the sections can do with them."""
    rel: Any
    labels: dict[str, str]
    numeric: list[str]
    category: list[str]
    dates: list[str]
    rows: int
    review: Review | None = None
    # The data agreement's smallest group that may be shown; None without one.
    threshold: int | None = None

    def small(self, n: int) -> bool:
        return self.threshold is not None and 0 < n < self.threshold

    def label(self, name: str) -> str:
        return self.labels.get(name, name)


def read_columns(store: Store, dataset: dict[str, Any]) -> Columns:
    rel = scopes.scoped_relation(store, dataset, apply_scope=False)
    meta = {c["column_name"]: c for c in columns.list_columns(store, dataset["id"])}
    kinds = {n: kind_of(str(t)) for n, t in zip(rel.columns, rel.types, strict=True)}
    # A copy whose category mapping awaits review is not yet one of the user's columns.
    waiting = encoded_copies.awaiting_review(store, dataset["id"])
    shown = [n for n in rel.columns if not (meta.get(n) or {}).get("hidden") and n not in waiting]
    identifier = {n for n in shown if (meta.get(n) or {}).get("classification") == "identifier"}
    numeric = [n for n in shown if kinds[n] == "number" and n not in identifier]
    text = [n for n in shown if kinds[n] in ("text", "boolean") and n not in identifier]
    distinct: dict[str, int] = {}
    if text:
        got = rel.aggregate(", ".join(f"approx_count_distinct({quote_ident(c)})" for c in text)).fetchall()
        distinct = dict(zip(text, got[0], strict=True))
    category = [c for c in text if 1 <= distinct[c] <= MAX_CATEGORIES]
    rows = int(first_row(rel.aggregate("count(*)"))[0])
    labels = {n: (meta.get(n) or {}).get("display_name") or n for n in shown}
    return Columns(rel=rel, labels=labels, numeric=numeric, category=category,
                   dates=[n for n in shown if kinds[n] == "date"], rows=rows,
                   review=Review(store, dataset, labels, [n for n in text if kinds[n] == "text"]),
                   threshold=agreements.small_cell_threshold(store, dataset["id"]))


def _withheld(what: str, count: int, threshold: int | None) -> dict[str, Any]:
    return {"withheld_count": count, "threshold": threshold,
            "message": f"{count} {what} rest on fewer than {threshold} rows, the smallest group "
                       "this dataset's data agreement allows to be shown, so they are not shown."}


def _uncleaned(c: Columns, numeric: list[str], categorical: list[str] | None = None,
               family: list[str] | None = None) -> dict[str, Any] | None:
    if c.review is None:
        return None
    return c.review.record(numeric, categorical or [], family or [])


def kpi_row(c: Columns) -> dict[str, Any]:
    shown = list(c.labels)
    tiles: list[dict[str, Any]] = [{"id": "rows", "label": "Rows", "value": c.rows},
                                   {"id": "columns", "label": "Columns", "value": len(shown)}]
    if c.rows and shown:
        filled = first_row(c.rel.aggregate(" + ".join(f"count({quote_ident(n)})" for n in shown)))[0]
        tiles.append({"id": "completeness", "label": "Completeness",
                      "value": round(100 * int(filled) / (c.rows * len(shown)), 1)})
    return {"tiles": tiles}


def _tops(c: Columns) -> list[tuple[str, str, int, int]]:
    """(column, most common value, its rows, rows with a value) per category column."""
    out = []
    for col in c.category:
        q = quote_ident(col)
        top = c.rel.filter(f"{q} IS NOT NULL").aggregate(f"CAST({q} AS VARCHAR) AS v, count(*) AS n", q) \
            .order("n DESC, v").limit(1).fetchall()
        filled = int(first_row(c.rel.aggregate(f"count({q})"))[0])
        if top and filled:
            out.append((col, top[0][0], int(top[0][1]), filled))
    return out


def majority(c: Columns) -> dict[str, Any]:
    best = max(((col, v, n, filled) for col, v, n, filled in _tops(c) if n * 2 > filled),
               key=lambda t: t[2] / t[3], default=None)
    if best is None:
        return {"majority": None}
    col, value, n, filled = best
    if c.small(n) or c.small(filled - n):
        return {"majority": None, "suppression": _withheld("figure(s)", 1, c.threshold)}
    pct = round(100 * n / filled, 1)
    return {"majority": {"pct": pct, "column": col, "value": value,
                         "sentence": f"{pct:g}% of the rows with a {c.label(col)} have {value} "
                                     f"({n:,} of {filled:,}).",
                         "missing_codes_notice": None}}


def group_diff(c: Columns) -> dict[str, Any]:
    groups = [g for g in c.category if 2 <= _levels(c, g) <= MAX_LEVELS]
    numeric = c.numeric[:MAX_NUMERIC]
    untested = {"numeric": max(0, len(c.numeric) - len(numeric)), "categorical": 0, "pairs": 0}
    if not groups or not numeric:
        return {"group_diff": None, "group_diff_nothing_to_test": True,
                "group_diff_untested": untested, "group_diff_uncleaned": None}
    tested: list[tuple[str, str, tuple[float, float, float, float], list[tuple[str, st.Group]]]] = []
    for g in groups:
        q = quote_ident(g)
        parts = ", ".join(f"count({quote_ident(n)}), avg({quote_ident(n)}::DOUBLE), "
                          f"var_samp({quote_ident(n)}::DOUBLE)" for n in numeric)
        rows = c.rel.filter(f"{q} IS NOT NULL") \
            .aggregate(f"CAST({q} AS VARCHAR) AS level, {parts}", q).fetchall()
        for i, n in enumerate(numeric):
            level_stats = [(r[0], st.Group(int(r[1 + 3 * i]), float(r[2 + 3 * i] or 0.0),
                                           float(r[3 + 3 * i] or 0.0))) for r in rows]
            level_stats = [(lv, s) for lv, s in level_stats if s.n > 0]
            result = st.welch([s for _, s in level_stats]) if len(level_stats) >= 2 else None
            if result is None:
                untested["pairs"] += 1
            else:
                tested.append((g, n, result, level_stats))
    adjusted = st.adjust([t[2][3] for t in tested])
    found = [(p, t) for p, t in zip(adjusted, tested, strict=True) if p < ALPHA]
    if not found:
        # Nothing differed: a code such as -99 or a split answer may be hiding a difference.
        return {"group_diff": None, "group_diff_nothing_to_test": not tested,
                "group_diff_untested": untested,
                "group_diff_uncleaned": _uncleaned(c, [t[1] for t in tested], [t[0] for t in tested])}
    p, (g, n, result, level_stats) = min(found, key=lambda t: t[0])
    hi = max(level_stats, key=lambda t: t[1].mean)
    lo = min(level_stats, key=lambda t: t[1].mean)
    test = "Welch t-test" if len(level_stats) == 2 else "Welch ANOVA"
    sentence = (f"Average {c.label(n)} differs by {c.label(g)}: {_num(hi[1].mean)} for {hi[0]} against "
                f"{_num(lo[1].mean)} for {lo[0]} ({test}, adjusted {_p(p)}; {len(found)} of "
                f"{len(tested)} comparisons differed).")
    return {"group_diff": {"sentence": sentence, "group": g, "column": n, "p_adjusted": p,
                           "statistic": result[0], "test": test},
            "group_diff_nothing_to_test": False, "group_diff_untested": untested,
            "group_diff_uncleaned": _uncleaned(c, [n], [g], [t[1] for t in tested if t[1] != n])}


def _levels(c: Columns, col: str) -> int:
    q = quote_ident(col)
    return int(first_row(c.rel.aggregate(f"count(DISTINCT {q})"))[0])


def relationship(c: Columns) -> dict[str, Any]:
    numeric = c.numeric[:MAX_NUMERIC]
    pairs = [(a, b) for i, a in enumerate(numeric) for b in numeric[i + 1:]]
    if not pairs:
        return {"relationship": None, "relationship_uncleaned": None}
    parts = ", ".join(f"corr({quote_ident(a)}::DOUBLE, {quote_ident(b)}::DOUBLE), "
                      f"count(*) FILTER ({quote_ident(a)} IS NOT NULL AND {quote_ident(b)} IS NOT NULL)"
                      for a, b in pairs)
    got = first_row(c.rel.aggregate(parts))
    tested = []
    for i, (a, b) in enumerate(pairs):
        r, n = got[2 * i], int(got[2 * i + 1])
        p = st.pearson_p(float(r), n) if r is not None else None
        if p is not None:
            tested.append((a, b, float(r), n, p))
    adjusted = st.adjust([t[4] for t in tested])
    found = [(*t, q) for t, q in zip(tested, adjusted, strict=True) if q < ALPHA]
    if not found:
        return {"relationship": None,
                "relationship_uncleaned": _uncleaned(
                    c, list(dict.fromkeys(x for t in tested for x in (t[0], t[1]))))}
    a, b, r, n, _, q = max(found, key=lambda t: abs(t[2]))
    if c.small(n):
        return {"relationship": None, "relationship_uncleaned": None,
                "suppression": _withheld("relationship(s)", 1, c.threshold)}
    way = "rise together" if r > 0 else "move in opposite directions"
    return {"relationship": {"col_a": a, "col_b": b, "r": r, "n": n, "p_adjusted": q,
                             "sentence": f"{c.label(a)} and {c.label(b)} {way} (Pearson r = {r:.2f}, "
                                         f"n = {n:,}, adjusted {_p(q)})."},
            "relationship_uncleaned": _uncleaned(c, [a, b])}


def _period(c: Columns, col: str) -> str | None:
    q = quote_ident(col)
    low, high = first_row(c.rel.aggregate(f"min({q}), max({q})"))
    if low is None or high is None:
        return None
    days = (high - low).days if hasattr(high - low, "days") else 0
    return "day" if days <= 92 else "week" if days <= 730 else "month" if days <= 3650 else "year"


def trend(c: Columns) -> dict[str, Any]:
    if not c.dates or not c.numeric:
        return {"trend": None, "trend_uncleaned": None}
    date, value = c.dates[0], c.numeric[0]
    period = _period(c, date)
    if period is None:
        return {"trend": None, "trend_uncleaned": None}
    d, v = quote_ident(date), quote_ident(value)
    bucket = f"date_trunc('{period}', {d})"
    rows = c.rel.filter(f"{d} IS NOT NULL AND {v} IS NOT NULL") \
        .aggregate(f"{bucket} AS p, avg({v}::DOUBLE) AS m", bucket).order("p").fetchall()
    if len(rows) < 3:
        return {"trend": None, "trend_uncleaned": None}
    fit = st.slope(list(range(len(rows))), [float(m) for _, m in rows])
    label = c.label(value)
    if fit is None or fit[1] >= ALPHA:
        sentence = f"Average {label} per {period} shows no clear direction over time."
    else:
        way = "rose" if fit[0] > 0 else "fell"
        sentence = (f"Average {label} {way} over time, by about {_num(abs(fit[0]))} per {period} "
                    f"(least-squares slope, {_p(fit[1])}).")
    spec = {"$schema": "https://vega.github.io/schema/vega-lite/v6.json", "mark": "line",
            "data": {"values": [{"period": str(p)[:10], "mean": m} for p, m in rows]},
            "encoding": {"x": {"field": "period", "type": "temporal", "title": period.title()},
                         "y": {"field": "mean", "type": "quantitative", "title": f"Average {label}"}}}
    return {"trend": {"chart_spec": spec, "sentence": sentence, "column": value, "period": period},
            "trend_uncleaned": _uncleaned(c, [value])}


def _bars(field: str, title: str, values: list[dict[str, Any]], order: list[str]) -> dict[str, Any]:
    return {"$schema": "https://vega.github.io/schema/vega-lite/v6.json", "mark": "bar",
            "data": {"values": values},
            "encoding": {"x": {"field": field, "type": "ordinal", "sort": order, "title": title},
                         "y": {"field": "records", "type": "quantitative", "title": "Records"}}}


def day_of_week(c: Columns) -> dict[str, Any]:
    if not c.dates:
        return {"day_of_week": None, "suppression": None}
    d = quote_ident(c.dates[0])
    got = dict(c.rel.filter(f"{d} IS NOT NULL")
               .aggregate(f"isodow({d}) AS w, count(*)", f"isodow({d})").fetchall())
    if not got:
        return {"day_of_week": None}
    values: list[dict[str, Any]] = [{"day": DAYS[i - 1], "records": int(got.get(i, 0))}
                                    for i in range(1, 8)]
    top = max(values, key=lambda x: x["records"])
    share = 100 * top["records"] / sum(x["records"] for x in values)
    shown, suppression = _small_bars(c, values, "day(s)")
    sentence = None if c.small(top["records"]) else (
        f"Most records fall on a {top['day']} ({top['records']:,}, {share:.0f}% of those with a date).")
    return {"day_of_week": {"chart_spec": _bars("day", "Day of week", shown, list(DAYS)) if shown else None,
                            "sentence": sentence},
            "suppression": suppression}


def hour_of_day(c: Columns) -> dict[str, Any]:
    types = {n: str(t).upper() for n, t in zip(c.rel.columns, c.rel.types, strict=True)}
    d = next((n for n in c.dates if dtypes.is_datetime(types[n])), None)
    if d is None:
        return {"hour_of_day": None}
    q = quote_ident(d)
    got = dict(c.rel.filter(f"{q} IS NOT NULL")
               .aggregate(f"hour({q}) AS h, count(*)", f"hour({q})").fetchall())
    if not got or set(got) == {0}:
        # Dates stored with a zero time of day say nothing about hours.
        return {"hour_of_day": None}
    values: list[dict[str, Any]] = [{"hour": str(h), "records": int(got.get(h, 0))} for h in range(24)]
    top = max(values, key=lambda x: x["records"])
    shown, suppression = _small_bars(c, values, "hour(s)")
    spec = _bars("hour", "Hour of day", shown, [str(h) for h in range(24)]) if shown else None
    sentence = None if c.small(top["records"]) else (
        f"The busiest hour is {top['hour']}:00 ({top['records']:,} records).")
    return {"hour_of_day": {"chart_spec": spec, "sentence": sentence}, "suppression": suppression}


def _small_bars(c: Columns, values: list[dict[str, Any]], what: str
                ) -> tuple[list[dict[str, Any]], dict[str, Any] | None]:
    """The bars with a count under the agreement's threshold left out (the busiest bar
    of a sentence is never one of them unless every bar is)."""
    small = [v for v in values if c.small(v["records"])]
    if not small:
        return values, None
    return [v for v in values if not c.small(v["records"])], _withheld(what, len(small), c.threshold)


def outliers(c: Columns) -> dict[str, Any]:
    findings = []
    if c.numeric:
        parts = ", ".join(f"quantile_cont({quote_ident(n)}::DOUBLE, [0.25, 0.75])" for n in c.numeric)
        quartiles = first_row(c.rel.aggregate(parts))
        for n, qs in zip(c.numeric, quartiles, strict=True):
            if qs is None or qs[0] is None:
                continue
            q1, q3 = float(qs[0]), float(qs[1])
            iqr = q3 - q1
            if iqr <= 0:
                continue
            low, high = q1 - 1.5 * iqr, q3 + 1.5 * iqr
            v = quote_ident(n)
            below, above = first_row(c.rel.aggregate(f"count(*) FILTER ({v} < {low!r}), "
                                                     f"count(*) FILTER ({v} > {high!r})"))
            for count, direction, fence in ((int(above), "high", high), (int(below), "low", low)):
                if count:
                    side = "above" if direction == "high" else "below"
                    sentence = (f"{count:,} values of {c.label(n)} lie {side} {_num(fence)}, more than "
                                "1.5 times the interquartile range beyond the quartiles.")
                    findings.append({"column": n, "direction": direction, "count": count,
                                     "fence": fence, "sentence": sentence})
    return {"outliers": {"findings": findings},
            "outliers_uncleaned": _uncleaned(c, [str(f["column"]) for f in findings])}


def category_outliers(c: Columns) -> dict[str, Any]:
    findings = []
    withheld = 0
    for col in c.category:
        q = quote_ident(col)
        rows = c.rel.filter(f"{q} IS NOT NULL").aggregate(f"CAST({q} AS VARCHAR) AS v, count(*) AS n", q) \
            .order("n, v").fetchall()
        filled = sum(int(n) for _, n in rows)
        for value, n in rows:
            if 100 * int(n) < filled and len(rows) > 1:
                if c.small(int(n)):
                    withheld += 1
                    continue
                findings.append({"column": col, "value_label": value, "count": int(n),
                                 "sentence": f"{value} makes up {100 * int(n) / filled:.2f}% of "
                                             f"{c.label(col)} ({int(n):,} of {filled:,} rows)."})
    suppression = _withheld("rare categorie(s)", withheld, c.threshold) if withheld else None
    return {"category_outliers": {"findings": findings}, "suppression": suppression,
            "codes_counted_note": None}


def missingness(c: Columns) -> dict[str, Any]:
    shown = list(c.labels)
    if not shown or not c.rows:
        return {"missingness": None}
    got = first_row(c.rel.aggregate(", ".join(f"count(*) - count({quote_ident(n)})" for n in shown)))
    items: list[dict[str, Any]] = sorted(
        ({"key": n, "name": c.label(n), "missing": int(m), "pct": round(100 * int(m) / c.rows, 1),
          "code_cells": 0} for n, m in zip(shown, got, strict=True) if m),
        key=lambda i: (-i["missing"], i["key"]))
    for item in items[:MISSING_LISTED]:
        if c.review is not None and item["key"] in c.numeric:
            item["code_cells"] = c.review.code_cells(item["key"])
    if not items:
        sentence = "No column has missing values."
    else:
        sentence = (f"{len(items)} of {len(shown)} columns have missing values; {items[0]['name']} is "
                    f"missing most often ({items[0]['pct']:g}% of rows).")
    return {"missingness": {"sentence": sentence, "structure_note": None,
                            "items": items[:MISSING_LISTED], "more": max(0, len(items) - MISSING_LISTED)}}


TABLE1_COLUMNS = 10
SMALL_GROUP = 10


def _codes_of(c: Columns, col: str) -> list[float]:
    if c.review is None or col not in c.numeric:
        return []
    return [v for v, _ in c.review.codes(col) if math.isfinite(v)]


def _describe_column(c: Columns, col: str, group: str | None
                     ) -> dict[str | None, tuple[int, str, str | None]]:
    """Per level of the group (None: every row), (n with a value, summary, second line):
    mean (SD) for numbers, leaving out unreviewed missing-value code cells, the top two
    levels as n (%) for categories. The levels come from one grouped aggregate, so no
    data value is ever written into the query."""
    q = quote_ident(col)
    where = f"{q} IS NOT NULL"
    codes = _codes_of(c, col)
    if codes:
        where += f" AND CAST({q} AS DOUBLE) NOT IN ({', '.join(repr(v) for v in codes)})"
    level = "NULL"
    if group is not None:
        level = f"CAST({quote_ident(group)} AS VARCHAR)"
        where += f" AND {quote_ident(group)} IS NOT NULL"
    rel = c.rel.filter(where)
    out: dict[str | None, tuple[int, str, str | None]] = {}
    if col in c.numeric:
        for key, n, mean, sd in rel.aggregate(
                f"{level} AS level, count(*), avg({q}::DOUBLE), stddev_samp({q}::DOUBLE)", level).fetchall():
            spread = f" ({_num(float(sd))})" if sd is not None else ""
            out[key] = (int(n), f"{_num(float(mean))}{spread}", None)
        return out
    counts: dict[str | None, list[tuple[str, int]]] = {}
    for key, v, k in rel.aggregate(f"{level} AS level, CAST({q} AS VARCHAR) AS v, count(*) AS k",
                                   f"{level}, CAST({q} AS VARCHAR)").fetchall():
        counts.setdefault(key, []).append((v, int(k)))
    for key, values in counts.items():
        n = sum(k for _, k in values)
        tops = sorted(values, key=lambda t: (-t[1], t[0]))[:2]
        parts = [f"{v}: {k:,} ({100 * k / n:.1f}%)" for v, k in tops if not c.small(k)]
        out[key] = (n, parts[0] if parts else "", parts[1] if len(parts) > 1 else None)
    return out


def table1(c: Columns) -> dict[str, Any]:
    group = next((g for g in c.category if 2 <= _levels(c, g) <= 6), None)
    chosen = [n for n in c.numeric + c.category if n != group]
    if not chosen or not c.rows:
        return {"table1": None, "suppression": None}
    levels: list[dict[str, Any]] = []
    if group is not None:
        q = quote_ident(group)
        for value, n in c.rel.filter(f"{q} IS NOT NULL") \
                .aggregate(f"CAST({q} AS VARCHAR) AS v, count(*) AS n", q).order("v").fetchall():
            levels.append({"value": value, "label": value, "n": int(n), "small": int(n) < SMALL_GROUP})
    # Groups under the data agreement's threshold get no column of their own.
    withheld = sum(1 for level in levels if c.small(level["n"]))
    levels = [level for level in levels if not c.small(level["n"])]
    items = []
    for col in chosen[:TABLE1_COLUMNS]:
        n, summary, alt = _describe_column(c, col, None).get(None, (0, "", None))
        per_level = _describe_column(c, col, group) if levels else {}
        by_group = {level["value"]: (per_level.get(level["value"], (0, "", None))[1] or None)
                    for level in levels}
        codes = c.review.code_cells(col) if c.review is not None and col in c.numeric else 0
        items.append({"key": col, "name": c.label(col), "n": n, "summary": summary, "alt": alt,
                      "codes": codes, "by_group": by_group})
    by = f", by {c.label(group)}" if group else ""
    return {"table1": {"sentence": f"Numbers show mean (SD); categories their most common levels as "
                                    f"n (%), over {c.rows:,} rows{by}.",
                       "items": items, "group": {"column": group, "levels": levels} if group else None,
                       "more": max(0, len(chosen) - TABLE1_COLUMNS)},
            "suppression": _withheld("group(s)", withheld, c.threshold) if withheld else None}


COMPUTE: dict[str, Callable[[Columns], dict[str, Any]]] = {
    "kpi_row": kpi_row, "majority": majority, "group_diff": group_diff,
    "relationship": relationship, "trend": trend, "day_of_week": day_of_week,
    "hour_of_day": hour_of_day, "outliers": outliers, "category_outliers": category_outliers,
    "missingness": missingness, "table1": table1,
}


def structure_note(store: Store, dataset: dict[str, Any], c: Columns) -> str | None:
    """Which visible columns tend to be missing on the same rows (the phi test of their
    missing indicators, as the data health report gives it); a pair resting on fewer
    rows than the data agreement allows is left out."""
    pairs = health_details.missingness(store, dataset)["cross_column"]["pairs"]
    texts = [p["text"] for p in pairs if p["flagged"] and all(col in c.labels for col in p["columns"])
             and not c.small(int(p["both_missing"]))]
    return " ".join(texts[:2]) or None


def _computed(store: Store, dataset: dict[str, Any], c: Columns, kind: str) -> dict[str, Any]:
    body = COMPUTE[kind](c)
    if kind == "missingness" and isinstance(body.get("missingness"), dict) and body["missingness"]["items"]:
        body["missingness"]["structure_note"] = structure_note(store, dataset, c)
    return _clean(body)


def compute_all(store: Store, dataset: dict[str, Any], check: Callable[[], None] = lambda: None
                ) -> dict[str, Any]:
    """Every section of the dataset, kept with the data version it was computed at."""
    cols = read_columns(store, dataset)
    sections = {}
    for kind in COMPUTE:
        check()
        sections[kind] = _computed(store, dataset, cols, kind)
    record = {"data_version": dataset.get("data_version"), "threshold": cols.threshold,
              "computed_at": datetime.now(timezone.utc).isoformat(), "sections": sections}
    kv.put(store, CACHE_KEY + dataset["id"], record)
    return record


def cached(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    """The sections stored by the last generation, while the data is unchanged."""
    record = kv.get(store, CACHE_KEY + dataset["id"], None)
    if isinstance(record, dict) and record.get("data_version") == dataset.get("data_version") \
            and record.get("threshold") == agreements.small_cell_threshold(store, dataset["id"]):
        # A threshold set or changed since then may withhold what was worked out.
        return record
    return None


FINDINGS_SHOWN = 5


def findings(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """The strongest notable pairs of the dataset's background pair scan."""
    stored = insights.scan(store, dataset["id"])
    if stored is None:
        return {"findings": [], "total": 0, "hidden_pairs": 0, "stale": False, "updating": True,
                "suppression": None, "filter_degraded": False, "source": "precomputed",
                "computed_at": None}
    threshold = (agreements.get(store, dataset["id"]) or {}).get("small_cell_threshold")
    shown, hidden, withheld = [], 0, 0
    for pair in stored["result"]["pairs"]:
        if not pair["significant"]:
            continue
        if pair["structural"]:
            hidden += 1
        elif insights.pair_withheld(threshold, pair):
            withheld += 1
        else:
            shown.append({k: pair.get(k) for k in ("insight_type", "col_a", "col_b", "statistic", "effect",
                                                    "effect_measure", "p_adjusted", "n", "weighted")}
                         | {"description": insights.describe_pair(pair)})
    shown.sort(key=lambda p: -abs(p["effect"] or 0))
    # The local model's verdicts kept for this scan: a pair that only restates what its
    # columns mean is hidden like the other obvious pairs; one not judged yet is shown
    # and the section says the screening did not reach it. The model is not asked here.
    verdicts = insights.screening(store, dataset["id"], stored["generated_at"])
    judged = [verdicts.get(f"{p['insight_type']}:{p['col_a']}:{p['col_b']}") for p in shown]
    hidden += sum(1 for v in judged if v)
    unscreened = any(v is None for v in judged)
    shown = [p for p, v in zip(shown, judged, strict=True) if not v]
    stale = stored["data_version"] != dataset.get("data_version")
    message = (f"{withheld} pair(s) rest on fewer rows than this dataset's data agreement allows, "
               "so they are not shown.") if withheld else None
    return {"findings": shown[:FINDINGS_SHOWN], "total": len(shown), "hidden_pairs": hidden,
            "stale": stale, "updating": stale, "filter_degraded": unscreened,
            "suppression": {"withheld_count": withheld, "message": message} if withheld else None,
            "source": "precomputed", "computed_at": stored["generated_at"]}


_BASELINE_RUN = "pretrain_baseline"


def latest_outcome(store: Store, dataset_id: str) -> str | None:
    """The outcome of the dataset's latest Predict training or Deep Analysis run (the
    automatic baseline model is not the user's run)."""
    made = [(str(m["trained_at"]), m["target_column"]) for m in automl.models(store, dataset_id)
            if m.get("triggered_by") != _BASELINE_RUN]
    made += [(str(r["created_at"]), r["target_column"]) for r in automl.runs(store, dataset_id)]
    return max(made)[1] if made else None


def signal_findings(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """The groups that stand out for the latest run's outcome, from the stored search
    over every row; groups smaller than the data agreement's threshold are withheld."""
    outcome = latest_outcome(store, dataset["id"])
    body: dict[str, Any] = {"outcome_column": outcome, "outcome_searched": False,
                            "dataset_name": dataset["display_name"], "findings": [],
                            "suppression": None, "stale": False}
    if outcome is None:
        return {"signal_findings": body, "source": "precomputed", "computed_at": None}
    label = next((c["display_name"] for c in columns.list_columns(store, dataset["id"])
                  if c["column_name"] == outcome and c["display_name"]), outcome)
    names = {outcome: label}
    stored = signals.unscoped_for(store, dataset["id"], outcome)
    if stored is None:
        return {"signal_findings": body, "display_names": names, "source": "precomputed",
                "computed_at": None}
    threshold = agreements.small_cell_threshold(store, dataset["id"])
    found = [f for f in stored["result"].get("findings") or [] if f.get("target") == outcome]
    shown = [f for f in found if not threshold or int(f.get("group_size") or 0) >= threshold]
    withheld = len(found) - len(shown)
    body.update(outcome_searched=True, findings=shown,
                stale=stored["data_version"] != dataset.get("data_version"))
    if withheld:
        body["suppression"] = {
            "withheld_count": withheld, "threshold": threshold,
            "message": f"{withheld} group(s) have fewer than {threshold} rows, the smallest group "
                       "this dataset's data agreement allows to be shown, so they are not shown."}
    return {"signal_findings": body, "display_names": names, "source": "precomputed",
            "computed_at": stored["generated_at"]}


def outcome_tile(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    """The headline tile of the latest run's outcome over every row: the mean of a
    numeric outcome, the share of yes (true, or 1 of a 0/1 column) of a yes/no one. A
    rate resting on fewer rows than the data agreement allows on either side is
    withheld (`suppression`)."""
    outcome = latest_outcome(store, dataset["id"])
    if outcome is None:
        return None
    meta = {c["column_name"]: c for c in columns.list_columns(store, dataset["id"])}
    if (meta.get(outcome) or {}).get("hidden"):
        return None
    rel = scopes.scoped_relation(store, dataset, apply_scope=False, lazy=True)
    kinds = {n: kind_of(str(t)) for n, t in zip(rel.columns, rel.types, strict=True)}
    q = quote_ident(outcome)
    label = (meta.get(outcome) or {}).get("display_name") or outcome
    tile: dict[str, Any] = {"id": "outcome", "label": label, "column": outcome}
    yes_no = kinds.get(outcome) == "boolean"
    if kinds.get(outcome) == "number":
        mean, unique, low, high = first_row(rel.aggregate(
            f"avg({q}::DOUBLE), count(DISTINCT {q}), min({q}), max({q})")) or (None, 0, None, None)
        # A 0/1 outcome reads as the share of ones.
        yes_no = (unique, low, high) == (2, 0, 1)
        if not yes_no:
            return {**tile, "stat": "mean", "value": float(mean) if mean is not None else None}
    if yes_no:
        test = q if kinds.get(outcome) == "boolean" else f"{q} = 1"
        got = first_row(rel.aggregate(f"count({q}), count(*) FILTER ({test})")) or (0, 0)
        filled, yes = int(got[0]), int(got[1])
        threshold = agreements.small_cell_threshold(store, dataset["id"])
        if threshold and (0 < yes < threshold or 0 < filled - yes < threshold):
            return {**tile, "stat": "rate", "value": None,
                    "suppression": _withheld("figure(s)", 1, threshold)}
        return {**tile, "stat": "rate", "value": round(100 * yes / filled, 1) if filled else None}
    return None


def _with_outcome(store: Store, dataset: dict[str, Any], body: dict[str, Any]) -> dict[str, Any]:
    """The headline numbers with the outcome tile, worked out at each render: the run
    that names the outcome can change while the data does not."""
    tile = outcome_tile(store, dataset)
    if tile is None:
        return body
    suppression = tile.pop("suppression", None)
    out = {**body, "tiles": [*(body.get("tiles") or []), tile]}
    if suppression:
        out["suppression"] = suppression
    return _clean(out)


def section(store: Store, dataset: dict[str, Any], kind: str,
            cols: Callable[[], Columns]) -> dict[str, Any]:
    """One section: from the stored generation when current, else computed now."""
    if kind == "findings":
        return _clean(findings(store, dataset))
    if kind == "signal_findings":
        return _clean(signal_findings(store, dataset))
    record = cached(store, dataset)
    if record is not None and kind in record["sections"]:
        out = {**record["sections"][kind], "computed_at": record["computed_at"], "source": "precomputed"}
    else:
        out = {**_computed(store, dataset, cols(), kind),
               "computed_at": datetime.now(timezone.utc).isoformat(), "source": "live"}
    if kind == "majority" and isinstance(out.get("majority"), dict):
        # The file's declared missing-value codes of the column were stored as empty, so
        # the share is of the rows with a real answer; the notice says how many were codes.
        declared = health_details.declared_missing_codes(store, dataset["id"]).get(out["majority"]["column"])
        out = {**out, "majority": {**out["majority"], "missing_codes_notice":
                                   health_details.declared_codes_text(declared) if declared else None}}
    return _with_outcome(store, dataset, out) if kind == "kpi_row" else out


def _clean(value: Any) -> Any:
    """JSON-safe: non-finite numbers become None."""
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {k: _clean(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_clean(v) for v in value]
    return value
