"""The replies of the describe routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ...dtypes import Kind
from .._models import CellValue, JsonValue, ReplyDict
from .stats._common import ResultScope


class DescribeWeighting(ReplyDict):
    """The data set's declared weight, whether the figures use it, and why not; all null
    without a declared weight."""
    weight_column: str | None
    applied: bool
    message: str | None
    reason: str | None
    label: str | None


class DescribeSuppression(ReplyDict):
    """Small-cell suppression: the threshold and the message are null when it is off."""
    active: bool
    threshold: int | None
    suppressed_groups: int
    message: str | None


class DescribeComparisonSummary(ReplyDict):
    tested: int
    significant_after_adjustment: int
    unweighted_tested: int


class DescribeDateRange(ReplyDict):
    """The first, middle and last date, written as ISO dates (or date and time)."""
    earliest: str | None
    latest: str | None
    median: str | None


class DescribeLevel(ReplyDict):
    """One of a categorical column's most common values; a count under the agreement's
    threshold is withheld with its shares."""
    value: CellValue
    count: int | None
    pct: float | None
    weighted_pct: float | None
    suppressed: NotRequired[bool]


class DescribeCell(ReplyDict):
    """A column's figures over one set of rows (all of them, or one group). Which appear
    depends on how the column is summarised: counts always, the spread for numbers, the
    share of the positive value for yes/no columns, the range for dates and the most
    common values for categories. A figure is null where there is nothing to measure or
    where it is withheld under the agreement's threshold."""
    # Sent in a group's figures: false (a withheld group sends `WithheldCell`).
    suppressed: NotRequired[Literal[False]]
    count: int
    missing: int
    missing_pct: float | None
    unique: int
    top: CellValue
    top_freq: int | None
    weighted_top: NotRequired[CellValue]
    weighted_top_pct: NotRequired[float | None]
    mean: NotRequired[float | None]
    std: NotRequired[float | None]
    min: NotRequired[float | None]
    q1: NotRequired[float | None]
    median: NotRequired[float | None]
    q3: NotRequired[float | None]
    max: NotRequired[float | None]
    std_overflow_note: NotRequired[str]
    weighted_mean: NotRequired[float | None]
    weighted_std: NotRequired[float | None]
    weighted_q1: NotRequired[float | None]
    weighted_median: NotRequired[float | None]
    weighted_q3: NotRequired[float | None]
    near_unique_integral: NotRequired[bool]
    positive_label: NotRequired[str]
    positive_count: NotRequired[int | None]
    positive_pct: NotRequired[float | None]
    positive_pct_ci_low: NotRequired[float | None]
    positive_pct_ci_high: NotRequired[float | None]
    weighted_positive_pct: NotRequired[float | None]
    date_range: NotRequired[DescribeDateRange]
    levels: NotRequired[list[DescribeLevel]]
    levels_truncated: NotRequired[bool]
    suppression_note: NotRequired[str]


class WithheldCell(ReplyDict):
    """A group under the agreement's threshold: none of its figures are sent."""
    suppressed: Literal[True]


class DescribeColumn(DescribeCell):
    """A column of the summary: its figures over every row, what it is, and with a split
    its figures per group (keyed by the group's value as text) and the comparison's test."""
    name: str
    display_name: str
    dtype: str
    kind: Kind
    # How its figures were summarised: yes/no columns (and numbers that are only 0 and 1)
    # as binary; lists, structures and times of day are counted only (other).
    summarised_as: Literal["numeric", "binary", "date", "datetime", "categorical", "other"]
    classification: str | None
    derived: bool
    likely_ordinal: NotRequired[bool]
    ordinal_caveat: NotRequired[str]
    likely_nominal_encoded: NotRequired[bool]
    nominal_encoded_caveat: NotRequired[str]
    weighting_unavailable: NotRequired[bool]
    missing_codes_notice: NotRequired[str]
    missing_codes_notice_kind: NotRequired[str]
    by_group: NotRequired[dict[str, DescribeCell | WithheldCell]]
    comparison_test: NotRequired[str]
    p: NotRequired[float | None]
    p_adjusted: NotRequired[float | None]
    effect_size: NotRequired[float | None]
    effect_size_type: NotRequired[Literal["hedges_g", "eta_squared", "epsilon_squared",
                                          "cramers_v"]]
    comparison_statistic: NotRequired[float | None]
    comparison_df: NotRequired[list[int] | None]
    compared_unweighted: NotRequired[bool]
    comparison_note: NotRequired[str | None]


class DescribeGroup(ReplyDict):
    value: CellValue
    n: int | None
    suppressed: bool


class Describe(ReplyDict):
    row_count: int
    columns: list[DescribeColumn]
    split_by: str | None
    weighting: DescribeWeighting
    # The data set's scope the rows were read under; null without one.
    scope: ResultScope | None
    suppression_active: bool
    suppression: DescribeSuppression
    # How many columns were compared across the groups; null unless asked to compare.
    comparison_summary: DescribeComparisonSummary | None
    # with a split: each group with its rows, withheld below the agreement's threshold
    groups: NotRequired[list[DescribeGroup]]


class FrequenciesRow(ReplyDict):
    """A value with its rows; a value held by fewer rows than the agreement allows keeps
    no figures, and the empty cells come last as the value None."""
    value: CellValue
    n: int | None
    pct_of_rows: float | None
    valid_pct: float | None
    cumulative_valid_pct: float | None
    suppressed: bool


class DescribeFrequencies(ReplyDict):
    column: str
    rows: list[FrequenciesRow]
    capped: bool
    distinct_total: int
    off_scale_note: None
    scope: ResultScope | None


# the column's bar chart as a chart specification, with ORVEN's notes under `orven_meta`
DistributionData = dict[str, JsonValue]


class SplitColumn(ReplyDict):
    name: str
    display_name: str
    n_groups: int
    # one item of a block of questions asked on one scale
    matrix_item: bool


class SplitColumns(ReplyDict):
    """The columns a summary can be split by: 2 to 20 groups."""
    eligible: list[SplitColumn]


class SubgroupColumn(ReplyDict):
    name: str
    display_name: str
    n_groups: int
    n_groups_above_floor: int


class RefusedColumn(ReplyDict):
    name: str
    reason: str


class SubgroupColumns(ReplyDict):
    """For an outcome: the columns whose groups the factor search may compare, and
    why the others may not."""
    eligible: list[SubgroupColumn]
    rejected: list[RefusedColumn]
    max_groups: int
    min_group_n: int


GroupColumnsData = SubgroupColumns | SplitColumns
