"""The replies of the disaggregate routes."""

from __future__ import annotations

from typing import Literal

from ...dtypes import Kind
from .._models import ReplyDict
from .scope import ResultScope


class DisaggregateDimensionLevel(ReplyDict):
    value: str
    # Rows with the outcome filled, and every row of the group.
    n: int
    n_rows: int
    # Null for a withheld group, and for one with no outcome to average.
    stat: float | None
    stat_unweighted: float | None
    suppressed: bool
    suppression_reason: str | None
    # Null where no group can be the reference, or the group has no value.
    gap_vs_reference: float | None


class DisaggregateDimension(ReplyDict):
    column: str
    # The largest group shown; null when every group is withheld or empty.
    reference: str | None
    reference_defaulted: bool
    gap_note: str
    levels: list[DisaggregateDimensionLevel]


class DisaggregateCrosstabCell(ReplyDict):
    row: str
    col: str
    n: int
    stat: float | None
    stat_unweighted: float | None
    suppressed: bool
    suppression_reason: str | None


class DisaggregateCrosstab(ReplyDict):
    row_column: str
    col_column: str
    row_levels: list[str]
    col_levels: list[str]
    cells: list[DisaggregateCrosstabCell]


class Disaggregate(ReplyDict):
    weighted: bool
    suppression_active: bool
    # The fewest rows a group needs to be shown; null without small-cell suppression.
    threshold: int | None
    suppressed_count: int
    caveats: list[str]
    dimensions: list[DisaggregateDimension]
    # Null unless two groupings were crossed.
    crosstab: DisaggregateCrosstab | None
    statistic: Literal["share", "mean"]
    scope: ResultScope | None


class DisaggregateColumn(ReplyDict):
    name: str
    type: str
    kind: Kind


ColumnsData = list[DisaggregateColumn]
