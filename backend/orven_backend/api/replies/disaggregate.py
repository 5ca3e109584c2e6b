"""The replies of the disaggregate routes."""

from __future__ import annotations

from typing_extensions import NotRequired

from ...dtypes import Kind
from .._models import ReplyDict
from .stats._common import ResultScope


class DisaggregateDimensionLevel(ReplyDict):
    value: str
    n: int
    n_rows: int
    # a withheld level keeps its counts but no figures
    stat: float | None
    stat_unweighted: float | None
    suppressed: bool
    suppression_reason: str | None
    gap_vs_reference: float | None


class DisaggregateDimension(ReplyDict):
    column: str
    # the largest group shown; none when every group is withheld or empty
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
    threshold: NotRequired[float | None]
    suppressed_count: int
    caveats: list[str]
    dimensions: list[DisaggregateDimension]
    crosstab: NotRequired[DisaggregateCrosstab | None]
    statistic: str
    scope: NotRequired[ResultScope | None]


class DisaggregateColumn(ReplyDict):
    name: str
    type: str
    kind: Kind


ColumnsData = list[DisaggregateColumn]
