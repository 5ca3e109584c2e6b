"""Time to an event: Kaplan-Meier curves with medians, numbers at risk, the log-rank
test and the reverse Kaplan-Meier follow-up; Cox proportional hazards (Efron ties)."""

from __future__ import annotations

import math
from typing import Any, Sequence

import numpy as np
from statsmodels.duration.hazard_regression import PHReg
from statsmodels.duration.survfunc import SurvfuncRight, survdiff

from ...errors import Invalid

CURVE_POINTS = 2_000
AT_RISK_MARKS = 5


def median_time(times: np.ndarray, surv: np.ndarray) -> float | None:
    """The first time the curve reaches 0.5 or below; where it sits at exactly 0.5 over
    an interval, the midpoint of that interval. None when not reached."""
    hit = np.flatnonzero(surv <= 0.5 + 1e-12)
    if not len(hit):
        return None
    i = int(hit[0])
    if abs(surv[i] - 0.5) < 1e-12:
        if i + 1 < len(times):
            return float((times[i] + times[i + 1]) / 2)
        return None
    return float(times[i])


def _curve(durations: np.ndarray, events: np.ndarray) -> dict[str, Any]:
    sf = SurvfuncRight(durations, events)
    times = np.asarray(sf.surv_times, float)
    surv = np.asarray(sf.surv_prob, float)
    med = median_time(times, surv)
    try:
        low, high = sf.quantile_ci(0.5)
    except (ValueError, IndexError):
        low = high = math.nan
    at = None
    if med is not None:
        at = int(np.sum(durations >= med))
    reverse = SurvfuncRight(durations, 1 - events)
    follow = median_time(np.asarray(reverse.surv_times, float), np.asarray(reverse.surv_prob, float)) \
        if len(reverse.surv_times) else None
    keep = np.unique(np.linspace(0, len(times) - 1, min(len(times), CURVE_POINTS)).astype(int)) \
        if len(times) else np.array([], int)
    return {
        "n": int(len(durations)), "events": int(events.sum()),
        "censored": int(len(events) - events.sum()),
        "median_survival": med, "median_ci_low": _num(low), "median_ci_high": _num(high),
        "at_risk_at_median": at, "median_follow_up": follow,
        "curve": [{"time": 0.0, "survival": 1.0}] + [
            {"time": float(times[i]), "survival": float(surv[i]),
             "at_risk": int(sf.n_risk[i])} for i in keep],
    }


def _num(v: Any) -> float | None:
    try:
        f = float(v)
    except (TypeError, ValueError):
        return None
    return f if math.isfinite(f) else None


def kaplan_meier(durations: np.ndarray, events: np.ndarray, groups: np.ndarray | None,
                 alpha: float = 0.05) -> dict[str, Any]:
    if len(durations) < 2:
        raise Invalid("Kaplan-Meier needs at least 2 rows with a duration and an event status.",
                      code="too_few_rows")
    if np.any(durations < 0):
        raise Invalid("Durations cannot be negative.", code="negative_duration")
    overall = _curve(durations, events)
    marks = np.quantile(durations, np.linspace(0, 1, AT_RISK_MARKS)).tolist()
    out: dict[str, Any] = {
        **{k: v for k, v in overall.items() if k != "curve"},
        "n_obs": overall["n"], "n_events": overall["events"], "n_censored": overall["censored"],
        "curves": [{"group": None, **overall}], "at_risk_times": marks,
        "logrank": None, "p_value": None,
    }
    if groups is not None:
        levels = sorted(set(groups.tolist()), key=str)
        if len(levels) < 2:
            raise Invalid("The grouping variable has only one value in the rows used.",
                          code="one_group")
        out["curves"] = [{"group": str(g), **_curve(durations[groups == g], events[groups == g])}
                         for g in levels]
        chi2, p = survdiff(durations, events, groups.astype(str))
        out["logrank"] = {"chi2": float(chi2), "df": len(levels) - 1, "p_value": float(p),
                          "significant": float(p) < alpha}
        out["p_value"] = float(p)
    for c in out["curves"]:
        c["at_risk"] = [int(np.sum(durations[groups == c["group"]] >= t)) if c["group"] is not None
                        and groups is not None else int(np.sum(durations >= t)) for t in marks]
    return out


def harrell_c(durations: np.ndarray, events: np.ndarray, risk: np.ndarray) -> float | None:
    """Concordance of the risk score with the order of events: over pairs where the
    shorter time is an event, the share with the higher risk (ties in risk count half).
    Rows are taken from the longest time down, counting each event against the risks
    of the rows with strictly longer times held in a Fenwick tree of risk ranks."""
    ranks = np.unique(risk, return_inverse=True)[1] + 1
    size = int(ranks.max()) + 1
    tree = np.zeros(size + 1, dtype=np.int64)

    def add(i: int) -> None:
        while i <= size:
            tree[i] += 1
            i += i & -i

    def below(i: int) -> int:  # how many held ranks are <= i
        total = 0
        while i > 0:
            total += int(tree[i])
            i -= i & -i
        return total

    order = np.argsort(-durations, kind="stable")
    held = 0
    concordant = 0.0
    usable = 0
    start = 0
    while start < len(order):
        stop = start
        while stop < len(order) and durations[order[stop]] == durations[order[start]]:
            stop += 1
        group = order[start:stop]
        for i in group:
            if events[i] == 1 and held:
                lower = below(int(ranks[i]) - 1)
                same = below(int(ranks[i])) - lower
                concordant += lower + 0.5 * same
                usable += held
        for i in group:
            add(int(ranks[i]))
        held += len(group)
        start = stop
    return concordant / usable if usable else None


def cox(durations: np.ndarray, events: np.ndarray, X: np.ndarray, names: Sequence[str],
        alpha: float = 0.05) -> dict[str, Any]:
    if events.sum() < 1:
        raise Invalid("There are no events in the rows used, so hazards cannot be estimated.",
                      code="no_events")
    res = PHReg(durations, X, status=events, ties="efron").fit()
    ci = res.conf_int(alpha)
    coefs = [{"term": name, "coef": float(res.params[i]), "se": float(res.bse[i]),
              "z": float(res.tvalues[i]), "p_value": float(res.pvalues[i]),
              "hazard_ratio": math.exp(res.params[i]), "hr_ci_low": math.exp(ci[i, 0]),
              "hr_ci_high": math.exp(ci[i, 1])} for i, name in enumerate(names)]
    risk = X @ np.asarray(res.params)
    return {"coefficients": coefs, "n_obs": int(len(durations)), "n_events": int(events.sum()),
            "concordance": harrell_c(durations, events, risk), "ties": "efron",
            "log_likelihood": float(res.llf),
            "p_value": min((float(res.pvalues[i]) for i in range(len(names))), default=None)}
