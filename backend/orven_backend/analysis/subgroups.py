"""Group discovery: subgroups of rows, described by a few conditions on their columns,
whose outcome differs from everybody else's.

Every eligible column gives conditions: a category's most common values ("="), a
number's quantile cut points (">=", "<") and the bins between them ("in_range"). A
beam search combines them up to `max_depth` conditions. Each step is one GROUP BY
GROUPING SETS query in DuckDB over small integer codes of the columns, which yields
count, sum and sum of squares of the outcome for every extension of a beam member, on
both halves of the rows at once; nothing but those sums reaches Python.

Each candidate is tested against the rest of the rows on the discovery half: Welch's
t (effect: Cohen's d) for a number, the two-proportion z test (Fisher's exact test for
small cells; effect: the rate difference) for a rate. p-values are corrected with
Benjamini-Hochberg per outcome against every candidate the search looked through,
scored or not. The survivors are tested again on the other half (the later half when
the rows have a date to order by) and dropped when the effect is not significant there
or turns round. Sizes and statistics reported are over all rows searched."""

from __future__ import annotations

import math
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Sequence

import duckdb

from .. import dtypes
from ..core.relations import query_over
from ..core.results import first_row
from ..sql import ROW_KEY, nan_as_null, quote_ident
from .number_words import number_text

BINS = (0.2, 0.4, 0.6, 0.8)      # quantile cut points of a number column
TOP_LEVELS = 8                    # category values offered as "=" conditions
FEW_VALUES = 6                    # a number with at most this many values reads as categories
BEAM = 12                         # candidates extended at each level
ALPHA = 0.05
MIN_ROWS = 60                     # fewer rows than this are too few to search
MAX_FINDINGS = 25
MISSING = -1                      # code of an empty cell
SHARPER = 1.05                    # a deeper group must beat each simpler form by this factor

Stats = tuple[float, float, float]   # count, sum, sum of squares of the outcome


@dataclass
class Column:
    name: str
    kind: str                        # "number" or "category"
    dtype: str
    values: list[Any] = field(default_factory=list)   # category values by code
    cuts: list[float] = field(default_factory=list)    # number cut points


@dataclass
class Target:
    column: str
    kind: str                        # "number" or "rate"
    level: Any = None                # the value whose rate is searched


@dataclass
class Candidate:
    key: frozenset[tuple[int, str, int, int]]   # (column index, op, low code, high code)
    halves: list[Stats]                          # the group's sums on each half


def _blank(name: str, dtype: str) -> str:
    q = quote_ident(name)
    if dtypes.is_fractional(dtype):
        return nan_as_null(f"CAST({q} AS DOUBLE)", q)
    return q


def sql_literal(value: Any) -> str:
    """A value read from the data as a SQL literal."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        if not math.isfinite(float(value)):
            raise ValueError("not a finite number")
        return repr(float(value))
    return "'" + str(value).replace("'", "''") + "'"


def _plain(value: Any) -> Any:
    if isinstance(value, float) and value.is_integer():
        return int(value) if abs(value) < 2 ** 53 else value
    return value


def _number_text(value: float) -> str:
    # A cut point as the condition's words state it: exact enough that a filter typed
    # from the words keeps the same rows, and never in exponent form.
    return number_text(float(value))


# -- the columns' codes ------------------------------------------------------------

def describe_columns(rel: duckdb.DuckDBPyRelation, columns: Sequence[tuple[str, str, str]],
                     min_size: int) -> list[Column]:
    """The conditions each column offers, measured on the rows: the values of a
    category held by at least `min_size` rows (at most TOP_LEVELS), a number's
    distinct quantile cut points."""
    out: list[Column] = []
    for name, kind, dtype in columns:
        v = _blank(name, dtype)
        if kind == "number":
            distinct, cuts = first_row(rel.aggregate(
                f"count(DISTINCT {v}), quantile_cont(CAST({v} AS DOUBLE), {list(BINS)})"
            )) or (0, None)
            if distinct and distinct > FEW_VALUES:
                clean = sorted({float(c) for c in cuts or [] if c is not None and math.isfinite(c)})
                if clean:
                    out.append(Column(name, "number", dtype, cuts=clean))
                continue
        rows = rel.aggregate(f"{v} AS v, count(*) AS n", v).fetchall()
        kept = sorted((r for r in rows if r[0] is not None and r[1] >= min_size),
                      key=lambda r: (-r[1], str(r[0])))[:TOP_LEVELS]
        if len(kept) >= 1 and len(rows) >= 2:
            out.append(Column(name, "category", dtype, values=[_plain(r[0]) for r in kept]))
    return out


def _code_sql(col: Column) -> str:
    v = _blank(col.name, col.dtype)
    if col.kind == "number":
        parts = " + ".join(f"CASE WHEN CAST({v} AS DOUBLE) >= {sql_literal(c)} THEN 1 ELSE 0 END"
                           for c in col.cuts)
        return f"CASE WHEN {v} IS NULL THEN {MISSING} ELSE {parts} END"
    numeric = col.values and all(isinstance(x, (int, float)) and not isinstance(x, bool)
                                 for x in col.values)
    arms = " ".join(
        f"WHEN {'CAST(' + v + ' AS DOUBLE)' if numeric else v} = {sql_literal(x)} THEN {i}"
        for i, x in enumerate(col.values))
    return f"CASE {arms} ELSE {MISSING} END"


def _target_sql(target: Target, dtype: str) -> str:
    v = _blank(target.column, dtype)
    if target.kind == "number":
        return f"CAST({v} AS DOUBLE)"
    level = target.level
    if isinstance(level, (int, float)) and not isinstance(level, bool):
        hit = f"CAST({v} AS DOUBLE) = {sql_literal(level)}"
    else:
        hit = f"{v} = {sql_literal(level)}"
    return f"CASE WHEN {v} IS NULL THEN NULL WHEN {hit} THEN 1.0 ELSE 0.0 END"


def coded_relation(rel: duckdb.DuckDBPyRelation, columns: Sequence[Column],
                   targets: Sequence[Target], dtypes: dict[str, str],
                   order_column: str | None, weight: str | None = None
                   ) -> duckdb.DuckDBPyRelation:
    """One row per row: the half it falls in (1 = held out), the outcomes, the codes
    and the declared weight (w)."""
    if order_column is not None:
        half = (f"CASE WHEN ntile(2) OVER (ORDER BY {quote_ident(order_column)} NULLS FIRST, "
                f"{quote_ident(ROW_KEY)}) = 2 THEN 1 ELSE 0 END")
    else:
        # The key's text is hashed, so that the halves never line up with values a
        # table derived from the same integer hash.
        half = f"CAST(hash('half:' || CAST({quote_ident(ROW_KEY)} AS VARCHAR)) % 2 AS INTEGER)"
    parts = [f"{half} AS h"]
    parts += [f"{_target_sql(t, dtypes[t.column])} AS y{i}" for i, t in enumerate(targets)]
    parts += [f"{_code_sql(c)} AS k{i}" for i, c in enumerate(columns)]
    if weight is not None:
        parts.append(f"CAST({_blank(weight, dtypes[weight])} AS DOUBLE) AS w")
    return rel.project(", ".join(parts))


# -- conditions --------------------------------------------------------------------

def _options(col: Column) -> list[tuple[str, int, int]]:
    """(op, low code, high code): the rows whose code c has low <= c < high."""
    if col.kind == "category":
        return [("=", i, i + 1) for i in range(len(col.values))]
    k = len(col.cuts)
    opts = [(">=", j, k + 1) for j in range(1, k + 1)] + [("<", 0, j) for j in range(1, k + 1)]
    opts += [("in_range", j, j + 1) for j in range(1, k)]
    return opts


def _where(key: frozenset[tuple[int, str, int, int]]) -> str:
    if not key:
        return "true"
    return " AND ".join(f"k{i} >= {lo} AND k{i} < {hi}" if hi - lo > 1 else f"k{i} = {lo}"
                        for i, _, lo, hi in sorted(key))


def condition(col: Column, op: str, lo: int, hi: int) -> dict[str, Any]:
    name = col.name
    if op == "=":
        value = col.values[lo]
        shown = ("Yes" if value else "No") if isinstance(value, bool) else (
            _number_text(value) if isinstance(value, (int, float)) else str(value))
        return {"column": name, "op": "=", "value": value, "label": f"{name} = {shown}"}
    if op == ">=":
        c = col.cuts[lo - 1]
        return {"column": name, "op": ">=", "value": c, "label": f"{name} ≥ {_number_text(c)}"}
    if op == "<":
        c = col.cuts[hi - 1]
        return {"column": name, "op": "<", "value": c, "label": f"{name} < {_number_text(c)}"}
    low, high = col.cuts[lo - 1], col.cuts[hi - 1]
    return {"column": name, "op": "in_range", "value": [low, high],
            "label": f"{name} between {_number_text(low)} and {_number_text(high)}"}


# -- tests -------------------------------------------------------------------------

def _sub(a: Stats, b: Stats) -> Stats:
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _add(a: Stats, b: Stats) -> Stats:
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def _var(s: Stats) -> float:
    n, total, squares = s
    return max(0.0, (squares - total * total / n) / (n - 1)) if n > 1 else float("nan")


def compare(kind: str, group: Stats, rest: Stats) -> dict[str, float] | None:
    """The group against the rest from their sums: for a number Welch's t with Cohen's
    d (pooled standard deviation); for a rate the two-proportion z test, or Fisher's
    exact test when an expected cell count is under 5, with the rate difference.
    None when either side is too small to test."""
    from scipy import stats as st

    ng, nr = group[0], rest[0]
    if ng < 2 or nr < 2:
        return None
    mg, mr = group[1] / ng, rest[1] / nr
    if kind == "number":
        vg, vr = _var(group), _var(rest)
        se = math.sqrt(vg / ng + vr / nr)
        pooled = math.sqrt(((ng - 1) * vg + (nr - 1) * vr) / (ng + nr - 2))
        if se <= 0 or pooled <= 0:
            return None
        t = (mg - mr) / se
        df = (vg / ng + vr / nr) ** 2 / ((vg / ng) ** 2 / (ng - 1) + (vr / nr) ** 2 / (nr - 1))
        p = float(2 * st.t.sf(abs(t), df))
        return {"effect": (mg - mr) / pooled, "p": p, "group": mg, "rest": mr,
                "statistic": t, "strength": abs((mg - mr) / pooled)}
    hits_g, hits_r = round(group[1]), round(rest[1])
    total = hits_g + hits_r
    n = ng + nr
    if total == 0 or total == n:
        return None
    pooled_rate = total / n
    expected = min(ng * pooled_rate, ng * (1 - pooled_rate), nr * pooled_rate,
                   nr * (1 - pooled_rate))
    if expected < 5:
        p = float(st.fisher_exact([[hits_g, ng - hits_g], [hits_r, nr - hits_r]])[1])
        z = float("nan")
    else:
        z = (mg - mr) / math.sqrt(pooled_rate * (1 - pooled_rate) * (1 / ng + 1 / nr))
        p = float(2 * st.norm.sf(abs(z)))
    # Cohen's h ranks rate differences on one scale whatever the base rate.
    h = 2 * math.asin(math.sqrt(min(1.0, max(0.0, mg)))) - \
        2 * math.asin(math.sqrt(min(1.0, max(0.0, mr))))
    return {"effect": mg - mr, "p": p, "group": mg, "rest": mr, "statistic": z,
            "strength": abs(h)}


def benjamini_hochberg(p_values: Sequence[float], n_tests: int | None = None) -> list[float]:
    """Benjamini-Hochberg adjusted p-values, in the given order. `n_tests` (at least
    the number of p-values given) counts tests whose p-values are not listed: they
    rank last, as if their p were 1."""
    m = max(len(p_values), n_tests or 0)
    if not p_values:
        return []
    order = sorted(range(len(p_values)), key=lambda i: p_values[i])
    adjusted = [1.0] * len(p_values)
    running = 1.0
    for rank in range(len(order), 0, -1):
        i = order[rank - 1]
        running = min(running, p_values[i] * m / rank)
        adjusted[i] = min(1.0, running)
    return adjusted


def severity(strength: float, p: float) -> float:
    """0 to 1: mostly the standardised effect (1 at an effect of 1), partly the
    evidence (1 at p = 1e-20)."""
    evidence = min(1.0, -math.log10(max(p, 1e-300)) / 20)
    return round(min(1.0, 0.7 * min(1.0, strength) + 0.3 * evidence), 4)


# -- the search --------------------------------------------------------------------

def _extensions(coded: duckdb.DuckDBPyRelation, y: str, key: frozenset[Any],
                n_columns: int) -> tuple[list[Stats], dict[tuple[int, int, int], Stats]]:
    """One query: the sums of the rows meeting `key`, per half, and per half, column
    and code."""
    sets = ", ".join(["(h)"] + [f"(h, k{i})" for i in range(n_columns)])
    codes = ", ".join(f"k{i}" for i in range(n_columns)) or "NULL"
    groupings = ", ".join(f"GROUPING(k{i})" for i in range(n_columns)) or "0"
    rows = query_over(coded, (
        f"SELECT h, [{groupings}] AS g, [{codes}] AS c, count({y}), sum({y}), "
        f"sum({y} * {y}) FROM __orven_rows WHERE {y} IS NOT NULL AND {_where(key)} "
        f"GROUP BY GROUPING SETS ({sets})")).fetchall()
    base: list[Stats] = [(0.0, 0.0, 0.0), (0.0, 0.0, 0.0)]
    by_code: dict[tuple[int, int, int], Stats] = {}
    for h, g, c, n, s, ss in rows:
        stats = (float(n), float(s or 0.0), float(ss or 0.0))
        if all(g):
            base[int(h)] = stats
            continue
        i = g.index(0)
        by_code[(int(h), i, int(c[i]))] = stats
    return base, by_code


def _group_stats(by_code: dict[tuple[int, int, int], Stats], half: int, i: int,
                 lo: int, hi: int) -> Stats:
    total: Stats = (0.0, 0.0, 0.0)
    for code in range(lo, hi):
        found = by_code.get((half, i, code))
        if found is not None:
            total = _add(total, found)
    return total


@dataclass
class SearchResult:
    scored: dict[frozenset[Any], Candidate]
    population: list[Stats]
    n_tested: int
    n_evaluated: int


def search(coded: duckdb.DuckDBPyRelation, columns: Sequence[Column], target_index: int,
           kind: str, *, max_depth: int, min_size: int,
           check: Callable[[], None] = lambda: None,
           progress: Callable[[float], None] = lambda _f: None) -> SearchResult:
    """The beam search for one outcome. Every candidate looked through counts as
    tested; the ones with at least `min_size` rows on each side of the discovery half
    are scored."""
    y = f"y{target_index}"
    options = [_options(c) for c in columns]
    population, by_code = _extensions(coded, y, frozenset(), len(columns))
    seen: set[frozenset[Any]] = set()
    scored: dict[frozenset[Any], Candidate] = {}
    n_evaluated = 0
    level: list[tuple[frozenset[Any], dict[tuple[int, int, int], Stats]]] = [
        (frozenset(), by_code)]
    for depth in range(1, max_depth + 1):
        check()
        fresh: list[tuple[float, frozenset[Any]]] = []
        for parent, codes in level:
            used = {i for i, *_ in parent}
            for i, opts in enumerate(options):
                if i in used:
                    continue
                for op, lo, hi in opts:
                    key = parent | {(i, op, lo, hi)}
                    if key in seen:
                        continue
                    seen.add(key)
                    halves = [_group_stats(codes, h, i, lo, hi) for h in (0, 1)]
                    rest = _sub(population[0], halves[0])
                    if halves[0][0] < min_size or rest[0] < min_size:
                        continue
                    tested = compare(kind, halves[0], rest)
                    if tested is None:
                        continue
                    n_evaluated += 1
                    scored[key] = Candidate(key, halves)
                    fresh.append((tested["p"], key))
        progress(depth / max_depth)
        if depth == max_depth:
            break
        fresh.sort(key=lambda f: (f[0], sorted(f[1])))
        level = []
        for _, key in fresh[:BEAM]:
            check()
            _, codes = _extensions(coded, y, key, len(columns))
            level.append((key, codes))
    return SearchResult(scored, population, len(seen), n_evaluated)


def _stats_for(coded: duckdb.DuckDBPyRelation, y: str, key: frozenset[Any]) -> Stats:
    n, s, ss = first_row(query_over(coded, (
        f"SELECT count({y}), sum({y}), sum({y} * {y}) FROM __orven_rows "
        f"WHERE {y} IS NOT NULL AND {_where(key)}"))) or (0, 0, 0)
    return (float(n), float(s or 0.0), float(ss or 0.0))


def weighted_means(coded: duckdb.DuckDBPyRelation, y: str,
                   keys: Sequence[frozenset[Any]]) -> dict[frozenset[Any], tuple[float, float]] | None:
    """Weighted means of the outcome in each group and in the rest of the rows
    (sum of w y over sum of w), or None when some row with the outcome lacks a
    positive weight: then nothing is weighted rather than rows silently dropped."""
    bad = first_row(query_over(coded, f"SELECT count(*) FILTER (WHERE {y} IS NOT NULL AND "
                                      "(w IS NULL OR NOT isfinite(w) OR w <= 0)), "
                                      f"sum(w * {y}) FILTER (WHERE {y} IS NOT NULL), "
                                      f"sum(w) FILTER (WHERE {y} IS NOT NULL) FROM __orven_rows"))
    if bad is None or bad[0] or not bad[2]:
        return None
    total_wy, total_w = float(bad[1]), float(bad[2])
    out: dict[frozenset[Any], tuple[float, float]] = {}
    for start in range(0, len(keys), 150):
        part = keys[start:start + 150]
        exprs = []
        for key in part:
            w = _where(key)
            exprs += [f"sum(w * {y}) FILTER (WHERE {w})", f"sum(w) FILTER (WHERE {w})"]
        row = first_row(query_over(coded, f"SELECT {', '.join(exprs)} FROM __orven_rows "
                                          f"WHERE {y} IS NOT NULL")) or ()
        for i, key in enumerate(part):
            gwy, gw = float(row[2 * i] or 0.0), float(row[2 * i + 1] or 0.0)
            rest_w = total_w - gw
            if gw > 0 and rest_w > 0:
                out[key] = (gwy / gw, (total_wy - gwy) / rest_w)
    return out


def _matters(kind: str, group: Stats, wider: Stats, effect: float) -> bool:
    inside = compare(kind, group, _sub(wider, group))
    return inside is not None and inside["p"] < ALPHA and (inside["effect"] > 0) == (effect > 0)


def _batch_stats(coded: duckdb.DuckDBPyRelation, y: str,
                 keys: Sequence[frozenset[Any]], chunk: int = 150) -> dict[frozenset[Any], Stats]:
    """The sums of many condition sets, each a filtered aggregate of one scan."""
    out: dict[frozenset[Any], Stats] = {}
    for start in range(0, len(keys), chunk):
        part = keys[start:start + chunk]
        exprs = []
        for key in part:
            w = _where(key)
            exprs += [f"count({y}) FILTER (WHERE {w})", f"sum({y}) FILTER (WHERE {w})",
                      f"sum({y} * {y}) FILTER (WHERE {w})"]
        row = first_row(query_over(coded, f"SELECT {', '.join(exprs)} FROM __orven_rows "
                                          f"WHERE {y} IS NOT NULL")) or ()
        for i, key in enumerate(part):
            out[key] = (float(row[3 * i] or 0), float(row[3 * i + 1] or 0.0),
                        float(row[3 * i + 2] or 0.0))
    return out


def _conforming(coded: duckdb.DuckDBPyRelation, y: str, key: frozenset[Any],
                kind: str, up: bool, rest_value: float, group: Stats) -> int:
    """Group rows on the finding's side of the rest's value."""
    if kind == "rate":
        return int(round(group[1])) if up else int(group[0] - round(group[1]))
    side = ">" if up else "<"
    found = first_row(query_over(coded, (
        f"SELECT count(*) FROM __orven_rows WHERE {y} {side} {sql_literal(rest_value)} "
        f"AND {_where(key)}")))
    return int(found[0]) if found else 0


def _siblings(coded: duckdb.DuckDBPyRelation, y: str, key: frozenset[Any],
              columns: Sequence[Column], kind: str, population: Stats,
              effect: float) -> dict[str, Any] | None:
    """The effect of every value of the finding's category attribute, the other
    conditions held; `localized` when no other value shows a like effect."""
    chosen = next((c for c in sorted(key) if columns[c[0]].kind == "category"), None)
    if chosen is None:
        return None
    i = chosen[0]
    others = key - {chosen}
    rows = query_over(coded, (
        f"SELECT k{i}, count({y}), sum({y}), sum({y} * {y}) FROM __orven_rows "
        f"WHERE {y} IS NOT NULL AND k{i} >= 0 AND {_where(others)} GROUP BY k{i}")).fetchall()
    values = []
    localized = True
    for code, n, s, ss in sorted(rows):
        stats = (float(n), float(s or 0.0), float(ss or 0.0))
        tested = compare(kind, stats, _sub(population, stats))
        e = tested["effect"] if tested else None
        values.append({"value": columns[i].values[int(code)], "effect": e, "n": int(n)})
        if code != chosen[2] and e is not None and effect and e / effect >= 0.5:
            localized = False
    return {"attribute": columns[i].name, "values": values, "localized": localized}


def _headline(target: Target, conditions: list[dict[str, Any]], up: bool) -> str:
    what = f"{target.column} = {target.level}" if target.kind == "rate" else target.column
    word = "more often" if target.kind == "rate" else "higher"
    if not up:
        word = "less often" if target.kind == "rate" else "lower"
    if target.kind == "rate":
        return f"When {' and '.join(c['label'] for c in conditions)}, {what} happens {word}"
    return f"When {' and '.join(c['label'] for c in conditions)}, {what} is {word}"


def findings_for(coded: duckdb.DuckDBPyRelation, columns: Sequence[Column], target: Target,
                 target_index: int, result: SearchResult,
                 weighted: bool = False) -> tuple[list[dict[str, Any]], int]:
    """The corrected, held-out-checked findings of one outcome and how many looked
    real on the discovery half but were dropped on the held-out half."""
    kind = target.kind
    y = f"y{target_index}"
    keys = list(result.scored)
    tests = [compare(kind, result.scored[k].halves[0], _sub(result.population[0],
                                                          result.scored[k].halves[0]))
             for k in keys]
    p_values = [t["p"] if t else 1.0 for t in tests]
    adjusted = benjamini_hochberg(p_values, result.n_tested)
    survivors = sorted((i for i, a in enumerate(adjusted) if a < ALPHA),
                       key=lambda i: (p_values[i], sorted(keys[i])))
    # Re-tested on the held-out half: BH over the survivors there.
    checked = []
    for i in survivors:
        held = result.scored[keys[i]].halves[1]
        again = compare(kind, held, _sub(result.population[1], held))
        checked.append((i, again))
    held_adjusted = benjamini_hochberg([a["p"] if a else 1.0 for _, a in checked])
    kept, dropped = [], 0
    held_p: dict[int, float] = {}
    for (i, again), a in zip(checked, held_adjusted, strict=True):
        first = tests[i]
        if again is None or first is None or a >= ALPHA or \
                (again["effect"] > 0) != (first["effect"] > 0):
            dropped += 1
            continue
        kept.append(i)
        held_p[i] = again["p"]
    whole = _add(result.population[0], result.population[1])
    # Sums over all rows of the groups the search scored, so that the simpler forms of
    # a deeper group are mostly read here rather than counted again.
    known: dict[frozenset[Any], Stats] = {
        k: _add(c.halves[0], c.halves[1]) for k, c in result.scored.items()}
    out: list[dict[str, Any]] = []
    for n, i in enumerate(kept):
        if n % 40 == 0:
            # The simpler forms of the next candidates, counted together in one scan.
            wanted = list(dict.fromkeys(
                keys[j] - {part} for j in kept[n:n + 40] if len(keys[j]) > 1
                for part in keys[j] if keys[j] - {part} not in known))
            known.update(_batch_stats(coded, y, wanted))
        key = keys[i]
        cand = result.scored[key]
        group = _add(cand.halves[0], cand.halves[1])
        rest = _sub(whole, group)
        full = compare(kind, group, rest)
        if full is None:
            continue
        generalization = None
        if len(key) > 1:
            weaker = []
            for part in sorted(key):
                smaller = key - {part}
                g = known.get(smaller) or _stats_for(coded, y, smaller)
                known[smaller] = g
                tested = compare(kind, g, _sub(whole, g))
                weaker.append((part, smaller, g, tested))
            # A condition that barely sharpens the effect only restates a simpler group;
            # and each condition must matter inside the group the others describe: the
            # rows it keeps differ from the rows it drops there, the same way round.
            if any(t is None or t["strength"] * SHARPER >= full["strength"] for *_, t in weaker):
                continue
            # Checked on the held-out half where the simpler group was scored there, as
            # the search chose this condition for looking good on the other half.
            held = cand.halves[1]
            if not all(_matters(kind, held, result.scored[smaller].halves[1], full["effect"])
                       if smaller in result.scored else _matters(kind, group, g, full["effect"])
                       for _, smaller, g, _ in weaker):
                continue
            part, smaller, g, strongest = max(
                weaker, key=lambda w: w[3]["strength"] if w[3] else 0.0)
            assert strongest is not None
            generalization = {
                "full_effect": full["effect"], "comparison_effect": strongest["effect"],
                "comparison_n": int(g[0]),
                "dropped_condition": condition(columns[part[0]], *part[1:])["label"],
                "conditions": [condition(columns[c[0]], *c[1:]) for c in sorted(smaller)]}
        conditions = [condition(columns[c[0]], *c[1:]) for c in sorted(key)]
        up = full["effect"] > 0
        out.append({
            "id": f"{target.column}|{target.level}|" + "&".join(
                f"{c['column']}{c['op']}{c['value']}" for c in conditions),
            "kind": "subgroup_deviation",
            "headline": _headline(target, conditions, up),
            "target": target.column,
            "target_level": target.level if kind == "rate" else None,
            "conditions": conditions,
            "group_size": int(group[0]), "population_size": int(whole[0]),
            "group_stat": full["group"], "rest_stat": full["rest"],
            "stat_label": "rate" if kind == "rate" else "mean",
            "effect_size": full["effect"],
            "p_adjusted": adjusted[i],
            "p_holdout": held_p[i],
            "severity": severity(full["strength"], adjusted[i]),
            "consistency": {"n_conforming": _conforming(coded, y, key, kind, up, full["rest"],
                                                        group),
                            "n_total": int(group[0])},
            "sibling_context": _siblings(coded, y, key, columns, kind, whole, full["effect"]),
            "generalization": generalization,
            "shape": None,
            "detail": None,
            "weighted": False,
            "_key": key,
        })
        if len(out) >= MAX_FINDINGS:
            break
    means = weighted_means(coded, y, [f["_key"] for f in out]) if weighted and out else None
    for f in out:
        key = f.pop("_key")
        if means is None or key not in means:
            continue
        # The group's and the rest's numbers use the weight, and a rate's difference
        # too; Cohen's d and every p-value stay unweighted.
        f["group_stat"], f["rest_stat"] = means[key]
        if kind == "rate":
            f["effect_size"] = means[key][0] - means[key][1]
        f["weighted"] = True
    return out, dropped


def lack_of_fit(levels: Sequence[tuple[float, int, float, float]]) -> dict[str, float] | None:
    """How far the level means of an ordered driver stray from a straight line, from
    each level's (level, count, sum, sum of squares): the between-levels sum of squares
    less the part a weighted linear trend of the means on the level explains, tested
    against the within-levels variation, F on (k - 2, n - k) degrees of freedom (the
    lack-of-fit test of a linear trend)."""
    from scipy import stats as st

    k = len(levels)
    n = sum(c for _, c, _, _ in levels)
    if k < 3 or n - k < 1:
        return None
    grand = sum(s for _, _, s, _ in levels) / n
    means = [s / c for _, c, s, _ in levels]
    xs = [x for x, *_ in levels]
    ws = [c for _, c, _, _ in levels]
    ssb = sum(w * (m - grand) ** 2 for w, m in zip(ws, means, strict=True))
    ssw = sum(ss - s * s / c for _, c, s, ss in levels)
    xbar = sum(w * x for w, x in zip(ws, xs, strict=True)) / n
    sxx = sum(w * (x - xbar) ** 2 for w, x in zip(ws, xs, strict=True))
    sxy = sum(w * (x - xbar) * (m - grand) for w, x, m in zip(ws, xs, means, strict=True))
    ss_linear = sxy * sxy / sxx if sxx > 0 else 0.0
    ss_lack = max(0.0, ssb - ss_linear)
    if ssw <= 0:
        return None
    f = (ss_lack / (k - 2)) / (ssw / (n - k))
    return {"f": f, "p": float(st.f.sf(f, k - 2, n - k)),
            "effect": math.sqrt(ss_lack / (ssb + ssw)) if ssb + ssw > 0 else 0.0}


def shape_pattern(means: Sequence[float]) -> str | None:
    """"alternating" when the level means change direction more than once,
    "non_monotone" when they rise then fall (or fall then rise) once."""
    steps = [b - a for a, b in zip(means, means[1:], strict=False) if b != a]
    turns = sum(1 for a, b in zip(steps, steps[1:], strict=False) if (a > 0) != (b > 0))
    return "alternating" if turns >= 2 else "non_monotone" if turns == 1 else None


def shape_findings(coded: duckdb.DuckDBPyRelation, columns: Sequence[Column], target: Target,
                   target_index: int) -> tuple[list[dict[str, Any]], int, int]:
    """Ordered drivers (numbers with a few values) whose level means of a numeric
    outcome alternate or reverse, corrected with Benjamini-Hochberg over the drivers
    tested and kept only when the same shape holds on the held-out half. Answers the
    findings, how many drivers were tested, and how many were dropped at the hold-out."""
    if target.kind != "number":
        return [], 0, 0
    y = f"y{target_index}"
    drivers = [(i, c) for i, c in enumerate(columns) if c.kind == "category" and len(c.values) >= 3
               and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in c.values)]
    tested = []
    for i, col in drivers:
        rows = query_over(coded, f"SELECT h, k{i}, count({y}), sum({y}), sum({y} * {y}) "
                                 f"FROM __orven_rows WHERE {y} IS NOT NULL AND k{i} >= 0 "
                                 "GROUP BY ALL").fetchall()
        by_half: list[dict[float, tuple[int, float, float]]] = [{}, {}]
        for h, code, n, s, ss in rows:
            by_half[int(h)][float(col.values[int(code)])] = (int(n), float(s), float(ss))
        both: dict[float, tuple[int, float, float]] = {}
        for half in by_half:
            for level, (n, s, ss) in half.items():
                c0, s0, ss0 = both.get(level, (0, 0.0, 0.0))
                both[level] = (c0 + n, s0 + s, ss0 + ss)

        def levels(d: dict[float, tuple[int, float, float]]) -> list[tuple[float, int, float, float]]:
            return [(x, *d[x]) for x in sorted(d) if d[x][0] >= 2]
        first = lack_of_fit(levels(by_half[0]))
        if first is None:
            continue
        tested.append((i, col, first, levels(by_half[1]), levels(both)))
    adjusted = benjamini_hochberg([t[2]["p"] for t in tested])
    out: list[dict[str, Any]] = []
    dropped = 0
    for (_, col, first, held, whole), p_adj in zip(tested, adjusted, strict=True):
        if p_adj >= ALPHA:
            continue
        again = lack_of_fit(held)
        pattern = shape_pattern([s / c for _, c, s, _ in whole])
        if again is None or again["p"] >= ALPHA or pattern is None or \
                shape_pattern([s / c for _, c, s, _ in held]) != pattern:
            dropped += 1
            continue
        n = sum(c for _, c, _, _ in whole)
        mean = sum(s for _, _, s, _ in whole) / n
        level_rows = [{"level": _plain(x), "mean": s / c, "n": c} for x, c, s, _ in whole]
        word = "goes up and down" if pattern == "alternating" else "rises then reverses"
        out.append({
            "id": f"{target.column}|shape|{col.name}", "kind": "subgroup_shape",
            "headline": f"{target.column} {word} with {col.name}",
            "target": target.column, "target_level": None, "conditions": [],
            "group_size": n, "population_size": n, "group_stat": mean, "rest_stat": None,
            "stat_label": "mean", "effect_size": first["effect"], "p_adjusted": p_adj,
            "severity": severity(first["effect"] * 2, p_adj), "consistency": None,
            "sibling_context": None, "generalization": None,
            "shape": {"driver": col.name, "pattern": pattern, "levels": level_rows},
            "detail": f"Average {target.column} {word} across the levels of {col.name}, more "
                      "than a straight-line trend allows (lack-of-fit F test, checked again on "
                      "held-out rows).",
            "weighted": False})
    return out, len(tested), dropped


def discover(rel: duckdb.DuckDBPyRelation, columns: Sequence[tuple[str, str, str]],
             targets: Sequence[Target], dtypes: dict[str, str], *, max_depth: int,
             min_group_size: int | None = None, order_column: str | None = None,
             weight_column: str | None = None,
             keep: Callable[[duckdb.DuckDBPyRelation], duckdb.DuckDBPyRelation] = lambda r: r,
             check: Callable[[], None] = lambda: None,
             progress: Callable[[float, str], None] = lambda _p, _m: None) -> dict[str, Any]:
    """The discovery result {findings, meta} over the rows of `rel` (which carries the
    row key). `columns` are (name, "number" | "category", DuckDB type) of the eligible
    attributes. `keep` computes a relation once for the many scans that follow (the
    caller's temporary table); by default it is left lazy."""
    started = time.monotonic()
    n_rows = int((first_row(rel.aggregate("count(*)")) or (0,))[0])
    meta: dict[str, Any] = {
        "n_tested": 0, "n_evaluated": 0, "n_rows": n_rows,
        "targets": [t.column for t in targets], "n_tested_by_target": {},
        "holdout_validation_rows": None, "n_dropped_at_holdout": 0,
        "order_split_used": order_column is not None, "order_split_column": order_column,
        "max_depth": max_depth, "note": None}
    if n_rows < MIN_ROWS:
        meta.update(note="too_few_rows", duration_ms=0)
        return {"findings": [], "meta": meta}
    half = n_rows // 2
    min_size = min_group_size or max(10, math.ceil(0.01 * half))
    described = describe_columns(rel, columns, min_size)
    if not described:
        meta.update(note="no_eligible_attributes",
                    duration_ms=round((time.monotonic() - started) * 1000))
        return {"findings": [], "meta": meta}
    coded = keep(coded_relation(rel, described, targets, dtypes, order_column, weight_column))
    findings: list[dict[str, Any]] = []
    held_rows = first_row(coded.aggregate("count(*) FILTER (WHERE h = 1)"))
    meta["holdout_validation_rows"] = int(held_rows[0]) if held_rows else 0
    for index, target in enumerate(targets):
        def step(fraction: float, index: int = index, name: str = target.column) -> None:
            progress(100 * (index + fraction) / len(targets), f"Searching groups for {name}")
        result = search(coded, described, index, target.kind, max_depth=max_depth,
                         min_size=min_size, check=check, progress=step)
        meta["n_tested"] += result.n_tested
        meta["n_evaluated"] += result.n_evaluated
        meta["n_tested_by_target"][target.column] = result.n_tested
        found, dropped = findings_for(coded, described, target, index, result,
                                      weighted=weight_column is not None)
        meta["n_dropped_at_holdout"] += dropped
        findings.extend(found)
        shapes, _, shapes_dropped = shape_findings(coded, described, target, index)
        meta["n_dropped_at_holdout"] += shapes_dropped
        findings.extend(shapes)
        check()
    findings.sort(key=lambda f: -f["severity"])
    meta["duration_ms"] = round((time.monotonic() - started) * 1000)
    return {"findings": findings, "meta": meta}
