"""Scales, correlation and agreement: Cronbach's alpha with McDonald's omega, the
correlation matrix, and the intraclass correlations with Bland-Altman limits."""

from __future__ import annotations

import math
import warnings
from typing import Any, Iterable, Sequence

import numpy as np

Z95 = 1.959963984540054


def _label(value: float | None) -> str | None:
    """The usual words for a reliability coefficient (George & Mallery's bands)."""
    if value is None or not math.isfinite(value):
        return None
    for edge, word in ((0.9, "excellent"), (0.8, "good"), (0.7, "acceptable"),
                       (0.6, "questionable"), (0.5, "poor")):
        if value >= edge:
            return word
    return "unacceptable"


def alpha_of(x: np.ndarray) -> float:
    """Cronbach's alpha of complete rows (items in columns)."""
    k = x.shape[1]
    item_var = x.var(axis=0, ddof=1).sum()
    total_var = x.sum(axis=1).var(ddof=1)
    return float(k / (k - 1) * (1 - item_var / total_var)) if total_var > 0 else float("nan")


def _alpha_ci(x: np.ndarray) -> tuple[float, list[float]]:
    """Alpha with Feldt's (1965) 95% interval: (1 - alpha) / (1 - population alpha)
    follows an F distribution on n - 1 and (n - 1)(k - 1) degrees of freedom. Worked
    here rather than through a statistics package whose import (plotting libraries
    included) cost more than the rest of a user's first reliability analysis."""
    from scipy.stats import f

    n, k = x.shape
    alpha = alpha_of(x)
    df1, df2 = n - 1, (n - 1) * (k - 1)
    lower = 1 - (1 - alpha) * float(f.isf(0.025, df1, df2))
    upper = 1 - (1 - alpha) * float(f.isf(0.975, df1, df2))
    return alpha, [lower, upper]


def omega_total(x: np.ndarray) -> tuple[float | None, str | None]:
    """McDonald's omega total (Σλ)²/((Σλ)² + Σψ) from a one-factor maximum-likelihood
    solution on the standardised items; refused under three items or for a Heywood case."""
    if x.shape[1] < 3:
        return None, "Omega needs at least 3 items."
    from sklearn.decomposition import FactorAnalysis

    sd = x.std(axis=0, ddof=1)
    if np.any(sd == 0):
        return None, "An item has the same answer in every row."
    z = (x - x.mean(axis=0)) / sd
    # The exact decomposition: the library's default, a randomised one made for many
    # columns, took seconds a fit on a tall table of a few items.
    fa = FactorAnalysis(n_components=1, svd_method="lapack").fit(z)
    lam = np.abs(fa.components_[0])
    psi = fa.noise_variance_
    if np.any(psi <= 1e-6) or np.any(lam >= 1.0):
        return None, ("The one-factor solution has an item with no unique variance "
                      "(a Heywood case), so omega would be misleading.")
    s = float(lam.sum()) ** 2
    return s / (s + float(psi.sum())), None


def reliability(names: Sequence[str], x: np.ndarray) -> dict[str, Any]:
    """Alpha, its Feldt interval, the per-item table, omega, and the items that disagree
    with the rest, found one at a time (the most opposed first) with the alpha each
    reversal would give."""
    n, k = x.shape
    alpha, ci = _alpha_ci(x)
    total = x.sum(axis=1)
    items = []
    for j, name in enumerate(names):
        rest = total - x[:, j]
        r = float(np.corrcoef(x[:, j], rest)[0, 1]) if x[:, j].std() > 0 and rest.std() > 0 \
            else float("nan")
        dropped = np.delete(x, j, axis=1)
        items.append({"item": name, "mean": float(x[:, j].mean()), "sd": float(x[:, j].std(ddof=1)),
                      "item_rest_r": r,
                      "alpha_if_dropped": alpha_of(dropped) if k > 2 else None})
    omega, refused = omega_total(x)
    # Reversal about each item's own observed range is enough to find which items are
    # opposed: the order and sign of the correlations do not depend on the range used.
    work = x.copy()
    flipped: list[str] = []
    steps = []
    while len(flipped) < k - 1:
        t = work.sum(axis=1)
        worst, worst_r = None, 0.0
        for j, name in enumerate(names):
            if name in flipped or work[:, j].std() == 0:
                continue
            r = float(np.corrcoef(work[:, j], t - work[:, j])[0, 1])
            if r < worst_r:
                worst, worst_r = j, r
        if worst is None:
            break
        lo, hi = x[:, worst].min(), x[:, worst].max()
        work[:, worst] = lo + hi - work[:, worst]
        flipped.append(names[worst])
        steps.append({"item": names[worst], "item_rest_r": worst_r, "alpha": alpha_of(work)})
    # Each reversal changes the rest of the scale for every other item, so an item
    # reversed early can end up opposed to the items reversed after it; and the search
    # stops one short of reversing every item. Whatever disagrees once the search is
    # done, reversed or not, needs a reader's judgement rather than another reversal.
    t = work.sum(axis=1)
    still = [name for j, name in enumerate(names)
             if steps and work[:, j].std() > 0
             and float(np.corrcoef(work[:, j], t - work[:, j])[0, 1]) < 0]
    return {
        "alpha": alpha, "alpha_ci": ci, "alpha_label": _label(alpha),
        "omega": omega, "omega_label": _label(omega), "omega_refused": refused,
        "n_items": k, "n_observations": n, "items": items,
        "negative_items": [s["item"] for s in steps],
        "reverse_steps": steps,
        "still_disagree": still,
        "alpha_if_reversed": steps[-1]["alpha"] if steps else None,
    }


def reversed_about(x: np.ndarray, lo: float, hi: float) -> np.ndarray:
    return lo + hi - x


def correlate(names: Sequence[str], cols: dict[str, np.ndarray], method: str) -> dict[str, Any]:
    """Every pair on its pairwise-complete rows: r, the Fisher-z interval, p, and the
    Benjamini-Hochberg adjusted p across all pairs; n, M and SD of each variable."""
    from scipy import stats

    pairs: list[dict[str, Any]] = []
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            both = ~np.isnan(cols[a]) & ~np.isnan(cols[b])
            xa, xb = cols[a][both], cols[b][both]
            n = int(both.sum())
            if n < 3 or xa.std() == 0 or xb.std() == 0:
                pairs.append({"a": a, "b": b, "n": n, "r": None, "p": None, "ci": None,
                              "reason": "Fewer than 3 shared rows, or a constant variable."})
                continue
            res = stats.pearsonr(xa, xb) if method == "pearson" else stats.spearmanr(xa, xb)
            r = float(res.statistic)
            ci = None
            if n > 3 and abs(r) < 1:
                z, se = math.atanh(r), 1 / math.sqrt(n - 3)
                ci = [math.tanh(z - Z95 * se), math.tanh(z + Z95 * se)]
            pairs.append({"a": a, "b": b, "n": n, "r": r, "p": float(res.pvalue), "ci": ci})
    described = []
    for c in names:
        v = cols[c][~np.isnan(cols[c])]
        described.append({"column": c, "n": int(v.size), "mean": float(v.mean()) if v.size else None,
                          "sd": float(v.std(ddof=1)) if v.size > 1 else None})
    return _matrix(names, pairs, method, described)


def pearson_pairwise(names: Sequence[str], chunks: Iterable[np.ndarray]) -> dict[str, Any]:
    """Pearson's r of every pair on its pairwise-complete rows, accumulated block by
    block as cross-products of the values shifted by the first block's means (which
    keeps the digits of values far from zero), with the p value of the t statistic on
    n - 2 df (the test `pearsonr` makes), the Fisher-z interval and the
    Benjamini-Hochberg adjusted p across all pairs; n, M and SD of each variable."""
    from scipy import stats

    k = len(names)
    shift: np.ndarray | None = None
    n = sa = sq = sp = np.zeros((k, k))
    for block in chunks:
        if shift is None:

            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)  # an all-empty column
                first = np.nanmean(block, axis=0)
            shift = np.where(np.isnan(first), 0.0, first)
        m = ~np.isnan(block)
        if m.all():
            # No empty cell: every pair's sums are the columns' own.
            d = block - shift
            n = n + len(d)
            sa = sa + d.sum(axis=0)[:, None]
            sq = sq + (d * d).sum(axis=0)[:, None]
        else:
            d = np.where(m, block - shift, 0.0)
            mf = m.astype(float)
            n = n + mf.T @ mf
            sa = sa + d.T @ mf
            sq = sq + (d * d).T @ mf
        sp = sp + d.T @ d
    if shift is None:
        shift = np.zeros(k)
    pairs: list[dict[str, Any]] = []
    for i, a in enumerate(names):
        for j in range(i + 1, k):
            b = names[j]
            nn = int(n[i, j])
            r = None
            if nn >= 3:
                cov = sp[i, j] - sa[i, j] * sa[j, i] / nn
                va = sq[i, j] - sa[i, j] ** 2 / nn
                vb = sq[j, i] - sa[j, i] ** 2 / nn
                if va > 0 and vb > 0:
                    r = float(max(-1.0, min(1.0, cov / math.sqrt(va * vb))))
            if r is None:
                pairs.append({"a": a, "b": b, "n": nn, "r": None, "p": None, "ci": None,
                              "reason": "Fewer than 3 shared rows, or a constant variable."})
                continue
            p = (float(2 * stats.t.sf(abs(r) * math.sqrt((nn - 2) / (1 - r * r)), nn - 2))
                 if abs(r) < 1 else 0.0)
            ci = None
            if nn > 3 and abs(r) < 1:
                z, se = math.atanh(r), 1 / math.sqrt(nn - 3)
                ci = [math.tanh(z - Z95 * se), math.tanh(z + Z95 * se)]
            pairs.append({"a": a, "b": b, "n": nn, "r": r, "p": p, "ci": ci})
    described = []
    for i, c in enumerate(names):
        nc = int(n[i, i])
        mean = float(shift[i] + sa[i, i] / nc) if nc else None
        sd = (float(math.sqrt(max(sq[i, i] - sa[i, i] ** 2 / nc, 0.0) / (nc - 1)))
              if nc > 1 else None)
        described.append({"column": c, "n": nc, "mean": mean, "sd": sd})
    return _matrix(names, pairs, "pearson", described)


def _matrix(names: Sequence[str], pairs: list[dict[str, Any]], method: str,
            described: list[dict[str, Any]]) -> dict[str, Any]:
    from scipy import stats

    ps = [p["p"] for p in pairs if p["p"] is not None]
    if ps:
        adj = iter(stats.false_discovery_control(np.asarray(ps), method="bh").tolist())
        for p in pairs:
            p["p_adjusted"] = next(adj) if p["p"] is not None else None
    matrix: list[list[Any]] = [[1.0 if a == b else None for b in names] for a in names]
    for p in pairs:
        i, j = names.index(p["a"]), names.index(p["b"])
        matrix[i][j] = matrix[j][i] = p["r"]
    return {"method": method, "columns": list(names), "matrix": matrix, "pairs": pairs,
            "variables": described,
            "note": "p values are adjusted for the number of pairs tested (Benjamini-Hochberg)."}


# The headline form per design (Koo & Li 2016): two-way absolute agreement, single measure.
_ICC_NAMES = {"ICC(1,1)": "One-way random, single measurement",
              "ICC(A,1)": "Two-way, absolute agreement, single measurement",
              "ICC(C,1)": "Two-way, consistency, single measurement",
              "ICC(1,k)": "One-way random, mean of k measurements",
              "ICC(A,k)": "Two-way, absolute agreement, mean of k measurements",
              "ICC(C,k)": "Two-way, consistency, mean of k measurements"}


def _icc_label(v: float | None) -> str | None:
    if v is None or not math.isfinite(v):
        return None
    return ("excellent" if v > 0.9 else "good" if v >= 0.75 else
            "moderate" if v >= 0.5 else "poor")


def icc(names: Sequence[str], x: np.ndarray, design: str) -> dict[str, Any]:
    """All six intraclass correlations (Shrout & Fleiss, McGraw & Wong), the headline
    two-way absolute agreement for one measurement, SEM and MDC95 (Weir 2005), and for
    two columns the Bland-Altman bias and 95% limits of agreement."""
    import pandas as pd
    import pingouin as pg

    n, k = x.shape
    long = pd.DataFrame({"subject": np.repeat(np.arange(n), k), "rater": np.tile(np.arange(k), n),
                         "score": x.reshape(-1)})
    table = pg.intraclass_corr(long, targets="subject", raters="rater", ratings="score")
    models = []
    for _, row in table.iterrows():
        lo, hi = row["CI95"]
        models.append({"model": row["Type"], "description": _ICC_NAMES.get(row["Type"]),
                       "icc": float(row["ICC"]),
                       "f": float(row["F"]), "df1": float(row["df1"]), "df2": float(row["df2"]),
                       "p": float(row["pval"]),
                       "ci": [float(lo), float(hi)] if np.isfinite([lo, hi]).all() else None})
    head = next(m for m in models if m["model"] == "ICC(A,1)")
    pooled_sd = float(math.sqrt(x.var(axis=0, ddof=1).mean()))
    sem = pooled_sd * math.sqrt(max(0.0, 1 - head["icc"]))
    out: dict[str, Any] = {
        "design": design, "icc": head["icc"], "icc_form": head["model"], "ci": head["ci"],
        "icc_label": _icc_label(head["icc"]), "p_value": head["p"], "n_subjects": n,
        "k_raters": k, "models": models, "pooled_sd": pooled_sd, "sem": sem,
        "mdc95": Z95 * math.sqrt(2) * sem, "bland_altman": None,
    }
    if k == 2:
        d = x[:, 0] - x[:, 1]
        bias, sd = float(d.mean()), float(d.std(ddof=1))
        out["bland_altman"] = {"bias": bias, "sd_diff": sd, "lower": bias - Z95 * sd,
                               "upper": bias + Z95 * sd, "n_pairs": n}
    return out
