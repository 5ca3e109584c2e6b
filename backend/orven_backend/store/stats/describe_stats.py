"""The descriptive figures of a dataset's columns, counted by DuckDB over the analysis
rows (never loaded whole): per column and, with a split, per group.

Means and variances are taken of the values minus the column's smallest value (without a
split, the smallest of its first rows'): DuckDB's sums lose most digits when all
values share their leading digits (values near 10^7 with a spread of 0.1), and the
shift costs nothing in exactness. The shifted values are also divided by a power of
two near their range (exact in binary), so that squares of huge values cannot
overflow: DuckDB refuses a variance that would."""

from __future__ import annotations

import math
import threading
from concurrent.futures import Future, ThreadPoolExecutor, wait
from typing import Any, Callable, Sequence, TypeVar

import duckdb

from ... import dtypes
from ...analysis.stats.sums import plain
from ...core.conditions import kind_of
from .. import ROW_KEY, Store, quote_ident
from .analysis_rows import WEIGHT, AnalysisRows

# Number columns with at most this many distinct values get their most common value;
# beyond it a number column is continuous and has no meaningful mode.
TOP_FOR_NUMBERS_UP_TO = 50
# Distinct values are counted over at most about this many filled cells at a time.
DISTINCT_SLICE = 1_000_000
OVERALL = "__overall__"
T = TypeVar("T")
QUARTILES = (0.25, 0.5, 0.75)
# A number column with more filled values than this has its exact quartiles read from
# the few values around each of them (see `_bracketed_quartiles`); a smaller one has
# them taken over all its values.
BRACKETS_FROM = 1_000_000
# The bounded sample whose quantiles place the brackets, and how far on each side of
# a quartile a bracket reaches: about five standard errors of a quantile of that
# sample, so that a bracket misses its quartile about once in two million. DuckDB
# finishes the sample's quantiles on one thread, one column after another, while the
# count of ranks and the pick wait: a larger sample would cost more there than its
# narrower brackets save in the pick.
BRACKET_SAMPLE = 131_072
BRACKET_HALF = 0.007
# Each bracket is cut into this many parts of equal width (about equal numbers of
# values too, as a bracket is narrow), and the count of ranks counts each part: only
# the parts that hold a quartile's ranks are read for the pick, whose time over the
# values inside them (a sixteenth of a bracket each) falls by a fifth over 10 M rows,
# while the count's finer histogram costs a tenth more. A part is as exact as its
# bracket: it holds the ranks the count says it holds. Cut at more of the sample's
# quantiles instead, the parts would hold more equal numbers of values, but DuckDB
# finishes those quantiles on one thread while the count of ranks and the pick wait.
BRACKET_PARTS = 16
# A column whose brackets hold more values than this for each quartile (many equal
# values inside them) has none of them read; its quartiles are taken over all its
# values instead.
BRACKET_MOST = 2_000_000
# Per column, the stretches of its values its brackets cover (see `_bracket_plan`):
# each stretch's ends with the ranks below it and up to its top; then per quartile
# the two ranks it lies between and how far it lies past the first; last, the power
# of two of the whole-number test (see `_bracketed_quartiles`), None for none.
Span = tuple[float, float, int, int]
Plan = tuple[list[Span], list[tuple[int, int, float]], float | None]
# Per number column placed for its quartiles: its filled values, and where a sample
# placed its brackets, those and the histogram of its values over their ends.
Placed = tuple[Any, list[tuple[float, float]] | None, Any]
# The distinct counts (split over DISTINCT_LANES), the bitmaps' counts, the quartiles'
# brackets and the figures that hold a column's values run here, on cursors of their
# own, while the summary's other passes go on; two summaries can overlap.
DISTINCT_LANES = 2
_LANE = ThreadPoolExecutor(max_workers=2 * (DISTINCT_LANES + 3), thread_name_prefix="describe-lane")
# A whole-number column whose values span fewer integers than this has its distinct
# values counted as bits in a bitmap of the span (8 MB for each of the engine's threads).
BITMAP_MOST = 1 << 26
EXACT = 2.0 ** 53
# Every filled value up to this but NaN (DuckDB orders NaN above infinity).
INFINITY = "'inf'::DOUBLE"
# The first rows in which a fraction shows a number column is not whole.
EARLY_ROWS = 2048
# The most decimal places a floating-point column's values may have to have their
# distinct values counted as bits (see `_bitmap_counts`).
PLACES_MOST = 4
# How often a stopped summary cuts short the statements its lanes still run.
STOP_EVERY_S = 0.05


class _Stopped(Exception):
    """The summary that handed this work over has stopped."""


class _BeyondEarly(Exception):
    """A whole-number column shifted as DOUBLE for the range of its first rows holds a
    value beyond the doubles' whole numbers: the summary starts again on exact shifts."""


class _Lanes:
    """The work one summary hands to the lanes. Each piece runs on behalf of the
    thread that handed it over, so that an interrupt of that thread cuts it short
    too; `stop` ends it all before the summary gives up: pieces not yet started never
    start, and the statements of running ones are cut short and waited for, so that
    no work of a summary goes on reading the database after it has ended."""

    def __init__(self, store: Store) -> None:
        self.store = store
        self.owner = threading.get_ident()
        self.stopped = threading.Event()
        self.futures: list[Future[Any]] = []

    def check(self) -> None:
        if self.stopped.is_set():
            raise _Stopped()

    def submit(self, fn: Callable[..., T], *args: Any) -> Future[T]:
        def run() -> T:
            self.check()
            with self.store.helping(self.owner):
                return fn(*args)
        found = _LANE.submit(run)
        self.futures.append(found)
        return found

    def stop(self) -> None:
        self.stopped.set()
        for found in self.futures:
            found.cancel()
        while wait(self.futures, timeout=STOP_EVERY_S).not_done:
            self.store.interrupt(self.owner, helpers_only=True)


def _num(x: str, dtype: str) -> str:
    return f"CAST({x} AS DOUBLE)" if dtypes.base(dtype) == "DECIMAL" or dtypes.is_huge(dtype) else x


def _group(group: str | None) -> str:
    return quote_ident(group) if group else f"'{OVERALL}'"


def group_sizes(store: Store, rows: AnalysisRows, group: str) -> list[tuple[Any, int]]:
    """(value, rows) of each value of the split column, in value order; rows where the
    split column is empty belong to no group."""
    g = quote_ident(group)
    found = rows.query(store, f"SELECT {g}, count(*) FROM __orven_rows WHERE {g} IS NOT NULL "
                              f"GROUP BY 1 ORDER BY 1")
    return [(plain(v), int(n)) for v, n in found]


def _shifts(store: Store, rows: AnalysisRows, numbers: list[str], count: bool = False
            ) -> tuple[dict[str, tuple[float, float]], dict[str, Any],
                       dict[str, tuple[Any, Any]]]:
    """Per number column (shift, scale): its smallest value, and the power of two at
    or below its range (1 for a constant column); with `count`, its filled values;
    last, its smallest and largest value as DOUBLE."""
    if not numbers:
        return {}, {}, {}
    parts = []
    for c in numbers:
        x = f"CAST({quote_ident(c)} AS DOUBLE)"
        parts.append(f"min({x}), max({x})")
        if count:
            parts.append(f"count({quote_ident(c)})")
    found = iter(rows.query(store, f"SELECT {', '.join(parts)} FROM __orven_rows")[0])
    out: dict[str, tuple[float, float]] = {}
    counts: dict[str, Any] = {}
    ranges: dict[str, tuple[Any, Any]] = {}
    for c in numbers:
        low, high = next(found), next(found)
        ranges[c] = (low, high)
        if count:
            counts[c] = next(found)
    # A column holding an infinity is shifted and scaled by its finite values: the
    # variance is taken of those (see `_aggregates`), and huge ones beside the
    # infinity would overflow it unscaled.
    infinite = [c for c, (low, high) in ranges.items() if low is not None and high is not None
                and not (math.isfinite(low) and math.isfinite(high))]
    finite_ends: dict[str, tuple[Any, Any]] = {}
    if infinite:
        parts = []
        for c in infinite:
            x = f"CAST({quote_ident(c)} AS DOUBLE)"
            parts.append(f"min({x}) FILTER (WHERE NOT isinf({x})), "
                         f"max({x}) FILTER (WHERE NOT isinf({x}))")
        found = iter(rows.query(store, f"SELECT {', '.join(parts)} FROM __orven_rows")[0])
        finite_ends = {c: (next(found), next(found)) for c in infinite}
    for c in numbers:
        out[c] = _shift_scale(*finite_ends.get(c, ranges[c]))
    return out, counts, ranges


def _shift_scale(low: Any, high: Any) -> tuple[float, float]:
    """(shift, scale) from a column's smallest and largest value: the smallest, and the
    power of two at or below their distance (1 for a constant column)."""
    if low is None or high is None or not math.isfinite(low) or not math.isfinite(high):
        return 0.0, 1.0
    spread = high / 2 - low / 2  # halves: the difference itself may overflow
    scale = 2.0 ** math.floor(math.log2(spread)) * 2 if spread > 0 else 1.0
    return float(low), scale


def _placed_quartiles(store: Store, rows: AnalysisRows, xs: dict[str, str],
                      check: Callable[[], None]) -> dict[str, list[float]]:
    """The quartiles of the columns of `xs` with more than BRACKETS_FROM filled values
    whose brackets hold them: a read of a sample places the brackets (`_sample_cuts`),
    one scan counts each column's filled values and its ranks at the ends of the
    brackets' parts (a histogram over them), and a second picks the quartiles from the
    values inside the parts that hold them (see `_bracketed_quartiles`). A column left
    out has its quartiles taken over all its values."""
    cuts = _sample_cuts(store, rows, list(xs))
    check()
    if not cuts:
        return {}
    parts = [f"count_if({_double(xs[c])} <= {INFINITY}), histogram({_double(xs[c])}, "
             f"[{', '.join(map(_exact, _rank_bounds(cuts[c])))}])" for c in cuts]
    # Read as stored (see `_unless_nan`): DuckDB's histogram counts NaN in its first bin.
    found = iter(_unless_nan(store, rows, ", ".join(parts), [xs[c] for c in cuts
                                                             if dtypes.is_float(rows.columns[c])])[0])
    placed: dict[str, Placed] = {c: (next(found), cuts[c], next(found)) for c in cuts}
    brackets = _brackets(list(cuts), placed)
    wanted = _bracket_plan(brackets, [placed[c][2] for c in brackets])
    check()
    return _bracketed_quartiles(store, rows, xs, wanted) if wanted else {}


def _unless_nan(store: Store, rows: AnalysisRows, figures: str, floats: list[str]
                ) -> list[tuple[Any, ...]]:
    """The one record of `figures` over the rows, read as they are stored where none of
    the floating-point columns `floats` holds a NaN, else over the rows with NaN read as
    empty. Reading NaN as empty tests every value of every floating-point column (a
    seventh of the time of a scan of the sums or of the ranks' histogram over 10 M
    rows), while a count of the values up to infinity (NaN lies above it, and a count
    costs next to nothing) against a count of all filled ones says whether any NaN is
    there at all; `figures` that tell NaN apart themselves need no such reading. A
    statement refused for a value out of range over the stored values (a variance
    that meets NaN) is read again over the rows with NaN read as empty, where the
    refusal, if it comes again, is the caller's to handle."""
    checks = [f"count({x}) - count_if({x} <= {INFINITY})" for x in floats]
    try:
        found = rows.query_raw(store, f"SELECT {', '.join([figures, *checks])} FROM __orven_raw")
    except duckdb.OutOfRangeException:
        found = None
    if found is not None and not any(v for record in found
                                     for v in record[len(record) - len(checks):]):
        return [record[:len(record) - len(checks)] for record in found]
    return rows.query(store, f"SELECT {figures} FROM __orven_rows")


def _sample_cuts(store: Store, rows: AnalysisRows, numbers: list[str]
                 ) -> dict[str, list[tuple[float, float]]]:
    """Per number column, the parts (`_parts`) of the brackets around its quartiles that
    the quantiles of a bounded sample of the rows place (see `_sample_bound`), where
    they are all finite; none when no column has more than BRACKETS_FROM rows. The
    sample is read on its own,
    its rows kept by the scan itself, so that the scan of every row that counts the
    brackets' ranks needs no test of the sample on each of them."""
    total = _row_total(store, rows)
    if not total or total <= BRACKETS_FROM:
        return {}
    sampled = _sample_bound(total)
    where = ""
    if sampled is not None:
        # One hash a row, of its key or else of its fixed-width values: see `_sample_bound`.
        keys = [quote_ident(ROW_KEY)] if rows.has_row_key else \
            [quote_ident(c) for c, t in rows.columns.items() if kind_of(t) in ("number", "date")]
        where = f"WHERE hash({', '.join(keys)}) < {sampled}"
    ends = _bracket_ends()
    # One statement for every column: the scan decodes each column's values of every
    # row whichever rows it keeps, so a statement a column would cost more processor
    # time than DuckDB's finishing of the quantiles one after another saves.
    found = rows.query(store, "SELECT " + ", ".join(
        f"quantile_disc(CAST({quote_ident(c)} AS DOUBLE), {ends!r})" for c in numbers) +
        f" FROM __orven_rows {where}")[0]
    out: dict[str, list[tuple[float, float]]] = {}
    for c, placed in zip(numbers, found, strict=True):
        if not placed:
            continue
        if all(v is not None and math.isfinite(v) and
               math.isfinite(math.nextafter(v, -math.inf)) for v in placed):
            out[c] = [part for j in range(len(QUARTILES))
                      for part in _parts(float(placed[2 * j]), float(placed[2 * j + 1]))]
    return out


def _parts(low: float, high: float) -> list[tuple[float, float]]:
    """The bracket from `low` to `high` cut into BRACKET_PARTS parts of about equal
    width that share no value: the first holds both its ends, each after it only its
    top (its bottom is the double just above the top of the part before). A bracket
    too narrow to cut, or too wide to take its width, stays whole."""
    cut = sorted({min(high, max(low, low * (1 - i / BRACKET_PARTS) + high * (i / BRACKET_PARTS)))
                  for i in range(BRACKET_PARTS + 1)} | {low, high})
    if len(cut) == 1 or not all(math.isfinite(v) for v in cut):
        return [(low, high)]
    return [(cut[0], cut[1])] + [(math.nextafter(lo, math.inf), hi)
                                 for lo, hi in zip(cut[1:-1], cut[2:], strict=True)]


def _row_total(store: Store, rows: AnalysisRows) -> int:
    scope = rows.scope or {}
    total = scope.get("n") if scope.get("n") is not None else rows.dataset.get("row_count")
    if total is None:
        total = rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0]
    return int(total or 0)


def _sample_bound(total: int) -> int | None:
    """The bound below which a row's hash keeps it in a sample of about BRACKET_SAMPLE
    of `total` rows; None to keep every row. The hash is of the row's key where the
    rows carry it (one value to hash instead of many), else of its number and date
    values: it scatters the sample over the whole table whatever the order of the
    rows, so a sorted column is sampled as evenly as a shuffled one (DuckDB's
    reservoir_quantile is not: on a sorted column its sample holds the first rows
    only); it is the row's rather than each value's, so that a column of few values is
    sampled as evenly as one of many; and the same rows give the same sample every
    time."""
    if total <= BRACKET_SAMPLE:
        return None
    return int(2 ** 64 * BRACKET_SAMPLE / total)


def _double(x: str) -> str:
    """`x` as DOUBLE, compared with DOUBLE bracket ends: a BIGINT column beside a
    decimal literal would be widened to a wide DECIMAL on every row."""
    return x if x.startswith("CAST(") and x.endswith(" AS DOUBLE)") else f"CAST({x} AS DOUBLE)"


def _exact(v: float) -> str:
    """A DOUBLE literal of exactly `v`: DuckDB reads a plain decimal literal as a DECIMAL
    and rounds it to a neighbouring double on the cast (0.9999999999999999 becomes 1.0);
    text cast to DOUBLE is read exactly."""
    return f"'{float(v)!r}'::DOUBLE"


def _bracket_ends() -> list[float]:
    return [min(1.0, max(0.0, p + d)) for p in QUARTILES for d in (-BRACKET_HALF, BRACKET_HALF)]


def aggregates(store: Store, rows: AnalysisRows, group: str | None) -> dict[Any, dict[str, dict[str, Any]]]:
    """Per group value (OVERALL without a split), per column: count, unique, and for
    numbers min, max, mean, variance (n-1), quartiles (type 7) and whether every value
    is whole; for dates the earliest, latest and median. With an applied weight, the
    weighted sums of the shifted values too.

    The streaming sums of every column share one scan; the distinct counts, which
    hold a column's values, run one column at a time on each of DISTINCT_LANES
    cursors of their own beside the other passes, so that a large table stays within
    the store's memory (those of whole-number columns, and of floating-point ones
    with few decimal places, as bitmaps where they can, see `_bitmap_counts`). Should
    the summary fail or be interrupted, the lanes' work stops with it (see `_Lanes`).
    Without a split, the quartiles of large columns are read from narrow brackets: a
    read of a bounded sample places them, and two passes over all the columns' values
    count their ranks and pick the quartiles from them, the three one after another on
    a lane from the start, beside the scans of the shifts and of the sums; those of
    small columns and of groups are taken one column at a time."""
    lanes = _Lanes(store)
    try:
        return _aggregates(store, rows, group, lanes, True)
    except (duckdb.OutOfRangeException, _BeyondEarly):
        # A variance out of range (an infinity or a value far beyond the sample's
        # range), or a whole number beyond 2^53 past the first rows: the summary starts
        # again on the exact smallest and largest values.
        lanes.stop()
    except BaseException:
        lanes.stop()
        raise
    lanes = _Lanes(store)
    try:
        return _aggregates(store, rows, group, lanes, False)
    except BaseException:
        lanes.stop()
        raise


def aggregates_and_levels(store: Store, rows: AnalysisRows, columns: Sequence[str], limit: int
                          ) -> tuple[dict[Any, dict[str, dict[str, Any]]],
                                     dict[str, dict[Any, dict[str, Any]]]]:
    """`aggregates` without a split, and the `levels` of `columns` (up to `limit`
    each), counted one column after another on a lane of their own while the figures
    are, rather than after them; should either fail, both stop."""
    ahead = _Lanes(store)

    def listed() -> dict[str, dict[Any, dict[str, Any]]]:
        out = {}
        for c in columns:
            ahead.check()
            out[c] = levels(store, rows, c, None, limit)
        return out

    early = ahead.submit(listed)
    try:
        return aggregates(store, rows, None), early.result()
    except BaseException:
        ahead.stop()
        raise


def _aggregates(store: Store, rows: AnalysisRows, group: str | None, lanes: _Lanes,
                sampled: bool) -> dict[Any, dict[str, dict[str, Any]]]:
    numbers = [c for c, t in rows.columns.items() if kind_of(t) == "number"]
    g = _group(group)
    fractional = [c for c in numbers if not dtypes.is_whole(rows.columns[c])]
    places, early = _early_places(store, rows, fractional, numbers) if group is None else ({}, {})
    # Without a split, whole-number columns and floating-point ones whose first values
    # have few decimal places wait for their ranges: see `_bitmap_counts`.
    later: dict[str, int | None] = {
        c: None for c in numbers if group is None and dtypes.is_whole(rows.columns[c])
        and not dtypes.is_huge(rows.columns[c])}
    later.update({c: p for c, p in places.items()
                  if p is not None and dtypes.is_float(rows.columns[c])})
    first = [c for c in rows.columns if c not in later]
    uniques = [lanes.submit(_distinct_counts, store, rows, first[i::DISTINCT_LANES], g,
                            group is not None, lanes.check) for i in range(DISTINCT_LANES)]
    # Without a split, the quartiles of large columns are read from brackets a sample
    # places, on a lane from the start, beside the scans of the shifts and of the sums.
    placed = set(numbers) if group is None and numbers and \
        _row_total(store, rows) > BRACKETS_FROM else set()
    xs = {c: _num(quote_ident(c), rows.columns[c]) for c in placed}
    placing = lanes.submit(_placed_quartiles, store, rows, xs, lanes.check) if placed else None
    # With `sampled`, a column is shifted and scaled by the smallest and largest value
    # of its first rows, and the scan of the sums counts its filled, smallest and
    # largest values: any shift among the values keeps the sums' digits, so the scan for
    # the shifts reads only the columns left, and the scan of the sums waits for
    # nothing else (the bitmaps' exact spans are read on their own lane). Should a later
    # value be so far beyond those that a variance overflows, the summary starts again
    # on exact shifts.
    near = {c: _shift_scale(*ends) for c, ends in early.items()
            if sampled and all(v is not None and math.isfinite(v) for v in ends)}
    shifts, counts, ranges = _shifts(store, rows, [c for c in numbers if c not in near],
                                     count=group is None)
    shifts.update(near)
    if later:
        uniques.append(lanes.submit(_spanned_counts, store, rows, later, ranges, g, lanes.check))
    w = WEIGHT if rows.weight_applied else None
    # Figures the scan of the sums need not count again: without a split, a number
    # column's filled values, and the smallest and largest value of one whose values
    # are already DOUBLE there, come from the scan for the shifts; a whole-number
    # column is whole wherever it has values; and a column with a fraction among its
    # first rows is not whole.
    known: dict[str, dict[str, Any]] = {}
    broken = {c for c in fractional if group is None and places.get(c) != 0}
    parts: list[str] = []
    layout: list[tuple[str, list[str]]] = []
    holding: list[tuple[str, list[str], list[str]]] = []
    for c, dtype in rows.columns.items():
        x = quote_ident(c)
        kind = kind_of(dtype)
        names = ["count"]
        cols = [f"count({x})"]
        held_names: list[str] = []
        held: list[str] = []
        if kind == "number":
            xn = _num(x, dtype)
            shift, scale = shifts[c]
            d = _shifted(xn, dtype, shift, scale, ranges.get(c, early.get(c)))
            mine = known.setdefault(c, {})
            if group is None and c not in near:
                names, cols = [], []
                mine["count"] = counts[c]
            if group is None and c in fractional and c not in near:
                mine["min"], mine["max"] = ranges[c]
            else:
                names += ["min", "max"]
                cols += [f"min({xn})", f"max({xn})"]
            names += ["mean_d", "var_d"]
            low, high = ranges.get(c, (None, None))
            if low is not None and high is not None and \
                    not (math.isfinite(low) and math.isfinite(high)):
                # DuckDB refuses a variance that comes out infinite: it is taken of the
                # finite values and dropped wherever an infinity is counted.
                names.append("infinite")
                cols += [f"avg({d})", f"var_samp(CASE WHEN isinf({xn}) THEN NULL ELSE {d} END)",
                         f"count_if(isinf({xn}))"]
            else:
                cols += [f"avg({d})", f"var_samp({d})"]
            if c in broken:
                mine["whole"] = False
            elif c in fractional:
                names.append("whole")
                cols.append(f"bool_and({xn} = round({xn}))")
            held_names.append("quartiles")
            held.append(f"quantile_cont({xn}, [0.25, 0.5, 0.75])")
            if w:
                present = f"{x} IS NOT NULL"
                names += ["w_n", "w_sum", "w_d", "w_dd"]
                cols += [f"count(*) FILTER (WHERE {present} AND {w} > 0)",
                         f"sum({w}) FILTER (WHERE {present})", f"sum({w} * {d})",
                         f"sum({w} * {d} * {d})"]
        elif kind == "date":
            names += ["earliest", "latest"]
            cols += [f"min({x})", f"max({x})"]
            held_names.append("median_date")
            held.append(f"quantile_disc({x}, 0.5)")
        parts += cols
        layout.append((c, names))
        holding.append((c, held_names, held))
    # A column whose brackets may give its quartiles waits for them.
    holding = [(c, *_without_quartiles(held_names, held)) if c in placed
               else (c, held_names, held) for c, held_names, held in holding]
    where = f"WHERE {g} IS NOT NULL" if group else ""
    # Without a split the aggregate is ungrouped, so that no rows still give one record.
    by = "GROUP BY 1" if group else ""
    # What the brackets do not give is taken over all values, beside the scan of the sums.
    held_found = lanes.submit(_held, store, rows, holding, g, where, by, lanes.check)
    figures = f"{g}, count(*), {', '.join(parts) or '1'}"
    if group is None and not w:
        found = _unless_nan(store, rows, figures, [_num(quote_ident(c), rows.columns[c])
                                                   for c in numbers
                                                   if dtypes.is_float(rows.columns[c])])
    else:
        found = rows.query(store, f"SELECT {figures} FROM __orven_rows {where} {by}")
    # Columns read as DOUBLE on the strength of their first rows alone.
    trusted = {c for c in near if dtypes.is_whole_64(rows.columns[c]) and _within_exact(early[c])}
    for record in found:
        _check_early(record, layout, trusted)
    bracketed = placing.result() if placing else {}
    missed = [(c, ["quartiles"], [f"quantile_cont({xs[c]}, [0.25, 0.5, 0.75])"])
              for c in placed if c not in bracketed]
    result: dict[Any, dict[str, dict[str, Any]]] = {}
    for record in found:
        key = plain(record[0])
        at = 2
        per: dict[str, dict[str, Any]] = {}
        for c, names in layout:
            values = dict(zip(names, record[at:at + len(names)], strict=True))
            at += len(names)
            values.update(known.get(c, {}))
            if values.pop("infinite", 0):
                values["var_d"] = None
            values["rows"] = int(record[1])
            if c in numbers and dtypes.is_whole(rows.columns[c]):
                values["whole"] = True if values["count"] else None
            if c in shifts:
                values["shift"], values["scale"] = shifts[c]
            per[c] = values
        result[key] = per
    for c, found_q in bracketed.items():
        target = result.get(OVERALL, {}).get(c)
        if target is not None:
            target["quartiles"] = found_q
    for c, held_names, records in held_found.result() + _held(
            store, rows, missed, g, where, by, lanes.check):
        for record in records:
            target = result.get(plain(record[0]), {}).get(c)
            if target is not None:
                target.update(zip(held_names, record[1:], strict=True))
    for lane in uniques:
        for c, per_group in lane.result().items():
            for key, per in result.items():
                per[c]["unique"] = per_group.get(key, 0)
    return result


def _shifted(x: str, dtype: str, shift: float, scale: float, ends: tuple[Any, Any] | None) -> str:
    """The column's values `x` shifted and scaled, as DOUBLE. A whole-number column
    whose values all lie within 2^53 (by its type, or by `ends`, its smallest and
    largest value as far as they are known) is read as DOUBLE first: each value, and so
    its difference from the shift (a double rounds it correctly), comes out as the exact
    difference would, while beside the shift's decimal literal DuckDB would widen each
    value to a 128-bit DECIMAL (measured: a fifth of the scan of the sums over 10 M rows
    with one BIGINT column). Wider whole numbers are shifted as 128-bit whole numbers,
    exactly, by the shift written as one (as a double it is one, and its shortest
    decimal form beyond 10^16 is read as a DOUBLE, which would round each value to
    it). A single-precision column is shifted as DOUBLE too: beside a DECIMAL it would
    be shifted in single precision, rounding the differences to 24 bits."""
    if dtypes.is_whole_64(dtype) and not _within_exact(ends):
        return f"((CAST({x} AS HUGEINT) - {int(shift)}) / {_exact(scale)})"
    return f"(({_double(x)} - {_exact(shift)}) / {_exact(scale)})"


def _within_exact(ends: tuple[Any, Any] | None) -> bool:
    return ends is not None and all(v is not None and -EXACT < v < EXACT for v in ends)


def _check_early(record: tuple[Any, ...], layout: list[tuple[str, list[str]]],
                 trusted: set[str]) -> None:
    """Raises `_BeyondEarly` where a column of `trusted` (64-bit whole numbers that
    `_shifted` read as DOUBLE as their first rows lay within 2^53) has a value beyond
    2^53 among the rest."""
    at = 2
    for c, names in layout:
        values = dict(zip(names, record[at:at + len(names)], strict=True))
        at += len(names)
        if c in trusted and values["min"] is not None and \
                not _within_exact((values["min"], values["max"])):
            raise _BeyondEarly()


def _held(store: Store, rows: AnalysisRows, holding: list[tuple[str, list[str], list[str]]],
          g: str, where: str, by: str, check: Callable[[], None]
          ) -> list[tuple[str, list[str], list[tuple[Any, ...]]]]:
    """The figures that hold a column's values (quartiles, the median date), one
    column at a time: per column its names and the records per group."""
    out = []
    for c, held_names, held in holding:
        if held:
            check()
            out.append((c, held_names, rows.query(store, f"SELECT {g}, {', '.join(held)} FROM "
                                                         f"__orven_rows {where} {by}")))
    return out


def _without_quartiles(names: list[str], items: list[str]) -> tuple[list[str], list[str]]:
    kept = [(n, i) for n, i in zip(names, items, strict=True) if n != "quartiles"]
    return [n for n, _ in kept], [i for _, i in kept]


def _brackets(numbers: list[str], placed: dict[str, Placed]
              ) -> dict[str, tuple[int, list[tuple[float, float]]]]:
    """Per number column with more than BRACKETS_FROM filled values whose sample placed
    brackets: its filled values and, per quartile, its bracket (see
    `_bracketed_quartiles`)."""
    brackets: dict[str, tuple[int, list[tuple[float, float]]]] = {}
    for c in numbers:
        n, cuts, _ = placed.get(c, (None, None, None))
        if n and n > BRACKETS_FROM and cuts:
            brackets[c] = (int(n), cuts)
    return brackets


def _rank_bounds(cuts: list[tuple[float, float]]) -> list[float]:
    """The bin tops of DuckDB's histogram (each bin holds the values above the bin
    before it up to its top) that count, per bracket, the values below its low end
    (up to the double just under it) and those up to its high end, in order and once
    each."""
    return sorted({b for lo, hi in cuts for b in (math.nextafter(lo, -math.inf), hi)})


def _up_to(histogram: dict[float, int], top: float) -> int:
    return sum(int(n) for b, n in histogram.items() if b <= top)


def _bracket_plan(brackets: dict[str, tuple[int, list[tuple[float, float]]]],
                  counted: Sequence[Any]) -> dict[str, Plan]:
    """Per column whose brackets' parts (`_parts`) hold its quartiles' ranks (`counted`:
    per column a histogram over `_rank_bounds` of the parts) and not too many values:
    the stretches of values to read, each made of the parts that hold a rank, parts
    that overlap, or that the whole-number test of `_bracketed_quartiles` cannot tell
    apart, joined into one (with whatever lies between them); the two ranks (0-based)
    each quartile interpolates between; and that test's power of two. A rank may lie in
    any part, not only in one of its own quartile's bracket."""
    wanted: dict[str, Plan] = {}
    for (c, (n, cuts)), histogram in zip(brackets.items(), counted, strict=True):
        ordered = sorted(cuts)
        k = _whole_scale(ordered[0][0], ordered[-1][1])
        ranks = []
        for p in QUARTILES:
            rank = (n - 1) * p
            ranks.append((math.floor(rank), math.ceil(rank), rank - math.floor(rank)))
        wanted_ranks = {r for first, second, _ in ranks for r in (first, second)}
        held: set[int] = set()
        used: list[tuple[float, float]] = []
        for lo, hi in ordered:
            below = _up_to(histogram, math.nextafter(lo, -math.inf))
            upto = _up_to(histogram, hi)
            inside = {r for r in wanted_ranks if below <= r < upto}
            if inside:
                held |= inside
                used.append((lo, hi))
        if held != wanted_ranks:
            continue
        ends: list[list[float]] = []
        for lo, hi in used:
            if ends and (lo <= ends[-1][1] or (
                    k is not None and math.floor(lo * k) <= math.ceil(ends[-1][1] * k))):
                ends[-1][1] = max(ends[-1][1], hi)
            else:
                ends.append([lo, hi])
        spans = [(lo, hi, _up_to(histogram, math.nextafter(lo, -math.inf)), _up_to(histogram, hi))
                 for lo, hi in ends]
        if sum(upto - below for _, _, below, upto in spans) <= BRACKET_MOST * len(QUARTILES):
            wanted[c] = (spans, ranks, k)
    return wanted


def _bracketed_quartiles(store: Store, rows: AnalysisRows, xs: dict[str, str],
                         wanted: dict[str, Plan]) -> dict[str, list[float]]:
    """The exact quartiles (type 7, as DuckDB's quantile_cont and numpy's default) of
    the number columns with more than BRACKETS_FROM filled values, in three reads of
    them instead of a sort of each: a bounded sample's quantiles place a narrow
    bracket around each quartile (`_sample_cuts`); one count per bracket end says
    which ranks of the column the stretches the brackets cover hold (`_bracket_plan`:
    the columns whose stretches hold them, `wanted`); and here the quartiles' order
    statistics are picked by rank from the values inside the stretches alone (see
    `_placed_quartiles`). A column whose stretches miss their ranks or hold too many
    values is left out (its quartiles are then taken over all its values).

    The pick is one DuckDB quantile_disc a column, over the values of all its
    stretches together: the stretches are apart and in order, so the values of one
    follow those of the one before, and a rank r of the column in a stretch is rank
    r - below + (the values of the stretches before it) among them. quantile_disc over
    m values takes the value at 0-based index ceil(m * q) - 1 in their order: q = (i +
    0.5) / m names index i with half a rank to spare for rounding, and needs no sort of
    the values (a selection, not a sort). One aggregate a column rather than one a
    quartile: DuckDB writes out the values of each conditional expression for every
    row, the larger part of the pick's time (measured: a fifth less time for the pick).

    DuckDB compares doubles by a call that first tests both for NaN, a large part of
    the pick's time over every row and stretch; so each value is first placed as a
    whole number, its value times a power of two k (`_whole_scale` of the stretches'
    ends) as BIGINT t, against the whole numbers around the stretches' ends, and only
    the values let through are compared as doubles. x >= lo gives x * k >= lo * k >=
    floor(lo * k), and t >= floor(lo * k) with it (the product of doubles rounds the
    same way in both and keeps their order, and so does the cast to a whole number);
    likewise at the top. So t is never below floor(lo * k) nor above ceil(hi * k) for a
    value in a stretch, and as t keeps the values' order and the stretches' whole-number
    ranges are apart (`_bracket_plan` joins those that are not), a value whose t lies
    below a stretch's range lies in none of the stretches from there on. A value too
    large for a BIGINT (an infinity among them) casts to NULL, and lies outside every
    stretch anyway."""
    picks: list[str] = []
    wholes: list[str] = []
    for i, (c, (spans, ranks, k)) in enumerate(wanted.items()):
        x = _double(xs[c])
        t = f"__orven_t{i}"
        if k is not None:
            wholes.append(f"TRY_CAST({x} * {_exact(k)} AS BIGINT) AS {t}")
        steps = []
        for lo, hi, _, _ in spans:
            inside = f"{x} >= {_exact(lo)} AND {x} <= {_exact(hi)}"
            if k is None:
                steps.append(f"WHEN {x} < {_exact(lo)} THEN NULL WHEN {x} <= {_exact(hi)} THEN {x}")
            else:
                steps.append(f"WHEN {t} < {math.floor(lo * k)} THEN NULL "
                             f"WHEN {t} <= {math.ceil(hi * k)} THEN CASE WHEN {inside} THEN {x} END")
        total = sum(upto - below for _, _, below, upto in spans)
        at_q = [(_union_rank(spans, r) + 0.5) / total
                for first, second, _ in ranks for r in (first, second)]
        picks.append(f"quantile_disc(CASE {' '.join(steps)} END, {at_q!r})")
    # The values as stored: a NaN lies inside no stretch (its whole number is NULL, and
    # it is neither below nor at most any end), so it is never picked, as if empty.
    source = f"(SELECT *, {', '.join(wholes)} FROM __orven_raw)" if wholes else "__orven_raw"
    read = rows.query_raw(store, f"SELECT {', '.join(picks)} FROM {source}")[0]
    out: dict[str, list[float]] = {}
    for (c, (_, ranks, _)), found in zip(wanted.items(), read, strict=True):
        values = []
        for j, (*_, fraction) in enumerate(ranks):
            low, high = float(found[2 * j]), float(found[2 * j + 1])
            # Interpolated as DuckDB's quantile_cont does, so both give the same bits.
            values.append(low if fraction == 0 else low * (1 - fraction) + high * fraction)
        out[c] = values
    return out


def _union_rank(spans: list[Span], rank: int) -> int:
    """The 0-based place of the column's rank `rank` among the values of `spans`."""
    before = 0
    for _, _, below, upto in spans:
        if below <= rank < upto:
            return before + rank - below
        before += upto - below
    raise ValueError("the rank lies in none of the stretches")


def _whole_scale(low: Any, high: Any) -> float | None:
    """A power of two k that keeps every value from `low` to `high` times k within 2^53
    in size, so that it casts to a BIGINT; None for an infinite or no end."""
    if low is None or high is None or not (math.isfinite(low) and math.isfinite(high)):
        return None
    most = max(abs(float(low)), abs(float(high)))
    if most == 0:
        return 1.0
    return 2.0 ** max(-1000, min(1000, 53 - math.frexp(most)[1]))


def _early_places(store: Store, rows: AnalysisRows, columns: list[str], ends_of: list[str]
                  ) -> tuple[dict[str, int | None], dict[str, tuple[Any, Any]]]:
    """Per number column of `columns` the fewest decimal places (up to PLACES_MOST) that
    every value among its first EARLY_ROWS rows has, None when they have more: a column
    whose first values are not whole is not whole, and the scan of the sums need not
    test every value of it (most columns of measurements show a fraction at once).
    Then per column of `ends_of` the smallest and largest of those values as DOUBLE."""
    if not columns and not ends_of:
        return {}, {}
    tests = []
    for c in columns:
        x = _num(quote_ident(c), rows.columns[c])
        tests += [f"bool_and(round({x} * {_exact(10.0 ** p)}) / {_exact(10.0 ** p)} = {x})"
                  for p in range(PLACES_MOST + 1)]
    for c in ends_of:
        x = _double(_num(quote_ident(c), rows.columns[c]))
        tests += [f"min({x})", f"max({x})"]
    read = list(dict.fromkeys([*columns, *ends_of]))
    found = rows.query(store, f"SELECT {', '.join(tests)} FROM (SELECT "
                              f"{', '.join(quote_ident(c) for c in read)} FROM __orven_rows "
                              f"LIMIT {EARLY_ROWS})")[0]
    out: dict[str, int | None] = {}
    for i, c in enumerate(columns):
        passed = found[i * (PLACES_MOST + 1):(i + 1) * (PLACES_MOST + 1)]
        out[c] = next((p for p, ok in enumerate(passed) if ok is not False), None)
    at = len(columns) * (PLACES_MOST + 1)
    ends = {c: (found[at + 2 * i], found[at + 2 * i + 1]) for i, c in enumerate(ends_of)}
    return out, ends


def _bitmap_span(low: Any, high: Any, places: int | None) -> tuple[int, int] | None:
    """The integers a bitmap of the column's values (times 10^places) spans, or None
    where there are too many of them. Whole numbers map to themselves; a value x with
    `places` decimals to round(x * 10^places), and the span takes one more at each end
    than the products of the column's smallest and largest value round to."""
    if low is None or high is None or not -EXACT < low <= high < EXACT:
        return None
    if places is None:
        first, last = int(low), int(high)
    else:
        scale = 10.0 ** places
        first, last = math.floor(low * scale) - 1, math.ceil(high * scale) + 1
    if not -EXACT < first <= last < EXACT or last - first >= BITMAP_MOST:
        return None
    return first, last


def _spanned_counts(store: Store, rows: AnalysisRows, later: dict[str, int | None],
                    ranges: dict[str, tuple[Any, Any]], g: str, check: Callable[[], None]
                    ) -> dict[str, dict[Any, int]]:
    """`_bitmap_counts` of the columns of `later` (each with its decimal places), given
    the smallest and largest values `ranges` holds, those of the others read first."""
    missing = [c for c in later if c not in ranges]
    if missing:
        ranges = {**ranges, **_shifts(store, rows, missing)[2]}
    check()
    return _bitmap_counts(store, rows, {c: (*ranges[c], p) for c, p in later.items()}, g, check)


def _bitmap_counts(store: Store, rows: AnalysisRows, ranges: dict[str, tuple[Any, Any, int | None]],
                   g: str, check: Callable[[], None]) -> dict[str, dict[Any, int]]:
    """The distinct values of number columns (without a split), each given its smallest
    and largest value and its decimal places (None for a whole-number type): where they
    span few enough values, the bits set in a bitmap of the span (DuckDB's
    bitstring_agg, a quarter of the time of a grouping over 10 M values); elsewhere
    counted as a grouping.

    A floating-point value x counts as its bit k = round(x * 10^p) only when x equals
    k / 10^p as computed: then two values with the same k are the same value, so the
    bits set are the distinct values (0.0 and -0.0 are one, as in a grouping). Should
    any value of the column fail that test, the column is counted as a grouping."""
    out: dict[str, dict[Any, int]] = {}
    for c, (low, high, places) in ranges.items():
        span = _bitmap_span(low, high, places)
        check()
        if span is not None:
            x = _num(quote_ident(c), rows.columns[c])
            key, test = x, "true"
            if places is not None:
                scale = _exact(10.0 ** places)
                key = f"CAST(round({x} * {scale}) AS BIGINT)"
                test = f"round({x} * {scale}) / {scale} = {x}"
            found, n = rows.query(store, f"SELECT bool_and({test}), bit_count(bitstring_agg("
                                         f"{key}, {span[0]}, {span[1]})) FROM __orven_rows "
                                         f"WHERE {quote_ident(c)} IS NOT NULL")[0]
            if found is not False:
                out[c] = {OVERALL: int(n or 0)}
                continue
        out.update(_distinct_counts(store, rows, [c], g, False, check))
    return out


def _distinct_counts(store: Store, rows: AnalysisRows, columns: list[str], g: str,
                     grouped: bool, check: Callable[[], None]) -> dict[str, dict[Any, int]]:
    """Per column, per group, the distinct values. They are counted as a grouping,
    which DuckDB can spill to disk; should even that run out of memory, a slice of
    their hashes at a time."""
    out: dict[str, dict[Any, int]] = {}
    for c in columns:
        check()
        x = quote_ident(c)
        both = f"{x} IS NOT NULL" + (f" AND {g} IS NOT NULL" if grouped else "")
        try:
            if grouped:
                found = rows.query(store, f"SELECT __orven_g, count(*) FROM (SELECT {g} AS "
                                          f"__orven_g, {x} FROM __orven_rows WHERE {both} "
                                          f"GROUP BY 1, 2) GROUP BY 1")
            elif dtypes.is_float(rows.columns[c]):
                # NaN is empty here: grouped as stored, the NaN among the values (one
                # group, or more were their bits to differ) are left out of the count
                # afterwards rather than each value tested first (measured: a fifth of
                # the time over 10 M values).
                found = [(OVERALL, n) for (n,) in rows.query_raw(
                    store, f"SELECT count(*) - coalesce(count_if(isnan({x})), 0) FROM (SELECT {x} "
                           f"FROM __orven_raw WHERE {both} GROUP BY 1)")]
            else:
                # Without a split the values alone are the key: a constant group beside
                # them would be hashed and compared on every row (measured: 1.8 times
                # as long).
                found = [(OVERALL, n) for (n,) in rows.query(
                    store, f"SELECT count(*) FROM (SELECT {x} FROM __orven_rows WHERE {both} "
                           f"GROUP BY 1)")]
        except duckdb.OutOfMemoryException:
            filled = rows.query(store, f"SELECT count(*) FROM __orven_rows WHERE {both}")[0][0]
            slices = max(2, math.ceil(int(filled or 0) / DISTINCT_SLICE))
            found = []
            for i in range(slices):
                found += rows.query(store, f"SELECT {g}, count(DISTINCT {x}) FROM __orven_rows "
                                           f"WHERE {both} AND hash({x}) % {slices} = {i} "
                                           "GROUP BY 1")
        counts: dict[Any, int] = {}
        for key, n in found:
            counts[plain(key)] = counts.get(plain(key), 0) + int(n)
        out[c] = counts
    return out


def _by_value(g: str, group: str | None, x: str, figures: str, where: str) -> str:
    """The rows grouped by split value (as __orven_g) and value (as __orven_v) with
    `figures`. Without a split the values alone are the key and the constant group is
    added afterwards: beside them it would be hashed and compared on every row
    (measured: a fifth of the time without it over 2 M rows of 1,000 words)."""
    if group:
        return (f"SELECT {g} AS __orven_g, {x} AS __orven_v, {figures} FROM __orven_rows "
                f"WHERE {where} GROUP BY 1, 2")
    return (f"SELECT {g} AS __orven_g, * FROM (SELECT {x} AS __orven_v, {figures} "
            f"FROM __orven_rows WHERE {where} GROUP BY 1)")


def tops(store: Store, rows: AnalysisRows, columns: list[str], group: str | None
         ) -> dict[Any, dict[str, dict[str, Any]]]:
    """Per group and column the most common value with its rows (ties broken by the
    smaller value) and, with a weight, the value of the largest weight with its share
    of the column's weight."""
    g = _group(group)
    w = WEIGHT if rows.weight_applied else None
    out: dict[Any, dict[str, dict[str, Any]]] = {}
    for c in columns:
        x = quote_ident(c)
        ws = f"sum({w})" if w else "NULL"
        where = f"{x} IS NOT NULL" + (f" AND {g} IS NOT NULL" if group else "")
        found = rows.query(store, f"""
            SELECT __orven_g, __orven_v, __orven_n, __orven_ws,
                   __orven_ws / sum(__orven_ws) OVER (PARTITION BY __orven_g) AS __orven_share,
                   __orven_rn, __orven_rw FROM (
              SELECT __orven_g, __orven_v, __orven_n, __orven_ws,
                     row_number() OVER (PARTITION BY __orven_g ORDER BY __orven_n DESC, __orven_v)
                       AS __orven_rn,
                     row_number() OVER (PARTITION BY __orven_g
                                        ORDER BY __orven_ws DESC NULLS LAST, __orven_v) AS __orven_rw
              FROM ({_by_value(g, group, x, f"count(*) AS __orven_n, {ws} AS __orven_ws", where)}))
            QUALIFY __orven_rn = 1 OR __orven_rw = 1""")
        for key, value, n, _wsum, share, rn, rw in found:
            entry = out.setdefault(plain(key), {}).setdefault(c, {})
            if rn == 1:
                entry.update(top=plain(value), top_freq=int(n))
            if rw == 1 and w:
                entry.update(weighted_top=plain(value),
                             weighted_top_pct=float(share) * 100 if share is not None else None)
    return out


def positive_counts(store: Store, rows: AnalysisRows, binaries: dict[str, Any],
                    group: str | None) -> dict[Any, dict[str, dict[str, Any]]]:
    """Per group and binary column: rows with the positive value, and with a weight the
    positive value's share of the column's weight in percent."""
    if not binaries:
        return {}
    g = _group(group)
    w = WEIGHT if rows.weight_applied else None
    parts, names = [], []
    for i, c in enumerate(binaries):
        x = quote_ident(c)
        parts.append(f"count(*) FILTER (WHERE {x} = $p{i})")
        if w:
            parts.append(f"sum({w}) FILTER (WHERE {x} = $p{i}) / "
                         f"nullif(sum({w}) FILTER (WHERE {x} IS NOT NULL), 0)")
        names.append(c)
    where = f"WHERE {g} IS NOT NULL" if group else ""
    sql = f"SELECT {g}, {', '.join(parts)} FROM __orven_rows {where} GROUP BY 1"
    # Highest index first, so that $p1 does not eat the start of $p10.
    for i, positive in reversed(list(enumerate(binaries.values()))):
        sql = sql.replace(f"$p{i}", _literal(positive))
    found = rows.query(store, sql)
    out: dict[Any, dict[str, dict[str, Any]]] = {}
    step = 2 if w else 1
    for record in found:
        per = out.setdefault(plain(record[0]), {})
        for i, c in enumerate(names):
            entry: dict[str, Any] = {"positive_count": int(record[1 + i * step])}
            if w:
                share = record[2 + i * step]
                entry["weighted_positive_pct"] = float(share) * 100 if share is not None else None
            per[c] = entry
    return out


def _literal(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(float(value))
    raise ValueError("binary values are numbers or booleans")


def weighted_quartiles(store: Store, rows: AnalysisRows, columns: list[str], group: str | None
                       ) -> dict[Any, dict[str, list[Any]]]:
    """Per group and number column the quartiles of the weighted distribution: for each
    of 0.25, 0.5 and 0.75 the smallest value whose cumulative share of the weight
    reaches it. Rows of zero weight take no part."""
    if not rows.weight_applied:
        return {}
    g = _group(group)
    out: dict[Any, dict[str, list[Any]]] = {}
    for c in columns:
        x = _num(quote_ident(c), rows.columns[c])
        where = f"{quote_ident(c)} IS NOT NULL AND {WEIGHT} > 0" + \
            (f" AND {g} IS NOT NULL" if group else "")
        found = rows.query(store, f"""
            SELECT __orven_g, __orven_p, min(__orven_v) FROM (
              SELECT __orven_g, __orven_v,
                     sum(__orven_ws) OVER (PARTITION BY __orven_g ORDER BY __orven_v) AS __orven_cum,
                     sum(__orven_ws) OVER (PARTITION BY __orven_g) AS __orven_total
              FROM ({_by_value(g, group, x, f"sum({WEIGHT}) AS __orven_ws", where)}))
            CROSS JOIN (VALUES (0.25), (0.5), (0.75)) __orven_ps(__orven_p)
            WHERE __orven_cum >= __orven_p * __orven_total * (1 - 1e-12)
            GROUP BY 1, 2 ORDER BY 1, 2""")
        for key, _p, value in found:
            out.setdefault(plain(key), {}).setdefault(c, []).append(plain(value))
    return out


def crosstab(store: Store, rows: AnalysisRows, column: str, group: str) -> list[tuple[Any, Any, int]]:
    """(group, value, rows) over the rows where both are filled."""
    x, g = quote_ident(column), quote_ident(group)
    return [(plain(a), plain(b), int(n)) for a, b, n in rows.query(
        store, f"SELECT {g}, {x}, count(*) FROM __orven_rows WHERE {g} IS NOT NULL AND {x} IS NOT NULL "
               "GROUP BY 1, 2 ORDER BY 1, 2")]


def frequencies(store: Store, rows: AnalysisRows, column: str, cap: int) -> dict[str, Any]:
    """The column's values by rows (most common first, ties by value), at most `cap`
    of them, with the empty cells, the total and the number of distinct values."""
    x = quote_ident(column)
    total, filled, distinct = rows.query(
        store, f"SELECT count(*), count({x}), count(DISTINCT {x}) FROM __orven_rows")[0]
    found = rows.query(store, f"SELECT {x}, count(*) AS __orven_n FROM __orven_rows "
                              f"WHERE {x} IS NOT NULL GROUP BY 1 ORDER BY __orven_n DESC, 1 "
                              f"LIMIT {int(cap)}")
    return {"total": int(total), "filled": int(filled), "distinct": int(distinct),
            "values": [(plain(v), int(n)) for v, n in found]}


def histogram(store: Store, rows: AnalysisRows, column: str, bins: int) -> dict[str, Any]:
    """Equal-width bins of a number column: [(start, end, rows)], the last bin closed."""
    x = _num(quote_ident(column), rows.columns[column])
    lo, hi, n = rows.query(store, f"SELECT min({x}), max({x}), count({x}) FROM __orven_rows")[0]
    if not n:
        return {"bins": [], "count": 0}
    lo, hi = float(lo), float(hi)
    if hi == lo:
        return {"bins": [(lo, hi, int(n))], "count": int(n)}
    width = (hi - lo) / bins
    found = dict(rows.query(store, f"""
        SELECT least(CAST(floor(({x} - {lo!r}) / {width!r}) AS BIGINT), {bins - 1}) AS __orven_b,
               count(*) FROM __orven_rows WHERE {x} IS NOT NULL GROUP BY 1"""))
    return {"bins": [(lo + i * width, lo + (i + 1) * width if i < bins - 1 else hi,
                      int(found.get(i, 0))) for i in range(bins)], "count": int(n)}


def distinct_counts(store: Store, rows: AnalysisRows) -> dict[str, int]:
    parts = [f"count(DISTINCT {quote_ident(c)})" for c in rows.columns]
    if not parts:
        return {}
    found = rows.query(store, f"SELECT {', '.join(parts)} FROM __orven_rows")[0]
    return {c: int(n) for c, n in zip(rows.columns, found, strict=True)}


def levels(store: Store, rows: AnalysisRows, column: str, group: str | None, limit: int
           ) -> dict[Any, dict[str, Any]]:
    """Per group the `limit` most common values of the column (ties by value) with
    their rows and, with a weight, their share of the weight in percent; `truncated`
    when the group has more values than that."""
    g = _group(group)
    x = quote_ident(column)
    w = f"sum({WEIGHT})" if rows.weight_applied else "NULL"
    where = f"{x} IS NOT NULL" + (f" AND {g} IS NOT NULL" if group else "")
    found = rows.query(store, f"""
        SELECT __orven_g, __orven_v, __orven_n,
               __orven_ws / sum(__orven_ws) OVER (PARTITION BY __orven_g) * 100, __orven_rn,
               count(*) OVER (PARTITION BY __orven_g) AS __orven_k FROM (
          SELECT __orven_g, __orven_v, __orven_n, __orven_ws,
                 row_number() OVER (PARTITION BY __orven_g ORDER BY __orven_n DESC, __orven_v)
                   AS __orven_rn
          FROM ({_by_value(g, group, x, f"count(*) AS __orven_n, {w} AS __orven_ws", where)}))
        QUALIFY __orven_rn <= {int(limit)} ORDER BY __orven_g, __orven_rn""")
    out: dict[Any, dict[str, Any]] = {}
    for key, value, n, wpct, _rn, k in found:
        entry = out.setdefault(plain(key), {"levels": [], "truncated": int(k) > limit})
        entry["levels"].append({"value": plain(value), "count": int(n),
                                "weighted_pct": float(wpct) if wpct is not None else None})
    return out
