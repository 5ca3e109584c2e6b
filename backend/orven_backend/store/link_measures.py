"""The measurements link discovery decides on, each one query over the datasets'
tables: column profiles, how many key values two columns share, whether one table's
rows are all found in another, and whether one table is a grouped summary of
another. Only counts leave the database."""

from __future__ import annotations

import threading
from collections import OrderedDict
from dataclasses import dataclass
from typing import Any, Sequence

from . import Store, quote_ident
from .tables import described

_INT = ("TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT",
        "UINTEGER", "UBIGINT", "UHUGEINT")
_FLOAT = ("FLOAT", "DOUBLE", "REAL")
# Profiles read at most this many columns of one table.
MAX_COLUMNS = 300


def type_family(dtype: str) -> str:
    t = dtype.upper()
    if t in _INT:
        return "int"
    if t in _FLOAT or t.startswith("DECIMAL"):
        return "float"
    if t in ("VARCHAR", "UUID") or t.startswith("ENUM"):
        return "text"
    if t.startswith("DATE") or t.startswith("TIMESTAMP") or t.startswith("TIME"):
        return "date"
    return "other"


@dataclass(frozen=True)
class ColumnProfile:
    name: str
    dtype: str
    family: str
    nonnull: int
    distinct: int
    width: float
    # For whole-number columns, their smallest and largest value.
    lo: int | None = None
    hi: int | None = None

    @property
    def counts_rows(self) -> bool:
        """Whole numbers 0 or 1 up to the count of values: row numbers, not a key."""
        return (self.family == "int" and self.unique and self.lo in (0, 1)
                and self.hi is not None and self.lo is not None
                and self.hi - self.lo + 1 == self.distinct)

    @property
    def unique(self) -> bool:
        return self.nonnull >= 2 and self.distinct == self.nonnull

    @property
    def numeric(self) -> bool:
        return self.family in ("int", "float")


@dataclass(frozen=True)
class Profile:
    dataset_id: str
    table: str
    rows: int
    columns: tuple[ColumnProfile, ...]

    def column(self, name: str) -> ColumnProfile | None:
        return next((c for c in self.columns if c.name == name), None)

    @property
    def row_bytes(self) -> float:
        return sum(c.width for c in self.columns)


def _width(family: str, avg_len: float | None) -> float:
    if family == "text":
        return 16.0 + float(avg_len or 0.0)
    return 8.0


# Profiles by (dataset, data version): discovery compares each new dataset with every
# other, and the others rarely changed since they were last read.
_profiles: OrderedDict[tuple[str, str, int], Profile] = OrderedDict()
_profiles_lock = threading.Lock()
KEPT_PROFILES = 128


def profile(store: Store, dataset: dict[str, Any]) -> Profile:
    """Every column's type, non-empty and distinct counts and stored width, in one scan
    (read again only when the dataset's data changed)."""
    key = (dataset["id"], dataset["table_name"], int(dataset.get("data_version") or 0))
    with _profiles_lock:
        found = _profiles.get(key)
        if found is not None:
            _profiles.move_to_end(key)
            return found
    made = _profile(store, dataset)
    with _profiles_lock:
        _profiles[key] = made
        while len(_profiles) > KEPT_PROFILES:
            _profiles.popitem(last=False)
    return made


def _profile(store: Store, dataset: dict[str, Any]) -> Profile:
    table = dataset["table_name"]
    cols = described(store.cursor(), table)[:MAX_COLUMNS]
    items = ["count(*)"]
    for name, dtype in cols:
        q = quote_ident(name)
        length = f"avg(strlen(CAST({q} AS VARCHAR)))" if type_family(dtype) == "text" else "NULL"
        fam = type_family(dtype)
        lo = f"CAST(min({q}) AS HUGEINT)" if fam == "int" else "NULL"
        hi = f"CAST(max({q}) AS HUGEINT)" if fam == "int" else "NULL"
        items += [f"count({q})", f"count(DISTINCT {q})", length, lo, hi]
    found = store.cursor().execute(f"SELECT {', '.join(items)} FROM {quote_ident(table)}").fetchone()
    assert found is not None
    out = []
    for i, (name, dtype) in enumerate(cols):
        nonnull, distinct, length, lo, hi = found[1 + 5 * i: 6 + 5 * i]
        family = type_family(dtype)
        out.append(ColumnProfile(name, dtype, family, int(nonnull), int(distinct),
                                 _width(family, length), None if lo is None else int(lo),
                                 None if hi is None else int(hi)))
    return Profile(dataset["id"], table, int(found[0]), tuple(out))


def _values(table: str, columns: Sequence[str], normalise: bool) -> str:
    parts = []
    for i, name in enumerate(columns):
        v = f"CAST({quote_ident(name)} AS VARCHAR)"
        if normalise:
            v = f"lower(trim({v}))"
        parts.append(f"SELECT DISTINCT {i} AS c, {v} AS v FROM {quote_ident(table)} "
                     f"WHERE {quote_ident(name)} IS NOT NULL")
    return " UNION ALL ".join(parts)


def shared_values(store: Store, table_a: str, cols_a: Sequence[str], table_b: str,
                  cols_b: Sequence[str], *, normalise: bool = False) -> dict[tuple[str, str], int]:
    """For every pair (column of a, column of b), how many distinct values the two share
    (compared as text; with `normalise`, also ignoring case and surrounding spaces).
    One join over the distinct values of all the columns at once."""
    if not cols_a or not cols_b:
        return {}
    sql = (f"WITH a AS ({_values(table_a, cols_a, normalise)}), "
           f"b AS ({_values(table_b, cols_b, normalise)}) "
           "SELECT a.c, b.c, count(*) FROM a JOIN b ON a.v = b.v GROUP BY a.c, b.c")
    rows = store.cursor().execute(sql).fetchall()
    return {(cols_a[ca], cols_b[cb]): int(n) for ca, cb, n in rows}


def _key_expr(alias: str, columns: Sequence[str], normalise: bool) -> list[str]:
    out = []
    for c in columns:
        v = f"CAST({alias}.{quote_ident(c)} AS VARCHAR)"
        out.append(f"lower(trim({v}))" if normalise else v)
    return out


def key_overlap(store: Store, table_a: str, cols_a: Sequence[str], table_b: str,
                cols_b: Sequence[str]) -> dict[str, int]:
    """For a (possibly composite) key: distinct key tuples on each side, rows on each
    side, whether each side is unique, and how many distinct tuples both hold."""
    ka = _key_expr("t", cols_a, False)
    kb = _key_expr("t", cols_b, False)
    not_null_a = " AND ".join(f"t.{quote_ident(c)} IS NOT NULL" for c in cols_a)
    not_null_b = " AND ".join(f"t.{quote_ident(c)} IS NOT NULL" for c in cols_b)
    on = " AND ".join(f"a.k{i} = b.k{i}" for i in range(len(cols_a)))
    sel_a = ", ".join(f"{e} AS k{i}" for i, e in enumerate(ka))
    sel_b = ", ".join(f"{e} AS k{i}" for i, e in enumerate(kb))
    sql = (f"WITH a AS (SELECT {sel_a}, count(*) AS n FROM {quote_ident(table_a)} t "
           f"WHERE {not_null_a} GROUP BY ALL), "
           f"b AS (SELECT {sel_b}, count(*) AS n FROM {quote_ident(table_b)} t "
           f"WHERE {not_null_b} GROUP BY ALL) "
           "SELECT (SELECT count(*) FROM a), (SELECT coalesce(sum(n), 0) FROM a), "
           "(SELECT count(*) FROM b), (SELECT coalesce(sum(n), 0) FROM b), "
           f"(SELECT count(*) FROM a JOIN b ON {on})")
    row = store.cursor().execute(sql).fetchone()
    assert row is not None
    da, na, db, nb, shared = row
    return {"distinct_a": int(da), "rows_a": int(na), "distinct_b": int(db), "rows_b": int(nb),
            "shared": int(shared), "unique_a": int(da) == int(na) and int(na) > 0,
            "unique_b": int(db) == int(nb) and int(nb) > 0}


def rows_not_in(store: Store, table_a: str, cols_a: Sequence[str], table_b: str,
                cols_b: Sequence[str]) -> int:
    """How many of a's rows (over `cols_a`, counted with repeats) have no row of their
    own among b's rows over `cols_b` (paired by position), compared as text."""
    sa = ", ".join(f"CAST({quote_ident(c)} AS VARCHAR)" for c in cols_a)
    sb = ", ".join(f"CAST({quote_ident(c)} AS VARCHAR)" for c in cols_b)
    sql = (f"SELECT count(*) FROM (SELECT {sa} FROM {quote_ident(table_a)} EXCEPT ALL "
           f"SELECT {sb} FROM {quote_ident(table_b)})")
    return int(store.cursor().execute(sql).fetchone()[0])


def summary_matches(store: Store, summary_table: str, group_s: str, numeric_s: Sequence[str],
                    detail_table: str, group_d: str, numeric_d: Sequence[str]
                    ) -> tuple[int, dict[str, tuple[str, str | None, int]]]:
    """Groups the detail table by `group_d` (count, and sum, mean, min and max of each
    numeric column) and, over the summary's rows joined to their group, counts for each
    numeric summary column how many rows equal each aggregate (within rounding to two
    decimals). Returns the joined row count and, per summary column, its best
    (aggregate, detail column, rows that agree)."""
    aggs: list[tuple[str, str | None, str]] = [("count", None, "count(*)")]
    for c in numeric_d:
        q = f"CAST({quote_ident(c)} AS DOUBLE)"
        for fn in ("sum", "mean", "min", "max"):
            aggs.append((fn, c, f"{'avg' if fn == 'mean' else fn}({q})"))
    grouped = ", ".join(f"{expr} AS a{i}" for i, (_, _, expr) in enumerate(aggs))
    checks = []
    for j, s in enumerate(numeric_s):
        v = f"CAST(s.{quote_ident(s)} AS DOUBLE)"
        for i in range(len(aggs)):
            checks.append(f"count_if(abs({v} - g.a{i}) <= greatest(0.005, 1e-9 * abs(g.a{i}))) "
                          f"AS m{j}_{i}")
    if not checks:
        return 0, {}
    sql = (f"WITH g AS (SELECT CAST({quote_ident(group_d)} AS VARCHAR) AS k, {grouped} "
           f"FROM {quote_ident(detail_table)} GROUP BY 1) "
           f"SELECT count(*), {', '.join(checks)} FROM {quote_ident(summary_table)} s "
           f"JOIN g ON CAST(s.{quote_ident(group_s)} AS VARCHAR) = g.k")
    found = store.cursor().execute(sql).fetchone()
    assert found is not None
    joined = int(found[0])
    best: dict[str, tuple[str, str | None, int]] = {}
    for j, s in enumerate(numeric_s):
        for i, (fn, col, _) in enumerate(aggs):
            n = int(found[1 + j * len(aggs) + i] or 0)
            if n > best.get(s, ("", None, -1))[2]:
                best[s] = (fn, col, n)
    return joined, best


def column_range(store: Store, table: str, column: str) -> tuple[Any, Any]:
    found = store.cursor().execute(f"SELECT min({quote_ident(column)}), max({quote_ident(column)}) "
                                   f"FROM {quote_ident(table)}").fetchone()
    return (found[0], found[1]) if found else (None, None)


def code_pairs(store: Store, table: str, code: str, label: str, limit: int,
               variable: str | None = None, value: str | None = None) -> list[list[str]]:
    """A code list's (code, label) pairs as text, in code order; with `variable`, only the
    rows whose variable column equals `value`."""
    where = f"WHERE {quote_ident(code)} IS NOT NULL"
    params: list[Any] = []
    if variable is not None:
        where += f" AND CAST({quote_ident(variable)} AS VARCHAR) = ?"
        params.append(value)
    rows = store.cursor().execute(
        f"SELECT DISTINCT CAST({quote_ident(code)} AS VARCHAR), CAST({quote_ident(label)} AS VARCHAR) "
        f"FROM {quote_ident(table)} {where} ORDER BY 1 LIMIT ?", [*params, limit]).fetchall()
    return [[str(c), "" if lab is None else str(lab)] for c, lab in rows]


def codes_found(store: Store, data_table: str, column: str, codes: Sequence[str]) -> tuple[int, int]:
    """(distinct non-empty values of the column, how many of them are among `codes`)."""
    found = store.cursor().execute(
        f"SELECT count(DISTINCT v), count(DISTINCT v) FILTER (WHERE list_contains(?, v)) FROM "
        f"(SELECT CAST({quote_ident(column)} AS VARCHAR) AS v FROM {quote_ident(data_table)} "
        f"WHERE {quote_ident(column)} IS NOT NULL)", [list(codes)]).fetchone()
    assert found is not None
    return int(found[0]), int(found[1])


