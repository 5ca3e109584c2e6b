"""Whether a column's values moved between two versions of the data.

Works on reduced data only: per-bin shares (counted in the database) for the
population stability index, and bounded samples for the significance test.

PSI = sum over bins of (current - baseline) * ln(current / baseline), with shares
in each bin; an empty bin's share is floored at a small epsilon so the logarithm
stays finite. The usual bands read under 0.10 as stable, 0.10 to 0.25 as moderate
and 0.25 or more as significant; a move counts only when the two-sample test
(Kolmogorov-Smirnov for numbers, chi-square for categories) also finds it at 5%.
"""

from __future__ import annotations

import math
from typing import Any, Sequence

EPSILON = 1e-4
MODERATE = 0.10
SIGNIFICANT = 0.25
ALPHA = 0.05


def psi(baseline: Sequence[float], current: Sequence[float]) -> float:
    """PSI of two lists of bin weights (counts or weighted sums, same bins in order)."""
    total_b, total_c = float(sum(baseline)), float(sum(current))
    if total_b <= 0 or total_c <= 0:
        raise ValueError("both sides need weight in some bin")
    value = 0.0
    for b, c in zip(baseline, current, strict=True):
        pb = max(b / total_b, EPSILON)
        pc = max(c / total_c, EPSILON)
        value += (pc - pb) * math.log(pc / pb)
    return value


def severity(psi_value: float, p_value: float | None) -> str:
    if p_value is not None and p_value >= ALPHA:
        return "stable"
    if psi_value >= SIGNIFICANT:
        return "significant"
    if psi_value >= MODERATE:
        return "moderate"
    return "stable"


def ks_test(baseline: Sequence[float], current: Sequence[float]) -> tuple[float, float]:
    from scipy import stats
    result = stats.ks_2samp(baseline, current)
    return float(result.statistic), float(result.pvalue)


def chi_square(baseline: Sequence[float], current: Sequence[float]) -> float | None:
    """p of the chi-square test of homogeneity over the categories seen on either side;
    None when fewer than two categories have any count."""
    from scipy import stats
    pairs = [(b, c) for b, c in zip(baseline, current, strict=True) if b + c > 0]
    if len(pairs) < 2:
        return None
    table = [[b for b, _ in pairs], [c for _, c in pairs]]
    if min(sum(table[0]), sum(table[1])) <= 0:
        return None
    return float(stats.chi2_contingency(table, correction=False)[1])


def reason(kind: str, psi_value: float, p_value: float | None, level: str) -> str:
    test = "Kolmogorov-Smirnov" if kind == "number" else "chi-square"
    p_text = "not testable" if p_value is None else \
        ("p < 0.001" if p_value < 0.001 else f"p = {p_value:.3f}")
    if level == "stable":
        return f"Distribution looks the same (PSI {psi_value:.3f}, {test} {p_text})."
    return (f"Distribution shifted{' strongly' if level == 'significant' else ''} "
            f"(PSI {psi_value:.3f}, {test} {p_text}).")


def summary(columns: list[dict[str, Any]]) -> str:
    counts = {k: sum(1 for c in columns if c["severity"] == k)
              for k in ("significant", "moderate")}
    if not columns:
        return "No columns could be compared."
    if not counts["significant"] and not counts["moderate"]:
        return f"No drift found in {len(columns)} compared column(s)."
    parts = []
    if counts["significant"]:
        parts.append(f"{counts['significant']} column(s) shifted significantly")
    if counts["moderate"]:
        parts.append(f"{counts['moderate']} moderately")
    return ", ".join(parts) + f" out of {len(columns)} compared."
