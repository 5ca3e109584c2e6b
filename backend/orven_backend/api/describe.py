"""/describe: the descriptive summary of a dataset, its frequency tables, the
distribution chart of a column and the columns a summary can be split by."""

from __future__ import annotations

from typing import Any

from fastapi import Query
from pydantic import Field

from ..core.conditions import kind_of
from ..core.errors import Invalid, NotFound
from ..reports.describe_summary import build
from ..runtime.replies import Envelope, ok
from ..store import Store
from ..store import columns as columns_store
from ..store.columns import batteries
from ..store.stats import describe_stats as counted
from ..store.stats.analysis_rows import read
from ..store.tables import table_columns
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .replies import describe as reply

router = family_router(tags=["describe"], dependencies=[TermsAccepted])

FREQUENCY_ROWS = 500
FREQUENCY_CAP = 100_000
CHART_BINS = 20
CHART_LEVELS = 30
VEGA_LITE = "https://vega.github.io/schema/vega-lite/v6.json"


def _dataset(store: Store, name: str | None, dataset_id: str | None,
             scope: str | None) -> dict[str, Any]:
    """The named dataset; one that does not exist is bad input here."""
    try:
        return named_dataset(store, name=name, dataset_id=dataset_id, project_id=None, scope=scope)
    except NotFound as exc:
        raise Invalid(exc.message, code="dataset_not_found") from exc


@router.get("/describe", response_model=Envelope[reply.Describe])
def describe(store: StoreDep, scope: ProjectScope,
             dataset_name: str | None = Query(default=None, max_length=500),
             dataset_id: str | None = Query(default=None, max_length=200),
             split_by: str | None = Query(default=None, max_length=500),
             compare: bool = False):
    dataset = _dataset(store, dataset_name, dataset_id, scope)
    return ok(build(store, dataset, split_by or None, bool(compare and split_by)))


@router.get("/describe/frequencies", response_model=Envelope[reply.DescribeFrequencies])
def frequencies(store: StoreDep, scope: ProjectScope,
                column: str = Query(min_length=1, max_length=500),
                dataset_name: str | None = Query(default=None, max_length=500),
                dataset_id: str | None = Query(default=None, max_length=200),
                cap: int = Query(default=FREQUENCY_ROWS, ge=1, le=FREQUENCY_CAP)):
    dataset = _dataset(store, dataset_name, dataset_id, scope)
    rows = read(store, dataset, [column], weighted=False)
    found = counted.frequencies(store, rows, column, cap)
    total, filled, threshold = found["total"], found["filled"], rows.threshold
    out, cumulative = [], 0
    for value, n in found["values"]:
        cumulative += n
        if threshold is not None and n < threshold:
            out.append({"value": value, "n": None, "pct_of_rows": None, "valid_pct": None,
                        "cumulative_valid_pct": None, "suppressed": True})
            continue
        out.append({"value": value, "n": n, "pct_of_rows": n / total * 100,
                    "valid_pct": n / filled * 100,
                    "cumulative_valid_pct": cumulative / filled * 100, "suppressed": False})
    missing = total - filled
    if missing:
        hidden = threshold is not None and missing < threshold
        out.append({"value": None, "n": None if hidden else missing,
                    "pct_of_rows": None if hidden else missing / total * 100,
                    "valid_pct": None, "cumulative_valid_pct": None, "suppressed": hidden})
    return ok({"column": column, "rows": out, "capped": found["distinct"] > len(found["values"]),
               "distinct_total": found["distinct"], "off_scale_note": None,
               "scope": rows.scope})


class DistributionBody(ApiModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)
    column: str = Field(min_length=1, max_length=500)


@router.post("/charts/distribution", response_model=Envelope[reply.DistributionData])
def distribution(body: DistributionBody, store: StoreDep, scope: ProjectScope):
    dataset = _dataset(store, body.dataset_name, body.dataset_id, scope)
    rows = read(store, dataset, [body.column], weighted=False)

    threshold = rows.threshold
    column = body.column
    if kind_of(rows.columns[column]) == "number":
        found = counted.histogram(store, rows, column, CHART_BINS)
        values = [{"bin_start": a, "bin_end": b,
                   "count": None if threshold is not None and n and n < threshold else n}
                  for a, b, n in found["bins"]]
        spec = {"$schema": VEGA_LITE, "title": column, "data": {"values": values},
                "mark": {"type": "bar", "tooltip": True},
                "encoding": {
                    "x": {"field": "bin_start", "bin": {"binned": True}, "type": "quantitative",
                          "title": column},
                    "x2": {"field": "bin_end"},
                    "y": {"field": "count", "type": "quantitative", "title": "Rows"}}}
    else:
        found_f = counted.frequencies(store, rows, column, CHART_LEVELS)
        values = [{"value": str(v), "count": None if threshold is not None and n < threshold else n}
                  for v, n in found_f["values"]]
        spec = {"$schema": VEGA_LITE, "title": column, "data": {"values": values},
                "mark": {"type": "bar", "tooltip": True},
                "encoding": {
                    "y": {"field": "value", "type": "nominal", "sort": "-x", "title": column},
                    "x": {"field": "count", "type": "quantitative", "title": "Rows"}}}
    spec["orven_meta"] = {"scope": rows.scope, "suppression_active": threshold is not None}
    return ok(spec)


@router.get("/factors/group-columns", response_model=Envelope[reply.GroupColumnsData])
def group_columns(store: StoreDep, scope: ProjectScope,
                  dataset_name: str | None = Query(default=None, max_length=500),
                  dataset_id: str | None = Query(default=None, max_length=200),
                  include_calculated: bool = False,
                  target_column: str | None = Query(default=None, max_length=500)):
    """The columns a summary can be split by; with `target_column` (Factor Finder's
    subgroups) the stricter rule of 2 to 12 groups, with the refused columns."""
    if target_column is not None:
        # Loads pandas and scipy on first use; only Factor Finder's subgroups need them.
        # The Statistics page asks for the plain list as it opens, and an import of
        # seconds there competed with the user's first analysis for the interpreter.
        from ..factors import subgroups as factor_subgroups

        dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                                scope=scope)
        return ok(factor_subgroups.group_columns(store, dataset, target_column))
    dataset = _dataset(store, dataset_name, dataset_id, scope)
    meta = columns_store.list_columns(store, dataset["id"])
    names = [m["column_name"] for m in meta
             if not m.get("hidden") and (include_calculated or not m.get("orven_written"))
             and m.get("classification") != "identifier"]
    rows = read(store, dataset, [n for n in names if n in _visible(store, dataset)],
                weighted=False)
    distinct = counted.distinct_counts(store, rows)
    items = {c for block in batteries.groups(store, dataset["id"], True)["groups"]
             for c in block.get("columns", [])}
    shown = {m["column_name"]: m.get("display_name") or m["column_name"] for m in meta}
    eligible = [{"name": c, "display_name": shown.get(c, c), "n_groups": n,
                 "matrix_item": c in items}
                for c, n in distinct.items() if 2 <= n <= 20]
    return ok({"eligible": eligible})


def _visible(store: Store, dataset: dict[str, Any]) -> set[str]:
    return set(table_columns(store, dataset["table_name"]))
