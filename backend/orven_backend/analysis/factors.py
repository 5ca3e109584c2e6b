"""The coefficients a factor ranking is made of, from reduced data: a correlation with
its row count, group moments, a cross table or a bounded sample. Each returns plain
numbers; what cannot be computed is None."""

from __future__ import annotations

import math
from typing import Any, Sequence

import numpy as np
from scipy import stats

from ..core.first_imports import load

Z95 = 1.959963984540054


def fisher_ci(r: float | None, n: int, controls: int = 0) -> tuple[float | None, float | None]:
    """95 % confidence range of a correlation by Fisher's z; a partial correlation
    with `controls` variables held fixed loses one degree of freedom per control."""
    df = n - 3 - controls
    if r is None or not math.isfinite(r) or df < 1:
        return None, None
    if abs(r) >= 1:
        return r, r
    z = math.atanh(r)
    half = Z95 / math.sqrt(df)
    return math.tanh(z - half), math.tanh(z + half)


def correlation_p(r: float | None, n: int, controls: int = 0) -> float | None:
    """Two-sided p of a (partial) Pearson correlation by its t statistic."""
    df = n - 2 - controls
    if r is None or not math.isfinite(r) or df < 1:
        return None
    if abs(r) >= 1:
        return 0.0
    t = r * math.sqrt(df / (1 - r * r))
    return float(2 * stats.t.sf(abs(t), df))


def eta_from_groups(groups: Sequence[tuple[float, float, float]]) -> dict[str, Any] | None:
    """Eta (the square root of the one-way ANOVA's eta squared, between-groups over total
    sum of squares) and the ANOVA's p, from per-group (rows, mean, population variance).
    `corrected` is the bias-corrected form (the square root of epsilon squared, floored
    at 0), for a caller that names it so."""
    groups = [(n, m, v) for n, m, v in groups if n > 0]
    k = len(groups)
    total = sum(n for n, _, _ in groups)
    if k < 2 or total <= k:
        return None
    grand = sum(n * m for n, m, _ in groups) / total
    ss_between = sum(n * (m - grand) ** 2 for n, m, _ in groups)
    ss_within = sum(n * v for n, _, v in groups)
    ss_total = ss_between + ss_within
    if ss_total <= 0:
        return None
    ms_within = ss_within / (total - k)
    epsilon_sq = (ss_between - (k - 1) * ms_within) / ss_total
    if ss_within <= 0:
        p = 0.0
    else:
        f = (ss_between / (k - 1)) / ms_within
        p = float(stats.f.sf(f, k - 1, total - k))
    return {"value": math.sqrt(ss_between / ss_total), "p": p, "n": total, "groups": k,
            "eta_squared": ss_between / ss_total, "corrected": math.sqrt(max(0.0, epsilon_sq))}


def cramers_v(table: Sequence[Sequence[float]] | np.ndarray) -> dict[str, Any] | None:
    """Bias-corrected Cramér's V (Bergsma 2013) with the chi-square p; unreliable
    when more than a fifth of the expected counts are below 5."""
    obs = np.asarray(table, dtype=float)
    if obs.ndim != 2:
        return None
    obs = obs[obs.sum(axis=1) > 0][:, obs.sum(axis=0) > 0]
    r, c = obs.shape
    n = obs.sum()
    if r < 2 or c < 2 or n < 2:
        return None
    chi2, p, _, expected = stats.chi2_contingency(obs, correction=False)
    phi2 = chi2 / n
    phi2_c = max(0.0, phi2 - (r - 1) * (c - 1) / (n - 1))
    r_c = r - (r - 1) ** 2 / (n - 1)
    c_c = c - (c - 1) ** 2 / (n - 1)
    denom = min(r_c - 1, c_c - 1)
    value = math.sqrt(phi2_c / denom) if denom > 0 else 0.0
    unreliable = float((expected < 5).mean()) > 0.2
    return {"value": value, "p": float(p), "n": int(n), "unreliable": unreliable}


def weighted_eta(groups: Sequence[tuple[float, float, float]], n: int) -> float | None:
    """Eta from per-group (sum of weights, weighted mean, weighted population variance):
    the weighted between-groups share of the weighted total sum of squares. The weights
    are rescaled to add up to the `n` rows, as for `weighted_cramers_v`."""
    total = sum(w for w, _, _ in groups if w > 0)
    if total <= 0 or n <= 0:
        return None
    found = eta_from_groups([(w * n / total, m, v) for w, m, v in groups if w > 0])
    return None if found is None else float(found["value"])


def weighted_cramers_v(table: Sequence[Sequence[float]], n: int) -> float | None:
    """Bias-corrected Cramér's V of a table of summed weights, rescaled to add up to
    the `n` rows for the same reason as in `weighted_eta`."""
    obs = np.asarray(table, dtype=float)
    total = float(obs.sum()) if obs.size else 0.0
    if total <= 0 or n <= 0:
        return None
    found = cramers_v(obs * (n / total))
    return None if found is None else float(found["value"])


def bh_adjust(pvalues: Sequence[float | None]) -> list[float | None]:
    """Benjamini-Hochberg adjusted p-values over the tested entries (None stays None)."""
    from statsmodels.stats.multitest import multipletests

    present = [i for i, p in enumerate(pvalues) if p is not None and math.isfinite(p)]
    out: list[float | None] = [None] * len(pvalues)
    if not present:
        return out
    adjusted = multipletests([pvalues[i] for i in present], method="fdr_bh")[1]
    for i, q in zip(present, adjusted, strict=True):
        out[i] = float(q)
    return out


def _pair(t: np.ndarray, x: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    keep = ~(np.isnan(t) | np.isnan(x))
    return t[keep], x[keep]


def rank_correlation(method: str, t: np.ndarray, x: np.ndarray) -> tuple[float | None, float | None, int]:
    """Spearman's rho or Kendall's tau-b with its p and the pairwise-complete rows."""
    t, x = _pair(t, x)
    n = len(t)
    if n < 3 or np.ptp(t) == 0 or np.ptp(x) == 0:
        return None, None, n
    if method == "spearman":
        res = stats.spearmanr(t, x)
    else:
        res = stats.kendalltau(t, x, variant="b")
    r, p = float(res.statistic), float(res.pvalue)
    return (r if math.isfinite(r) else None), (p if math.isfinite(p) else None), n


def sort_order(t: np.ndarray) -> np.ndarray:
    """The outcome's sort order (empty cells last), taken once for `spearman_from_order`."""
    return np.argsort(t, kind="stable")


def spearman_from_order(order: np.ndarray, t: np.ndarray,
                        x: np.ndarray) -> tuple[float | None, float | None, int]:
    """Spearman's rho with its p over the pairwise-complete rows, as `rank_correlation`
    gives it, with the outcome's average ranks read off its sort order instead of
    sorting it again for every input."""
    keep = ~(np.isnan(t) | np.isnan(x))
    n = int(keep.sum())
    if n < 3 or np.ptp(t[keep]) == 0 or np.ptp(x[keep]) == 0:
        return None, None, n
    kept = order[keep[order]]                   # the complete rows in the outcome's order
    values = t[kept]
    first = np.r_[True, values[1:] != values[:-1]]
    bounds = np.r_[np.nonzero(first)[0], n]
    tie = first.cumsum()
    ranks_t = np.empty(n)
    # a tie's average rank, as scipy's rankdata gives it
    ranks_t[(np.cumsum(keep) - 1)[kept]] = 0.5 * (bounds[tie] + bounds[tie - 1] + 1)
    ranks_x = stats.rankdata(x[keep])
    rs = float(np.corrcoef(np.column_stack((ranks_t, ranks_x)), rowvar=False)[1, 0])
    if not math.isfinite(rs):
        return None, None, n
    dof = n - 2
    if abs(rs) < 1:
        t_stat = rs * math.sqrt(max(0.0, dof / ((rs + 1.0) * (1.0 - rs))))
    else:
        t_stat = math.copysign(math.inf, rs)
    p = float(2 * stats.t.sf(abs(t_stat), dof))
    return rs, (p if math.isfinite(p) else None), n


def partial_correlation(t: np.ndarray, x: np.ndarray, c: np.ndarray) -> tuple[float | None, int]:
    """Correlation of the residuals of outcome and input, each regressed (OLS) on the
    control, over the rows complete on all three."""
    import statsmodels.api as sm

    keep = ~(np.isnan(t) | np.isnan(x) | np.isnan(c))
    t, x, c = t[keep], x[keep], c[keep]
    n = len(t)
    if n < 5 or np.ptp(c) == 0:
        return None, n
    design = sm.add_constant(c, has_constant="add")
    rt = sm.OLS(t, design).fit().resid
    rx = sm.OLS(x, design).fit().resid
    if np.std(rt) == 0 or np.std(rx) == 0:
        return None, n
    r = float(np.corrcoef(rt, rx)[0, 1])
    return (r if math.isfinite(r) else None), n


def mutual_info(t: np.ndarray, x: np.ndarray, *, discrete_target: bool, discrete_input: bool,
                seed: int = 0) -> float | None:
    """Mutual information (nats) by scikit-learn's nearest-neighbour estimator over
    the pairwise-complete rows of a bounded sample."""
    # The ranking's workers ask for this side by side: a first import on each at once
    # has met Python's import deadlock (a 500 for the user's first ranking).
    selection = load("sklearn.feature_selection")[0]
    mutual_info_classif, mutual_info_regression = (selection.mutual_info_classif,
                                                   selection.mutual_info_regression)

    keep = ~(np.isnan(t) | np.isnan(x))
    t, x = t[keep], x[keep]
    if len(t) < 10 or np.ptp(x) == 0 or np.ptp(t) == 0:
        return None
    fn = mutual_info_classif if discrete_target else mutual_info_regression
    value = fn(x.reshape(-1, 1), t, discrete_features=[discrete_input], random_state=seed)[0]
    return float(max(0.0, value))


def heterogeneity(rs: Sequence[float], ns: Sequence[int]) -> dict[str, Any] | None:
    """Cochran's Q and I² of correlations on Fisher's z, each weighted by n - 3, with
    Q's chi-square p on k - 1 degrees of freedom."""
    pairs = [(math.atanh(max(-0.999999, min(0.999999, r))), n - 3)
             for r, n in zip(rs, ns, strict=True) if n > 3 and r is not None]
    k = len(pairs)
    if k < 2:
        return None
    weight = sum(w for _, w in pairs)
    mean = sum(z * w for z, w in pairs) / weight
    q = sum(w * (z - mean) ** 2 for z, w in pairs)
    df = k - 1
    i_squared = max(0.0, (q - df) / q) if q > 0 else 0.0
    return {"q": q, "df": df, "p": float(stats.chi2.sf(q, df)), "i_squared": i_squared}


def centred_correlation(t: np.ndarray, x: np.ndarray, groups: np.ndarray,
                        ranks: bool = False) -> tuple[float | None, int]:
    """The within-group correlation: outcome and input each centred on their group's
    mean (on within-group ranks for a rank method), over rows complete on both."""
    keep = ~(np.isnan(t) | np.isnan(x)) & (groups >= 0)
    t, x, g = t[keep], x[keep], groups[keep]
    if len(t) < 4:
        return None, len(t)
    tc, xc = np.empty_like(t), np.empty_like(x)
    for value in np.unique(g):
        idx = g == value
        a, b = t[idx], x[idx]
        if ranks:
            a, b = stats.rankdata(a), stats.rankdata(b)
        tc[idx], xc[idx] = a - a.mean(), b - b.mean()
    if np.std(tc) == 0 or np.std(xc) == 0:
        return None, len(t)
    return float(np.corrcoef(tc, xc)[0, 1]), len(t)
