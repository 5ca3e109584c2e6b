"""The reductions a factor ranking, a subgroup comparison and a segmentation read from
the analysis rows: column profiles, correlations counted by DuckDB, group moments,
cross tables and bounded, seeded samples. Identifiers are quoted, values bound."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Sequence

from ...core.conditions import kind_of
from .. import ROW_KEY, Store, quote_ident
from .analysis_rows import WEIGHT, AnalysisRows
from .describe_stats import plain

if TYPE_CHECKING:
    import numpy as np
    import pandas as pd

KEY = quote_ident(ROW_KEY)


def _num(name: str) -> str:
    return f"CAST({quote_ident(name)} AS DOUBLE)"


def row_count(store: Store, rows: AnalysisRows) -> int:
    return int(rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])


# Columns estimated to hold more distinct values than this are not counted exactly:
# every rule that reads the count (constant, codes, many levels) turns on far fewer.
EXACT_DISTINCT_UP_TO = 1_000


def profiles(store: Store, rows: AnalysisRows, names: Sequence[str],
             correlate_with: str | None = None) -> dict[str, dict[str, Any]]:
    """Per column: filled cells, distinct values and, for numbers, the smallest and
    largest value and whether every value is whole, in one scan. Distinct values are
    estimated there (HyperLogLog) and counted exactly where the estimate is small (in
    one more scan for all such columns) or the column may be a row number or an
    identifier (a column at a time, as their counts may need a spilling sort).

    With `correlate_with` (a number column), each other number column also gets
    `corr`: its Pearson r with that column and the pairwise row count, as
    `correlations` gives them, counted in the same scan."""
    import numpy as np

    kinds = {name: kind_of(rows.columns[name]) for name in names}
    paired = correlate_with if correlate_with is not None and kind_of(
        rows.columns[correlate_with]) == "number" else None
    parts: list[str] = []
    for name in names:
        q = quote_ident(name)
        parts += [f"count({q})", f"approx_count_distinct({q})"]
        if kinds[name] == "number":
            n = _num(name)
            # floor, not round: the same test for whole numbers, at about half the cost
            parts += [f"min({n})", f"max({n})", f"coalesce(bool_and({n} = floor({n})), true)"]
            if paired is not None and name != paired:
                t = _num(paired)
                parts += [f"corr({t}, {n})", f"regr_count({t}, {n})"]
    if not parts:
        return {}
    got = rows.query(store, f"SELECT {', '.join(parts)} FROM __orven_rows")[0]
    out: dict[str, dict[str, Any]] = {}
    few: list[str] = []
    i = 0
    for name in names:
        present, estimate = int(got[i]), int(got[i + 1] or 0)
        entry: dict[str, Any] = {"present": present, "distinct": estimate, "min": None,
                                 "max": None, "whole": False, "kind": kinds[name]}
        if kinds[name] == "number":
            entry.update({"min": got[i + 2], "max": got[i + 3], "whole": bool(got[i + 4])})
            i += 5
            if paired is not None and name != paired:
                r = got[i]
                entry["corr"] = (float(r) if r is not None and np.isfinite(r) else None,
                                 int(got[i + 1] or 0))
                i += 2
        else:
            i += 2
        spans = (entry["whole"] and entry["min"] is not None and present > 0
                 and float(entry["max"]) - float(entry["min"]) + 1 == present)
        # An identifier differs on every row: exact for texts and whole numbers that may be one.
        maybe_id = estimate >= 0.9 * present and (kinds[name] != "number" or entry["whole"])
        if estimate <= EXACT_DISTINCT_UP_TO:
            few.append(name)
        elif spans or maybe_id:
            q = quote_ident(name)
            entry["distinct"] = int(rows.query(store, f"SELECT count(DISTINCT {q}) FROM __orven_rows")[0][0])
        else:
            entry["distinct"] = min(estimate, present)
        out[name] = entry
    # The columns of few values are counted together, in one more scan: their hash
    # tables are small, and a statement a column costs a wide table's rows once each.
    if few:
        counts = ", ".join(f"count(DISTINCT {quote_ident(name)})" for name in few)
        exact = rows.query(store, f"SELECT {counts} FROM __orven_rows")[0]
        for name, count in zip(few, exact, strict=True):
            out[name]["distinct"] = int(count)
    return out


def correlations(store: Store, rows: AnalysisRows, target: str,
                 numbers: Sequence[str]) -> dict[str, tuple[float | None, int]]:
    """Pearson r of each number column with the target over the rows where both are
    filled, and that row count."""
    import numpy as np

    if not numbers:
        return {}
    t = _num(target)
    parts = []
    for name in numbers:
        x = _num(name)
        parts.append(f"corr({t}, {x})")
        parts.append(f"regr_count({t}, {x})")
    got = rows.query(store, f"SELECT {', '.join(parts)} FROM __orven_rows")[0]
    out = {}
    for i, name in enumerate(numbers):
        r = got[2 * i]
        out[name] = (float(r) if r is not None and np.isfinite(r) else None, int(got[2 * i + 1] or 0))
    return out


def weighted_correlation(store: Store, rows: AnalysisRows, target: str, name: str) -> float | None:
    """Pearson r weighted by the declared survey weight, centred on the weighted means
    of the rows where both are filled."""
    import numpy as np

    if not rows.weight_applied:
        return None
    t, x, w = _num(target), _num(name), quote_ident(WEIGHT)
    got = rows.query(store, f"""
        , __orven_p AS (SELECT {t} AS __orven_t, {x} AS __orven_x, {w} AS __orven_w FROM __orven_rows
                WHERE {t} IS NOT NULL AND {x} IS NOT NULL AND {w} > 0),
          __orven_m AS (SELECT sum(__orven_w * __orven_t) / sum(__orven_w) AS __orven_mt,
                               sum(__orven_w * __orven_x) / sum(__orven_w) AS __orven_mx FROM __orven_p)
        SELECT sum(__orven_w * (__orven_t - __orven_mt) * (__orven_x - __orven_mx))
               / sqrt(sum(__orven_w * (__orven_t - __orven_mt) ^ 2)
                      * sum(__orven_w * (__orven_x - __orven_mx) ^ 2))
        FROM __orven_p, __orven_m""")
    return None if not got or got[0][0] is None or not np.isfinite(got[0][0]) else float(got[0][0])


def group_moments(store: Store, rows: AnalysisRows, group: str,
                  value: str) -> list[tuple[Any, int, float, float]]:
    """(group value, rows, mean, population variance) of a number column per group,
    over rows where both are filled."""
    g, v = quote_ident(group), _num(value)
    got = rows.query(store, f"SELECT {g}, count({v}), avg({v}), coalesce(var_pop({v}), 0) "
                            f"FROM __orven_rows WHERE {g} IS NOT NULL AND {v} IS NOT NULL "
                            f"GROUP BY 1 ORDER BY 1")
    return [(plain(a), int(n), float(m), float(s)) for a, n, m, s in got]


def weighted_group_moments(store: Store, rows: AnalysisRows, group: str,
                           value: str) -> list[tuple[Any, float, float, float]]:
    """(group value, sum of weights, weighted mean, weighted population variance) of a
    number column per group, over rows where both are filled and the weight is
    positive; the variance is taken around each group's weighted mean."""
    if not rows.weight_applied:
        return []
    g, v, w = quote_ident(group), _num(value), quote_ident(WEIGHT)
    got = rows.query(store, f"""
        , __orven_p AS (SELECT {g} AS __orven_g, {v} AS __orven_v, {w} AS __orven_w FROM __orven_rows
                WHERE {g} IS NOT NULL AND {v} IS NOT NULL AND {w} > 0),
          __orven_m AS (SELECT __orven_g, sum(__orven_w) AS __orven_sw,
                               sum(__orven_w * __orven_v) / sum(__orven_w) AS __orven_mean
                        FROM __orven_p GROUP BY __orven_g)
        SELECT __orven_m.__orven_g, any_value(__orven_m.__orven_sw), any_value(__orven_m.__orven_mean),
               sum(__orven_p.__orven_w * (__orven_p.__orven_v - __orven_m.__orven_mean) ^ 2)
               / any_value(__orven_m.__orven_sw)
        FROM __orven_p JOIN __orven_m ON __orven_p.__orven_g = __orven_m.__orven_g
        GROUP BY __orven_m.__orven_g ORDER BY 1""")
    return [(plain(a), float(sw), float(mean), max(0.0, float(var))) for a, sw, mean, var in got]


def weighted_crosstab(store: Store, rows: AnalysisRows, a: str, b: str) -> list[list[float]]:
    """The cross table of two columns with each cell the sum of the survey weights."""
    if not rows.weight_applied:
        return []
    qa, qb, w = quote_ident(a), quote_ident(b), quote_ident(WEIGHT)
    got = rows.query(store, f"SELECT {qa}, {qb}, sum({w}) FROM __orven_rows "
                            f"WHERE {qa} IS NOT NULL AND {qb} IS NOT NULL AND {w} > 0 GROUP BY 1, 2")
    ia: dict[Any, int] = {}
    ib: dict[Any, int] = {}
    for va, vb, _ in got:
        ia.setdefault(va, len(ia))
        ib.setdefault(vb, len(ib))
    table = [[0.0] * len(ib) for _ in ia]
    for va, vb, total in got:
        table[ia[va]][ib[vb]] = float(total)
    return table


def crosstab(store: Store, rows: AnalysisRows, a: str, b: str) -> list[list[int]]:
    qa, qb = quote_ident(a), quote_ident(b)
    got = rows.query(store, f"SELECT {qa}, {qb}, count(*) FROM __orven_rows "
                            f"WHERE {qa} IS NOT NULL AND {qb} IS NOT NULL GROUP BY 1, 2")
    ia: dict[Any, int] = {}
    ib: dict[Any, int] = {}
    for va, vb, _ in got:
        ia.setdefault(va, len(ia))
        ib.setdefault(vb, len(ib))
    table = [[0] * len(ib) for _ in ia]
    for va, vb, n in got:
        table[ia[va]][ib[vb]] = int(n)
    return table


def sample(store: Store, rows: AnalysisRows, size: int, seed: int = 0,
           total: int | None = None) -> pd.DataFrame:
    """At most `size` of the rows (which must carry the row key), chosen by a hash of
    the key and the seed so the same data gives the same rows, in key order. `total`
    is the row count when the caller already has it."""
    if total is None:
        total = row_count(store, rows)
    if total <= size:
        return store.cursor().execute(f"WITH __orven_rows AS ({rows.sql}) SELECT * FROM __orven_rows "
                                      f"ORDER BY {KEY}", rows.params).df()
    # The keys are picked first from the key column alone, then only those rows are
    # read whole: sorting every row with all its columns costs several times more.
    return store.cursor().execute(
        f"SELECT * FROM ({rows.sql}) WHERE {KEY} IN (SELECT {KEY} FROM ({rows.sql}) "
        f"ORDER BY hash({KEY}, CAST(? AS BIGINT)), {KEY} LIMIT ?) ORDER BY {KEY}",
        [*rows.params, *rows.params, seed, size]).df()


def grouped_correlations(store: Store, rows: AnalysisRows, group: str, target: str,
                         numbers: Sequence[str]) -> dict[Any, dict[str, tuple[float | None, int]]]:
    """Per value of the group column, Pearson r of each number column with the target
    and the rows behind it."""
    import numpy as np

    if not numbers:
        return {}
    g, t = quote_ident(group), _num(target)
    parts = []
    for name in numbers:
        parts += [f"corr({t}, {_num(name)})", f"regr_count({t}, {_num(name)})"]
    got = rows.query(store, f"SELECT {g}, {', '.join(parts)} FROM __orven_rows "
                            f"WHERE {g} IS NOT NULL GROUP BY 1")
    out: dict[Any, dict[str, tuple[float | None, int]]] = {}
    for row in got:
        per = {}
        for i, name in enumerate(numbers):
            r = row[1 + 2 * i]
            per[name] = (float(r) if r is not None and np.isfinite(r) else None,
                         int(row[2 + 2 * i] or 0))
        out[plain(row[0])] = per
    return out


def nested_moments(store: Store, rows: AnalysisRows, outer: str, inner: str,
                   value: str) -> dict[Any, list[tuple[int, float, float]]]:
    """Per value of `outer`, the (rows, mean, population variance) of `value` in each
    group of `inner`."""
    o, i, v = quote_ident(outer), quote_ident(inner), _num(value)
    got = rows.query(store, f"SELECT {o}, count({v}), avg({v}), coalesce(var_pop({v}), 0) "
                            f"FROM __orven_rows WHERE {o} IS NOT NULL AND {i} IS NOT NULL "
                            f"AND {v} IS NOT NULL GROUP BY {o}, {i}")
    out: dict[Any, list[tuple[int, float, float]]] = {}
    for a, n, m, s in got:
        out.setdefault(plain(a), []).append((int(n), float(m), float(s)))
    return out


def blank_count(store: Store, rows: AnalysisRows, column: str) -> int:
    return int(rows.query(store, f"SELECT count(*) FROM __orven_rows "
                                 f"WHERE {quote_ident(column)} IS NULL")[0][0])


def columns_as_arrays(store: Store, rows: AnalysisRows, names: Sequence[str]) -> dict[str, np.ndarray]:
    """A few number columns over every row, as float arrays (blank as NaN): only the
    columns named, so a thorough rank or partial correlation reads three at a time."""
    import numpy as np
    import pandas as pd

    cols = ", ".join(f"{_num(n)} AS {quote_ident(n)}" for n in dict.fromkeys(names))
    got = store.cursor().execute(f"WITH __orven_rows AS ({rows.sql}) SELECT {cols} "
                                 "FROM __orven_rows", rows.params).fetchnumpy()
    return {n: np.asarray(pd.array(got[n], dtype="Float64").to_numpy(dtype=float, na_value=np.nan))
            for n in dict.fromkeys(names)}
