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


Period = Literal["day", "week", "month", "quarter", "year"]
Model = Literal["ets", "arima", "theta", "naive"]


class ForecastPoint(ReplyDict):
    """One date ahead: the forecast and its 80% and 95% bands (null where a model gave
    no finite number)."""
    ds: str
    mean: float | None
    lo_80: float | None
    hi_80: float | None
    lo_95: float | None
    hi_95: float | None


class FittedPoint(ReplyDict):
    """One date of the series: its value (null where an empty period was filled in) and
    the champion's fitted value (null where the model has none)."""
    ds: str
    actual: float | None
    fitted: float | None


class LeaderScored(ReplyDict):
    """A model's backtest: MAPE (null when every actual value was 0) and MAE pooled over
    the windows; `window_forms` the ARIMA orders each window chose, `form` the
    champion's."""
    model: Model
    label: str
    baseline: bool
    mape: float | None
    mae: float
    points: int
    points_without_mape: int
    window_forms: NotRequired[list[str]]
    form: NotRequired[str]


class LeaderFailed(ReplyDict):
    """A model that could not be fitted in some window, in the words of the failure."""
    model: Model
    label: str
    baseline: bool
    error: str


class BaselineComparison(ReplyDict):
    # How much lower the champion's error is than the baseline's, in percent; null when
    # the baseline's error is 0 or was not measured.
    pct_better: float | None
    label: str


class ForecastAggregation(ReplyDict):
    """How rows were combined into one value per period."""
    period: Period
    statistic: Literal["median", "average", "total", "count"]
    rows_in: int
    periods_out: int
    per_period_min: int
    per_period_max: int
    empty_periods: int
    empty_fill: Literal["zero", "line"]
    code_rows_left_out: int


class ForecastResult(ReplyDict):
    """What a finished forecast made: the champion's forecast and fit, the backtest
    leaderboard and the comparison with the naive baseline."""
    forecast: list[ForecastPoint]
    fitted_values: list[FittedPoint]
    leaderboard: list[LeaderScored | LeaderFailed]
    champion: Model
    champion_label: str
    champion_form: str
    fitted_available: bool
    baseline_comparison: BaselineComparison
    season_length_used: int
    season_length_inferred: int
    # The calendar period the dates are spaced by; null when they keep none.
    spacing: Period | None
    n_windows: int
    n_points: int
    horizon: int
    # Null when each row is its own point.
    aggregation: ForecastAggregation | None
    codes_left_out: int
    date_col: str
    target_col: str
