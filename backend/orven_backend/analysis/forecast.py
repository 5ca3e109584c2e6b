"""Forecasts of one series (one number per date, already reduced in DuckDB).

Models come from statsmodels: ETS (ETSModel, additive errors, the form chosen by AIC),
ARIMA (SARIMAX, differencing chosen by KPSS and seasonal strength, the orders by AIC
over a small grid) and Theta (ThetaModel); the seasonal-naive baseline is ours, with
the prediction intervals of Hyndman and Athanasopoulos, "Forecasting: Principles and
Practice" (3rd ed.), section 5.5: sigma_h = sigma * sqrt(k + 1), k = floor((h - 1) / m).

Accuracy comes from a rolling-origin backtest: each window trains on the series up to
its origin and forecasts the next `horizon` values; everything a model chooses (the
ARIMA orders too) is chosen again inside each window from its training part alone, so
no window sees past its origin. MAPE pools every window's points whose actual value is
not 0. The champion has the lowest MAPE.
"""

from __future__ import annotations

import math
import warnings
from dataclasses import dataclass, field
from datetime import datetime, timedelta
from typing import Any, Callable

import numpy as np

SEASON_BY_PERIOD = {"day": 7, "week": 52, "month": 12, "quarter": 4, "year": 1}
LABELS = {"ets": "ETS", "arima": "ARIMA", "theta": "Theta", "naive": "Seasonal naive"}
FAMILIES = {"auto": ("arima", "ets"), "arima": ("arima",), "ets": ("ets",),
            "theta": ("theta",), "compare": ("arima", "ets", "theta")}
LEVELS = (80, 95)


class TooShort(ValueError):
    """The series cannot hold two seasons plus the horizon."""


@dataclass
class Fit:
    mean: np.ndarray
    bands: dict[int, tuple[np.ndarray, np.ndarray]]
    fitted: np.ndarray | None = None
    detail: dict[str, Any] = field(default_factory=dict)


# -- dates ----------------------------------------------------------------------------

def _parse(text: str) -> datetime:
    return datetime.fromisoformat(text)


def spacing(dates: list[str]) -> str | None:
    """The period the dates are spaced by (day, week, month, quarter, year), from the
    median gap; None when it is none of them."""
    if len(dates) < 2:
        return None
    parsed = [_parse(d) for d in dates]
    gaps = sorted((b - a).total_seconds() / 86_400 for a, b in zip(parsed, parsed[1:], strict=False))
    gap = gaps[len(gaps) // 2]
    for name, lo, hi in (("day", 0.9, 1.1), ("week", 6.5, 7.5), ("month", 27.5, 31.5),
                         ("quarter", 88.5, 92.5), ("year", 364.5, 366.5)):
        if lo <= gap <= hi:
            return name
    return None


def _add_months(moment: datetime, months: int) -> datetime:
    total = moment.month - 1 + months
    year, month = moment.year + total // 12, total % 12 + 1
    days = [31, 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28,
            31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
    return moment.replace(year=year, month=month, day=min(moment.day, days))


def future_dates(dates: list[str], period: str | None, horizon: int) -> list[str]:
    """The `horizon` dates after the last one, a period apart (or the median gap apart
    when the dates keep no calendar period)."""
    parsed = [_parse(d) for d in dates]
    last = parsed[-1]
    out = []
    for i in range(1, horizon + 1):
        if period == "day":
            nxt = last + timedelta(days=i)
        elif period == "week":
            nxt = last + timedelta(weeks=i)
        elif period in ("month", "quarter", "year"):
            nxt = _add_months(last, i * {"month": 1, "quarter": 3, "year": 12}[period])
        else:
            gaps = sorted(b - a for a, b in zip(parsed, parsed[1:], strict=False))
            nxt = last + gaps[len(gaps) // 2] * i
        out.append(nxt)
    whole_days = all(p.time() == datetime.min.time() for p in parsed)
    return [n.date().isoformat() if whole_days else n.isoformat() for n in out]


def fill_line(values: list[float | None]) -> np.ndarray:
    """Empty values filled by a straight line between their neighbours."""
    y = np.array([np.nan if v is None else v for v in values], dtype=float)
    known = ~np.isnan(y)
    if known.any() and not known.all():
        idx = np.arange(len(y))
        y[~known] = np.interp(idx[~known], idx[known], y[known])
    return y


# -- models ---------------------------------------------------------------------------

def _z(level: int) -> float:
    from scipy.stats import norm
    return float(norm.ppf(0.5 + level / 200))


def seasonal_naive(y: np.ndarray, m: int, h: int) -> Fit:
    n = len(y)
    m = max(1, min(m, n))
    idx = np.arange(h)
    mean = y[n - m + idx % m]
    resid = y[m:] - y[:-m]
    sigma = float(np.sqrt(np.mean(resid ** 2))) if len(resid) else float("nan")
    sd = sigma * np.sqrt(idx // m + 1)
    bands = {lv: (mean - _z(lv) * sd, mean + _z(lv) * sd) for lv in LEVELS}
    fitted = np.full(n, np.nan)
    fitted[m:] = y[:-m]
    return Fit(mean, bands, fitted)


def _ets(y: np.ndarray, m: int, h: int) -> Fit:
    import pandas as pd
    from statsmodels.tsa.exponential_smoothing.ets import ETSModel

    series = pd.Series(y)
    seasonal = m > 1 and len(y) >= 2 * m
    best = None
    for trend, damped in ((None, False), ("add", False), ("add", True)):
        for season in (("add",) if seasonal else ()) + (None,):
            try:
                res = ETSModel(series, error="add", trend=trend, damped_trend=damped,
                               seasonal=season, seasonal_periods=m if season else None,
                               initialization_method="estimated").fit(disp=False, maxiter=200)
            except (ValueError, np.linalg.LinAlgError):
                continue
            if not np.isfinite(res.aic):
                continue
            if best is None or res.aic < best[0].aic:
                best = (res, trend, damped, season)
    if best is None:
        raise ValueError("ETS could not be fitted to this series.")
    res, trend, damped, season = best
    n = len(y)
    pred = res.get_prediction(start=n, end=n + h - 1)
    bands = {}
    for lv in LEVELS:
        frame = pred.summary_frame(alpha=1 - lv / 100)
        bands[lv] = (np.asarray(frame["pi_lower"]), np.asarray(frame["pi_upper"]))
    form = "A" + ("Ad" if damped else "A" if trend else "N") + ("A" if season else "N")
    return Fit(np.asarray(pred.predicted_mean), bands, np.asarray(res.fittedvalues),
               {"form": f"ETS({form[0]},{form[1:-1]},{form[-1]})"})


def arima_differencing(y: np.ndarray, m: int) -> tuple[int, int]:
    """(d, D): one seasonal difference when the seasonal strength (STL) passes 0.64,
    then one ordinary difference when KPSS rejects level stationarity at 5%."""
    from statsmodels.tsa.seasonal import STL
    from statsmodels.tsa.stattools import kpss

    big_d = 0
    if m > 1 and len(y) >= 2 * m + 1:
        parts = STL(y, period=m, robust=True).fit()
        rest = parts.resid
        var_sr = np.var(parts.seasonal + rest)
        strength = max(0.0, 1 - np.var(rest) / var_sr) if var_sr > 0 else 0.0
        big_d = int(strength > 0.64)
    z = y[m:] - y[:-m] if big_d else y
    d = 0
    if len(z) >= 8 and np.ptp(z) > 0:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            p_value = kpss(z, regression="c", nlags="auto")[1]
        d = int(p_value < 0.05)
    return d, big_d


def _sarimax(y: np.ndarray, order: tuple[int, int, int], seasonal: tuple[int, int, int, int]):
    from statsmodels.tsa.statespace.sarimax import SARIMAX

    trend = "c" if order[1] + seasonal[1] == 0 else None
    return SARIMAX(y, order=order, seasonal_order=seasonal, trend=trend,
                   enforce_stationarity=True, enforce_invertibility=True
                   ).fit(disp=False, maxiter=100)


def arima_order(y: np.ndarray, m: int) -> tuple[tuple[int, int, int], tuple[int, int, int, int]]:
    """The (p, d, q)(P, D, Q, m) with the lowest AIC over p, q in 0..2 and, for a
    seasonal series, (P, Q) in {(0, 0), (1, 0), (0, 1)} (long seasons keep P = Q = 0)."""
    d, big_d = arima_differencing(y, m)
    seasonal_pq = [(0, 0)]
    if 1 < m <= 24 and len(y) >= 3 * m:
        seasonal_pq += [(1, 0), (0, 1)]
    best = None
    for p in range(3):
        for q in range(3):
            for sp, sq in seasonal_pq:
                order = (p, d, q)
                seasonal = (sp, big_d, sq, m if m > 1 else 0)
                try:
                    res = _sarimax(y, order, seasonal)
                except (ValueError, np.linalg.LinAlgError):
                    continue
                if np.isfinite(res.aic) and (best is None or res.aic < best[0]):
                    best = (res.aic, order, seasonal)
    if best is None:
        raise ValueError("ARIMA could not be fitted to this series.")
    return best[1], best[2]


def _arima(y: np.ndarray, m: int, h: int) -> Fit:
    # The orders come from this series alone: a backtest window passes only its past.
    order, seasonal = arima_order(y, m)
    res = _sarimax(y, order, seasonal)
    fc = res.get_forecast(h)
    bands = {}
    for lv in LEVELS:
        ci = np.asarray(fc.conf_int(alpha=1 - lv / 100))
        bands[lv] = (ci[:, 0], ci[:, 1])
    fitted = np.asarray(res.fittedvalues, dtype=float).copy()
    # The first differenced values have no past to be predicted from.
    fitted[: order[1] + seasonal[1] * max(seasonal[3], 1)] = np.nan
    text = f"ARIMA({order[0]},{order[1]},{order[2]})"
    if seasonal[3]:
        text += f"({seasonal[0]},{seasonal[1]},{seasonal[2]})[{seasonal[3]}]"
    return Fit(np.asarray(fc.predicted_mean), bands, fitted, {"form": text})


def _theta(y: np.ndarray, m: int, h: int) -> Fit:
    from statsmodels.tsa.forecasting.theta import ThetaModel

    seasonal = m > 1 and len(y) >= 2 * m
    res = ThetaModel(y, period=m if seasonal else 1, deseasonalize=seasonal,
                     method="auto" if np.all(y > 0) else "additive").fit()
    mean = np.asarray(res.forecast(h))
    bands = {}
    for lv in LEVELS:
        pi = np.asarray(res.prediction_intervals(h, alpha=1 - lv / 100))
        bands[lv] = (pi[:, 0], pi[:, 1])
    return Fit(mean, bands, None, {"form": "Theta"})


def _fit(model: str, y: np.ndarray, m: int, h: int) -> Fit:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if model == "naive":
            return seasonal_naive(y, m, h)
        if model == "ets":
            return _ets(y, m, h)
        if model == "arima":
            return _arima(y, m, h)
        return _theta(y, m, h)


# -- backtest and run -----------------------------------------------------------------

def windows_that_fit(n: int, m: int, h: int, wanted: int) -> int:
    """How many rolling origins, each `h` apart, leave two seasons to train on."""
    return max(1, min(wanted, (n - 2 * max(m, 1)) // h))


Step = Callable[[str], None]


def backtest(y: np.ndarray, m: int, h: int, n_windows: int, models: list[str],
             check: Callable[[], None] = lambda: None,
             step: Step = lambda _label: None) -> dict[str, dict]:
    """Per model: MAPE and MAE pooled over the windows, or the error that stopped it.
    Each window fits every model (ARIMA choosing its orders) on its own training part;
    `step` is told before each fit."""
    n = len(y)
    errors: dict[str, list[tuple[float, float]]] = {k: [] for k in models}
    orders: dict[str, list[Any]] = {k: [] for k in models}
    failed: dict[str, str] = {}
    for w in range(n_windows, 0, -1):
        origin = n - w * h
        train, actual = y[:origin], y[origin:origin + h]
        for model in models:
            if model in failed:
                continue
            check()
            step(f"Backtesting {LABELS[model]} (window {n_windows - w + 1} of {n_windows})")
            try:
                fit = _fit(model, train, m, h)
                mean = fit.mean
            except (ValueError, np.linalg.LinAlgError) as e:
                failed[model] = str(e) or "could not be fitted"
                continue
            if "form" in fit.detail and model == "arima":
                orders[model].append(fit.detail["form"])
            if not np.all(np.isfinite(mean)):
                failed[model] = "gave no finite forecast"
                continue
            errors[model] += list(zip(actual, mean, strict=True))
    out: dict[str, dict[str, Any]] = {}
    for model in models:
        if model in failed:
            out[model] = {"error": failed[model]}
            continue
        pairs = errors[model]
        nonzero = [(a, f) for a, f in pairs if a != 0]
        mape = 100 * float(np.mean([abs(a - f) / abs(a) for a, f in nonzero])) if nonzero else None
        mae = float(np.mean([abs(a - f) for a, f in pairs]))
        out[model] = {"mape": mape, "mae": mae, "points": len(pairs),
                      "points_without_mape": len(pairs) - len(nonzero)}
        if orders[model]:
            out[model]["window_forms"] = orders[model]
    return out


def _num(v: float) -> float | None:
    return float(v) if math.isfinite(v) else None


def _baseline_label(m: int) -> str:
    if m > 1:
        return "a seasonal naive forecast (each period repeats the same period one season earlier)"
    return "a naive forecast (the last value repeated)"


def season_for(dates: list[str], season_length: int | None,
               period: str | None) -> tuple[str | None, int, int]:
    """(spacing, inferred season, season used)."""
    spaced = period or spacing(dates)
    inferred = SEASON_BY_PERIOD.get(spaced or "", 1)
    return spaced, inferred, season_length if season_length is not None else inferred


def check_length(dates: list[str], *, horizon: int, season_length: int | None,
                 period: str | None) -> None:
    """Raises TooShort when the series cannot hold two seasons plus the horizon."""
    _spaced, _inferred, m = season_for(dates, season_length, period)
    n = len(dates)
    need = 2 * m + horizon
    if n < need or n < horizon + 3:
        raise TooShort(
            f"The series has {n} {'point' if n == 1 else 'points'}; forecasting {horizon} "
            f"ahead with a season of {m} needs at least {max(need, horizon + 3)} (two seasons "
            "plus the horizon).")


def one_blas_thread():
    """A context in which the BLAS runs on one thread. The state-space fits multiply tiny
    matrices: more threads only add contention, and on a busy machine their spinning
    makes an order search tens of times slower."""
    import scipy.linalg  # noqa: F401  (loads the BLAS the fits use, so it can be limited)
    from threadpoolctl import threadpool_limits  # type: ignore[import-untyped]

    return threadpool_limits(limits=1)


def run(dates: list[str], values: list[float | None], filled: list[bool], *, horizon: int,
        season_length: int | None, family: str, n_windows: int, period: str | None,
        check: Callable[[], None] = lambda: None,
        progress: Callable[[float, str], None] = lambda _p, _m: None) -> dict[str, Any]:
    """The champion's forecast with 80% and 95% bands, its fitted values, the backtest
    leaderboard and the comparison with the seasonal-naive baseline."""
    with one_blas_thread():
        return _run(dates, values, filled, horizon=horizon, season_length=season_length,
                    family=family, n_windows=n_windows, period=period, check=check,
                    progress=progress)


def _run(dates: list[str], values: list[float | None], filled: list[bool], *, horizon: int,
         season_length: int | None, family: str, n_windows: int, period: str | None,
         check: Callable[[], None], progress: Callable[[float, str], None]) -> dict[str, Any]:
    if family not in FAMILIES:
        raise ValueError(f"Unknown model family '{family}'.")
    check_length(dates, horizon=horizon, season_length=season_length, period=period)
    spaced, inferred, m = season_for(dates, season_length, period)
    y = fill_line(values)
    n = len(y)
    candidates = list(FAMILIES[family])
    models = candidates + ["naive"]
    windows = windows_that_fit(n, m, horizon, n_windows)
    # Every backtest fit, then the champion's fit on the whole series.
    total, done = windows * len(models) + 1, [0]

    def step(label: str) -> None:
        progress(round(95 * done[0] / total, 1), label)
        done[0] += 1

    scores = backtest(y, m, horizon, windows, models, check, step)

    def rank(model: str) -> tuple[int, float]:
        s = scores[model]
        if "error" in s:
            return (2, math.inf)
        return (0, s["mape"]) if s["mape"] is not None else (1, s["mae"])

    contenders = candidates + (["naive"] if family in ("auto", "compare") else [])
    usable = [k for k in contenders if "error" not in scores[k]] or ["naive"]
    champion = min(usable, key=rank)
    check()
    step(f"Fitting {LABELS[champion]} to the whole series")
    fit = _fit(champion, y, m, horizon)
    ahead = future_dates(dates, spaced, horizon)
    forecast = [{"ds": ahead[i], "mean": _num(fit.mean[i]),
                 "lo_80": _num(fit.bands[80][0][i]), "hi_80": _num(fit.bands[80][1][i]),
                 "lo_95": _num(fit.bands[95][0][i]), "hi_95": _num(fit.bands[95][1][i])}
                for i in range(horizon)]
    fitted_values = [{"ds": dates[i], "actual": None if filled[i] else _num(y[i]),
                      "fitted": _num(fit.fitted[i]) if fit.fitted is not None else None}
                     for i in range(n)]
    leaderboard = []
    for model in models:
        row: dict[str, Any] = {"model": model, "label": LABELS[model],
                               "baseline": model == "naive", **scores[model]}
        if model == champion and "form" in fit.detail:
            row["form"] = fit.detail["form"]
        leaderboard.append(row)
    leaderboard.sort(key=lambda r: rank(r["model"]))
    best, base = scores[champion], scores["naive"]
    pct = None
    if champion == "naive":
        pct = 0.0
    elif best.get("mape") is not None and base.get("mape"):
        pct = round(100 * (base["mape"] - best["mape"]) / base["mape"], 1)
    elif best.get("mae") is not None and base.get("mae"):
        pct = round(100 * (base["mae"] - best["mae"]) / base["mae"], 1)
    return {"forecast": forecast, "fitted_values": fitted_values, "leaderboard": leaderboard,
            "champion": champion, "champion_label": LABELS[champion],
            "champion_form": fit.detail.get("form", LABELS[champion]),
            "fitted_available": fit.fitted is not None,
            "baseline_comparison": {"pct_better": pct, "label": _baseline_label(m)},
            "season_length_used": m, "season_length_inferred": inferred,
            "spacing": spaced, "n_windows": windows, "n_points": n, "horizon": horizon}

