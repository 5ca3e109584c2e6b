"""The replies of the time routes."""

from __future__ import annotations

from typing import Literal

from ..._models import CellValue, ReplyDict
from ._common import AssumptionCheck, ModelTerm, StatsTestReply


class RunChartSignal(ReplyDict):
    kind: Literal["shift", "trend"]
    # The first and last point of the run, counted from 0.
    start: int
    end: int
    sentence: str


class RunChartPoint(ReplyDict):
    # The point's value of the order column: a number, or a date as text.
    order: CellValue
    value: float


class RunChart(StatsTestReply):
    points: list[RunChartPoint]
    median: float
    n_useful_observations: int
    signals: list[RunChartSignal]
    rules_applied: bool
    # Why the shift and trend rules were not applied; null when they were.
    why_not: str | None
    rows_used: int
    measure_col: str
    order_col: str
    checks: list[AssumptionCheck]


class ItsCoefficient(ModelTerm):
    ci_low: float
    ci_high: float


class ItsPoint(ReplyDict):
    # The point's value of the order column, as text.
    order: str
    value: float


class Its(StatsTestReply):
    measure: str
    coefficients: list[ItsCoefficient]
    n_before: int
    n_after: int
    level_change: float
    slope_change: float
    durbin_watson: float
    autocorrelation_flag: bool
    fitted: list[float]
    counterfactual: list[float | None]
    pre_slope: float
    post_slope: float
    r2: float
    rows_used: int
    points: list[ItsPoint]
    checks: list[AssumptionCheck]
