"""The replies of the models routes."""

from __future__ import annotations

from typing_extensions import NotRequired

from ..._models import CellValue, ReplyDict
from ._common import AssumptionCheck, StatsTestReply


class PartialEtaSquared(ReplyDict):
    """An effect's partial eta squared, its interval and the usual word for its size;
    null where the rows leave nothing to divide or the interval has no end."""
    partial_eta_squared: float | None
    partial_eta_squared_ci_low: float | None
    partial_eta_squared_ci_high: float | None
    partial_eta_squared_label: str | None


class AncovaTableItem(PartialEtaSquared):
    source: str
    sum_sq: float
    df: float
    f_stat: float
    p_value: float


class AncovaAdjustedMean(ReplyDict):
    group: str
    n: int
    raw_mean: float
    adjusted_mean: float
    ci_low: float
    ci_high: float


class Ancova(StatsTestReply):
    f_stat: float
    df_effect: float
    df_error: float
    partial_eta_squared: float
    partial_eta_squared_ci_low: float
    partial_eta_squared_ci_high: float
    table: list[AncovaTableItem]
    adjusted_means: list[AncovaAdjustedMean]
    covariate_means: dict[str, float]
    sum_sq_type: str
    missing_data_method: str
    n_obs: int
    checks: list[AssumptionCheck]
    rows_used: int
    rows_in_table: int


class AnovaFactorialEffect(AncovaTableItem):
    term: str
    df_error: float


class AnovaFactorialCellMean(ReplyDict):
    # The cell's level of each factor, as text.
    a: str
    b: str
    n: int
    mean: float
    # Null for a cell of one row.
    sd: float | None


class AnovaFactorial(StatsTestReply):
    effects: list[AnovaFactorialEffect]
    residual_sum_sq: float
    df_error: float
    balanced: bool
    cell_means: list[AnovaFactorialCellMean]
    sum_sq_type: str
    n_obs: int
    rows_used: int
    # The levels left out of each factor, as the request named them.
    excluded_levels: dict[str, list[CellValue]]
    checks: list[AssumptionCheck]


class AnovaBlockedTableItem(ReplyDict):
    source: str
    sum_sq: float
    df: float
    mean_sq: float
    f_stat: NotRequired[float | None]
    df_error: NotRequired[float | None]
    p_value: NotRequired[float | None]
    tested_against: NotRequired[str | None]


class AnovaBlockedPairwiseComparison(ReplyDict):
    comparison: str
    difference: float
    p_value: float
    significant: bool


class AnovaBlockedPairwise(ReplyDict):
    method: str
    hsd: NotRequired[float | None]
    error_term: str
    error_df: float
    letters: dict[str, str]
    comparisons: list[AnovaBlockedPairwiseComparison]
    n_significant: int
    refused: NotRequired[str | None]


class AnovaBlockedPerSiteItem(ReplyDict):
    site: str
    f_stat: float
    p_value: float
    df_treatment: float
    df_error: float
    n_blocks: int
    n_obs: int
    letters: dict[str, str]
    treatment_means: dict[str, float]


class AnovaBlocked(StatsTestReply):
    table: list[AnovaBlockedTableItem]
    f_stat: float
    df_treatment: float
    df_error: float
    error_term: str
    treatment_means: dict[str, float]
    pairwise: AnovaBlockedPairwise
    n_obs: int
    n_blocks: int
    site_effect: NotRequired[str | None]
    rows_used: int
    checks: list[AssumptionCheck]
    per_site: NotRequired[list[AnovaBlockedPerSiteItem] | None]


class RmAnovaMauchly(ReplyDict):
    w: float
    chi2: float
    df: float
    p_value: float


class RmAnovaCheck(AssumptionCheck):
    basis: str
    n: int


class RmAnova(StatsTestReply, PartialEtaSquared):
    f_stat: float
    df_conditions: float
    df_error: float
    p_unc: float
    p_gg: float
    p_hf: float
    epsilon_gg: float
    epsilon_hf: float
    recommended_label: str
    recommended_p: float
    sphericity_violated: bool
    mauchly: RmAnovaMauchly
    n_subjects: int
    n_conditions: int
    condition_means: dict[str, float]
    checks: list[RmAnovaCheck]
    non_normal: bool
    rows_used: int


class FriedmanPairwiseComparison(ReplyDict):
    group_a: str
    group_b: str
    p_value: float
    significant: bool


class FriedmanPairwise(ReplyDict):
    method: str
    comparisons: list[FriedmanPairwiseComparison]


class Friedman(StatsTestReply):
    chi2_stat: float
    df: float
    n_subjects: int
    n_conditions: int
    kendalls_w: float
    kendalls_w_label: str
    pairwise: FriedmanPairwise
    rows_used: int
    checks: list[AssumptionCheck]


class PrePostGroupEffect(PartialEtaSquared):
    source: str
    f_stat: float
    df1: float
    df2: float
    p_value: float


class PrePostGroupGroupMean(ReplyDict):
    group: str
    n: int
    before: float
    after: float


class PrePostGroup(StatsTestReply):
    effects: list[PrePostGroupEffect]
    group_means: list[PrePostGroupGroupMean]
    sentence: str
    rows_used: int
    rows_in_table: int
    checks: list[AssumptionCheck]
