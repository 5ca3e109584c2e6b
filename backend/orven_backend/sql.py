"""The pieces of SQL text every statement over a dataset is built from: quoted names, the
hidden row key, our own names beside the user's, ids compared without binding, and NaN
read as empty.

This module stands below every other one of ours and imports none of them (only the
standard library), so that storage, analysis, operations and import can all build on it
without reaching into each other.
"""
from __future__ import annotations

import re
from collections.abc import Iterable
from typing import Any


def quote_ident(name: str) -> str:
    """Quotes a column or table name for SQL; names come from user files."""
    return '"' + name.replace('"', '""') + '"'


# The internal-name rule. A statement over a dataset's columns refers to a name of its
# own making (an alias it groups, orders or filters by, a CTE, subquery or table name
# it reads from, a helper column set beside the user's columns, a registered view) only
# through a name that begins with this prefix, and no column of a dataset may: imports
# refuse such a column, and renames and new columns refuse such a name. So a name of
# ours never binds to, shadows or repeats a user's column, whatever the user's columns
# are called. (A result's own column names that nothing in the statement refers to are
# free: they cannot meet a user's.) DuckDB matches names without regard to case, and so
# does the rule.
INTERNAL_PREFIX = "__orven_"


def internal(name: str) -> str:
    """The internal name for `name`: `internal("n")` is `__orven_n`."""
    return INTERNAL_PREFIX + name


def is_internal(name: str) -> bool:
    """Whether `name` is one of ours, which a dataset's column may not be called."""
    return name.casefold().startswith(INTERNAL_PREFIX)


def reserved_names(names: Iterable[str]) -> list[str]:
    """The names among `names` that the rule above keeps for our own use (the store
    refuses them as bad input)."""
    return [name for name in names if is_internal(name)]


# The hidden, stable row key of every dataset table: assigned in file order at import,
# kept by every operation, new rows get new keys. Readers never show it.
ROW_KEY = internal("row")


# The ids this program gives its records: 32 lowercase hexadecimal digits.
_OWN_ID = re.compile(r"[0-9a-f]{32}")


def id_equals(column: str, value: Any) -> tuple[str, list[Any]]:
    """The condition `column = value` and its parameters. An id of the form this
    program makes is written into the SQL as it stands (hexadecimal digits only, so
    nothing in it can change the statement); any other value is bound. Binding a
    parameter makes DuckDB's Python client import pandas, numpy and pyarrow, which the
    checks the idle backend repeats should not pay for."""
    if isinstance(value, str) and _OWN_ID.fullmatch(value):
        return f"{column} = '{value}'", []
    return f"{column} = ?", [value]


# NaN counts as empty everywhere in ORVEN: a floating-point NaN is a value no one entered,
# so it is counted, filtered and summed as a missing cell, never as a number. DuckDB's
# isnan takes FLOAT and DOUBLE (and a DECIMAL or whole number cast to DOUBLE, which is
# never NaN), so `expr` must be one of those.

def one_of(expr: str, listed: Iterable[str]) -> str:
    """The condition that `expr` equals one of the SQL values `listed`. A list, not IN:
    DuckDB answers an IN of five or more values with a join, whose rows come out in
    another order than they went in, so a table written from such a select (an import
    numbering a file's rows, a COPY) would have its rows out of order."""
    return f"list_contains([{', '.join(listed)}], {expr})"

def nan_as_null(expr: str, value: str | None = None) -> str:
    """`value` (by default `expr` itself), or NULL where `expr` is NaN."""
    return f"CASE WHEN isnan({expr}) THEN NULL ELSE {expr if value is None else value} END"


def is_filled(expr: str) -> str:
    """The condition that `expr` holds a value: neither NULL nor NaN."""
    return f"{expr} IS NOT NULL AND NOT isnan({expr})"


def is_empty(expr: str) -> str:
    """The condition that `expr` is empty: NULL or NaN."""
    return f"({expr} IS NULL OR isnan({expr}))"
