"""Reads for the Clean page's column tools: what a step would write (previews run the
step's own SELECT and keep nothing), a column's levels and values, and the counts the
qPCR, unit and missing-code checks need. Every figure is counted in DuckDB."""

from __future__ import annotations

import math
from typing import Any

from ... import ops
from ...core.errors import Invalid
from ...core.scans import Aggregates, Check, answered, computed, over_rows
from .. import ROW_KEY, Store, quote_ident
from ..results import first_row
from ..tables import described

KEY = quote_ident(ROW_KEY)
# The rows a step's preview shows.
PREVIEW_ROWS = 10
VALUE_COUNTS = 12


def table_info(store: Store, dataset: dict[str, Any]) -> ops.Table:
    cols = described(store.cursor(), dataset["table_name"])
    return ops.Table(name=dataset["table_name"],
                     columns=tuple(ops.Column(n, t) for n, t in cols),
                     next_key=int(dataset["next_row_key"] or 0))


def plan(store: Store, dataset: dict[str, Any], op: str, params: dict[str, Any]) -> ops.Plan:
    return ops.get(op).build(table_info(store, dataset), params)


def plain(value: Any) -> Any:
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, (int, float, str, bool)) or value is None:
        return value
    return str(value)


def preview_added(store: Store, dataset: dict[str, Any], built: ops.Plan, added: list[str],
                  inputs: list[str], rows: int = PREVIEW_ROWS) -> dict[str, Any]:
    """The first rows of the columns a step adds, beside their inputs, read from the
    step's own SELECT; nothing is written."""
    if built.select is None:
        raise Invalid("This step does not add columns.", code="invalid_operation")
    items = ", ".join(quote_ident(c) for c in [*inputs, *added])
    sql = f"SELECT {items} FROM ({built.select}) AS step ORDER BY {KEY} LIMIT {int(rows)}"
    got = store.cursor().execute(sql, list(built.select_params)).fetchall()
    n = len(inputs)
    return {"sample_rows": [{"inputs": {c: plain(v) for c, v in zip(inputs, r[:n], strict=True)},
                             "output": plain(r[n]) if len(added) == 1 else
                             {c: plain(v) for c, v in zip(added, r[n:], strict=True)}}
                            for r in got],
            "sample_values": [plain(r[n]) for r in got],
            "sample": [{c: plain(v) for c, v in zip([*inputs, *added], r, strict=True)}
                       for r in got]}


def derived_summary(store: Store, dataset: dict[str, Any], built: ops.Plan, column: str,
                    raw_sql: str | None, inputs: list[str]) -> dict[str, Any]:
    """Over all rows: the commonest values of the new column, whether it holds one
    value only, and how many rows whose inputs are all present got no finite answer."""
    col = quote_ident(column)
    step = f"({built.select}) AS step"
    params = list(built.select_params)
    cur = store.cursor()
    counts = cur.execute(f"SELECT CAST({col} AS VARCHAR) AS v, count(*) AS n FROM {step} "
                         f"GROUP BY 1 ORDER BY 2 DESC, 1 NULLS LAST LIMIT {VALUE_COUNTS + 1}",
                         params).fetchall()
    total, distinct = cur.execute(f"SELECT count(*), count(DISTINCT {col}) + "
                                  f"max(CASE WHEN {col} IS NULL THEN 1 ELSE 0 END) FROM {step}",
                                  params).fetchall()[0]
    non_finite = 0
    if inputs:
        present = " AND ".join(f"{quote_ident(c)} IS NOT NULL" for c in inputs)
        non_finite = cur.execute(f"SELECT count(*) FROM {step} WHERE {col} IS NULL AND "
                                 f"{present}", params).fetchall()[0][0]
    constant = None
    if total > 1 and distinct == 1 and counts:
        constant = counts[0][0]
    return {"value_counts": [{"value": v, "count": int(n)} for v, n in counts[:VALUE_COUNTS]],
            "value_counts_truncated": len(counts) > VALUE_COUNTS,
            "total_rows": int(total), "distinct_values": int(distinct or 0),
            "constant_value": constant, "non_finite_rows": int(non_finite)}


def levels(store: Store, dataset: dict[str, Any], column: str) -> tuple[list[tuple[Any, int]],
                                                                      int]:
    """Every non-empty value of the column with its count, commonest first, and the
    number of empty cells."""
    info = table_info(store, dataset)
    info.require(column)
    col = quote_ident(column)
    dtype = info.dtype(column)
    empty = f"({col} IS NULL OR trim(CAST({col} AS VARCHAR)) = '')" if not \
        ops.clean.is_numeric(dtype) else f"({col} IS NULL)"
    cur = store.cursor()
    table = quote_ident(dataset["table_name"])
    got = cur.execute(f"SELECT {col}, count(*) FROM {table} WHERE NOT {empty} GROUP BY 1",
                      []).fetchall()
    blanks = cur.execute(f"SELECT count(*) FROM {table} WHERE {empty}").fetchall()[0][0]
    return [(plain(v), int(n)) for v, n in got], int(blanks)


def column_values(store: Store, dataset: dict[str, Any], column: str,
                  limit: int) -> dict[str, Any]:
    """The column's distinct values, commonest first, up to `limit`, and how many
    distinct values it holds in all."""
    info = table_info(store, dataset)
    info.require(column)
    col = quote_ident(column)
    got = store.cursor().execute(
        f"SELECT CAST({col} AS VARCHAR) AS v, count(*) AS n, count(*) OVER () AS k FROM "
        f"{quote_ident(dataset['table_name'])} WHERE {col} IS NOT NULL GROUP BY 1 "
        "ORDER BY 2 DESC, 1 LIMIT ?", [limit + 1]).fetchall()
    return {"column": column, "values": [v for v, _, _ in got[:limit]],
            "counts": [{"value": v, "count": int(n)} for v, n, _ in got[:limit]],
            "truncated": len(got) > limit, "total_distinct": int(got[0][2]) if got else 0}


def distinct_text(store: Store, dataset: dict[str, Any], column: str,
                  limit: int = 1000) -> list[tuple[str, int]]:
    col = quote_ident(column)
    return [(str(v), int(n)) for v, n in store.cursor().execute(
        f"SELECT trim(CAST({col} AS VARCHAR)), count(*) FROM "
        f"{quote_ident(dataset['table_name'])} WHERE {col} IS NOT NULL AND "
        f"trim(CAST({col} AS VARCHAR)) <> '' GROUP BY 1 ORDER BY 2 DESC LIMIT ?",
        [limit]).fetchall()]


def qpcr_groups(store: Store, dataset: dict[str, Any], target: str, reference: str,
                group: str) -> list[dict[str, Any]]:
    """Per group: its replicates with both Ct values and their mean delta Ct."""
    t, r, g = (quote_ident(c) for c in (target, reference, group))
    got = store.cursor().execute(
        f"SELECT CAST({g} AS VARCHAR), count(*), avg(CAST({t} AS DOUBLE) - CAST({r} AS DOUBLE)) "
        f"FROM {quote_ident(dataset['table_name'])} WHERE {t} IS NOT NULL AND {r} IS NOT NULL "
        f"AND {g} IS NOT NULL GROUP BY 1 ORDER BY 1").fetchall()
    return [{"group": v, "replicates": int(n), "mean_delta_ct": float(m)} for v, n, m in got]


def numeric_columns(store: Store, dataset: dict[str, Any]) -> list[str]:
    return [n for n, t in described(store.cursor(), dataset["table_name"])
            if ops.clean.is_numeric(t)]


def code_counts(store: Store, dataset: dict[str, Any], column: str,
                values: list[Any]) -> dict[str, int]:
    """How many cells of the column hold each code."""
    info = table_info(store, dataset)
    out: dict[str, int] = {}
    for value in values:
        match, bound = ops.derived.code_match(info, column, value)
        out[str(value)] = int(store.cursor().execute(
            f"SELECT count(*) FROM {quote_ident(dataset['table_name'])} WHERE {match}",
            bound).fetchall()[0][0])
    return out


def repeated_values(store: Store, dataset: dict[str, Any], column: str,
                    numeric: bool) -> dict[str, Any]:
    """A column's values held by at least two cells (commonest first, up to 50), with
    the column's present cells and, for numbers, the spread of the other values."""
    col = quote_ident(column)
    table = quote_ident(dataset["table_name"])
    cur = store.cursor()
    value = f"CAST({col} AS DOUBLE)" if numeric else f"trim(CAST({col} AS VARCHAR))"
    present, = cur.execute(f"SELECT count({col}) FROM {table}").fetchall()[0]
    got = cur.execute(f"SELECT {value} AS v, count(*) AS n FROM {table} WHERE {col} IS NOT NULL "
                      "GROUP BY 1 HAVING count(*) >= 2 ORDER BY 2 DESC LIMIT 50").fetchall()
    return {"present": int(present), "repeated": [(v, int(n)) for v, n in got]}


def spread_without(store: Store, dataset: dict[str, Any], column: str,
                   value: float) -> tuple[float | None, float | None, int]:
    """The least and greatest of the column's other values, and how many there are."""
    col = f"CAST({quote_ident(column)} AS DOUBLE)"
    lo, hi, n = store.cursor().execute(
        f"SELECT min({col}), max({col}), count({col}) FROM "
        f"{quote_ident(dataset['table_name'])} WHERE {col} <> ?", [value]).fetchall()[0]
    return lo, hi, int(n)


def text_counts(store: Store, dataset: dict[str, Any], column: str,
                limit: int) -> tuple[dict[str, int], int]:
    """A text column's non-blank values as written with their counts (up to `limit`
    of them), and how many distinct values it has."""
    col = quote_ident(column)
    table = quote_ident(dataset["table_name"])
    cur = store.cursor()
    distinct = int(cur.execute(f"SELECT count(DISTINCT {col}) FROM {table} WHERE "
                               f"trim({col}) <> ''").fetchall()[0][0])
    got = cur.execute(f"SELECT {col}, count(*) FROM {table} WHERE trim({col}) <> '' "
                      f"GROUP BY 1 ORDER BY 2 DESC LIMIT ?", [limit]).fetchall()
    return {str(v): int(n) for v, n in got}, distinct


def spelling_pairs(store: Store, dataset: dict[str, Any], column: str,
                   limit: int) -> list[tuple[str, str]]:
    """Pairs of the column's `limit` most common values within a small edit distance
    (see spelling_pairs_among)."""
    col = quote_ident(column)
    table = quote_ident(dataset["table_name"])
    values = [str(v) for (v,) in store.cursor().execute(
        f"SELECT {col} FROM {table} WHERE trim({col}) <> '' GROUP BY 1 ORDER BY count(*) DESC "
        "LIMIT ?", [limit]).fetchall()]
    return spelling_pairs_among(store, values)


def spelling_pairs_among(store: Store, values: list[str]) -> list[tuple[str, str]]:
    """Pairs of the values within a small edit distance (ignoring case): one edit for
    values of 5 to 8 letters, two from 9 letters; shorter values never."""
    if len(values) < 2:
        return []
    vals = "(SELECT v, lower(trim(v)) AS f FROM (SELECT unnest(CAST(? AS VARCHAR[])) AS v))"
    got = store.cursor().execute(
        f"SELECT a.v, b.v FROM {vals} AS a JOIN {vals} AS b ON a.v < b.v AND "
        "abs(length(a.f) - length(b.f)) <= 2 AND least(length(a.f), length(b.f)) >= 5 AND "
        "levenshtein(a.f, b.f) <= CASE WHEN least(length(a.f), length(b.f)) >= 9 THEN 2 "
        "ELSE 1 END", [values, values]).fetchall()
    return [(str(a), str(b)) for a, b in got]


def classification(store: Store, dataset_id: str) -> dict[str, str | None]:
    return {r["column_name"]: r["classification"] for r in store.rows(
        "SELECT column_name, classification FROM column_meta WHERE dataset_id = ?",
        [dataset_id])}


def _marker_items(column: str) -> tuple[str, str, str]:
    """The three counts of `marker_counts` as aggregates over the whole table, each
    taking the marker's pattern as its one parameter."""
    text = f"trim(CAST({quote_ident(column)} AS VARCHAR))"
    is_marker = f"regexp_full_match({text}, ?)"
    filled = f"{text} <> ''"
    return (f"count(*) FILTER (WHERE {filled} AND {is_marker})",
            f"count(*) FILTER (WHERE {filled} AND NOT {is_marker} "
            f"AND TRY_CAST({text} AS DOUBLE) IS NOT NULL)",
            f"count(*) FILTER (WHERE {filled} AND NOT {is_marker} "
            f"AND TRY_CAST({text} AS DOUBLE) IS NULL)")


# Above this many rows, which text columns may hold markers and numbers alone is first
# looked at on a sample of the rows.
SAMPLE_ROWS = 100_000


def _may_be_marked(store: Store, ref: str, texts: list[str], pattern: str,
                   rows: int) -> list[str]:
    """The text columns that may hold nothing but suppression markers and numbers. On a
    large table a seeded sample of whole blocks of rows is looked at first: one entry
    there that is neither rules its column out for certain, so only the columns left
    are counted in full (matching the pattern and reading a number are what cost, not
    reading the rows)."""
    if rows <= SAMPLE_ROWS:
        return texts
    asked = Aggregates()
    for column in texts:
        text = f"trim(CAST({quote_ident(column)} AS VARCHAR))"
        asked.add(f"count(*) FILTER (WHERE {text} <> '' AND NOT regexp_full_match({text}, ?) "
                  f"AND TRY_CAST({text} AS DOUBLE) IS NULL)", pattern)
    sample = f"USING SAMPLE {100 * SAMPLE_ROWS / rows:.6f} PERCENT (system, 7)"
    row = computed(over_rows(store.cursor(), f"{ref} {sample}"), asked)
    return [column for column, other in zip(texts, row, strict=True) if not other]


def marker_counts(store: Store, dataset: dict[str, Any], column: str,
                  marker: str) -> dict[str, int]:
    """How many cells are suppression markers, numbers, and neither (blank cells aside)."""
    markers, numbers, other = store.cursor().execute(
        f"SELECT {', '.join(_marker_items(column))} FROM {quote_ident(dataset['table_name'])}",
        [marker[1:-1]] * 3).fetchall()[0]
    return {"markers": int(markers), "numbers": int(numbers), "other": int(other)}


def _empty(column: str) -> str:
    c = quote_ident(column)
    return f"({c} IS NULL OR trim(CAST({c} AS VARCHAR)) = '')"


def empty_rows(store: Store, dataset: dict[str, Any], target: str, context: list[str],
               limit: int) -> list[dict[str, Any]]:
    """The first rows whose target cell is empty: key, 1-based row number, context values."""
    table = quote_ident(dataset["table_name"])
    items = ", ".join(quote_ident(c) for c in context) or "NULL"
    got = store.cursor().execute(
        f"SELECT {KEY}, n, {items} FROM (SELECT *, row_number() OVER (ORDER BY {KEY}) AS n "
        f"FROM {table}) WHERE {_empty(target)} ORDER BY {KEY} LIMIT ?", [limit]).fetchall()
    return [{"row_key": int(r[0]), "row_index": int(r[1]),
             "values": {c: plain(v) for c, v in zip(context, r[2:], strict=False)}}
            for r in got]


def empty_keys(store: Store, dataset: dict[str, Any], column: str, keys: list[int]) -> set[int]:
    got = store.cursor().execute(
        f"SELECT {KEY} FROM {quote_ident(dataset['table_name'])} WHERE {KEY} IN "
        f"(SELECT unnest(CAST(? AS BIGINT[]))) AND {_empty(column)}", [keys]).fetchall()
    return {int(k) for (k,) in got}


# -- what an import points out -------------------------------------------------------

# Delimiters that separate several ticked answers in one cell; a comma is left out, as
# free text and numbers use it too.
ANSWER_DELIMITERS = (";", "|")
MAX_OPTIONS = 30
MIN_SHARE = 0.2
OPTION_SAMPLE = 10_000


def _option_count(store: Store, ref: str, col: str, delimiter: str) -> int:
    """How many different options the column's cells split into, counted up to one more
    than MAX_OPTIONS. A distinct count of every cell of a long free-text column would
    not fit in memory, so the options of the first OPTION_SAMPLE filled cells come first:
    more than allowed there settles it, and otherwise only the options not yet seen are
    looked for in the whole column (few, for a question with ticked answers)."""
    split = f"SELECT trim(unnest(string_split(v, ?))) AS o FROM (SELECT {col} AS v FROM {ref} " \
            f"WHERE {col} <> ''{{limit}})"
    seen = [o for (o,) in store.cursor().execute(
        f"SELECT DISTINCT o FROM ({split.format(limit=f' LIMIT {OPTION_SAMPLE}')}) "
        f"WHERE o <> '' LIMIT {MAX_OPTIONS + 1}", [delimiter]).fetchall()]
    if len(seen) > MAX_OPTIONS:
        return len(seen)
    more = first_row(store.cursor().execute(
        f"SELECT count(*) FROM (SELECT DISTINCT o FROM ({split.format(limit='')}) "
        f"WHERE o <> '' AND NOT list_contains(CAST(? AS VARCHAR[]), o) LIMIT {MAX_OPTIONS + 1 - len(seen)})",
        [delimiter, seen]))[0]
    return len(seen) + int(more)


def import_alerts(store: Store, dataset: dict[str, Any], marker: str) -> list[dict[str, Any]]:
    """The alerts an import raises for the reshaping actions of its alert row: text
    columns of numbers with suppression markers ("<5", "*", "s") and no other text, and
    columns of answers ticked together and separated by ";" or "|" (every filled cell
    splits into at most MAX_OPTIONS distinct options, and at least two cells and a fifth
    of the filled ones hold several)."""
    return answered(over_rows(store.cursor(), quote_ident(dataset["table_name"])),
                    import_alerts_check(store, dataset, marker))


def import_alerts_check(store: Store, dataset: dict[str, Any],
                        marker: str) -> Check[list[dict[str, Any]]]:
    """`import_alerts` as a check that counts with others (core.scans)."""
    ref = quote_ident(dataset["table_name"])
    texts = [n for n, t in described(store.cursor(), dataset["table_name"])
             if ops.clean.is_text(t) and n != ROW_KEY]
    found: list[dict[str, Any]] = []
    if not texts:
        return found
    pattern = marker[1:-1]
    marked = _may_be_marked(store, ref, texts, pattern, int(dataset.get("row_count") or 0))
    # One pass over the table counts, for every text column that may hold markers, its
    # markers, numbers and other entries, and for every text column its filled cells
    # and its cells holding each delimiter.
    asked = Aggregates()
    for column in marked:
        for item in _marker_items(column):
            asked.add(item, pattern)
    for column in texts:
        col = f"trim(CAST({quote_ident(column)} AS VARCHAR))"
        asked.add(f"count(*) FILTER (WHERE {col} <> '')")
        for delimiter in ANSWER_DELIMITERS:
            asked.add(f"count(*) FILTER (WHERE contains({col}, ?))", delimiter)
    row = yield asked
    kinds = {c: row[3 * i:3 * i + 3] for i, c in enumerate(marked)}
    width = 1 + len(ANSWER_DELIMITERS)
    rest = row[3 * len(marked):]
    for i, column in enumerate(texts):
        filled, *several = rest[i * width:(i + 1) * width]
        # A column ruled out on the sample holds other text.
        markers, numbers, other = kinds.get(column, (0, 0, 1))
        if markers and numbers and not other:
            n = markers
            found.append({"check": "SUPPRESSION_MARKERS_DETECTED", "column": column,
                          "severity": "warning", "nan_text_cells": 0,
                          "message": f"{column} holds numbers and {n:,} suppressed "
                                     f"value{'s' if n != 1 else ''} (such as \"<5\" or \"*\"), "
                                     "so it was kept as text."})
            continue
        col = f"trim(CAST({quote_ident(column)} AS VARCHAR))"
        for delimiter, with_it in zip(ANSWER_DELIMITERS, several, strict=True):
            # One stray delimiter in free text is not a question with several answers.
            if with_it < 2 or with_it < MIN_SHARE * filled:
                continue
            options = _option_count(store, ref, col, delimiter)
            if 2 <= options <= MAX_OPTIONS:
                found.append({"check": "MULTISELECT_DELIMITED", "column": column,
                              "delimiter": delimiter, "severity": "info", "nan_text_cells": 0,
                              "message": f"{column} holds several answers in one cell, "
                                         f"separated by \"{delimiter}\" ({options} options)."})
                break
    return found
