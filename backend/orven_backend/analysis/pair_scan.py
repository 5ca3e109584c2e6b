"""Pairs of columns that move together: every pair of analysable columns tested once.

Two numbers: Pearson's r (DuckDB's corr() for every pair in one scan), tested with
t = r sqrt((n - 2) / (1 - r^2)) on n - 2 degrees of freedom. A number across the
groups of a category: one-way ANOVA F with eta (the square root of the between-groups
share of the sum of squares) from one GROUP BY per category column; groups under 3
rows are dropped and counted. Two categories: the chi-square test of their
contingency table with the bias-corrected Cramér's V (Bergsma 2013).

Pairs sharing fewer than MIN_SHARED rows are not tested. p-values are corrected with
Benjamini-Hochberg over every pair tested; a pair is kept when its adjusted p is below
0.05 and its effect at least MIN_EFFECT."""

from __future__ import annotations

import itertools
import math
from typing import Any, Callable, Sequence

import duckdb

from .. import dtypes
from ..core.results import first_row
from ..sql import nan_as_null, quote_ident
from .subgroups import benjamini_hochberg

MIN_SHARED = 30
MIN_GROUP = 3
MIN_EFFECT = 0.1
ALPHA = 0.05
LOW_N = 100
MAX_LEVELS = 50
PAIRS_PER_SCAN = 60


def _v(name: str, dtype: str) -> str:
    q = quote_ident(name)
    if dtypes.is_fractional(dtype):
        return nan_as_null(f"CAST({q} AS DOUBLE)")
    return f"CAST({q} AS DOUBLE)"


def pearson_ps(rs: Sequence[float], ns: Sequence[int]) -> list[float]:
    """The two-sided p of each Pearson r on its n rows. One call into the t distribution
    for every pair: each call on its own costs a quarter of a millisecond of argument
    checks, which a scan of a few thousand pairs of a wide table spends many times over."""
    import numpy as np
    from scipy import stats as st

    r = np.asarray(rs, dtype=float)
    n = np.asarray(ns, dtype=float)
    p = np.where(n < 3, 1.0, 0.0)
    open_ = (n >= 3) & (np.abs(r) < 1.0)
    if open_.any():
        ro, no = r[open_], n[open_]
        t = ro * np.sqrt((no - 2) / (1 - ro * ro))
        p[open_] = 2 * st.t.sf(np.abs(t), no - 2)
    return [float(v) for v in p]


def anova(groups: Sequence[tuple[int, float, float]]) -> dict[str, Any] | None:
    """One-way ANOVA from each group's (count, sum, sum of squares), groups under
    MIN_GROUP rows left out (counted in `groups_dropped`): F, its degrees of freedom
    and eta; its p comes from `anova_ps`, with those of the scan's other ANOVAs."""
    kept = [g for g in groups if g[0] >= MIN_GROUP]
    dropped = len(groups) - len(kept)
    k = len(kept)
    n = sum(g[0] for g in kept)
    if k < 2 or n - k < 1:
        return None
    grand = sum(g[1] for g in kept) / n
    ssb = sum(g[0] * (g[1] / g[0] - grand) ** 2 for g in kept)
    ssw = sum(g[2] - g[1] * g[1] / g[0] for g in kept)
    ssw = max(ssw, 0.0)
    sst = ssb + ssw
    if sst <= 0:
        return None
    # Every group holds one value where ssw is 0: F then has no finite value.
    f = None if ssw <= 0 else (ssb / (k - 1)) / (ssw / (n - k))
    return {"statistic": f, "df": (k - 1, n - k), "effect": math.sqrt(ssb / sst), "n": n,
            "groups_dropped": dropped}


def anova_ps(results: Sequence[dict[str, Any]]) -> list[float]:
    """The p of each F of `anova`, in one call into the F distribution."""
    import numpy as np
    from scipy import stats as st

    finite = [r for r in results if r["statistic"] is not None]
    ps = iter(st.f.sf(np.array([r["statistic"] for r in finite], dtype=float),
                      np.array([r["df"][0] for r in finite], dtype=float),
                      np.array([r["df"][1] for r in finite], dtype=float)) if finite else ())
    # Without a finite F every group holds one value: the groups decide the outcome.
    return [0.0 if r["statistic"] is None else float(next(ps)) for r in results]


def chi_square(table: Sequence[Sequence[int]]) -> dict[str, Any] | None:
    """Pearson's chi-square test of a contingency table (no continuity correction)
    with the bias-corrected Cramér's V."""
    import numpy as np
    from scipy import stats as st

    counts = np.asarray(table, dtype=float)
    counts = counts[counts.sum(axis=1) > 0][:, counts.sum(axis=0) > 0]
    if counts.ndim != 2 or min(counts.shape) < 2:
        return None
    r, c = counts.shape
    n = counts.sum()
    expected = np.outer(counts.sum(axis=1), counts.sum(axis=0)) / n
    chi2 = float(((counts - expected) ** 2 / expected).sum())
    p = float(st.chi2.sf(chi2, (r - 1) * (c - 1)))
    phi2 = max(0.0, chi2 / n - (r - 1) * (c - 1) / (n - 1))
    r_corr = r - (r - 1) ** 2 / (n - 1)
    c_corr = c - (c - 1) ** 2 / (n - 1)
    denominator = min(r_corr - 1, c_corr - 1)
    v = math.sqrt(phi2 / denominator) if denominator > 0 else 0.0
    determines = bool((np.count_nonzero(counts, axis=1) == 1).all()
                      or (np.count_nonzero(counts, axis=0) == 1).all())
    return {"statistic": chi2, "p_value": p, "effect": min(1.0, v), "n": int(n),
            "smallest_cell": int(counts[counts > 0].min()), "determines": determines}


def weighted_r(sw: float, sx: float, sy: float, sxx: float, syy: float, sxy: float) -> float | None:
    """Pearson's r with weights, from the weighted sums (sum w, sum w x, sum w y, sum w
    x^2, sum w y^2, sum w x y)."""
    vx = sw * sxx - sx * sx
    vy = sw * syy - sy * sy
    if vx <= 0 or vy <= 0:
        return None
    return max(-1.0, min(1.0, (sw * sxy - sx * sy) / math.sqrt(vx * vy)))


def scan(rel: duckdb.DuckDBPyRelation, columns: Sequence[tuple[str, str, str]], *,
         weight: tuple[str, str] | None = None,
         check: Callable[[], None] = lambda: None,
         progress: Callable[[float, str], None] = lambda _p, _m: None) -> dict[str, Any]:
    """Every pair of `columns` ((name, "number" | "category", DuckDB type)) tested on
    the rows of `rel`. Answers the tested pairs (with their adjusted p) and the count of
    pairs left untested for too few shared rows. With a `weight` (name, type) whose
    every value is positive, correlations between two numbers are weighted; their
    p-values, and every other test, are not."""
    numbers = [c for c in columns if c[1] == "number"]
    categories = [c for c in columns if c[1] == "category"]
    tested: list[dict[str, Any]] = []
    untested = 0
    # Two numbers: every pair's r and shared rows in one scan.
    pairs = list(itertools.combinations(numbers, 2))
    found: list[Any] = []
    # A few dozen pairs per scan: each correlation keeps its own running sums per
    # thread, and a thousand of them at once take more memory than the scans save.
    w = None
    if weight is not None and pairs:
        w = _v(*weight)
        bad = first_row(rel.aggregate(f"count(*) FILTER (WHERE {w} IS NULL OR {w} <= 0)"))
        if bad is None or bad[0]:
            w = None
    per_pair = 8 if w else 2
    for start in range(0, len(pairs), PAIRS_PER_SCAN):
        check()
        parts = []
        for (a, _, ta), (b, _, tb) in pairs[start:start + PAIRS_PER_SCAN]:
            x, y = _v(a, ta), _v(b, tb)
            both = f"{x} IS NOT NULL AND {y} IS NOT NULL"
            # regr_count counts the rows where both are there, as a count filtered on
            # both would; beside 60 correlations it takes a quarter of the time.
            parts += [f"corr({x}, {y})", f"regr_count({y}, {x})"]
            if w:
                parts += [f"sum({w}) FILTER (WHERE {both})", f"sum({w} * {x}) FILTER (WHERE {both})",
                          f"sum({w} * {y}) FILTER (WHERE {both})",
                          f"sum({w} * {x} * {x}) FILTER (WHERE {both})",
                          f"sum({w} * {y} * {y}) FILTER (WHERE {both})",
                          f"sum({w} * {x} * {y}) FILTER (WHERE {both})"]
        found.extend(first_row(rel.aggregate(", ".join(parts))) or ())
    # Each test's p is worked out once the scans are done, all of a kind in one call.
    correlated: list[tuple[dict[str, Any], float, int]] = []
    if pairs:
        for i, ((a, _, _), (b, _, _)) in enumerate(pairs):
            row = found[per_pair * i:per_pair * (i + 1)]
            r, n = row[0], int(row[1] or 0)
            if n < MIN_SHARED or r is None or not math.isfinite(r):
                untested += 1
                continue
            shown, measure = r, "r"
            if w:
                rw = weighted_r(*(float(v or 0.0) for v in row[2:]))
                if rw is not None:
                    shown, measure = rw, "weighted_r"
            tested.append({"insight_type": "pearson", "col_a": a, "col_b": b, "statistic": shown,
                           "effect": shown, "effect_measure": measure, "p_value": None,
                           "n": n, "groups_dropped": 0, "weighted": measure == "weighted_r"})
            correlated.append((tested[-1], r, n))
    for (pair, _, _), p in zip(correlated, pearson_ps([r for _, r, _ in correlated],
                                                     [n for _, _, n in correlated]), strict=True):
        pair["p_value"] = p
    progress(30, "Comparing numbers across groups")
    check()
    # A number across a category's groups: one GROUP BY per category column.
    compared: list[tuple[dict[str, Any], dict[str, Any]]] = []
    for g, _, _ in categories:
        check()
        if not numbers:
            break
        parts = []
        for a, _, ta in numbers:
            x = _v(a, ta)
            parts += [f"count({x})", f"sum({x})", f"sum({x} * {x})"]
        key = quote_ident(g)
        rows = rel.aggregate(f"{key} AS g, {', '.join(parts)}", key).fetchall()
        rows = [r for r in rows if r[0] is not None]
        for j, (a, _, _) in enumerate(numbers):
            groups = [(int(r[1 + 3 * j]), float(r[2 + 3 * j] or 0.0), float(r[3 + 3 * j] or 0.0))
                      for r in rows if r[1 + 3 * j]]
            result = anova(groups) if len(groups) <= MAX_LEVELS else None
            if result is None or result["n"] < MIN_SHARED:
                untested += 1
                continue
            tested.append({"insight_type": "anova", "col_a": a, "col_b": g,
                           "statistic": result["statistic"], "effect": result["effect"],
                           "effect_measure": "eta", "p_value": None,
                           "n": result["n"], "groups_dropped": result["groups_dropped"],
                           "weighted": False})
            compared.append((tested[-1], result))
    for (pair, _), p in zip(compared, anova_ps([r for _, r in compared]), strict=True):
        pair["p_value"] = p
    progress(60, "Comparing categories")
    for (a, _, _), (b, _, _) in itertools.combinations(categories, 2):
        check()
        qa, qb = quote_ident(a), quote_ident(b)
        rows = rel.filter(f"{qa} IS NOT NULL AND {qb} IS NOT NULL").aggregate(
            f"CAST({qa} AS VARCHAR) AS a, CAST({qb} AS VARCHAR) AS b, count(*) AS n",
            f"CAST({qa} AS VARCHAR), CAST({qb} AS VARCHAR)").fetchall()
        la = sorted({r[0] for r in rows})
        lb = sorted({r[1] for r in rows})
        if len(la) > MAX_LEVELS or len(lb) > MAX_LEVELS:
            untested += 1
            continue
        ia, ib = {v: i for i, v in enumerate(la)}, {v: i for i, v in enumerate(lb)}
        table = [[0] * len(lb) for _ in la]
        for x, y, n in rows:
            table[ia[x]][ib[y]] = int(n)
        result = chi_square(table)
        if result is None or result["n"] < MIN_SHARED:
            untested += 1
            continue
        tested.append({"insight_type": "chi2", "col_a": a, "col_b": b,
                       "statistic": result["statistic"], "effect": result["effect"],
                       "effect_measure": "cramers_v", "p_value": result["p_value"],
                       "n": result["n"], "groups_dropped": 0, "weighted": False,
                       "smallest_cell": result["smallest_cell"],
                       "determines": result["determines"]})
    adjusted = benjamini_hochberg([t["p_value"] for t in tested])
    for pair, adj in zip(tested, adjusted, strict=True):
        pair["p_adjusted"] = adj
        pair["significant"] = adj < ALPHA and abs(pair["effect"]) >= MIN_EFFECT
        pair["low_n"] = pair["n"] < LOW_N
    progress(95, "Correcting for every pair tested")
    return {"pairs": tested, "untested": untested}
