"""/disaggregate: one outcome broken out by up to six groupings, with the gap of every
level against a reference level and small groups withheld."""

from __future__ import annotations

from typing import Any

from pydantic import ConfigDict, Field

from .. import dtypes
from ..core.conditions import kind_of
from ..core.errors import Invalid
from ..runtime.replies import Envelope, ok
from ..sql import is_internal
from ..store.stats import disaggregate_rows
from ..store.stats.analysis_rows import read
from ..store.tables import table_columns
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .replies import disaggregate as reply

router = family_router(prefix="/disaggregate", tags=["disaggregate"])
work = family_router(prefix="/disaggregate", tags=["disaggregate"], dependencies=[TermsAccepted])
MAX_GROUPINGS = 6


class DisaggregateBody(ApiModel):
    model_config = ConfigDict(extra="ignore")
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)
    outcome: str = Field(min_length=1, max_length=500)
    subgroup_cols: list[str] = Field(min_length=1, max_length=MAX_GROUPINGS)
    outcome_category: str | int | float | bool | None = None
    cross: bool = False


@router.get("/columns", response_model=Envelope[reply.ColumnsData])
def columns(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
            dataset_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                            scope=scope)
    every = table_columns(store, dataset["table_name"])
    return ok([{"name": c, "type": t, "kind": dtypes.kind(t)} for c, t in every.items()
               if not is_internal(c)])


def _suppressed(n: int, threshold: int | None) -> str | None:
    if threshold is not None and n < threshold:
        return (f"Fewer than {threshold} rows in this group: withheld by small-cell "
                "suppression.")
    return None


def _label(v: Any) -> str:
    if isinstance(v, bool):
        return "true" if v else "false"
    return str(v)


@work.post("", response_model=Envelope[reply.Disaggregate])
def disaggregate(body: DisaggregateBody, store: StoreDep, scope: ProjectScope):
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=None, scope=scope)
    groups = list(dict.fromkeys(body.subgroup_cols))
    if body.outcome in groups:
        raise Invalid("The outcome cannot also be a grouping.", code="outcome_is_grouping")
    rows = read(store, dataset, [body.outcome, *groups])
    category = body.outcome_category
    if isinstance(category, str) and not category.strip():
        category = None
    numeric = kind_of(rows.columns[body.outcome]) == "number"
    if category is None and not numeric:
        raise Invalid(f"{body.outcome} does not hold numbers: name the outcome category to "
                      "report the share of rows in it.", code="category_required")
    threshold = rows.threshold
    suppressed_count = 0
    dimensions = []
    for g in groups:
        found = disaggregate_rows.levels(store, rows, body.outcome, category, [g])
        levels = []
        for r in found:
            reason = _suppressed(r["n"], threshold)
            suppressed_count += reason is not None
            levels.append({"value": _label(r["values"][0]), "n": r["n"], "n_rows": r["n_rows"],
                           "stat": None if reason else r["stat"],
                           "stat_unweighted": None if reason else r["stat_unweighted"],
                           "suppressed": reason is not None, "suppression_reason": reason})
        shown = [lv for lv in levels if not lv["suppressed"] and lv["stat"] is not None]
        reference = max(shown, key=lambda lv: lv["n"]) if shown else None
        for lv in levels:
            lv["gap_vs_reference"] = (lv["stat"] - reference["stat"]
                                      if reference and lv["stat"] is not None else None)
        note = (f"Gaps are each group's value minus that of {reference['value']}, the largest "
                "group shown." if reference else
                "No group can serve as the reference: every group is withheld or empty.")
        dimensions.append({"column": g, "reference": reference["value"] if reference else None,
                           "reference_defaulted": True, "gap_note": note, "levels": levels})
    crosstab = None
    if body.cross and len(groups) >= 2:
        a, b = groups[0], groups[1]
        cells = []
        for r in disaggregate_rows.levels(store, rows, body.outcome, category, [a, b]):
            reason = _suppressed(r["n"], threshold)
            suppressed_count += reason is not None
            cells.append({"row": _label(r["values"][0]), "col": _label(r["values"][1]),
                          "n": r["n"], "stat": None if reason else r["stat"],
                          "stat_unweighted": None if reason else r["stat_unweighted"],
                          "suppressed": reason is not None, "suppression_reason": reason})
        crosstab = {"row_column": a, "col_column": b,
                    "row_levels": list(dict.fromkeys(c["row"] for c in cells)),
                    "col_levels": sorted(set(c["col"] for c in cells)), "cells": cells}
    caveats = []
    if category is not None:
        caveats.append(f"Values are the share of rows whose {body.outcome} is {category}.")
    weighting = rows.weighting()
    if weighting["message"]:
        caveats.append(weighting["message"])
    return ok({"weighted": rows.weight_applied, "suppression_active": threshold is not None,
               "threshold": threshold, "suppressed_count": suppressed_count,
               "caveats": caveats, "dimensions": dimensions, "crosstab": crosstab,
               "statistic": "share" if category is not None else "mean", "scope": rows.scope})
