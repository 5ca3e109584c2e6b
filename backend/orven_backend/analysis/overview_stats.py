"""Tests behind a dataset's Overview sections, worked from per-group sufficient
statistics (count, mean, variance) that DuckDB aggregates, so no rows are read here."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Sequence


@dataclass(frozen=True)
class Group:
    n: int
    mean: float
    var: float  # sample variance (n - 1 denominator)


def welch(groups: Sequence[Group]) -> tuple[float, float, float, float] | None:
    """Welch's unequal-variance test of equal means across two or more groups:
    (statistic, df1, df2, p). Two groups give Welch's t (df1 = 1, statistic t);
    more give Welch's ANOVA F. None when a group has fewer than 2 values or no
    spread, where the test is not defined."""
    from scipy import stats

    usable = [g for g in groups if g.n >= 2]
    if len(usable) < 2 or len(usable) != len(groups) or any(g.var <= 0 for g in usable):
        return None
    if len(usable) == 2:
        a, b = usable
        se2 = a.var / a.n + b.var / b.n
        t = (a.mean - b.mean) / math.sqrt(se2)
        df = se2 ** 2 / ((a.var / a.n) ** 2 / (a.n - 1) + (b.var / b.n) ** 2 / (b.n - 1))
        return t, 1.0, df, float(2 * stats.t.sf(abs(t), df))
    k = len(usable)
    w = [g.n / g.var for g in usable]
    total = sum(w)
    centre = sum(wi * g.mean for wi, g in zip(w, usable, strict=True)) / total
    between = sum(wi * (g.mean - centre) ** 2 for wi, g in zip(w, usable, strict=True)) / (k - 1)
    spread = sum((1 - wi / total) ** 2 / (g.n - 1) for wi, g in zip(w, usable, strict=True))
    f = between / (1 + 2 * (k - 2) / (k * k - 1) * spread)
    df2 = (k * k - 1) / (3 * spread)
    return f, float(k - 1), df2, float(stats.f.sf(f, k - 1, df2))


def pearson_p(r: float, n: int) -> float | None:
    """Two-sided p of a Pearson correlation r over n pairs (t with n - 2 df)."""
    from scipy import stats

    if n < 3 or not math.isfinite(r):
        return None
    if abs(r) >= 1:
        return 0.0
    t = r * math.sqrt((n - 2) / (1 - r * r))
    return float(2 * stats.t.sf(abs(t), n - 2))


def adjust(pvalues: Sequence[float]) -> list[float]:
    """Benjamini-Hochberg adjusted p-values, in the order given."""
    from scipy import stats

    if not pvalues:
        return []
    return [float(p) for p in stats.false_discovery_control(list(pvalues), method="bh")]


def slope(xs: Sequence[float], ys: Sequence[float]) -> tuple[float, float] | None:
    """Ordinary least-squares slope of ys on xs and its two-sided p; None below 3 points."""
    from scipy import stats

    if len(xs) < 3 or len(set(xs)) < 2:
        return None
    fit = stats.linregress(xs, ys)
    p = float(fit.pvalue) if math.isfinite(fit.pvalue) else 1.0
    return float(fit.slope), p
