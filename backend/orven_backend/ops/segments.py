"""Keeping a segmentation as a column: each row in the chosen rows gets the name of
the group whose centre its scaled values are nearest to. The centres and the scaling
are recorded with the step, so replaying it assigns the same rows the same groups."""

from __future__ import annotations

import math
from typing import Any, Sequence

from ..core.conditions import compile_conditions
from ..core.errors import Invalid
from ..sql import is_filled, quote_ident
from .plan import Plan, Table, register

MAX_NAME = 64


def _literal(value: Any) -> str:
    v = float(value)
    if not math.isfinite(v):
        raise Invalid("A group centre is not a finite number.", code="invalid_segments")
    return f"CAST({v!r} AS DOUBLE)"


def _distances(features: Sequence[str], centre: Sequence[float], spread: Sequence[float],
               centroids: Sequence[Sequence[float]]) -> tuple[str, str]:
    """The condition that every feature is filled, and the SQL list of squared
    distances from a row's scaled values to each centroid."""
    if not features or len(centre) != len(features) or len(spread) != len(features):
        raise Invalid("The grouping does not match its columns.", code="invalid_segments")
    values = [f"CAST({quote_ident(f)} AS DOUBLE)" for f in features]
    filled = " AND ".join(is_filled(v) for v in values)
    distances = []
    for point in centroids:
        if len(point) != len(features):
            raise Invalid("The grouping does not match its columns.", code="invalid_segments")
        terms = [f"pow(({v} - {_literal(c)}) / {_literal(s)} - {_literal(p)}, 2)"
                 for v, c, s, p in zip(values, centre, spread, point, strict=True)]
        distances.append(" + ".join(terms))
    return filled, f"[{', '.join(distances)}]"


def nearest_group_sql(features: Sequence[str], centre: Sequence[float],
                      spread: Sequence[float], centroids: Sequence[Sequence[float]]) -> str:
    """SQL giving the 0-based index of the nearest centroid, or NULL when a feature is
    blank. Names are quoted; every number is a literal written from a float."""
    filled, listed = _distances(features, centre, spread, centroids)
    return f"CASE WHEN {filled} THEN list_position({listed}, list_min({listed})) - 1 END"


def nearest_distance_sql(features: Sequence[str], centre: Sequence[float],
                         spread: Sequence[float], centroids: Sequence[Sequence[float]]) -> str:
    """SQL giving the squared distance to the nearest centroid in scaled units, or
    NULL when a feature is blank."""
    filled, listed = _distances(features, centre, spread, centroids)
    return f"CASE WHEN {filled} THEN list_min({listed}) END"


@register("segment_column", label="Save Groups as Column")
def segment_column(table: Table, params: dict[str, Any]) -> Plan:
    name = params.get("new_column")
    if not isinstance(name, str) or not 1 <= len(name.strip()) <= MAX_NAME:
        raise Invalid(f"Name the new column with 1 to {MAX_NAME} characters.",
                      code="invalid_column_name")
    name = name.strip()
    if name in table.names:
        raise Invalid(f"This dataset already has a column named '{name}'.", code="column_exists")
    features = [table.require(f) for f in params.get("features") or []]
    labels = params.get("labels")
    centroids = params.get("centroids") or []
    if not isinstance(labels, list) or len(labels) != len(centroids) or not centroids:
        raise Invalid("The grouping does not match its columns.", code="invalid_segments")
    index = nearest_group_sql(features, params.get("centre") or [], params.get("spread") or [],
                              centroids)
    where, where_params = compile_conditions(params.get("conditions") or [],
                                             {c.name: c.dtype for c in table.columns})
    names = " ".join(f"WHEN {i} THEN ?" for i in range(len(labels)))
    expr = f"CASE WHEN {where} THEN (CASE {index} {names} END) END"
    return Plan(select=table.select(add=[(name, expr)]),
                select_params=(*where_params, *[str(x) for x in labels]),
                params={**params, "new_column": name, "features": features},
                sentence=f"Saved {len(labels)} groups of similar rows as '{name}'.")
