"""The replies of the factors routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import CellValue, ReplyDict
from .scope import ResultScope

# How a column that is not a number is measured against the outcome, or against a
# column when the outcome has categories; null for a correlation of two numbers.
Measure = Literal["eta", "cramers_v"]


class RankTargetEncoding(ReplyDict):
    direction_ok: bool
    # The label of the higher of an outcome's two coded values, when it has labels.
    high_label: str | None
    # Why no direction is read into an outcome without a natural order.
    reason: str | None


# How a column is tied to the outcome by the operation log: made from it, its source,
# or its coded copy.
LineageReason = Literal["built_from_outcome", "source_of_outcome", "twin_of_outcome"]


class RankLeftOutDerivedItem(ReplyDict):
    name: str
    reason: LineageReason
    text: str


class RankWithheldColumn(ReplyDict):
    name: str
    reason: str


class RankSuppressionNotice(ReplyDict):
    severity: str
    text: str


class RankSuppression(ReplyDict):
    withheld_count: int
    notices: list[RankSuppressionNotice]


class RankColumn(ReplyDict):
    name: str
    pearson_corr: float
    partial_corr: float | None
    ci_low: float | None
    ci_high: float | None
    partial_ci_low: float | None
    partial_ci_high: float | None
    # Null where the coefficient has no p-value.
    p_adjusted: float | None
    measure: Measure | None
    measure_unreliable: bool
    # Null where it could not be estimated.
    mutual_info: float | None
    mutual_info_sampled: bool
    mutual_info_rows: int
    weighted: bool
    outcome_directionless: bool
    coded: bool
    level_question: bool
    n_distinct: int
    leakage_note: str | None
    leakage_restates: bool
    nonlinearity_note: str | None
    int_code_note: str | None
    measure_note: str | None
    level_note: str | None
    missing_level_note: str | None
    n: int
    rank: int
    value: float
    strength: float


class RankCache(ReplyDict):
    """Whether a result was worked out on a sample (fast) or on every row, and whether
    the run over every row is queued."""
    quality: Literal["fast", "exhaustive"]
    exhaustive_pending: bool


class ManyLevels(ReplyDict):
    """A category column left out for having more levels than can be compared."""
    name: str
    n_levels: int


class MissingCodesCaveat(ReplyDict):
    column: str
    codes: list[str | int | float]
    text: str


class Rank(ReplyDict):
    target_column: str
    control_column: str | None
    control_ignored: bool
    row_count: int
    rows_in_scope: int
    weight_column: str | None
    target_encoding: RankTargetEncoding
    hidden_missing_indicators: list[str]
    hidden_sequential_index_columns: list[str]
    missing_codes_caveats: list[MissingCodesCaveat]
    left_out_derived: list[RankLeftOutDerivedItem]
    control_lineage: RankLeftOutDerivedItem | None
    # Every input, when the columns' lineage could not be read.
    lineage_unchecked: list[str]
    left_out_too_few_rows: list[str]
    left_out_near_constant: list[str]
    hidden_calculated_columns: list[str]
    included_calculated_columns: list[str]
    left_out_many_levels: list[ManyLevels]
    mostly_blank: list[str]
    withheld_columns: list[RankWithheldColumn]
    refreshing: bool
    scope: ResultScope | None
    suppression: RankSuppression
    columns: list[RankColumn]
    method: str
    _cache: RankCache
    sampled_spearman: bool


class SubgroupsFactorSignReversal(ReplyDict):
    reversed: bool
    pooled_direction: Literal["positive", "negative"] | None
    n_groups_opposite: int
    confirmed: bool


class SubgroupsFactorPooledVsWithin(ReplyDict):
    # Null for a category factor (its strength is an eta, not a correlation) and where
    # the groups leave nothing to correlate.
    within_corr: float | None
    diverges: bool


class SubgroupsFactorHeterogeneity(ReplyDict):
    significant: bool
    i_squared: float | None
    q: float | None
    p_adjusted: float | None


class SubgroupsGroup(ReplyDict):
    value: CellValue
    # withheld below the agreement's threshold
    n: int | None
    # whether the group has rows enough to be ranked on its own
    ranked: bool


class SubgroupsGroupCorrelation(ReplyDict):
    """A factor's correlation within one ranked group; the p value is adjusted over every
    group and factor once all are known."""
    value: CellValue
    corr: float | None
    n: int | None
    p_adjusted: NotRequired[float | None]


class SubgroupsFactor(ReplyDict):
    name: str
    measure: Measure | None
    # Null where the factor's correlation with the outcome could not be computed.
    pooled_corr: float | None
    pooled_significant: bool
    pooled_leakage_note: str | None
    leakage_restates: bool
    int_code_note: str | None
    measure_note: str | None
    level_note: str | None
    per_group: list[SubgroupsGroupCorrelation]
    sign_reversal: SubgroupsFactorSignReversal
    pooled_vs_within: SubgroupsFactorPooledVsWithin
    heterogeneity: SubgroupsFactorHeterogeneity


class SubgroupsFloorSuppression(ReplyDict):
    message: str
    threshold: int


class SubgroupsFloor(ReplyDict):
    min_group_n: int
    message: str
    # Present while small groups' sizes are withheld.
    suppression: SubgroupsFloorSuppression | None


class SubgroupsSearchSpace(ReplyDict):
    n_group_values: int
    n_groups_ranked: int
    n_groups_refused: int
    n_factors: int
    n_correlation_tests: int
    n_heterogeneity_tests: int
    alpha: float


class Subgroups(ReplyDict):
    group_column: str
    target_column: str
    groups: list[SubgroupsGroup]
    factors: list[SubgroupsFactor]
    floor: SubgroupsFloor
    note: Literal["not_enough_rankable_groups"] | None
    search_space: SubgroupsSearchSpace
    n_rows_ungrouped: int
    # The columns of each family of missing-value indicators, where a family has several.
    indicator_families: dict[str, list[str]]
    interpretation: str
    left_out_text_columns: list[str]
    left_out_derived: list[RankLeftOutDerivedItem]
    left_out_too_few_rows: list[str]
    left_out_near_constant: list[str]
    hidden_calculated_columns: list[str]
    left_out_many_levels: list[ManyLevels]
    lineage_unchecked: list[str]


class SettledRange(ReplyDict):
    """One outcome value with the range the column takes beside it."""
    outcome: CellValue
    low: float
    high: float


class LineageLeftOutDerivedItem(ReplyDict):
    name: str
    # settles_outcome: the column's ranges split the rows into the outcome's values.
    reason: LineageReason | Literal["settles_outcome"]
    # Only for a column that settles the outcome.
    ranges: NotRequired[list[SettledRange]]


class Lineage(ReplyDict):
    target_column: str
    left_out_derived: list[LineageLeftOutDerivedItem]
    lineage_unchecked: bool
