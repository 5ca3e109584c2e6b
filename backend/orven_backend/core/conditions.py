"""Row conditions: the one compiler from filter conditions to SQL.

A condition is {column, op, value} (plus page-side fields such as `label`, `vocab`,
`blanks` and `text_date`, which do not change which rows match). Every place that
takes conditions (the dataset scope, previews, analyses, edits) compiles them here.

What comes from outside never becomes SQL text: the operator is looked up in a fixed
table, the column must be one of the table's own columns and is quoted, and every
value is bound as a parameter. The SQL text therefore depends only on the operator,
the column and its type (and whether a value list is empty or holds a blank), never
on a value itself: a list is bound as one list parameter.

Matching rules, the same for every caller:
- A number column compares as a number; text compares exactly and case-sensitively;
  `contains` looks for the text anywhere, ignoring case, with no wildcards.
- An empty cell (NULL, NaN, or blank text) never matches a value condition; only
  `is_null` finds it.
- Dates held as text are read with a fixed list of formats (DATE_FORMATS); a cell
  none of them reads has no date and is left out of every date range.
"""

from __future__ import annotations

import math
import re
from datetime import date, datetime
from typing import Any, Mapping, Sequence

from .. import dtypes
from ..sql import is_empty, quote_ident
from .errors import Invalid

OPS = ("eq", "neq", "gt", "gte", "lt", "lte", "between", "date_between", "in", "not_in",
       "contains", "is_null", "not_null")

# Read in this order; the first format that reads a cell wins. Day-first and
# month-first numeric dates are ambiguous: month-first is tried first.
DATE_FORMATS = ("%Y-%m-%d", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M",
                "%Y/%m/%d", "%m/%d/%Y", "%d/%m/%Y", "%d.%m.%Y", "%d-%m-%Y",
                "%d %b %Y", "%d %B %Y", "%b %d, %Y", "%B %d, %Y", "%d-%b-%Y")

_ISO_DATE = re.compile(r"\d{4}-\d{2}-\d{2}")
_COMPARE = {"eq": "=", "neq": "<>", "gt": ">", "gte": ">=", "lt": "<", "lte": "<="}
_TRUE = {"true", "1", "yes"}
_FALSE = {"false", "0", "no"}


def kind_of(dtype: str) -> str:
    """number, boolean, date or text, from a DuckDB type name."""
    if dtypes.is_number(dtype):
        return "number"
    if dtypes.is_boolean(dtype):
        return "boolean"
    if dtypes.is_temporal(dtype):
        return "date"
    return "text"


def read_as_date_sql(text_sql: str, formats_sql: str) -> str:
    """SQL reading text as a timestamp with a list of formats, NULL where none reads it.
    Every format of DATE_FORMATS needs at least one digit, so a cell without one is no
    date; the engine's parse takes microseconds a format to fail, so such cells (words,
    names, codes) are not handed to it."""
    return f"CASE WHEN regexp_matches({text_sql}, '[0-9]') THEN try_strptime({text_sql}, {formats_sql}) END"


def text_date_sql(column_sql: str) -> str:
    """SQL reading a text column as a date with DATE_FORMATS; takes one parameter,
    `list(DATE_FORMATS)`. NULL where no format reads the cell."""
    return f"CAST({read_as_date_sql(f'CAST({column_sql} AS VARCHAR)', '?')} AS DATE)"


# -- values -------------------------------------------------------------------

def _bad(column: str, op: str, what: str) -> Invalid:
    return Invalid(f"The condition on {column} ({op}) needs {what}.", code="invalid_condition")


def _number(column: str, op: str, value: Any) -> int | float:
    if isinstance(value, bool) or value is None:
        raise _bad(column, op, "a number")
    if isinstance(value, (int, float)):
        number = value
    elif isinstance(value, str):
        text = value.strip()
        try:
            number = int(text)
        except ValueError:
            try:
                number = float(text)
            except ValueError:
                raise _bad(column, op, "a number") from None
    else:
        raise _bad(column, op, "a number")
    if isinstance(number, float) and not math.isfinite(number):
        raise _bad(column, op, "a finite number")
    return number


def _boolean(column: str, op: str, value: Any) -> bool:
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)) and value in (0, 1):
        return bool(value)
    if isinstance(value, str):
        text = value.strip().lower()
        if text in _TRUE:
            return True
        if text in _FALSE:
            return False
    raise _bad(column, op, "true or false")


def _text(column: str, op: str, value: Any) -> str:
    if value is None or value == "" or isinstance(value, (list, tuple, dict)):
        raise _bad(column, op, "a value")
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def _iso_date(column: str, op: str, value: Any) -> date:
    if not isinstance(value, str) or not _ISO_DATE.fullmatch(value.strip()):
        raise _bad(column, op, "dates written YYYY-MM-DD")
    try:
        return date.fromisoformat(value.strip())
    except ValueError:
        raise _bad(column, op, "real dates written YYYY-MM-DD") from None


def _moment(column: str, op: str, value: Any) -> datetime:
    if isinstance(value, str):
        try:
            return datetime.fromisoformat(value.strip())
        except ValueError:
            pass
    raise _bad(column, op, "a date written YYYY-MM-DD")


def _pair(column: str, op: str, value: Any) -> tuple[Any, Any]:
    if not isinstance(value, (list, tuple)) or len(value) != 2:
        raise _bad(column, op, "two bounds, [from, to]")
    return value[0], value[1]


def escape_like(text: str) -> str:
    """Makes LIKE's wildcards (% and _) and the escape character itself literal."""
    return text.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")


# -- compiling ------------------------------------------------------------------

def _missing_sql(col: str, dtype: str) -> str:
    kind = kind_of(dtype)
    if kind == "text":
        return f"({col} IS NULL OR trim(CAST({col} AS VARCHAR)) = '')"
    if dtypes.is_float(dtype):
        return is_empty(col)
    return f"({col} IS NULL)"


def _compare(col: str, dtype: str, column: str, op: str, value: Any) -> tuple[str, list[Any]]:
    kind = kind_of(dtype)
    sign = _COMPARE[op]
    if kind == "number":
        return f"({col} {sign} ?)", [_number(column, op, value)]
    if kind == "boolean":
        if op not in ("eq", "neq"):
            raise _bad(column, op, "a number or date column; this one holds yes/no values")
        return f"({col} {sign} ?)", [_boolean(column, op, value)]
    if op in ("eq", "neq"):
        # Dates and text compare as the text the page was shown.
        return f"(CAST({col} AS VARCHAR) {sign} ?)", [_text(column, op, value)]
    if kind == "date":
        return f"({col} {sign} ?)", [_moment(column, op, value)]
    # Ordering a text column: a number compares the cells read as numbers.
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return f"(TRY_CAST(CAST({col} AS VARCHAR) AS DOUBLE) {sign} ?)", [_number(column, op, value)]
    return f"(CAST({col} AS VARCHAR) {sign} ?)", [_text(column, op, value)]


def _between(col: str, dtype: str, column: str, op: str, value: Any) -> tuple[str, list[Any]]:
    low, high = (_number(column, op, v) for v in _pair(column, op, value))
    if low > high:
        raise Invalid(f"The range on {column} runs from {low} down to {high}; "
                      "the lower bound must come first.", code="invalid_condition")
    kind = kind_of(dtype)
    if kind == "number":
        return f"({col} BETWEEN ? AND ?)", [low, high]
    if kind == "text":
        return f"(TRY_CAST(CAST({col} AS VARCHAR) AS DOUBLE) BETWEEN ? AND ?)", [low, high]
    raise _bad(column, op, "a number column; use a date range for dates")


def _date_between(col: str, dtype: str, column: str, op: str, value: Any) -> tuple[str, list[Any]]:
    start, end = (_iso_date(column, op, v) for v in _pair(column, op, value))
    if start > end:
        raise Invalid(f"The date range on {column} ends before it starts.",
                      code="invalid_condition")
    kind = kind_of(dtype)
    if kind == "date":
        return f"(CAST({col} AS DATE) BETWEEN ? AND ?)", [start, end]
    if kind == "text":
        return f"({text_date_sql(col)} BETWEEN ? AND ?)", [list(DATE_FORMATS), start, end]
    raise _bad(column, op, "a date column or dates held as text")


def _membership(col: str, dtype: str, column: str, op: str, value: Any) -> tuple[str, list[Any]]:
    if not isinstance(value, (list, tuple)):
        raise _bad(column, op, "a list of values")
    blanks = any(v is None or v == "" for v in value)
    present = [v for v in value if v is not None and v != ""]
    kind = kind_of(dtype)
    if kind == "number":
        items: list[Any] = [float(_number(column, op, v)) for v in present]
        test = f"list_contains(CAST(? AS DOUBLE[]), CAST({col} AS DOUBLE))"
    elif kind == "boolean":
        items = [_boolean(column, op, v) for v in present]
        test = f"list_contains(CAST(? AS BOOLEAN[]), {col})"
    else:
        items = [_text(column, op, v) for v in present]
        test = f"list_contains(CAST(? AS VARCHAR[]), CAST({col} AS VARCHAR))"
    missing = _missing_sql(col, dtype)
    parts: list[str] = []
    if op == "in":
        # A blank in the list keeps the empty cells; an empty list keeps no row.
        if items:
            parts.append(f"(NOT {missing} AND COALESCE({test}, false))")
        if blanks:
            parts.append(missing)
        return ("(" + " OR ".join(parts) + ")" if parts else "(false)"), ([items] if items else [])
    # Dropping values also drops the empty cells, which match no value; an empty
    # list drops nothing.
    if not items and not blanks:
        return "(true)", []
    parts.append(f"(NOT {missing})")
    if items:
        parts.append(f"(NOT COALESCE({test}, false))")
    return "(" + " AND ".join(parts) + ")", ([items] if items else [])


def _contains(col: str, dtype: str, column: str, op: str, value: Any) -> tuple[str, list[Any]]:
    text = _text(column, op, value)
    if not text.strip():
        raise _bad(column, op, "some text to look for")
    return f"(CAST({col} AS VARCHAR) ILIKE ? ESCAPE '\\')", [f"%{escape_like(text)}%"]


def compile_one(condition: Mapping[str, Any], columns: Mapping[str, str]) -> tuple[str, list[Any]]:
    """One condition as (SQL boolean expression, parameters)."""
    if not isinstance(condition, Mapping):
        raise Invalid("Each condition must be an object with column, op and value.",
                      code="invalid_condition")
    column, op = condition.get("column"), condition.get("op")
    if not isinstance(column, str) or not column:
        raise Invalid("A condition names no column.", code="invalid_condition")
    if op not in OPS:
        raise Invalid(f"The condition on {column} has an unknown operator {op!r}; "
                      f"use one of {', '.join(OPS)}.", code="invalid_condition")
    dtype = columns.get(column)
    if dtype is None:
        raise Invalid(f"This dataset has no column named {column!r}.", code="unknown_column")
    col = quote_ident(column)
    value = condition.get("value")
    if op == "is_null":
        return _missing_sql(col, dtype), []
    if op == "not_null":
        return f"(NOT {_missing_sql(col, dtype)})", []
    if op in ("in", "not_in"):
        return _membership(col, dtype, column, op, value)
    if op in _COMPARE:
        sql, params = _compare(col, dtype, column, op, value)
    elif op == "between":
        sql, params = _between(col, dtype, column, op, value)
    elif op == "date_between":
        sql, params = _date_between(col, dtype, column, op, value)
    else:
        sql, params = _contains(col, dtype, column, op, value)
    # An empty cell matches no value condition (NaN would otherwise rank above every
    # number, and blank text would differ from every value).
    return f"(NOT {_missing_sql(col, dtype)} AND {sql})", params


def compile_conditions(conditions: Sequence[Mapping[str, Any]] | None,
                       columns: Mapping[str, str]) -> tuple[str, list[Any]]:
    """All conditions, joined by AND, as (SQL boolean expression, parameters) for a
    WHERE clause over a table with these columns (name to DuckDB type). No
    conditions give "true"."""
    if conditions is None:
        return "true", []
    if not isinstance(conditions, (list, tuple)):
        raise Invalid("Conditions must be a list.", code="invalid_condition")
    parts: list[str] = []
    params: list[Any] = []
    for condition in conditions:
        sql, values = compile_one(condition, columns)
        parts.append(sql)
        params.extend(values)
    return (" AND ".join(parts) if parts else "true"), params
