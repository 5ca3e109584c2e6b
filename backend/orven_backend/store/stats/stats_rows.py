"""What the hypothesis tests read of their rows, counted by DuckDB: group sums of the
values shifted by one value of the column, Brown-Forsythe's deviations from group
medians, contingency counts, and, for the tests that need every value (ranks, models),
the values themselves up to a bound, beyond it a seeded sample.

The shift matters: a sum of squares taken of raw values near 10^12 keeps almost no
digits, the same sum of the values minus one of them keeps them."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterator, Sequence

from ...analysis.stats.sums import GroupSums, plain
from ...core.conditions import kind_of
from ...core.errors import Invalid
from .. import ROW_KEY, Store, quote_ident
from .analysis_rows import AnalysisRows

if TYPE_CHECKING:
    import numpy as np

# The tests that need every value read at most this many rows; above it they read a
# seeded sample of this size and say so.
VALUE_CAP = 1_000_000
SAMPLE_SEED = 20_240_611


def group_label(value: Any) -> str:
    """A group's value as text, the way DuckDB writes it (true, not True)."""
    import numpy as np

    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    return str(value)


def _run(store: Store, rows: AnalysisRows, sql: str, params: Sequence[Any] = ()) -> list[tuple]:
    return store.cursor().execute(f"WITH __orven_rows AS ({rows.sql}) {sql}",
                                  [*rows.params, *params]).fetchall()


def run(store: Store, rows: AnalysisRows, sql: str, params: Sequence[Any] = ()) -> list[tuple]:
    """`sql` over the rows, which it names `__orven_rows`, with its own parameters."""
    return _run(store, rows, sql, params)


def as_double(column: str) -> str:
    """The column as a double, for sums."""
    return _num(column)


def require_numbers(rows: AnalysisRows, *columns: str) -> None:
    for c in columns:
        if kind_of(rows.columns[c]) != "number":
            raise Invalid(f"{c} does not hold numbers, so this test cannot use it.",
                          code="column_not_numeric")


def _num(c: str) -> str:
    return f"CAST({quote_ident(c)} AS DOUBLE)"


def _shift(store: Store, rows: AnalysisRows, y: str, where: str,
           params: Sequence[Any] = ()) -> Any:
    """One of the column's values (the first found) in its own type: a decimal column
    is shifted in exact decimal arithmetic before anything becomes a double."""
    found = _run(store, rows, f"SELECT {quote_ident(y)} FROM __orven_rows WHERE {where} LIMIT 1",
                 params)
    return found[0][0] if found and found[0][0] is not None else 0


def _shifted(y: str) -> str:
    return f"CAST({quote_ident(y)} - ? AS DOUBLE)"


def group_sums(store: Store, rows: AnalysisRows, y: str, g: str,
               only: Sequence[Any] | None = None) -> list[GroupSums]:
    """Per value of g (in value order): count, mean and the sum of squared deviations
    of y, from one pass of shifted sums. `only` keeps the named groups."""
    where = f"{quote_ident(y)} IS NOT NULL AND {quote_ident(g)} IS NOT NULL"
    params: list[Any] = []
    if only is not None:
        where += f" AND CAST({quote_ident(g)} AS VARCHAR) IN ({', '.join('?' for _ in only)})"
        params = [str(v) for v in only]
    shift = _shift(store, rows, y, where, params)
    d = _shifted(y)
    found = _run(store, rows, f"SELECT {quote_ident(g)}, count(*), fsum({d}), fsum({d} * {d}) "
                              f"FROM __orven_rows WHERE {where} GROUP BY 1 ORDER BY 1",
                 [shift, shift, shift, *params])
    out = []
    for value, n, s1, s2 in found:
        n = int(n)
        m = s1 / n
        out.append(GroupSums(plain(value), n, float(shift) + m, max(s2 - s1 * m, 0.0),
                             float(shift), m))
    return out


# Up to this many groups, their medians go back into the sums' pass as a list of values;
# beyond it, as a join with their own aggregate in the same statement.
LISTED_GROUPS = 1_000


def median_sums(store: Store, rows: AnalysisRows, y: str, g: str
                ) -> tuple[list[GroupSums], list[GroupSums]]:
    """Per value of g (in value order), in one pass over the rows after one for the
    group medians: y's count, mean and sum of squared deviations (its sums taken about
    the group's median, which keeps every digit), and Brown-Forsythe's figures, the
    same of |y - the group's median|."""
    qy, qg = quote_ident(y), quote_ident(g)
    where = f"{qy} IS NOT NULL AND {qg} IS NOT NULL"
    medians = _run(store, rows, f"SELECT {qg}, quantile_cont({qy}, 0.5) FROM __orven_rows "
                                f"WHERE {where} GROUP BY 1")
    sums = ("count(*), any_value(__orven_v.__orven_med), fsum(__orven_v.__orven_d), "
            "fsum(__orven_v.__orven_d * __orven_v.__orven_d), fsum(abs(__orven_v.__orven_d))")
    rows_of = f"(SELECT {qg} AS __orven_g, {qy} AS __orven_y FROM __orven_rows WHERE {where}) __orven_r"
    deviation = "CAST(__orven_r.__orven_y - __orven_m.__orven_med AS DOUBLE) AS __orven_d"
    if len(medians) <= LISTED_GROUPS:
        # the medians as values, each group's cast back to the column's own type
        listed = ", ".join("(?, ?)" for _ in medians)
        found = _run(store, rows,
                     f"SELECT __orven_v.__orven_g, {sums} FROM (SELECT __orven_r.__orven_g, "
                     f"__orven_m.__orven_med, {deviation} FROM {rows_of} JOIN (SELECT "
                     f"CAST(__orven_k AS {rows.columns[g]}) AS __orven_g, __orven_med FROM "
                     f"(VALUES {listed}) __orven_l(__orven_k, __orven_med)) __orven_m "
                     "ON __orven_r.__orven_g = __orven_m.__orven_g) __orven_v GROUP BY 1 ORDER BY 1",
                     [v for pair in medians for v in pair])
    else:
        found = _run(store, rows,
                     f"SELECT __orven_v.__orven_g, {sums} FROM (SELECT __orven_r.__orven_g, "
                     f"__orven_m.__orven_med, {deviation} FROM {rows_of} JOIN (SELECT {qg} AS "
                     f"__orven_g, quantile_cont({qy}, 0.5) AS __orven_med FROM __orven_rows "
                     f"WHERE {where} GROUP BY 1) __orven_m ON __orven_r.__orven_g = "
                     "__orven_m.__orven_g) __orven_v GROUP BY 1 ORDER BY 1")
    groups, deviations = [], []
    for value, n, median, s1, s2, a1 in found:
        n = int(n)
        m, med = s1 / n, float(median)
        groups.append(GroupSums(plain(value), n, med + m, max(s2 - s1 * m, 0.0), med, m))
        mean_abs = a1 / n
        deviations.append(GroupSums(plain(value), n, mean_abs, max(s2 - a1 * mean_abs, 0.0)))
    return groups, deviations


def column_sums(store: Store, rows: AnalysisRows, columns: Sequence[str],
                complete: bool) -> dict[str, GroupSums]:
    """Count, mean and sum of squared deviations of each column: over the rows where it
    is filled, or with `complete` over the rows where all of them are; one pass for
    all of them."""
    if complete:
        where = " AND ".join(f"{quote_ident(c)} IS NOT NULL" for c in columns)
        shifts = {c: _shift(store, rows, c, where) for c in columns}
    else:
        where = "true"
        shifts = {c: _shift(store, rows, c, f"{quote_ident(c)} IS NOT NULL") for c in columns}
    parts: list[str] = []
    params: list[Any] = []
    for c in columns:
        d = _shifted(c)
        parts += [f"count({quote_ident(c)})", f"fsum({d})", f"fsum({d} * {d})"]
        params += [shifts[c]] * 3
    found = _run(store, rows, f"SELECT {', '.join(parts)} FROM __orven_rows WHERE {where}",
                 params)[0]
    out = {}
    for i, c in enumerate(columns):
        n, s1, s2 = found[3 * i:3 * i + 3]
        n = int(n)
        m = (s1 or 0.0) / n if n else float("nan")
        out[c] = GroupSums(c, n, float(shifts[c]) + m if n else float("nan"),
                           max((s2 or 0.0) - (s1 or 0.0) * m, 0.0) if n else float("nan"),
                           float(shifts[c]), m if n else None)
    return out


def difference_sums(store: Store, rows: AnalysisRows, a: str, b: str) -> GroupSums:
    """Count, mean and sum of squared deviations of a - b over the rows with both."""
    where = f"{quote_ident(a)} IS NOT NULL AND {quote_ident(b)} IS NOT NULL"
    diff = f"({_num(a)} - {_num(b)})"
    shift = _run(store, rows, f"SELECT min({diff}) FROM __orven_rows WHERE {where}")[0][0] or 0.0
    d = f"({diff} - ?)"
    n, s1, s2 = _run(store, rows, f"SELECT count(*), fsum({d}), fsum({d} * {d}) FROM __orven_rows "
                                  f"WHERE {where}", [shift] * 3)[0]
    n = int(n)
    if not n:
        return GroupSums("difference", 0, float("nan"), float("nan"))
    m = s1 / n
    return GroupSums("difference", n, float(shift) + m, max(s2 - s1 * m, 0.0))


# A Bland-Altman plot draws at most this many points; above it, a seeded sample of them.
PLOT_POINTS = 3_000


def mean_difference_points(store: Store, rows: AnalysisRows, a: str, b: str,
                           cap: int = PLOT_POINTS) -> tuple[list[float], list[float], int, bool]:
    """Per row with both filled, the mean of a and b and a - b, for a Bland-Altman plot:
    the means, the differences, how many rows have both, and whether the points are a
    seeded sample of `cap` of them."""
    where = f"{quote_ident(a)} IS NOT NULL AND {quote_ident(b)} IS NOT NULL"
    total = int(_run(store, rows, f"SELECT count(*) FROM __orven_rows WHERE {where}")[0][0])
    sampled = total > cap
    tail = (f" USING SAMPLE reservoir({int(cap)} ROWS) REPEATABLE ({SAMPLE_SEED})"
            if sampled else "")
    found = _run(store, rows, f"SELECT ({_num(a)} + {_num(b)}) / 2, {_num(a)} - {_num(b)} "
                              f"FROM (SELECT * FROM __orven_rows WHERE {where}){tail}")
    return [float(m) for m, _ in found], [float(d) for _, d in found], total, sampled


def pair_correlation(store: Store, rows: AnalysisRows, a: str, b: str) -> tuple[int, float | None]:
    """Rows with both filled, and the Pearson correlation of a and b over them."""
    qa, qb = quote_ident(a), quote_ident(b)
    n, r = _run(store, rows, f"SELECT count(*), corr({_num(a)}, {_num(b)}) FROM __orven_rows "
                             f"WHERE {qa} IS NOT NULL AND {qb} IS NOT NULL")[0]
    return int(n), (float(r) if r is not None and r == r else None)


def counts(store: Store, rows: AnalysisRows, a: str, b: str) -> list[tuple[Any, Any, int]]:
    """(a value, b value, rows) over the rows where both are filled."""
    qa, qb = quote_ident(a), quote_ident(b)
    found = _run(store, rows, f"SELECT {qa}, {qb}, count(*) FROM __orven_rows WHERE {qa} IS NOT NULL "
                              f"AND {qb} IS NOT NULL GROUP BY 1, 2 ORDER BY 1, 2")
    return [(plain(x), plain(y), int(n)) for x, y, n in found]


@dataclass
class Values:
    columns: dict[str, np.ndarray]
    total: int
    sampled: bool

    def report(self) -> dict[str, Any]:
        return {"sampled": self.sampled, "sample_size": len(next(iter(self.columns.values()), [])),
                "seed": SAMPLE_SEED if self.sampled else None, "total_rows": self.total}


def values(store: Store, rows: AnalysisRows, numeric: Sequence[str],
           other: Sequence[str] = (), cap: int = VALUE_CAP) -> Values:
    """The rows where every named column is filled: numeric columns as floats, the
    others as they are. More than `cap` rows are read as a seeded sample of `cap`."""
    import numpy as np

    names = [*numeric, *other]
    where = " AND ".join(f"{quote_ident(c)} IS NOT NULL" for c in names) or "true"
    total = int(_run(store, rows, f"SELECT count(*) FROM __orven_rows WHERE {where}")[0][0])
    select = ", ".join([*(f"{_num(c)} AS {quote_ident(c)}" for c in numeric),
                        *(quote_ident(c) for c in other)])
    sampled = total > cap
    if sampled:
        sql = (f"SELECT {select} FROM (SELECT * FROM __orven_rows WHERE {where}) "
               f"USING SAMPLE reservoir({int(cap)} ROWS) REPEATABLE ({SAMPLE_SEED})")
    else:
        sql = f"SELECT {select} FROM __orven_rows WHERE {where}"
    found = store.cursor().execute(f"WITH __orven_rows AS ({rows.sql}) {sql}", rows.params).fetchnumpy()
    cols: dict[str, np.ndarray] = {}
    for c in numeric:
        cols[c] = np.asarray(found[c], dtype=float)
    for c in other:
        cols[c] = np.asarray([plain(v) for v in found[c]], dtype=object)
    return Values(cols, total, sampled)


def distinct_count(store: Store, rows: AnalysisRows, column: str, complete: Sequence[str]) -> int:
    """Distinct values of `column` over the rows where every `complete` column is filled."""
    where = " AND ".join(f"{quote_ident(c)} IS NOT NULL" for c in complete) or "true"
    return int(_run(store, rows, f"SELECT count(DISTINCT {quote_ident(column)}) FROM __orven_rows "
                                 f"WHERE {where}")[0][0])


def row_positions(store: Store, rows: AnalysisRows, keys: Sequence[int]) -> dict[int, int]:
    """Each row key's position among the dataset's rows in file order: the offset the
    row reader takes."""
    if not keys:
        return {}
    k = quote_ident(ROW_KEY)
    found = store.cursor().execute(
        f"SELECT __orven_key, __orven_pos FROM (SELECT {k} AS __orven_key, row_number() OVER "
        f"(ORDER BY {k}) - 1 AS __orven_pos FROM {quote_ident(rows.dataset['table_name'])}) "
        "WHERE __orven_key IN "
        f"({', '.join('?' for _ in keys)})", [int(x) for x in keys]).fetchall()
    return {int(a): int(b) for a, b in found}


def pairwise_values(store: Store, rows: AnalysisRows, numeric: Sequence[str],
                    cap: int = VALUE_CAP) -> Values:
    """The rows where at least one named column is filled, as floats with NaN for an
    empty cell, so each pair can use its own complete rows. More than `cap` rows are
    read as a seeded sample of `cap`."""
    import numpy as np

    where = " OR ".join(f"{quote_ident(c)} IS NOT NULL" for c in numeric) or "true"
    total = int(_run(store, rows, f"SELECT count(*) FROM __orven_rows WHERE {where}")[0][0])
    select = ", ".join(f"{_num(c)} AS {quote_ident(c)}" for c in numeric)
    sampled = total > cap
    tail = (f" USING SAMPLE reservoir({int(cap)} ROWS) REPEATABLE ({SAMPLE_SEED})"
            if sampled else "")
    found = store.cursor().execute(
        f"WITH __orven_rows AS ({rows.sql}) SELECT {select} FROM (SELECT * FROM __orven_rows "
        f"WHERE {where}){tail}",
        rows.params).fetchnumpy()
    cols = {c: np.asarray(np.ma.filled(np.ma.asarray(found[c], dtype=float), np.nan), dtype=float)
            for c in numeric}
    return Values(cols, total, sampled)


def sums(store: Store, rows: AnalysisRows, a: str, b: str) -> tuple[float, float, int]:
    """The sums of two columns over the rows where both are filled, and their count."""
    found = _run(store, rows, f"SELECT sum({_num(a)}), sum({_num(b)}), count(*) FROM __orven_rows "
                              f"WHERE {quote_ident(a)} IS NOT NULL AND {quote_ident(b)} IS NOT NULL")
    s_a, s_b, n = found[0]
    return float(s_a or 0), float(s_b or 0), int(n)


def grouped_sums(store: Store, rows: AnalysisRows, group: str, a: str, b: str
                 ) -> list[tuple[str, float, float]]:
    """Per value of `group` (as text): the sums of `a` and `b` over rows where all three
    are filled."""
    qg, qa, qb = quote_ident(group), quote_ident(a), quote_ident(b)
    found = _run(store, rows, f"SELECT CAST({qg} AS VARCHAR), sum({_num(a)}), sum({_num(b)}) "
                              f"FROM __orven_rows WHERE {qg} IS NOT NULL AND {qa} IS NOT NULL AND "
                              f"{qb} IS NOT NULL GROUP BY 1 ORDER BY 1")
    return [(str(g), float(x or 0), float(y or 0)) for g, x, y in found]


def value_counts(store: Store, rows: AnalysisRows, column: str) -> list[tuple[str, int, float]]:
    """Per filled value of `column` (as text): the row count and the weight total (the
    row count again when no weight applies)."""
    q = quote_ident(column)
    w = "__orven_weight" if rows.weight_applied else "1.0"
    found = _run(store, rows, f"SELECT CAST({q} AS VARCHAR), count(*), sum({w}) FROM __orven_rows "
                              f"WHERE {q} IS NOT NULL GROUP BY 1 ORDER BY 1")
    return [(str(v), int(n), float(s or 0)) for v, n, s in found]


def group_fill_counts(store: Store, rows: AnalysisRows, group: str, outcome: str
                      ) -> list[tuple[str, int, int]]:
    """Per filled value of `group` (as text): its rows, and those of them with `outcome`
    filled."""
    qg, qo = quote_ident(group), quote_ident(outcome)
    found = _run(store, rows, f"SELECT CAST({qg} AS VARCHAR), count(*), count({qo}) FROM __orven_rows "
                              f"WHERE {qg} IS NOT NULL GROUP BY 1 ORDER BY 1")
    return [(str(g), int(n), int(k)) for g, n, k in found]


def band_outcome_sums(store: Store, rows: AnalysisRows, band: str, outcome: str,
                      weight: str | None) -> tuple[list[tuple[str, int, float, float]], int, int]:
    """Per filled value of `band` (as text), over rows with the outcome (and weight)
    filled: the people, their total weight and the weight of those with outcome 1; then
    the count of outcomes other than 0 and 1, and of negative weights."""
    qb, qo = quote_ident(band), quote_ident(outcome)
    w = _num(weight) if weight else "1.0"
    where = f"{qb} IS NOT NULL AND {qo} IS NOT NULL" + (
        f" AND {quote_ident(weight)} IS NOT NULL" if weight else "")
    bad_outcome, bad_weight = _run(
        store, rows, f"SELECT count(*) FILTER (WHERE {_num(outcome)} NOT IN (0, 1)), "
                     f"count(*) FILTER (WHERE {w} < 0) FROM __orven_rows WHERE {where}")[0]
    found = _run(store, rows, f"SELECT CAST({qb} AS VARCHAR), count(*), sum({w}), "
                              f"sum({w} * {_num(outcome)}) FROM __orven_rows WHERE {where} "
                              "GROUP BY 1 ORDER BY 1")
    return ([(str(g), int(n), float(s or 0), float(y or 0)) for g, n, s, y in found],
            int(bad_outcome), int(bad_weight))


def number_chunks(store: Store, rows: AnalysisRows, names: Sequence[str],
                  size: int = 131_072) -> Iterator[np.ndarray]:
    """Every row of the named number columns, streamed as float blocks of at most
    `size` rows (NaN for an empty cell): a pass over the whole table that never holds
    more than one block."""
    import numpy as np

    # Empty cells arrive as NaN rather than as nulls, so each block converts without a
    # validity mask.
    select = ", ".join(f"coalesce({_num(c)}, 'NaN'::DOUBLE)" for c in names)
    reader = store.cursor().execute(f"WITH __orven_rows AS ({rows.sql}) SELECT {select} FROM __orven_rows",
                                    rows.params).fetch_record_batch(size)
    for batch in reader:
        if batch.num_rows:
            out = np.empty((batch.num_rows, len(names)))
            for j, col in enumerate(batch.columns):
                out[:, j] = col.to_numpy(zero_copy_only=False)
            yield out
