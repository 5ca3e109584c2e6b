"""The replies of the did routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ..._models import CellValue, ReplyDict
from ._common import AssumptionCheck, StatsTestReply


class DidCell(ReplyDict):
    mean: float
    rows: int


class DidCellMeans(ReplyDict):
    control_before: DidCell
    control_after: DidCell
    treated_before: DidCell
    treated_after: DidCell


class PreTrendLead(ReplyDict):
    period: CellValue
    estimate: float
    se: float


class PreTrend(ReplyDict):
    """The treated group's difference from the control group in each period before
    the last one before treatment, and their joint test (F with clustered errors,
    else chi-square)."""
    available: Literal[True]
    statistic: float
    p_value: float
    n_leads: int
    kind: Literal["F", "chi-square"]
    df: list[float]
    diverging: bool
    leads: list[PreTrendLead]
    reference_period: CellValue


class PreTrendUnavailable(ReplyDict):
    available: Literal[False]
    message: str


class Did(StatsTestReply):
    estimate: float
    se: float
    ci_low: float
    ci_high: float
    cell_means: DidCellMeans
    se_kind: str
    n_clusters: NotRequired[int | None]
    n_treated: int
    n_control: int
    n_obs: int
    pre_trend: PreTrend | PreTrendUnavailable
    rows_used: int
    rows_dropped: int
    mode: str
    checks: list[AssumptionCheck]
