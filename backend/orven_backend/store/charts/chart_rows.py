"""The rows a chart is drawn from: the dataset's scoped rows filtered by the chart's
own conditions (bound values through the one condition compiler), with the row key
kept so a sample of them is the same on every build."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterator, Mapping

from ...core.conditions import kind_of
from ...core.errors import Invalid
from .. import ROW_KEY, Store, condition_text, quote_ident, tables
from ..datasets import scopes
from ..results import first_row

if TYPE_CHECKING:
    import pyarrow as pa


@dataclass
class ChartRows:
    rel: Any
    kinds: dict[str, str]
    total_rows: int
    filters: str
    # The rows `rel` holds, when known without reading them again: the total when the
    # chart has no conditions of its own.
    drawn_rows: int | None = None


def for_chart(store: Store, dataset: Mapping[str, Any], conditions: Any) -> ChartRows:
    if conditions is not None and not isinstance(conditions, list):
        raise Invalid("conditions must be a list.", code="invalid_conditions")
    every = scopes.scoped_relation(store, dataset, include_row_key=True, lazy=True)
    kinds = {name: kind_of(str(dtype)) for name, dtype in zip(every.columns, every.types, strict=True)
             if name != ROW_KEY}
    total = int(first_row(every.aggregate("count(*)"))[0])
    # Without conditions of the chart's own, the scoped rows are the rows it draws.
    rel = scopes.scoped_relation(store, dataset, conditions=conditions,
                                 include_row_key=True, lazy=True) if conditions else every
    return ChartRows(rel=rel, kinds=kinds, total_rows=total,
                     filters=condition_text.describe(conditions or []),
                     drawn_rows=None if conditions else total)


BATCH_ROWS = 262_144


def coordinates(store: Store, dataset: Mapping[str, Any], *, lng: str, lat: str,
                bounds: tuple[float, float, float, float]
                ) -> tuple[int, Iterator[pa.RecordBatch]]:
    """The count of rows with both coordinates, and those rows inside the bounding box
    (min lng, min lat, max lng, max lat) as Arrow batches of (lng, lat)."""
    every = scopes.scoped_relation(store, dataset, lazy=True)
    kinds = {n: kind_of(str(t)) for n, t in zip(every.columns, every.types, strict=True)}
    for column in (lat, lng):
        if column not in kinds:
            raise Invalid(f"The dataset has no column named {column}.", code="unknown_column")
        if kinds[column] != "number":
            raise Invalid(f"{column} is not numeric, so it cannot hold coordinates.",
                          code="not_numeric")
    x, y = quote_ident(lng), quote_ident(lat)
    rel = every.filter(f"{x} IS NOT NULL AND {y} IS NOT NULL")
    total = int(first_row(rel.aggregate("count(*)"))[0])
    lo_x, lo_y, hi_x, hi_y = (repr(float(v)) for v in bounds)
    boxed = rel.filter(f"{x} BETWEEN {lo_x} AND {hi_x} AND {y} BETWEEN {lo_y} AND {hi_y}") \
        .project(f"CAST({x} AS DOUBLE), CAST({y} AS DOUBLE)")
    return total, _batches(boxed)


def _batches(rel: Any) -> Iterator[pa.RecordBatch]:
    yield from tables.arrow_reader(rel, BATCH_ROWS)
