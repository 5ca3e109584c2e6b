"""The replies of the charts routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict
from typing_extensions import NotRequired

from .._models import JsonValue, ReplyDict


class GetDataAgreement(ReplyDict):
    # Why the data set's agreement withholds its rows from charts; null when it does not.
    refusal: str | None


class PostExportData(ReplyDict):
    csv: str
    kind: Literal["aggregated", "source_rows"]
    row_count: int
    truncated: bool
    # Groups too small to show under the data set's agreement.
    withheld_groups: int
    notice: str | None


class PostExportFigure(ReplyDict):
    mime: str
    image_base64: str
    caption: str
    width_pt: float
    height_pt: float


class RecommendOptions(ReplyDict, total=False):
    sort: Literal["descending"]
    trend_line: bool
    error_bars: bool
    error_extent: Literal["ci"]


class PostRecommend(ReplyDict):
    # Empty where the chart has no colour, or counts rather than aggregates.
    color: str
    agg: Literal["", "count", "mean"]
    opts: RecommendOptions
    chart_type: Literal["histogram", "bar", "map", "line", "scatter", "heatmap"]
    x: str
    # Empty for a chart of one column.
    y: str
    title: str
    reason: str
    cardinality_unknown: bool
    profile_status: Literal["profiled", "job_pending", "job_running", "job_failed",
                            "not_profiled"]


class ChartNotice(ReplyDict):
    severity: Literal["warning", "info"]
    text: str


class ChartTrend(ReplyDict):
    """The least-squares line of Y on X over every drawn row."""
    slope: float
    intercept: float
    # None when Y does not vary.
    r_squared: float | None
    n: int
    # None when Y does not vary.
    p_value: float | None


class ChartMeta(ReplyDict):
    """ORVEN's own notes on a chart it built."""
    # Whether the points drawn are a sample of the rows, and how many rows were drawn.
    sampled: bool
    row_count: int | None
    total_rows: int | None
    # Why nothing could be drawn; null when the chart has rows.
    warning: str | None
    trend: NotRequired[ChartTrend]
    # The warning, the sample and anything else the page shows under the chart.
    notices: NotRequired[list[ChartNotice]]
    # The row filter the chart was drawn under, in words.
    filters: NotRequired[str]


class PostBuildData(ReplyDict):
    """A chart specification in the charting grammar the page renders, with ORVEN's own
    notes under `orven_meta`; its marks, encodings and data differ with every kind of
    chart, so the grammar, not this declaration, says what they may hold."""

    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    orven_meta: ChartMeta


# The correlation matrix as a chart specification of the same grammar: its schema's
# address, and objects for its data, mark, encoding and notes.
PostHeatmapData = dict[str, str | dict[str, JsonValue]]
