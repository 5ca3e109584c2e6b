"""The rows a chart is drawn from: the dataset's scoped rows filtered by the chart's
own conditions (bound values through the one condition compiler), with the row key
kept so a sample of them is the same on every build."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Mapping

from ..errors import Invalid
from . import ROW_KEY, Store, scopes
from .conditions import kind_of


@dataclass
class ChartRows:
    rel: Any
    kinds: dict[str, str]
    total_rows: int


def for_chart(store: Store, dataset: Mapping[str, Any], conditions: Any) -> ChartRows:
    if conditions is not None and not isinstance(conditions, list):
        raise Invalid("conditions must be a list.", code="invalid_conditions")
    every = scopes.scoped_relation(store, dataset)
    kinds = {name: kind_of(str(dtype)) for name, dtype in zip(every.columns, every.types, strict=True)
             if name != ROW_KEY}
    total = int(every.aggregate("count(*)").fetchone()[0])
    rel = scopes.scoped_relation(store, dataset, conditions=conditions or [],
                                 include_row_key=True)
    return ChartRows(rel=rel, kinds=kinds, total_rows=total)
