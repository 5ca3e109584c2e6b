"""What an import looks at in the rows it stored: the quality alerts of the import's
result and the findings worth a look before analysis. Counted in SQL on the relation
given; a few numbers per column reach Python."""

from __future__ import annotations

from collections.abc import Collection
from typing import Any

import duckdb

from ..core.relations import query_over
from ..core.scans import Aggregates, Check, Run, answered, computed
from ..sql import quote_ident
from . import quality

# A column with more than this share of its cells empty is a finding.
MOSTLY_EMPTY = 0.5
# A text column whose values are at least this share numbers (or yes/no words), but not
# all, was kept as text because of the rest.
MOSTLY_READABLE = 0.8
# Fewer values than this say too little about what a column was meant to hold.
FEWEST_VALUES = 5
YES_NO_WORDS = ("yes", "no", "y", "n", "true", "false")
# Above this many rows, which text columns to count in full is decided on a sample.
SAMPLE_ROWS = 100_000
# A column whose values differ among this many rows needs no look at the rest to be
# known not to hold one value.
FIRST_ROWS = 2048


def _share(part: int, whole: int) -> str:
    """A percentage that never reads as 0% or 100% when it is neither."""
    pct = 100 * part / whole
    for digits in (0, 1, 2):
        text = f"{pct:.{digits}f}"
        if 0 < float(text) < 100 or pct in (0, 100):
            return f"{text}%"
    return f"{pct:.2g}%"


def _comparable(dtype: str) -> bool:
    return not dtype.upper().startswith(("STRUCT", "MAP", "UNION"))


def column_counts(rel: duckdb.DuckDBPyRelation, duplicates: bool = True) -> dict[str, Any]:
    """Rows, per column the values present and whether they are all one value, and
    (when asked: it groups every row) the rows that repeat an earlier row. One scan
    for the columns: the smallest and largest value are compared, no distinct count."""
    names = list(rel.columns)
    counts = answered(_aggregated(rel), counted(names, [str(t) for t in rel.types]))
    if duplicates and names:
        distinct_rows = int(rel.distinct().aggregate("count(*)").fetchall()[0][0])
        counts["duplicate_rows"] = counts["rows"] - distinct_rows
    return counts


def counted(names: list[str], types: list[str],
            first_rows: Run | None = None) -> Check[dict[str, Any]]:
    """`column_counts` of the columns `names` (of DuckDB types `types`) without the
    repeated rows, as a check that runs with others (core.scans). `first_rows`
    computes over a few rows (FIRST_ROWS) of the same table: a column whose smallest and
    largest value differ there holds more than one value, and only the others have their
    smallest and largest value found among all rows."""
    comparable = [n for n, t in zip(names, types, strict=True) if _comparable(t)]
    differ: set[str] = set()
    if first_rows is not None and comparable:
        seen = Aggregates()
        for n in comparable:
            seen.add(f"min({quote_ident(n)}) <> max({quote_ident(n)})")
        differ = {n for n, d in zip(comparable, computed(first_rows, seen), strict=True) if d}
    asked = Aggregates()
    asked.add("count(*)")
    for n in names:
        q = quote_ident(n)
        asked.add(f"count({q})")
        asked.add(f"coalesce(min({q}) = max({q}), false)" if n in comparable and n not in differ
                  else "false")
    found = yield asked
    rows = int(found[0])
    per: dict[str, dict[str, Any]] = {}
    if names and rows:
        per = {n: {"present": int(found[1 + 2 * i]), "one_value": bool(found[2 + 2 * i])}
               for i, n in enumerate(names)}
    return {"rows": rows, "columns": per, "duplicate_rows": 0}


def _aggregated(rel: duckdb.DuckDBPyRelation) -> Run:
    def run(items: str, params: list[Any]) -> tuple[Any, ...]:
        assert not params
        return tuple(rel.aggregate(items).fetchall()[0])
    return run


def _over(rel: duckdb.DuckDBPyRelation, sample: str = "") -> Run:
    def run(items: str, params: list[Any]) -> tuple[Any, ...]:
        assert not params
        return tuple(query_over(rel, f"SELECT {items} FROM __orven_rows{sample}").fetchall()[0])
    return run


def alerts(counts: dict[str, Any], null_words: dict[str, int] | None = None,
           notices: list[dict[str, Any]] | None = None) -> list[dict[str, Any]]:
    """The import's quality alerts: {check, column, severity, message, nan_text_cells}.
    `null_words`: per column ("" when the reader counted for the whole file), the cells
    that held a word for a missing value."""
    found: list[dict[str, Any]] = []
    rows = counts["rows"]
    for column, c in counts["columns"].items():
        if rows and c["present"] == 0:
            found.append(_alert("empty_column", column, "warning",
                                f"{column} has no values in any row."))
        elif rows > 1 and c["one_value"] and c["present"] == rows:
            found.append(_alert("constant_column", column, "info",
                                f"{column} holds the same value in every row."))
    if counts["duplicate_rows"]:
        n = counts["duplicate_rows"]
        found.append(_alert("duplicate_rows", None, "warning",
                            f"{n:,} row{'s' if n != 1 else ''} repeat an earlier row exactly."))
    for column, n in (null_words or {}).items():
        if not n:
            continue
        where = f" in {column}" if column else ""
        alert = _alert("null_words", column or None, "info",
                       f"{n:,} cell{'s' if n != 1 else ''}{where} held a word for a missing value "
                       f"(such as NA or NULL) and {'were' if n != 1 else 'was'} read as empty.")
        alert["nan_text_cells"] = n
        found.append(alert)
    for notice in notices or []:
        if isinstance(notice, dict) and notice.get("message"):
            found.append(_alert(str(notice.get("check") or notice.get("kind") or "notice"),
                                notice.get("column"), "info", str(notice["message"])))
    return found


def _readable_items(names: list[str]) -> Aggregates:
    """Per text column: values present, values that read as numbers, values that are
    yes/no words, and the smallest value that is not a number and not a yes/no word."""
    words = ", ".join(f"'{w}'" for w in YES_NO_WORDS)
    asked = Aggregates()
    for n in names:
        v = f"nullif(trim({quote_ident(n)}), '')"
        number = f"TRY_CAST({v} AS DOUBLE) IS NOT NULL"
        yes_no = f"lower({v}) IN ({words})"
        for item in (f"count({v})", f"count(*) FILTER (WHERE {number})",
                     f"count(*) FILTER (WHERE {yes_no})", f"min({v}) FILTER (WHERE NOT ({number}))",
                     f"min({v}) FILTER (WHERE NOT ({yes_no}))"):
            asked.add(item)
    return asked


def _readable_counts(found: tuple[Any, ...], names: list[str]) -> dict[str, tuple[Any, ...]]:
    return {n: tuple(found[5 * i:5 * i + 5]) for i, n in enumerate(names)}


def _readable_of_items(kinds: dict[str, str]) -> Aggregates:
    """As `_readable_items`, counting for each column only the kind it looked like
    ("numbers" or "yes_no")."""
    words = ", ".join(f"'{w}'" for w in YES_NO_WORDS)
    asked = Aggregates()
    for n, kind in kinds.items():
        v = f"nullif(trim({quote_ident(n)}), '')"
        fits = f"TRY_CAST({v} AS DOUBLE) IS NOT NULL" if kind == "numbers" else f"lower({v}) IN ({words})"
        for item in (f"count({v})", f"count(*) FILTER (WHERE {fits})",
                     f"min({v}) FILTER (WHERE NOT ({fits}))"):
            asked.add(item)
    return asked


def _readable_of_counts(found: tuple[Any, ...], kinds: dict[str, str]) -> dict[str, tuple[Any, ...]]:
    """The figures of `_readable_of_items` in the five places of `_readable_counts`;
    the kind not counted has 0 and None."""
    out: dict[str, tuple[Any, ...]] = {}
    for i, (n, kind) in enumerate(kinds.items()):
        present, fit, example = found[3 * i:3 * i + 3]
        out[n] = (present, fit, 0, example, None) if kind == "numbers" else (present, 0, fit, None, example)
    return out


def _mostly_readable(present: int, numbers: int, yes_no: int) -> bool:
    return present > 0 and max(numbers, yes_no) >= MOSTLY_READABLE * present


def kept_as_text(rel: duckdb.DuckDBPyRelation) -> list[dict[str, Any]]:
    """The text columns that hold mostly numbers, or mostly yes/no words, and some entries
    that are not: the reader kept them as text, so tests that need numbers (or a yes/no
    variable) do not offer them. One alert `VALUE_NOT_READ_AS_NUMBER` each, with
    `kept_kind` "numbers" or "yes_no" and one entry that is not, as an example. A large
    table is first looked at through a seeded sample; only the columns that look
    mostly readable there are counted in full."""
    names = [n for n, t in zip(rel.columns, rel.types, strict=True) if str(t).upper() == "VARCHAR"]
    rows = int(rel.aggregate("count(*)").fetchall()[0][0]) if names else 0
    return answered(_over(rel), kept_as_text_check(rel, rows))


def kept_as_text_check(rel: duckdb.DuckDBPyRelation, rows: int) -> Check[list[dict[str, Any]]]:
    """`kept_as_text` of `rel`, whose `rows` rows are counted with other checks
    (core.scans): only the sample is read on its own."""
    names = [n for n, t in zip(rel.columns, rel.types, strict=True) if str(t).upper() == "VARCHAR"]
    counts: dict[str, tuple[Any, ...]] = {}
    if names and rows > SAMPLE_ROWS:
        sample = f" USING SAMPLE {float(100 * SAMPLE_ROWS / rows):.6f} PERCENT (system, 7)"
        sampled = _readable_counts(computed(_over(rel, sample), _readable_items(names)), names)
        kinds = {n: "numbers" if c[1] >= c[2] else "yes_no" for n, c in sampled.items()
                 if _mostly_readable(*c[:3])}
        # A column the sample saw no value of is counted in full, both ways.
        unseen = [n for n, c in sampled.items() if not c[0]]
        asked = _readable_of_items(kinds)
        both = _readable_items(unseen)
        asked.items += both.items
        asked.params += both.params
        found = yield asked
        counts = _readable_of_counts(found, kinds)
        counts.update(_readable_counts(found[3 * len(kinds):], unseen))
    elif names:
        counts = _readable_counts((yield _readable_items(names)), names)
    out: list[dict[str, Any]] = []
    for name, found in counts.items():
        present, numbers, yes_no, not_number, not_yes_no = found
        if present < FEWEST_VALUES:
            continue
        if MOSTLY_READABLE * present <= numbers < present:
            kind, readable, example, what = "numbers", numbers, not_number, "numbers"
        elif MOSTLY_READABLE * present <= yes_no < present:
            kind, readable, example, what = "yes_no", yes_no, not_yes_no, "yes/no values"
        else:
            continue
        other = present - readable
        shown = str(example) if len(str(example)) <= 40 else str(example)[:39] + "…"
        alert = _alert("VALUE_NOT_READ_AS_NUMBER", name, "info",
                       f"{name}: {readable:,} of {present:,} entries are {what}, but "
                       f"{other:,} {'is' if other == 1 else 'are'} not (such as \"{shown}\"), "
                       "so the column was kept as text.")
        alert["kept_kind"] = kind
        out.append(alert)
    return out


def _alert(check: str, column: str | None, severity: str, message: str) -> dict[str, Any]:
    return {"check": check, "column": column, "severity": severity, "message": message,
            "nan_text_cells": 0}


def findings(rel: duckdb.DuckDBPyRelation, labels: dict[str, str],
             codes: Collection[str] = ()) -> list[dict[str, Any]]:
    """Things worth a look before analysing: {column, column_label, label, concern}.
    `codes`: columns of numbers that are codes for categories, whose sizes are not
    judged."""
    counts = column_counts(rel)
    rows = counts["rows"]
    found: list[dict[str, Any]] = []

    def add(column: str | None, label: str, concern: str) -> None:
        found.append({"column": column, "column_label": labels.get(column, column) if column
                      else None, "label": label, "concern": concern})

    for column, c in counts["columns"].items():
        missing = rows - c["present"]
        if rows and c["present"] == 0:
            add(column, "no values at all", "empty_column")
        elif rows and missing / rows > MOSTLY_EMPTY:
            add(column, f"{100 * missing / rows:.0f}% of cells are empty", "mostly_empty")
        elif rows > 1 and c["one_value"] and missing == 0:
            add(column, "the same value in every row", "constant_column")
        elif missing:
            add(column, f"{missing:,} empty cell{'s' if missing != 1 else ''} "
                        f"({_share(missing, rows)} of rows)", "some_empty")
    for column, n in quality.outlier_counts(rel).items():
        if n and column not in codes:
            add(column, f"{n:,} unusual value{'s' if n != 1 else ''} far from the rest",
                "outliers")
    if counts["duplicate_rows"]:
        n = counts["duplicate_rows"]
        add(None, f"{n:,} duplicate row{'s' if n != 1 else ''}", "duplicate_rows")
    return found
