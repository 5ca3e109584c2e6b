"""Comparing one numeric measure across the groups of another column.

The group means, variances and counts are aggregated in SQL on the relation given;
the tests run on those aggregates: Welch's t-test for two groups, Welch's ANOVA for
three or more (neither assumes equal variances), Hedges' g for two groups. The facts
beside the test say how far its assumptions hold: the Brown-Forsythe form of Levene's
test (deviations from each group's median) and a Shapiro-Wilk test per group, on at
most `SAMPLE_MAX` values of each group, drawn by a fixed hash order.
"""

from __future__ import annotations

import math
from typing import Any, Iterable, Mapping, Sequence

import duckdb
import numpy as np
from scipy import special, stats

from .. import dtypes
from ..core.relations import query_over
from ..sql import quote_ident

try:
    # The routine behind `stats.shapiro`, which takes coefficients worked out before.
    from scipy.stats._morestats import swilk as _swilk
except ImportError:  # pragma: no cover - another scipy: `stats.shapiro` alone
    _swilk = None

SAMPLE_MAX = 5_000
# Names of the sample query's own columns (its subquery shows no other).
G, V, H = "g", "v", "h"
# A group needs two values for a variance.
MIN_GROUP_N = 2


def _bound(sizes: Iterable[int]) -> int | None:
    """The highest row-key hash (of the 2**64) the cheap hash filter keeps so that a
    little over SAMPLE_MAX values of each group pass it, when every group is larger
    than that; None otherwise. Hashes are spread evenly, so the filter keeps that
    share of each group's rows, and the rows it keeps are each group's lowest hashes:
    1.1 times the share keeps about 5,500 rows of the smallest group, over six standard
    deviations above the 5,000 needed. A filter on the hash itself (rather than on a
    remainder of it) costs a comparison a row, not a division."""
    found = list(sizes)
    if not found or min(found) <= SAMPLE_MAX:
        return None
    return min(int(1.1 * SAMPLE_MAX / min(found) * 2 ** 64), 2 ** 64 - 1)


def _kept(key: str, bound: int) -> str:
    """The hash filter keeping the rows whose key hashes no higher than `bound`."""
    return f"hash({quote_ident(key)}) <= CAST({int(bound)} AS UBIGINT)"


def _group_rows(rel: duckdb.DuckDBPyRelation, group: str, measure: str,
                sample: tuple[str, int] | None = None
                ) -> tuple[list[tuple[Any, ...]], dict[Any, tuple[np.ndarray, np.ndarray]] | None]:
    """Per group: value, n, mean, variance; with `sample` (the key column and a hash
    bound) also, read in the same pass, each group's values whose key hashes no higher
    than the bound, as (hashes, values) arrays for `_ranked`. The pairs come over as
    Arrow, so only with a group column whose values Arrow gives as DuckDB does (else
    None, and the caller draws the sample in a pass of its own)."""
    g, x = quote_ident(group), quote_ident(measure)
    sql = f"SELECT {g} AS {G}, count({x}) AS n, avg({x}) AS mean, var_samp({x}) AS var"
    order = f" FROM __orven_rows GROUP BY {g} ORDER BY {g} NULLS LAST"
    if sample is None or not _arrow_plain(rel, group):
        return query_over(rel, sql + order).fetchall(), None
    h = f"hash({quote_ident(sample[0])})"
    sql += (f", list(struct_pack({H} := {h}, {V} := CAST({x} AS DOUBLE))) FILTER "
            f"(WHERE {x} IS NOT NULL AND {_kept(sample[0], sample[1])}) AS pairs")
    table = query_over(rel, sql + order).fetch_arrow_table()
    rows = list(zip(*(table.column(c).to_pylist() for c in (G, "n", "mean", "var")),
                    strict=True))
    return rows, dict(zip((r[0] for r in rows), _split(table.column("pairs")), strict=True))


def _arrow_plain(rel: duckdb.DuckDBPyRelation, column: str) -> bool:
    """Whether the group column's values come through Arrow as the Python values DuckDB
    gives: free text, booleans, dates and whole numbers of up to 64 bits."""
    try:
        t = str(rel.types[rel.columns.index(column)])
    except (ValueError, duckdb.Error):
        return False
    return (dtypes.is_varchar(t) or dtypes.is_boolean(t) or dtypes.is_date(t)
            or (dtypes.is_whole(t) and not dtypes.is_huge(t)))


def _split(column: Any) -> list[tuple[np.ndarray, np.ndarray]]:
    """An Arrow column of lists of (H, V) structs as one (hashes, values) pair of arrays
    per row; an empty list for a row whose list is empty or NULL."""
    pairs = column.combine_chunks()
    bounds = pairs.offsets.to_numpy()
    bounds = bounds - bounds[0]
    hashes, values = (a.to_numpy(zero_copy_only=False) for a in pairs.flatten().flatten())
    return [(hashes[bounds[i]:bounds[i + 1]], values[bounds[i]:bounds[i + 1]])
            for i in range(len(pairs))]


def _ranked(hashes: np.ndarray, values: np.ndarray) -> np.ndarray:
    """The values of the SAMPLE_MAX lowest hashes, the ones
    `list(V ORDER BY H)[1:SAMPLE_MAX]` holds. They are picked by partitioning the
    hashes rather than sorting them, so they come in no set order: the checks sort
    each sample by value before testing it."""
    if len(hashes) <= SAMPLE_MAX:
        return values
    return values[np.argpartition(hashes, SAMPLE_MAX - 1)[:SAMPLE_MAX]]


def _whole(found: Mapping[Any, np.ndarray], sizes: Mapping[Any, int]) -> bool:
    """Whether each group's hash-filtered values hold its whole sample: SAMPLE_MAX of
    them, or all of a group no larger than that."""
    return all(len(found.get(label, ())) >= min(n, SAMPLE_MAX) for label, n in sizes.items())


def _samples(rel: duckdb.DuckDBPyRelation, group: str, measure: str, key: str | None,
             sizes: dict[Any, int]) -> dict[Any, np.ndarray]:
    """Up to SAMPLE_MAX values per group, the same ones on every run: every value of a
    small group; for a larger one, the values whose row key hashes lowest (a cheap
    hash filter first, so the ranking sorts only a little more than the sample)."""
    g, x = quote_ident(group), quote_ident(measure)
    order = f"hash({quote_ident(key)})" if key else f"hash({x}), {x}"
    where = f"{x} IS NOT NULL"
    bound = _bound(sizes.values())
    if key and bound is not None:
        # Every group is large: a cheap hash filter keeps a little over the largest
        # share a sample needs, and the few rows left are ranked per group.
        h = f"hash({quote_ident(key)})"
        rows = (f"SELECT {g} AS {G}, CAST({x} AS DOUBLE) AS {V}, {h} AS {H} FROM __orven_rows "
                f"WHERE {x} IS NOT NULL AND {_kept(key, bound)}")
        found = _lowest(rel, rows)
        if found is None:
            sql = f"SELECT {G}, list({V} ORDER BY {H})[1:{SAMPLE_MAX}] FROM ({rows}) GROUP BY {G}"
            # The values were cast to DOUBLE in the query: they arrive as floats.
            listed = dict(query_over(rel, sql).fetchall())
            found = {label: np.asarray(listed.get(label) or [], dtype=float) for label in sizes}
        # A group the filter left short of its sample (most unlikely) is ranked whole
        # below, so that its sample is its lowest hashes all the same.
        if _whole(found, sizes):
            return {label: found[label] for label in sizes}
    # Groups of mixed sizes: each ranked in SQL (the small ones whole).
    sql = (f"SELECT g, list(v) FROM (SELECT {g} AS g, {x} AS v, row_number() OVER "
           f"(PARTITION BY {g} ORDER BY {order}) AS k FROM __orven_rows WHERE {where}) "
           f"WHERE k <= {SAMPLE_MAX} GROUP BY g")
    return {label: np.asarray([float(v) for v in values], dtype=float)
            for label, values in query_over(rel, sql).fetchall()}


def _lowest(rel: duckdb.DuckDBPyRelation, rows: str) -> dict[Any, np.ndarray] | None:
    """Per group of `rows` (G, V, H), the values of its SAMPLE_MAX lowest H, the ones
    `list(V ORDER BY H)[1:SAMPLE_MAX]` holds (see `_ranked`). Each group's pairs come
    over unordered as Arrow and are ranked here, which took about half the time of
    DuckDB's ordered list aggregate over 2 M rows. None when the group labels do not
    come through Arrow as the Python values DuckDB gives (the caller then ranks in SQL)."""
    sql = f"SELECT {G}, list(struct_pack({H} := {H}, {V} := {V})) AS pairs FROM ({rows}) GROUP BY {G}"
    try:
        table = query_over(rel, sql).fetch_arrow_table()
        labels = table.column(G).to_pylist()
    except (duckdb.Error, ValueError, TypeError, NotImplementedError):
        return None
    return {label: _ranked(hashes, values)
            for label, (hashes, values) in zip(labels, _split(table.column("pairs")), strict=True)}


def _checks(samples: Mapping[Any, Sequence[float] | np.ndarray], kept: list[Any]) -> dict[str, Any]:
    """Levene's test about the medians (Brown-Forsythe) across the groups, and
    Shapiro-Wilk within each, on the groups' values (all of a small group's). Each
    group's values are sorted first: neither test depends on their order, Shapiro-Wilk
    sorts them anyway, and Levene's test then reads each median off the middle rather
    than selecting it again, so the figures are those scipy gives on the sorted values."""
    values = [np.sort(np.asarray(samples.get(label, []), dtype=float)) for label in kept]
    levene = None
    if len(values) >= 2 and all(len(v) >= 2 for v in values):
        statistic, p_value = _levene(values, ordered=True)
        if not math.isnan(statistic):
            levene = {"test": "levene_median", "statistic": statistic,
                      "df1": len(values) - 1, "df2": sum(len(v) for v in values) - len(values),
                      "p_value": p_value, "equal_variances": p_value >= 0.05,
                      "n_tested": sum(len(v) for v in values)}
    tested = [(label, vals) for label, vals in zip(kept, values, strict=True)
              if len(vals) >= 3 and vals.max() != vals.min()]
    found = _shapiro([vals for _, vals in tested], ordered=True)
    shapiro = [{"group": label, "n_tested": len(vals), "statistic": w, "p_value": p,
                "normal": p >= 0.05} for (label, vals), (w, p) in zip(tested, found, strict=True)]
    return {"levene": levene, "shapiro": shapiro}


def _levene(samples: list[np.ndarray], *, ordered: bool = False) -> tuple[float, float]:
    """Levene's test about the medians, (W, p) as `stats.levene(..., center="median")`
    gives them, step for step in its order of sums. On samples that are all finite
    numbers it is worked out here, each median the middle value (or the mean of the
    two middle values) when the samples are `ordered` (ascending), which spares
    selecting twenty medians again and scipy's checks and reshaping of every sample
    (together most of its time on twenty samples of 5,000); any other sample takes
    `stats.levene` itself."""
    if not all(np.isfinite(v).all() for v in samples):
        found = stats.levene(*samples, center="median")
        return float(found.statistic), float(found.pvalue)
    k = len(samples)
    sizes = [len(v) for v in samples]
    total = sum(sizes)
    if ordered:
        centres = [float(v[n // 2]) if n % 2 else (float(v[n // 2 - 1]) + float(v[n // 2])) / 2
                   for v, n in zip(samples, sizes, strict=True)]
    else:
        centres = [float(np.median(v)) for v in samples]
    spreads = [np.abs(v - c) for v, c in zip(samples, centres, strict=True)]
    means = [float(np.mean(z)) for z in spreads]
    overall = sum(n * m for n, m in zip(sizes, means, strict=True)) / total
    df1, df2 = k - 1.0, float(total - k)
    numer = df2 * sum(n * (m - overall) ** 2 for n, m in zip(sizes, means, strict=True))
    denom = df1 * sum(float(np.sum((z - m) ** 2)) for z, m in zip(spreads, means, strict=True))
    # Groups whose values all lie as far from their median give no spread within them:
    # the statistic is then infinite (or undefined), as scipy gives it.
    with np.errstate(divide="ignore", invalid="ignore"):
        statistic = float(np.float64(numer) / np.float64(denom))
    return statistic, float(special.fdtrc(df1, df2, statistic))


def _shapiro(samples: list[np.ndarray], *, ordered: bool = False) -> list[tuple[float, float]]:
    """Shapiro-Wilk's (W, p) for each sample, as `stats.shapiro` gives it. The test's
    coefficients depend on the sample's length alone, and every large group's sample is
    SAMPLE_MAX long: `stats.shapiro` works them out again on every call (most of its
    time at that length), so samples of one length go through scipy's own routine
    behind it with the coefficients worked out once. Samples already `ordered`
    (ascending) are not sorted again. A sample that is not all finite, or a scipy
    without that routine, takes `stats.shapiro` itself."""
    found: list[tuple[float, float]] = []
    coefficients: dict[int, np.ndarray] = {}
    for vals in samples:
        x = np.ravel(vals).astype(np.float64, copy=False)
        n = len(x)
        if _swilk is None or n < 3 or n > SAMPLE_MAX or not np.isfinite(x).all():
            result = stats.shapiro(x)
            found.append((float(result.statistic), float(result.pvalue)))
            continue
        # As `stats.shapiro` does: sorted, less a value near the median (the middle
        # value as given), which keeps the sums accurate.
        y = x - x[n // 2] if ordered else np.sort(x)
        if not ordered:
            y -= x[n // 2]
        a = coefficients.get(n)
        if a is None:
            a = coefficients[n] = np.zeros(n // 2, dtype=np.float64)
            w, p, _fault = _swilk(y, a, False)
        else:
            w, p, _fault = _swilk(y, a, True)
        found.append((float(w), float(p)))
    return found


def welch_anova(groups: list[tuple[int, float, float]]) -> tuple[float, float, float, float]:
    """Welch's one-way ANOVA from (n, mean, variance) per group: F, df1, df2, p."""
    k = len(groups)
    w = [n / v for n, _, v in groups]
    total_w = sum(w)
    centre = sum(wi * m for wi, (_, m, _) in zip(w, groups, strict=True)) / total_w
    a = sum(wi * (m - centre) ** 2 for wi, (_, m, _) in zip(w, groups, strict=True)) / (k - 1)
    tmp = sum((1 - wi / total_w) ** 2 / (n - 1) for wi, (n, _, _) in zip(w, groups, strict=True))
    b = 1 + 2 * (k - 2) / (k * k - 1) * tmp
    f = a / b
    df2 = (k * k - 1) / (3 * tmp)
    return f, float(k - 1), df2, float(stats.f.sf(f, k - 1, df2))


def hedges_g(a: tuple[int, float, float], b: tuple[int, float, float]) -> float | None:
    (n1, m1, v1), (n2, m2, v2) = a, b
    pooled = ((n1 - 1) * v1 + (n2 - 1) * v2) / (n1 + n2 - 2)
    if pooled <= 0:
        return None
    return (m1 - m2) / math.sqrt(pooled) * (1 - 3 / (4 * (n1 + n2) - 9))


def compare(rel: duckdb.DuckDBPyRelation, group: str, measure: str, *,
            min_cell: int | None = None, only: list[Any] | None = None,
            key: str | None = None, sizes: Mapping[Any, int] | None = None) -> dict[str, Any]:
    """The groups of `group` compared on `measure`. Groups with fewer than `min_cell`
    values (the data agreement's small-cell rule) are reported as suppressed: their
    mean stays out of the reply and out of the test. `only` keeps just those groups.
    `key`, a column of the relation that numbers its rows, picks the assumption
    checks' values in large groups (without it they are ranked by value hash).

    Returns {groups: [{group, n, mean, sd, suppressed}], test, facts, suppression,
    aggregates}; `test` is None with `reason` when fewer than two groups can be tested.
    `aggregates` is [group, mean, values counted] for every group, empty ones and the
    blank group included, ordered by group with the blank last, as
    `SELECT g, avg(x), count(x) ... GROUP BY g ORDER BY g NULLS LAST` gives them.

    `sizes`, the values each group is expected to hold (a caller that has just counted
    them), lets the checks' sample be read in the pass that aggregates the groups; it
    is used where the values that pass read hold each tested group's whole sample."""
    guess = _bound(n for label, n in sizes.items() if label is not None) \
        if sizes and key else None
    rows, read = _group_rows(rel, group, measure,
                             (key, guess) if key and guess is not None else None)
    if only is not None:
        wanted = {str(o) for o in only}
        rows = [r for r in rows if r[0] is not None and str(r[0]) in wanted]
    groups: list[dict[str, Any]] = []
    tested: list[tuple[Any, tuple[int, float, float]]] = []
    suppressed = 0
    for label, n, mean, var, *_ in rows:
        n = int(n)
        if n == 0:
            continue
        hidden = min_cell is not None and n < min_cell
        suppressed += hidden
        groups.append({"group": label, "n": n, "mean": None if hidden else float(mean),
                       "sd": None if hidden or var is None else math.sqrt(float(var)),
                       "suppressed": hidden})
        if not hidden and label is not None and n >= MIN_GROUP_N and var is not None and var > 0:
            tested.append((label, (n, float(mean), float(var))))
    kept = [label for label, _ in tested]
    n_used = sum(g["n"] for g in groups if not g["suppressed"])
    test: dict[str, Any] | None = None
    reason = None
    if len(tested) < 2:
        reason = "Fewer than two groups have two or more differing values to compare."
    elif len(tested) == 2:
        (_, a), (_, b) = tested
        result = stats.ttest_ind_from_stats(a[1], math.sqrt(a[2]), a[0], b[1], math.sqrt(b[2]),
                                            b[0], equal_var=False)
        se2 = a[2] / a[0] + b[2] / b[0]
        df = se2 ** 2 / ((a[2] / a[0]) ** 2 / (a[0] - 1) + (b[2] / b[0]) ** 2 / (b[0] - 1))
        # Welch's interval for the difference of the means, first group minus second.
        diff = a[1] - b[1]
        half = float(stats.t.ppf(0.975, df)) * math.sqrt(se2)
        test = {"test": "welch_t", "statistic": float(result.statistic), "df": df,
                "p_value": float(result.pvalue), "hedges_g": hedges_g(a, b),
                "groups": kept, "mean_difference": diff,
                "ci_low": diff - half, "ci_high": diff + half, "ci_level": 0.95}
    else:
        f, df1, df2, p = welch_anova([s for _, s in tested])
        test = {"test": "welch_anova", "statistic": f, "df1": df1, "df2": df2, "p_value": p,
                "groups": kept}
    checks: dict[str, Any] = {}
    if test is not None:
        counted = {label: n for label, (n, _, _) in tested}
        # The pass kept each group's values of the lowest key hashes, up to the guessed
        # bound. Where those hold a tested group's whole sample, the sample is the lowest
        # of them; otherwise the samples are drawn in a pass of their own.
        if read is not None and _whole({label: read[label][0] for label in counted
                                        if label in read}, counted):
            samples = {label: _ranked(*read[label]) for label in counted}
        else:
            samples = _samples(rel, group, measure, key, counted)
        checks = _checks(samples, kept)
    return {
        "group_column": group, "measure": measure, "groups": groups, "test": test,
        "reason": reason, "rows_used": n_used, "assumption_checks": checks,
        "aggregates": [[label, mean, int(n)] for label, n, mean, *_ in rows],
        "suppression": {"applied": suppressed > 0, "suppressed_count": suppressed,
                        "threshold": min_cell,
                        "message": (f"{suppressed} group(s) suppressed: fewer than {min_cell} "
                                    "rows.") if suppressed else None},
    }
