"""Rows typed in by hand: the entry form a dataset's columns make, checking a row
against it, adding rows (all or none, one step of the history) and correcting one row.

Values arrive as text, numbers or booleans; each is turned into the column's kind of
value here, and DuckDB casts it into the column's type when it is written."""

from __future__ import annotations

import math
import re
import uuid
from datetime import date, datetime
from typing import Any

import duckdb

from ... import dtypes
from ...core.errors import Conflict, Invalid
from ...ops.rows import rows_table_name
from .. import ROW_KEY, Store, columns, history, quote_ident, tables
from ..results import first_row, plain

MAX_CATEGORIES = 50
MAX_ROWS = 500
_INT = re.compile(r"^[+-]?\d+$")
_TRUE, _FALSE = {"true", "1", "yes"}, {"false", "0", "no"}
KEY = quote_ident(ROW_KEY)


def kind_of(dtype: str) -> str:
    if dtypes.is_boolean(dtype):
        return "boolean"
    if dtypes.is_date(dtype):
        return "date"
    if dtypes.is_datetime(dtype):
        return "datetime"
    if dtypes.is_whole(dtype):
        return "integer"
    if dtypes.is_fractional(dtype):
        return "numeric"
    return "text"


def _categories(store: Store, table: str, column: str) -> tuple[list[str], int]:
    col = quote_ident(column)
    cur = store.cursor()
    top = cur.execute(
        f"SELECT CAST({col} AS VARCHAR) AS v, count(*) AS n FROM {quote_ident(table)} "
        f"WHERE {col} IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT {MAX_CATEGORIES}").fetchall()
    distinct = int(first_row(cur.execute(f"SELECT count(DISTINCT {col}) FROM {quote_ident(table)}"))[0])
    return [r[0] for r in top], distinct


def form(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """One field per visible column. Text columns whose values repeat (or that are
    marked nominal or ordinal) become a choice of their most common values."""
    table = dataset["table_name"]
    levels = columns.measurement_levels(store, dataset["id"])
    rows = int(dataset["row_count"])
    fields = []
    for c in columns.list_columns(store, dataset["id"]):
        if c["hidden"]:
            continue
        name = c["column_name"]
        kind = kind_of(c["dtype"])
        known: list[str] = []
        truncated = False
        if kind == "text":
            cats, distinct = _categories(store, table, name)
            level = (levels.get(name) or {}).get("level")
            if level in ("nominal", "ordinal") or (0 < distinct <= MAX_CATEGORIES and distinct < rows):
                kind, known, truncated = "categorical", cats, distinct > MAX_CATEGORIES
        fields.append({"column": name, "label": c["display_name"] or name, "kind": kind,
                       "dtype": c["dtype"], "classification": c["classification"],
                       "nullable": c["classification"] != "identifier",
                       "known_categories": known, "categories_truncated": truncated})
    return {"dataset": {"id": dataset["id"], "name": dataset["display_name"], "n_rows": rows},
            "fields": fields}


def _blank(value: Any) -> bool:
    return value is None or (isinstance(value, str) and value.strip() == "")


def typed(kind: str, value: Any) -> Any:
    """The value as the column's kind of value; raises ValueError with the message the
    page shows under the field."""
    if kind == "integer":
        if isinstance(value, bool):
            raise ValueError("Enter a whole number.")
        if isinstance(value, int):
            return value
        if isinstance(value, float) and value.is_integer():
            return int(value)
        if isinstance(value, str) and _INT.match(value.strip()):
            return int(value.strip())
        raise ValueError("Enter a whole number.")
    if kind == "numeric":
        try:
            number = float(value) if not isinstance(value, bool) else math.nan
        except (TypeError, ValueError):
            number = math.nan
        if not math.isfinite(number):
            raise ValueError("Enter a number.")
        return number
    if kind == "date":
        try:
            return date.fromisoformat(str(value).strip()[:10]) if len(str(value).strip()) == 10 \
                else date.fromisoformat(str(value).strip())
        except ValueError:
            raise ValueError("Enter a date as YYYY-MM-DD.") from None
    if kind == "datetime":
        try:
            return datetime.fromisoformat(str(value).strip())
        except ValueError:
            raise ValueError("Enter a date and time.") from None
    if kind == "boolean":
        if isinstance(value, bool):
            return value
        text = str(value).strip().lower()
        if text in _TRUE or text in _FALSE:
            return text in _TRUE
        raise ValueError("Choose True or False.")
    if isinstance(value, (bool, dict, list)):
        raise ValueError("Enter text.")
    return str(value)


def _fields(store: Store, dataset: dict[str, Any]) -> dict[str, dict[str, Any]]:
    return {c["column_name"]: {"kind": kind_of(c["dtype"]),
                               "nullable": c["classification"] != "identifier"}
            for c in columns.list_columns(store, dataset["id"])}


def check_row(fields: dict[str, dict[str, Any]], row: Any, *,
              partial: bool = False) -> tuple[dict[str, Any], dict[str, str]]:
    """The row's values as typed values, and a message per column that is wrong. A
    partial row (a correction) is checked only for the columns it names."""
    if not isinstance(row, dict):
        raise Invalid("A row is an object of column names and values.", code="invalid_row")
    errors: dict[str, str] = {}
    values: dict[str, Any] = {}
    for name in row:
        if name not in fields:
            errors[str(name)] = f"This dataset has no column named '{name}'."
    for name, field in fields.items():
        if partial and name not in row:
            continue
        value = row.get(name)
        if _blank(value):
            if not field["nullable"]:
                errors[name] = "This field is required."
            values[name] = None
            continue
        try:
            values[name] = typed(field["kind"], value)
        except ValueError as exc:
            errors[name] = str(exc)
    return values, errors


def validate(store: Store, dataset: dict[str, Any], row: Any) -> dict[str, str]:
    return check_row(_fields(store, dataset), row)[1]


def last_row(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    rel = store.cursor().sql(
        f"SELECT * EXCLUDE ({KEY}) FROM {quote_ident(dataset['table_name'])} "
        f"ORDER BY {KEY} DESC LIMIT 1")
    found = rel.fetchall()
    if not found:
        return None
    return {c: plain(v) for c, v in zip(rel.columns, found[0], strict=True)}


def add_rows(store: Store, dataset: dict[str, Any], rows: Any) -> dict[str, Any]:
    """Adds every row or none: rows with errors come back with them and nothing is
    written. The rows become one `add_entry` step, which undo takes back."""
    if not isinstance(rows, list) or not rows:
        raise Invalid("Give at least one row.", code="rows_required")
    if len(rows) > MAX_ROWS:
        raise Invalid(f"At most {MAX_ROWS} rows can be added at once.", code="too_many_rows")
    fields = _fields(store, dataset)
    checked, errors = [], {}
    for i, row in enumerate(rows):
        values, wrong = check_row(fields, row)
        if all(v is None for v in values.values()) and not wrong:
            wrong = {"": "This row is empty."}
        if wrong:
            errors[str(i)] = wrong
        checked.append(values)
    if errors:
        raise Invalid("Some rows need fixing before these can be added, so nothing was saved yet.",
                      code="entry_invalid", detail={"errors": errors})
    staged = rows_table_name(dataset["table_name"], uuid.uuid4().hex)
    names = [n for n, _ in tables.described(store.cursor(), dataset["table_name"])]
    try:
        with store.transaction() as cur:
            cur.execute(f"CREATE TABLE {quote_ident(staged)} AS SELECT {KEY}, "
                        f"{', '.join(quote_ident(n) for n in names)} "
                        f"FROM {quote_ident(dataset['table_name'])} WHERE false")
            cur.executemany(
                f"INSERT INTO {quote_ident(staged)} VALUES "
                f"({', '.join('?' for _ in range(len(names) + 1))})",
                [[i] + [v.get(n) for n in names] for i, v in enumerate(checked)])
    except duckdb.ConversionException as exc:
        # A value of the right kind that the column's own type cannot hold (a number
        # too large for it, a label its fixed list lacks): nothing was written.
        raise Invalid("A value does not fit its column, so nothing was saved: "
                      f"{str(exc).splitlines()[0]}", code="entry_invalid") from exc
    try:
        done = history.apply(store, dataset["id"], "add_entry", {"rows_table": staged,
                                                                  "rows": len(checked)})
    except BaseException:
        with store.transaction() as cur:
            cur.execute(f"DROP TABLE IF EXISTS {quote_ident(staged)}")
        raise
    return {"inserted": len(checked), "n_rows_after": int(done["rows_after"]),
            "snapshot_id": done["op_id"], "errors": {}}


def _text(value: Any) -> str | None:
    if value is None:
        return None
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (date, datetime)):
        return value.isoformat()
    if isinstance(value, float):
        return repr(value)
    return str(value)


def correct_row(store: Store, dataset: dict[str, Any], match: Any,
                changes: Any) -> dict[str, Any]:
    """Changes exactly one row: the one whose values are `match`. No such row, or
    several that differ outside `match`, refuses and changes nothing (several rows
    alike in every column are one value repeated; the first of them is changed)."""
    fields = _fields(store, dataset)
    if not isinstance(changes, dict) or not changes:
        raise Invalid("Say what to change.", code="nothing_to_change")
    new, errors = check_row(fields, changes, partial=True)
    if errors:
        return {"errors": errors, "changed": False}
    old, wrong = check_row({k: {**f, "nullable": True} for k, f in fields.items()},
                           match, partial=True)
    if wrong or not old:
        raise Invalid("The row to correct is not described by its values.", code="invalid_match")
    table = quote_ident(dataset["table_name"])
    where = " AND ".join(f"{quote_ident(c)} IS NOT DISTINCT FROM ?" for c in old)
    found = store.cursor().execute(
        f"SELECT {KEY}, * EXCLUDE ({KEY}) FROM {table} WHERE {where} ORDER BY {KEY} LIMIT 1001",
        list(old.values())).fetchall()
    if not found:
        raise Conflict("That row is no longer in the dataset as it was shown; reload and try again.",
                       code="row_not_found")
    if len({tuple(r[1:]) for r in found}) > 1:
        raise Conflict("Several rows have these values; ORVEN can't tell which one to correct.",
                       code="row_ambiguous", detail={"matches": len(found)})
    key = int(found[0][0])
    current = dict(zip(["__key"] + [n for n, _ in tables.described(store.cursor(),
                                                                    dataset["table_name"])],
                       found[0], strict=True))
    cells = [{"row_key": key, "col": c, "old": _text(current[c]), "new": _text(v)}
             for c, v in new.items() if _text(current[c]) != _text(v)]
    if not cells:
        return {"errors": {}, "changed": False}
    done = history.apply(store, dataset["id"], "edit_cells", {"cells": cells})
    return {"errors": {}, "changed": True, "op_id": done["op_id"], "row_key": key}
