"""The replies of the forecast routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict
from .jobs import JobStatus


class DetectDates(ReplyDict):
    columns: list[str]


class RunForecast(ReplyDict):
    job_id: str


class StopForecast(ReplyDict):
    job_id: str
    status: JobStatus


class ForecastPoint(ReplyDict):
    """A period ahead: the forecast with its 80% and 95% bands; None where a model gave
    no finite number."""
    ds: str
    mean: float | None
    lo_80: float | None
    hi_80: float | None
    lo_95: float | None
    hi_95: float | None


class FittedPoint(ReplyDict):
    """A period of the series: its value (None for an empty period filled in) and the
    champion's fit (None where the model gives no in-sample fit)."""
    ds: str
    actual: float | None
    fitted: float | None


class ForecastScored(ReplyDict):
    """A model's backtest: MAPE (None when every actual value is 0) and MAE pooled over
    the windows; the champion names the form it fitted."""
    model: str
    label: str
    baseline: bool
    mape: float | None
    mae: float
    points: int
    points_without_mape: int
    window_forms: NotRequired[list[str]]
    form: NotRequired[str]


class ForecastFailed(ReplyDict):
    """A model the backtest could not fit, in the words of what stopped it."""
    model: str
    label: str
    baseline: bool
    error: str
    form: NotRequired[str]


class BaselineComparison(ReplyDict):
    pct_better: float | None
    label: str


class ForecastAggregation(ReplyDict):
    """How rows were combined into one value per period."""
    period: str
    statistic: str
    rows_in: int
    periods_out: int
    per_period_min: int
    per_period_max: int
    empty_periods: int
    empty_fill: Literal["zero", "line"]
    code_rows_left_out: int


class ForecastResult(ReplyDict):
    """What a finished forecast made: the periods ahead, the fit to the series and each
    model's backtest, best first."""
    forecast: list[ForecastPoint]
    fitted_values: list[FittedPoint]
    leaderboard: list[ForecastScored | ForecastFailed]
    champion: str
    champion_label: str
    champion_form: str
    fitted_available: bool
    baseline_comparison: BaselineComparison
    season_length_used: int
    season_length_inferred: int
    # the calendar period the dates keep, None when they keep none
    spacing: str | None
    n_windows: int
    n_points: int
    horizon: int
    # None when each row is already one period
    aggregation: ForecastAggregation | None
    codes_left_out: int
    date_col: str
    target_col: str
