"""Putting the descriptive summary together: the counted figures of the store, the
worked figures of the analysis, the weighting, the split and the suppression."""

from __future__ import annotations

import re
from typing import Any

from .. import dtypes
from ..analysis import describe as figures
from ..core.conditions import kind_of
from ..core.errors import Invalid
from ..store import Store
from ..store import columns as columns_store
from ..store.columns import encoded_copies
from ..store.health import health_details
from ..store.stats import describe_stats as counted
from ..store.stats.analysis_rows import AnalysisRows, read
from ..store.stats.describe_stats import OVERALL
from ..store.tables import table_columns

# Table 1 lists at most this many levels of a categorical column.
TABLE_LEVELS = 12
SUPPRESSION_NOTE = "Withheld: too few individuals in this cell"
ORDINAL_CAVEAT = ("The SD of a rating scale assumes equal steps between answers; read the "
                  "median and the frequency table instead.")
NOMINAL_CAVEAT = ("The numbers of this column are codes for categories, so an average or "
                  "spread of them means nothing; see the frequency table.")


def _kind(dtype: str, agg: dict[str, Any]) -> str:
    """How the column is summarised, sent as `summarised_as` beside its kind: numeric,
    binary (yes/no, or numbers that are only 0 and 1), date, datetime, categorical or
    other."""
    k = kind_of(dtype)
    if k == "boolean":
        return "binary"
    if k == "number":
        if agg["unique"] == 2 and agg["min"] == 0 and agg["max"] == 1:
            return "binary"
        return "numeric"
    if k == "date":
        return "datetime" if dtypes.is_datetime(dtype) else "date"
    return "categorical" if _text(dtype) else "other"


def _text(dtype: str) -> bool:
    """Whether the column is summarised as categories by its type alone: lists,
    structures, binary data and times of day are counted, not summarised."""
    return dtypes.base(dtype) in ("VARCHAR", "ENUM")


def _counts_rows(agg: dict[str, Any], count: int, unique: int) -> bool:
    """Whether a column of numbers reads like a record number: whole numbers, nearly
    every row its own, packed into a run (most whole numbers between the smallest and
    the largest are used). Sixteen distinct yearly totals are all distinct too, but
    they are spread over a range far wider than the rows, which a counter is not."""
    low, high = agg.get("min"), agg.get("max")
    if not agg.get("whole") or count < 2 or unique < 0.95 * count or low is None or high is None:
        return False
    return float(high) - float(low) + 1 <= 2 * count


# A column whose name says it is a time (a year, a month) counts time, not rows.
_TIME_TOKENS = frozenset({"year", "years", "yr", "yrs", "month", "months", "quarter", "quarters",
                          "week", "weeks", "date", "dates", "decade", "decades", "day", "days"})


def _time_named(name: str) -> bool:
    spaced = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name).lower()
    return any(t in _TIME_TOKENS for t in re.split(r"[^a-z0-9]+", spaced) if t)


def _positive(dtype: str) -> Any:
    return True if kind_of(dtype) == "boolean" else 1


def _cell(kind: str, dtype: str, agg: dict[str, Any], top: dict[str, Any],
          positive: dict[str, Any], wq: list[Any] | None, weighted: bool) -> dict[str, Any]:
    """One column's figures over one set of rows."""
    count = int(agg["count"] or 0)
    rows = int(agg["rows"])
    cell: dict[str, Any] = {
        "count": count, "missing": rows - count,
        "missing_pct": (rows - count) / rows * 100 if rows else None,
        "unique": int(agg["unique"] or 0), "top": top.get("top"), "top_freq": top.get("top_freq"),
    }
    if weighted and "weighted_top" in top:
        cell.update(weighted_top=top["weighted_top"], weighted_top_pct=top["weighted_top_pct"])
    if kind in ("numeric", "binary") and kind_of(dtype) == "number":
        cell.update(figures.numeric(agg))
        if wq is not None:
            cell.update(weighted_q1=wq[0] if len(wq) > 0 else None,
                        weighted_median=wq[1] if len(wq) > 1 else None,
                        weighted_q3=wq[2] if len(wq) > 2 else None)
    if kind == "numeric":
        cell["near_unique_integral"] = _counts_rows(agg, count, cell["unique"])
    if kind == "binary":
        k = int(positive.get("positive_count", 0))
        low, high = figures.wilson_pct(k, count)
        cell.update(positive_label="true" if kind_of(dtype) == "boolean" else "1",
                    positive_count=k, positive_pct=k / count * 100 if count else None,
                    positive_pct_ci_low=low, positive_pct_ci_high=high)
        if weighted:
            cell["weighted_positive_pct"] = positive.get("weighted_positive_pct")
    if kind in ("date", "datetime"):
        cell["date_range"] = {"earliest": counted.plain(agg.get("earliest")),
                              "latest": counted.plain(agg.get("latest")),
                              "median": counted.plain(agg.get("median_date"))}
    return cell


def _withhold_small(cell: dict[str, Any], threshold: int | None) -> None:
    """Counts below the threshold inside a disclosed group leave with their figures."""
    if threshold is None:
        return
    withheld = False
    if cell.get("top_freq") is not None and cell["top_freq"] < threshold:
        cell.update(top=None, top_freq=None, weighted_top=None, weighted_top_pct=None)
        withheld = True
    if cell.get("positive_count") is not None and (
            cell["positive_count"] < threshold or cell["count"] - cell["positive_count"] < threshold):
        for key in ("positive_count", "positive_pct", "positive_pct_ci_low",
                    "positive_pct_ci_high", "weighted_positive_pct"):
            if key in cell:
                cell[key] = None
        withheld = True
    for level in cell.get("levels") or []:
        if level["count"] is not None and level["count"] < threshold:
            level.update(count=None, pct=None, weighted_pct=None, suppressed=True)
            withheld = True
    if withheld:
        cell["suppression_note"] = SUPPRESSION_NOTE


def _group_key(value: Any) -> str:
    """The key of a group in `by_group`: the group's value as the page writes it as
    text (true, 2, 2.5, north)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def build(store: Store, dataset: dict[str, Any], split_by: str | None, compare: bool,
          only: list[str] | None = None) -> dict[str, Any]:
    """The reply of GET /describe; `only` limits it to some columns (the split
    column among them)."""
    every = table_columns(store, dataset["table_name"])
    if only is not None:
        every = {c: every[c] for c in only if c in every}
    else:
        # An encoded copy whose mapping waits for review is not one of the user's columns.
        waiting = encoded_copies.awaiting_review(store, dataset["id"])
        every = {c: t for c, t in every.items() if c not in waiting}
    names = list(every)
    if split_by is not None and split_by not in every:
        raise Invalid(f"This dataset has no column named {split_by!r} to split by.",
                      code="column_not_found")
    # With the row key, on which the quartiles' brackets are sampled.
    rows = read(store, dataset, names, with_key=True)
    meta = {m["column_name"]: m for m in columns_store.list_columns(store, dataset["id"])}
    levels = columns_store.measurement_levels(store, dataset["id"])
    declared = health_details.declared_missing_codes(store, dataset["id"])
    # Text columns are summarised as categories whatever their figures say, so their
    # level tables are counted beside the figures instead of after them.
    summary, early = counted.aggregates_and_levels(
        store, rows, [c for c, t in every.items() if _text(t)], TABLE_LEVELS)
    overall = summary.get(OVERALL, {})
    row_count = int(next(iter(overall.values()))["rows"]) if overall else int(
        rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])
    kinds = {c: _kind(t, overall[c]) if c in overall else "categorical" for c, t in every.items()}
    binaries = {c: _positive(every[c]) for c, k in kinds.items() if k == "binary"}
    with_top = [c for c, k in kinds.items() if k in ("categorical", "binary") or
                (k == "numeric" and overall[c]["unique"] <= counted.TOP_FOR_NUMBERS_UP_TO)]
    numbers = [c for c, k in kinds.items() if k == "numeric"]
    categories = [c for c, k in kinds.items() if k == "categorical"]
    weighted = rows.weight_applied

    def figures_for(group: str | None) -> dict[Any, dict[str, dict[str, Any]]]:
        aggs = counted.aggregates(store, rows, group) if group else {OVERALL: overall}
        listed = {c: early[c] if group is None and c in early
                  else counted.levels(store, rows, c, group, TABLE_LEVELS) for c in categories}
        # Without a weight a listed column's most common value is its first level (both
        # order by rows, then value), so only the other columns are counted again.
        from_levels = [] if weighted else [c for c in with_top if c in listed]
        tops = counted.tops(store, rows, [c for c in with_top if c not in from_levels], group)
        for c in from_levels:
            for key, found in listed[c].items():
                first = found["levels"][0]
                tops.setdefault(key, {})[c] = {"top": first["value"], "top_freq": first["count"]}
        positives = counted.positive_counts(store, rows, binaries, group)
        wqs = counted.weighted_quartiles(store, rows, numbers, group)
        out: dict[Any, dict[str, dict[str, Any]]] = {}
        for key, per in aggs.items():
            out[key] = {c: _cell(kinds[c], every[c], per[c], tops.get(key, {}).get(c, {}),
                                 positives.get(key, {}).get(c, {}),
                                 wqs.get(key, {}).get(c) if weighted else None, weighted)
                        for c in names}
            for c in categories:
                found = listed[c].get(key, {"levels": [], "truncated": False})
                count = out[key][c]["count"]
                out[key][c].update(
                    levels=[{**lv, "pct": lv["count"] / count * 100 if count else None}
                            for lv in found["levels"]],
                    levels_truncated=found["truncated"])
        return out

    base = figures_for(None).get(OVERALL, {})
    columns: list[dict[str, Any]] = []
    for c in names:
        m = meta.get(c, {})
        level = (levels.get(c) or {}).get("level")
        record = {"name": c, "display_name": m.get("display_name") or c, "dtype": every[c],
                  "kind": dtypes.kind(every[c]), "summarised_as": kinds[c],
                  "classification": m.get("classification"),
                  "derived": bool(m.get("orven_written")),
                  **base.get(c, {})}
        if record.get("near_unique_integral") and (
                record["classification"] == "outcome" or _time_named(c)):
            # The outcome the user declared is a measurement, and a year is a time.
            record["near_unique_integral"] = False
        if kinds[c] == "numeric" and level == "ordinal":
            record.update(likely_ordinal=True, ordinal_caveat=ORDINAL_CAVEAT)
        if kinds[c] == "numeric" and level == "nominal":
            record.update(likely_nominal_encoded=True, nominal_encoded_caveat=NOMINAL_CAVEAT)
        if weighted and kinds[c] in ("numeric", "binary"):
            record["weighting_unavailable"] = False
        elif rows.weight_column and not weighted:
            record["weighting_unavailable"] = True
        if declared.get(c):
            record.update(missing_codes_notice=health_details.declared_codes_text(declared[c]),
                          missing_codes_notice_kind="left_out")
        _withhold_small(record, rows.threshold)
        columns.append(record)

    reply: dict[str, Any] = {
        "row_count": row_count, "columns": columns, "split_by": split_by,
        "weighting": rows.weighting(), "scope": rows.scope,
        "suppression_active": rows.threshold is not None,
        "suppression": _suppression(rows, []), "comparison_summary": None,
    }
    if split_by is None:
        return reply

    sizes = counted.group_sizes(store, rows, split_by)
    threshold = rows.threshold
    suppressed = {_group_key(v) for v, n in sizes if threshold is not None and n < threshold}
    reply["groups"] = [{"value": v, "n": None if _group_key(v) in suppressed else n,
                        "suppressed": _group_key(v) in suppressed} for v, n in sizes]
    reply["suppression"] = _suppression(rows, sorted(suppressed))
    grouped = figures_for(split_by)
    for record in columns:
        c = record["name"]
        by_group: dict[str, Any] = {}
        for value, _n in sizes:
            key = _group_key(value)
            if key in suppressed:
                by_group[key] = {"suppressed": True}
                continue
            cell = dict(grouped.get(value, {}).get(c, {}))
            _withhold_small(cell, threshold)
            by_group[key] = {"suppressed": False, **cell}
        record["by_group"] = by_group
    if compare:
        open_groups = [v for v, _ in sizes if _group_key(v) not in suppressed]
        tested = _compare(store, rows, columns, kinds, grouped, open_groups, split_by)
        figures.adjust(tested)
        for record in columns:
            found = next((t for t in tested if t["column"] == record["name"]), None)
            if found is None:
                continue
            record.update(comparison_test=found["test"], p=found.get("p"),
                          p_adjusted=found.get("p_adjusted"),
                          effect_size=found.get("effect_size"),
                          effect_size_type=found.get("effect_size_type"),
                          comparison_statistic=found.get("statistic"),
                          comparison_df=found.get("df"),
                          compared_unweighted=bool(found.get("unweighted")),
                          comparison_note=found.get("note"))
        reply["comparison_summary"] = figures.summary(tested)
    return reply


def _suppression(rows: AnalysisRows, suppressed: list[str]) -> dict[str, Any]:
    if rows.threshold is None:
        return {"active": False, "threshold": None, "suppressed_groups": 0, "message": None}
    message = (f"Small-cell suppression is on for this dataset: groups and counts under "
               f"{rows.threshold} are withheld.")
    return {"active": True, "threshold": rows.threshold, "suppressed_groups": len(suppressed),
            "message": message}


def _compare(store: Store, rows: AnalysisRows, columns: list[dict[str, Any]],
             kinds: dict[str, str], grouped: dict[Any, dict[str, dict[str, Any]]],
             groups: list[Any], split_by: str) -> list[dict[str, Any]]:
    """One test per column across the disclosed groups, matched to its kind. With a
    weight the tests still run on the unweighted rows, and say so."""
    tested: list[dict[str, Any]] = []
    unweighted = rows.weight_applied
    for record in columns:
        c = record["name"]
        if c == split_by or len(groups) < 2:
            continue
        kind = kinds[c]
        result = None
        if kind == "numeric" and record.get("likely_ordinal"):
            result = figures.kruskal_from_counts(_table(store, rows, c, split_by, groups))
        elif kind == "numeric" and not record.get("likely_nominal_encoded") and \
                record.get("classification") != "identifier":
            stats = []
            for g in groups:
                agg = grouped.get(g, {}).get(c, {})
                var = agg.get("std")
                if agg.get("mean") is None or var is None:
                    continue
                stats.append((int(agg["count"]), float(agg["mean"]), float(var) ** 2))
            if len(stats) == 2:
                result = figures.welch(stats[0], stats[1])
            elif len(stats) > 2:
                result = figures.anova(stats)
        elif kind in ("categorical", "binary") and record["unique"] <= 50 and \
                record.get("classification") != "identifier":
            result = figures.chi_square(_table(store, rows, c, split_by, groups))
        if result is None:
            continue
        result["column"] = c
        if unweighted:
            result["unweighted"] = True
            result["note"] = "Compared on unweighted rows."
        tested.append(result)
    return tested


def _table(store: Store, rows: AnalysisRows, column: str, group: str,
           groups: list[Any]) -> dict[Any, dict[Any, int]]:
    keep = set(groups)
    table: dict[Any, dict[Any, int]] = {g: {} for g in groups}
    for g, v, n in counted.crosstab(store, rows, column, group):
        if g in keep:
            table[g][v] = n
    return table
