"""Strength of association between two columns, from counts or a bounded sample:
phi and the chi-square test of a 2x2 table, Cramér's V of a contingency table, eta
squared of a one-way ANOVA, and Spearman's rank correlation."""

from __future__ import annotations

import math
from typing import Any, Sequence


def phi_2x2(both: int, a: int, b: int, n: int) -> dict[str, Any]:
    """Two yes/no indicators over n rows: `a` rows have the first, `b` the second and
    `both` have both. phi = (n11 n00 - n10 n01) / sqrt(a (n-a) b (n-b)); the Pearson
    chi-square of the table is n phi^2 on one degree of freedom (no continuity
    correction). Not available when an indicator never or always holds."""
    from scipy.stats import chi2

    denominator = float(a) * (n - a) * b * (n - b)
    if n <= 0 or denominator <= 0:
        return {"phi": None, "chi_square": None, "p_value": None}
    n11 = both
    n10 = a - both
    n01 = b - both
    n00 = n - a - b + both
    phi = (n11 * n00 - n10 * n01) / math.sqrt(denominator)
    statistic = n * phi * phi
    return {"phi": phi, "chi_square": statistic, "p_value": float(chi2.sf(statistic, 1))}


def cramers_v(table: Sequence[Sequence[float]]) -> float | None:
    """Cramér's V = sqrt(chi^2 / (n (min(r, c) - 1))) of a contingency table of
    counts, rows and columns that are all zero left out."""
    import numpy as np

    counts = np.asarray(table, dtype=float)
    if counts.ndim != 2:
        return None
    counts = counts[counts.sum(axis=1) > 0][:, counts.sum(axis=0) > 0]
    r, c = counts.shape
    n = counts.sum()
    if min(r, c) < 2 or n <= 0:
        return None
    expected = np.outer(counts.sum(axis=1), counts.sum(axis=0)) / n
    statistic = float(((counts - expected) ** 2 / expected).sum())
    return math.sqrt(statistic / (n * (min(r, c) - 1)))


def eta_squared(groups: Sequence[tuple[int, float, float]]) -> float | None:
    """Eta squared of a one-way ANOVA, the between-groups share of the total sum of
    squares, from each group's (count, sum, sum of squares): what a GROUP BY gives."""
    n = sum(g[0] for g in groups)
    if n < 2 or len([g for g in groups if g[0]]) < 2:
        return None
    total = sum(g[1] for g in groups)
    grand = total / n
    sst = sum(g[2] for g in groups) - n * grand * grand
    if not math.isfinite(sst) or sst <= 1e-12 * max(1.0, abs(sum(g[2] for g in groups))):
        return None
    ssb = sum(g[0] * (g[1] / g[0] - grand) ** 2 for g in groups if g[0])
    share = ssb / sst
    # Infinite values leave the sums without meaning.
    return max(0.0, min(1.0, share)) if math.isfinite(share) else None


def spearman(x: Sequence[float], y: Sequence[float]) -> float | None:
    """Spearman's rho of two equally long series (pairs with a missing value dropped);
    not available with fewer than three pairs or a constant series."""
    import numpy as np
    from scipy.stats import spearmanr

    a = np.asarray(x, dtype=float)
    b = np.asarray(y, dtype=float)
    keep = np.isfinite(a) & np.isfinite(b)
    a, b = a[keep], b[keep]
    if len(a) < 3 or np.ptp(a) == 0 or np.ptp(b) == 0:
        return None
    rho = float(spearmanr(a, b).statistic)
    return rho if math.isfinite(rho) else None
