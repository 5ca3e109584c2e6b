"""Propensity scores: a logit of treatment on the covariates, then 1:1 nearest-neighbour
matching without replacement within 0.2 SD of the logit of the score, or stabilised
inverse-probability weights with a robust weighted regression; covariate balance as
standardised mean differences before and after."""

from __future__ import annotations

import bisect
from typing import Any, Sequence

import numpy as np
import statsmodels.api as sm

from ...core.errors import Invalid

CALIPER_SD = 0.2
WITHHELD = ("The p-value of a matched comparison is not shown: the matched pairs are "
            "not independent samples, so an ordinary test would overstate its certainty.")


def smd(x: np.ndarray, t: np.ndarray, w: np.ndarray | None = None) -> float | None:
    """Standardised mean difference: the (weighted) means' difference over the pooled
    standard deviation of the two groups before adjustment."""
    w = np.ones(len(x)) if w is None else w
    m1 = np.average(x[t == 1], weights=w[t == 1])
    m0 = np.average(x[t == 0], weights=w[t == 0])
    s = np.sqrt((np.var(x[t == 1], ddof=1) + np.var(x[t == 0], ddof=1)) / 2)
    return float((m1 - m0) / s) if s > 0 else None


def match(logit: np.ndarray, t: np.ndarray, caliper: float) -> list[tuple[int, int]]:
    """Greedy 1:1 nearest neighbour without replacement, treated rows in order of their
    score (highest first), each to the closest unused control within the caliper; of
    controls equally close, the first row.

    The controls are kept sorted by score, so the closest unused one is found beside the
    treated row's place in that order instead of by measuring every control (which made a
    few thousand rows a matter of seconds). Each distinct score holds its unused controls
    in row order, and exhausted scores are skipped through pointers that jump over them."""
    controls = np.flatnonzero(t == 0)
    scores, where = np.unique(logit[controls], return_inverse=True)
    groups: list[list[int]] = [[] for _ in scores]
    for c, g in zip(controls.tolist(), where.tolist(), strict=True):  # rows ascending: heads first
        groups[g].append(c)
    heads = [0] * len(scores)
    m = len(scores)
    # right[k]: the first live score at or after k (m: none); left[k + 1]: the last live
    # score at or before k (-1: none).
    right = list(range(m + 1))
    left = list(range(m + 1))

    def live_right(k: int) -> int:
        root = k
        while right[root] != root:
            root = right[root]
        while right[k] != root:
            right[k], k = root, right[k]
        return root

    def live_left(k: int) -> int:
        root = k + 1
        while left[root] != root:
            root = left[root]
        k += 1
        while left[k] != root:
            left[k], k = root, left[k]
        return root - 1

    values = scores.tolist()
    pairs = []
    for i in sorted(np.flatnonzero(t == 1), key=lambda k: -logit[k]):
        x = float(logit[i])
        at = bisect.bisect_left(values, x)
        r, lo = live_right(at), live_left(at - 1)
        if r == m and lo == -1:
            break
        # Distances are compared as computed, so scores further out whose difference
        # rounds to the same distance are candidates too.
        found: list[tuple[float, int]] = []
        while r < m:
            found.append((abs(values[r] - x), r))
            r = live_right(r + 1)
            if r == m or abs(values[r] - x) != found[-1][0]:
                break
        while lo >= 0:
            found.append((abs(values[lo] - x), lo))
            lo = live_left(lo - 1)
            if lo < 0 or abs(values[lo] - x) != found[-1][0]:
                break
        best = min(d for d, _ in found)
        if not best <= caliper:
            continue
        g = min((k for d, k in found if d == best), key=lambda k: groups[k][heads[k]])
        pairs.append((int(i), groups[g][heads[g]]))
        heads[g] += 1
        if heads[g] == len(groups[g]):
            right[g] = g + 1
            left[g + 1] = g
    return pairs


def psm(y: np.ndarray, t: np.ndarray, X: np.ndarray, names: Sequence[str], method: str) -> dict[str, Any]:
    n1, n0 = int(t.sum()), int(len(t) - t.sum())
    if min(n1, n0) < 2:
        raise Invalid("Each arm needs at least 2 rows with every covariate filled.",
                      code="too_few_rows")
    fit = sm.Logit(t, sm.add_constant(X, has_constant="add")).fit(disp=0, maxiter=200)
    p = np.clip(np.asarray(fit.predict()), 1e-9, 1 - 1e-9)
    lg = np.log(p / (1 - p))
    before = {n: smd(X[:, i], t) for i, n in enumerate(names)}
    out: dict[str, Any] = {"method": method, "n_treated": n1, "n_control": n0}
    if method == "matching":
        caliper = CALIPER_SD * float(np.std(lg, ddof=1))
        pairs = match(lg, t, caliper)
        if len(pairs) < 2:
            raise Invalid("Fewer than 2 treated rows found a control within the caliper.",
                          code="no_matches")
        idx = np.array([k for pair in pairs for k in pair])
        after = {n: smd(X[idx, i], t[idx]) for i, n in enumerate(names)}
        diffs = np.array([y[a] - y[b] for a, b in pairs])
        out.update(estimate=float(diffs.mean()), p_value=None, withheld_reason=WITHHELD,
                   n_matched_pairs=len(pairs), n_unmatched_treated=n1 - len(pairs),
                   caliper=caliper, method_note=(
                       f"1:1 nearest-neighbour matching without replacement within "
                       f"{CALIPER_SD} SD of the logit of the propensity score; "
                       f"{len(pairs)} of {n1} treated rows matched."))
    else:
        share = t.mean()
        w = np.where(t == 1, share / p, (1 - share) / (1 - p))
        after = {n: smd(X[:, i], t, w) for i, n in enumerate(names)}
        res = sm.WLS(y, sm.add_constant(t.astype(float)), weights=w).fit(cov_type="HC1")
        ci = np.asarray(res.conf_int())
        out.update(estimate=float(res.params[1]), se=float(res.bse[1]), p_value=float(res.pvalues[1]),
                   ci_low=float(ci[1, 0]), ci_high=float(ci[1, 1]), withheld_reason=None,
                   max_weight=float(w.max()), method_note=(
                       "Stabilised inverse-probability weights; the effect from a weighted "
                       "regression with robust (HC1) standard errors."))
    out["balance"] = [{"covariate": n, "smd_before": before[n], "smd_after": after[n]} for n in names]
    out["effect_size"] = out["estimate"]
    out["effect_kind"] = "treatment_effect"
    return out
