"""The replies of the counts routes."""

from __future__ import annotations

from typing_extensions import NotRequired

from ._common import AssumptionCheck, ModelTerm, StatsTestReply


class CountGlmCoefficient(ModelTerm):
    irr: float
    irr_ci_low: float
    irr_ci_high: float


class CountGlm(StatsTestReply):
    target: str
    features: list[str]
    family: str
    se_type: str
    title: str
    coefficients: list[CountGlmCoefficient]
    n_obs: int
    exposure_col: NotRequired[str | None]
    overdispersion_ratio: float
    cameron_trivedi_t: float
    cameron_trivedi_p: float
    deviance: float
    df_resid: float
    fit_deviance_per_df: float
    # The level each categorical predictor is compared against, by the predictor's name.
    reference_levels: dict[str, str]
    rows_used: int
    rows_in_table: int
    rows_dropped: int
    checks: list[AssumptionCheck]
    nb_alpha: NotRequired[float | None]
