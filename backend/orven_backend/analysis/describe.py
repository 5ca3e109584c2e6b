"""The figures of the descriptive summary that are worked out from counted sums: the
mean and SD back from shifted sums, weighted figures, the Wilson interval of a share,
and the comparison of groups (one test per row, Benjamini-Hochberg across rows)."""

from __future__ import annotations

import math
from typing import Any, Mapping, Sequence


def finite(value: Any) -> float | None:
    if value is None:
        return None
    f = float(value)
    return f if math.isfinite(f) else None


def wilson_pct(k: int, n: int) -> tuple[float | None, float | None]:
    """The 95% Wilson score interval of k out of n, in percent."""
    if n <= 0:
        return None, None
    from statsmodels.stats.proportion import proportion_confint

    low, high = proportion_confint(k, n, alpha=0.05, method="wilson")
    return float(low) * 100, float(high) * 100


OVERFLOW_NOTE = ("These values are so large that their standard deviation cannot be "
                 "represented; it is not shown.")


def numeric(agg: Mapping[str, Any]) -> dict[str, Any]:
    """mean, std (n-1), min, quartiles and max from a column's counted sums of the
    values shifted by `shift` and divided by `scale`; the weighted mean and SD when
    weighted sums are present. The weighted SD is
    sqrt(sum w(x - xw)^2 / sum w * n / (n - 1)), null under two weighted rows."""
    shift = agg.get("shift", 0.0)
    scale = agg.get("scale", 1.0)
    n = int(agg["count"] or 0)
    mean_d = finite(agg.get("mean_d"))
    var_d = finite(agg.get("var_d"))
    quartiles = agg.get("quartiles") or [None, None, None]
    out: dict[str, Any] = {
        "mean": finite(shift + mean_d * scale) if mean_d is not None and n else None,
        "std": finite(math.sqrt(max(var_d, 0.0)) * scale) if var_d is not None and n > 1
        else None,
        "min": finite(agg.get("min")), "max": finite(agg.get("max")),
        "q1": finite(quartiles[0]), "median": finite(quartiles[1]), "q3": finite(quartiles[2]),
    }
    if n > 1 and out["std"] is None:
        out["std_overflow_note"] = OVERFLOW_NOTE
    if "w_sum" in agg:
        w_sum, w_d, w_dd = finite(agg["w_sum"]), finite(agg["w_d"]), finite(agg["w_dd"])
        w_n = int(agg["w_n"] or 0)
        mean = std = None
        if w_sum and w_d is not None and w_dd is not None:
            centre = w_d / w_sum
            mean = finite(shift + centre * scale)
            if w_n >= 2:
                spread = max(w_dd / w_sum - centre * centre, 0.0)
                std = finite(math.sqrt(spread * w_n / (w_n - 1)) * scale)
        out.update(weighted_mean=mean, weighted_std=std)
    return out


# ---- comparisons -------------------------------------------------------------------

def welch(a: tuple[int, float, float], b: tuple[int, float, float]) -> dict[str, Any] | None:
    """Welch's t-test of two groups given (n, mean, variance), with Hedges' g."""
    from scipy.stats import ttest_ind_from_stats

    (n1, m1, v1), (n2, m2, v2) = a, b
    if n1 < 2 or n2 < 2:
        return None
    t, p = ttest_ind_from_stats(m1, math.sqrt(v1), n1, m2, math.sqrt(v2), n2, equal_var=False)
    pooled = ((n1 - 1) * v1 + (n2 - 1) * v2) / (n1 + n2 - 2)
    g = None
    if pooled > 0:
        g = (m1 - m2) / math.sqrt(pooled) * (1 - 3 / (4 * (n1 + n2) - 9))
    return {"test": "Welch's t-test", "statistic": finite(t), "p": finite(p),
            "effect_size": g, "effect_size_type": "hedges_g"}


def anova(groups: Sequence[tuple[int, float, float]]) -> dict[str, Any] | None:
    """One-way ANOVA from each group's (n, mean, variance), with eta squared."""
    from scipy.stats import f as f_dist

    groups = [g for g in groups if g[0] >= 1]
    k = len(groups)
    total = sum(n for n, _, _ in groups)
    if k < 2 or total - k < 1:
        return None
    grand = sum(n * m for n, m, _ in groups) / total
    between = sum(n * (m - grand) ** 2 for n, m, _ in groups)
    within = sum((n - 1) * v for n, _, v in groups if n > 1)
    if within <= 0:
        return None
    f = (between / (k - 1)) / (within / (total - k))
    return {"test": "One-way ANOVA", "statistic": f, "p": float(f_dist.sf(f, k - 1, total - k)),
            "df": [k - 1, total - k], "effect_size": between / (between + within),
            "effect_size_type": "eta_squared"}


def kruskal_from_counts(table: Mapping[Any, Mapping[Any, int]]) -> dict[str, Any] | None:
    """Kruskal-Wallis H (tie-corrected) from each group's counts of each value, with
    epsilon squared H / (N - 1)."""
    from scipy.stats import chi2

    values = sorted({v for counts in table.values() for v in counts})
    totals = {v: sum(counts.get(v, 0) for counts in table.values()) for v in values}
    n = sum(totals.values())
    groups = [g for g, counts in table.items() if sum(counts.values()) > 0]
    if len(groups) < 2 or n < 3 or len(values) < 2:
        return None
    rank, below = {}, 0
    for v in values:
        rank[v] = below + (totals[v] + 1) / 2
        below += totals[v]
    h = 12 / (n * (n + 1)) * sum(
        sum(c * rank[v] for v, c in table[g].items()) ** 2 / sum(table[g].values())
        for g in groups) - 3 * (n + 1)
    ties = 1 - sum(t ** 3 - t for t in totals.values()) / (n ** 3 - n)
    h /= ties
    return {"test": "Kruskal-Wallis", "statistic": h,
            "p": float(chi2.sf(h, len(groups) - 1)), "df": [len(groups) - 1],
            "effect_size": h / (n - 1), "effect_size_type": "epsilon_squared"}


def chi_square(table: Mapping[Any, Mapping[Any, int]]) -> dict[str, Any] | None:
    """Pearson's chi-square of the group-by-value table (no continuity correction),
    with Cramer's V."""
    from scipy.stats import chi2_contingency

    values = sorted({v for counts in table.values() for v in counts}, key=str)
    groups = [g for g, counts in table.items() if sum(counts.values()) > 0]
    if len(groups) < 2 or len(values) < 2:
        return None
    matrix = [[table[g].get(v, 0) for v in values] for g in groups]
    result = chi2_contingency(matrix, correction=False)
    n = sum(map(sum, matrix))
    v = math.sqrt(result.statistic / (n * (min(len(groups), len(values)) - 1)))
    return {"test": "Chi-square", "statistic": float(result.statistic),
            "p": float(result.pvalue), "df": [int(result.dof)], "effect_size": v,
            "effect_size_type": "cramers_v"}


def adjust(rows: list[dict[str, Any]]) -> None:
    """Sets `p_adjusted` on every row with a p-value (Benjamini-Hochberg)."""
    from scipy.stats import false_discovery_control

    tested = [r for r in rows if r.get("p") is not None]
    if not tested:
        return
    adjusted = false_discovery_control([r["p"] for r in tested], method="bh")
    for r, p in zip(tested, adjusted, strict=True):
        r["p_adjusted"] = float(p)


def summary(rows: list[dict[str, Any]]) -> dict[str, int]:
    tested = [r for r in rows if r.get("p") is not None]
    unweighted = sum(1 for r in tested if r.get("unweighted"))
    significant = sum(1 for r in tested if not r.get("unweighted")
                      and r.get("p_adjusted") is not None and r["p_adjusted"] < 0.05)
    return {"tested": len(tested), "significant_after_adjustment": significant,
            "unweighted_tested": unweighted}
