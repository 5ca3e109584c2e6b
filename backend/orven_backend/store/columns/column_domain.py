"""A column's domain for the row filter builder: what kind of values it holds, how a
filter takes it (`filtered_as`) and its range or most common values, all counted in
DuckDB over the whole table."""

from __future__ import annotations

from datetime import date, datetime
from decimal import Decimal
from typing import Any, Mapping

from ... import dtypes
from ...core.conditions import DATE_FORMATS, compile_one, kind_of, text_date_sql
from ...core.errors import Invalid
from .. import Store, quote_ident
from .. import columns as column_store
from ..tables import table_columns

# The most common values listed for a column; a filter's value list past this many
# would not be read by anyone.
TOP_VALUES = 200
# A text column with at most this many distinct values is offered as a value list.
CATEGORICAL_MAX = 50


def _plain(value: Any) -> Any:
    """A cell as JSON can carry it."""
    if isinstance(value, Decimal):
        return float(value)
    if isinstance(value, (date, datetime)):
        return value.isoformat()
    return value


def _top_values(store: Store, table: str, col: str, present: str,
                params: list[Any]) -> list[dict[str, Any]]:
    rows = store.rows(f"SELECT {col} AS value, count(*) AS count FROM {table} WHERE {present} "
                      f"GROUP BY {col} ORDER BY 2 DESC, 1 LIMIT {TOP_VALUES}", params)
    return [{"value": _plain(r["value"]), "count": int(r["count"])} for r in rows]


def domain(store: Store, dataset: Mapping[str, Any], column: str) -> dict[str, Any]:
    """The domain of one column of the dataset, as GET /filters/column-domain answers."""
    types = table_columns(store, dataset["table_name"])
    dtype = types.get(column)
    if dtype is None:
        raise Invalid(f"This dataset has no column named {column!r}.", code="unknown_column")
    table = quote_ident(dataset["table_name"])
    col = quote_ident(column)
    # Empty cells are those the filter's own "is missing" condition finds.
    present, present_params = compile_one({"column": column, "op": "not_null"}, types)
    counts = store.row(f"SELECT count(*) FILTER (WHERE NOT {present}) AS n_missing, "
                       f"count(DISTINCT {col}) FILTER (WHERE {present}) AS n_unique "
                       f"FROM {table}", present_params * 2)
    assert counts is not None
    reply: dict[str, Any] = {
        "kind": dtypes.kind(dtype), "filtered_as": "text",
        "min": None, "max": None, "min_date": None, "max_date": None,
        "text_date": False, "unparseable": 0, "values": [],
        "labels": column_store.value_labels(store, dataset["id"]).get(column, {}),
        "n_missing": int(counts["n_missing"]), "unique": int(counts["n_unique"]),
        "dtype": dtype, "whole_numbers": False,
    }
    taken = kind_of(dtype)
    if taken == "number":
        row = store.row(f"SELECT min({col}) AS lo, max({col}) AS hi, "
                        f"coalesce(bool_and({col} = floor({col})), false) AS whole "
                        f"FROM {table} WHERE {present}", present_params)
        assert row is not None
        reply.update(filtered_as="numeric", min=_plain(row["lo"]), max=_plain(row["hi"]),
                     whole_numbers=bool(row["whole"]),
                     values=_top_values(store, table, col, present, present_params))
        return reply
    if taken == "boolean":
        reply.update(filtered_as="boolean",
                     values=_top_values(store, table, col, present, present_params))
        return reply
    if taken == "date":
        row = store.row(f"SELECT CAST(min({col}) AS DATE) AS lo, CAST(max({col}) AS DATE) AS hi "
                        f"FROM {table} WHERE {present}", present_params)
        assert row is not None
        reply.update(filtered_as="date", min_date=_plain(row["lo"]), max_date=_plain(row["hi"]))
        return reply
    # Text: dates written as text when most filled cells read as a date.
    as_date = text_date_sql(col)
    formats = list(DATE_FORMATS)
    row = store.row(f"SELECT count(*) AS filled, count({as_date}) AS dated, "
                    f"min({as_date}) AS lo, max({as_date}) AS hi FROM {table} WHERE {present}",
                    [formats, formats, formats, *present_params])
    assert row is not None
    filled, dated = int(row["filled"]), int(row["dated"])
    if dated and dated * 2 > filled:
        reply.update(filtered_as="date", text_date=True, unparseable=filled - dated,
                     min_date=_plain(row["lo"]), max_date=_plain(row["hi"]))
        return reply
    reply.update(filtered_as="categorical" if reply["unique"] <= CATEGORICAL_MAX else "text",
                 values=_top_values(store, table, col, present, present_params))
    return reply
