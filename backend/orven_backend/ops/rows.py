"""Kinds that bring rows in from a file: appending them, and replacing the rows with
a file read again.

The incoming rows wait in a table of their own (`rows_table`, named after the dataset
table, so it goes when the dataset goes), keyed 0, 1, ... in file order. It is kept
for as long as the log refers to it, so any state can be rebuilt by replay. New rows
get keys after every key the dataset ever handed out.
"""

from __future__ import annotations

import re
from typing import Any

from ..core.errors import Invalid
from ..sql import ROW_KEY, quote_ident
from .plan import Plan, Table, plural, register

_ROWS_TABLE = re.compile(r"^ds_[0-9a-f]{32}__rows_[0-9a-f]{32}$")
KEY = quote_ident(ROW_KEY)


def rows_table_name(dataset_table: str, token: str) -> str:
    return f"{dataset_table}__rows_{token}"


def _rows_table(params: dict[str, Any]) -> str:
    name = params.get("rows_table")
    if not isinstance(name, str) or not _ROWS_TABLE.match(name):
        raise Invalid("These rows are not waiting to be added.", code="rows_missing")
    return name


def _count(params: dict[str, Any]) -> int:
    rows = params.get("rows")
    if not isinstance(rows, int) or rows < 0:
        raise Invalid("The number of incoming rows is missing.", code="rows_missing")
    return rows


# Kinds whose rows come from outside the dataset's own file (a file appended or read
# again, rows typed into an entry form): the history can rebuild them from the rows they
# keep, but they cannot be carried to other data or written into a script.
ROWS_FROM_ELSEWHERE = ("append_rows", "refresh_from_file", "sheet_reimport", "add_entry")


@register("append_rows", label="Append Rows")
def append_rows(table: Table, params: dict[str, Any]) -> Plan:
    """`columns`: for each column of the dataset that gets values, the incoming column
    they come from; the values are cast to the dataset column's type (a value that
    does not cast becomes empty, which the caller reported beforehand)."""
    source = _rows_table(params)
    rows = _count(params)
    mapping = params.get("columns")
    if not isinstance(mapping, dict) or not all(isinstance(k, str) and isinstance(v, str)
                                                for k, v in mapping.items()):
        raise Invalid("Say which incoming column fills which column.", code="invalid_mapping")
    for target in mapping:
        table.require(target)
    items = [f"CAST({table.next_key} + src.{KEY} AS BIGINT) AS {KEY}"]
    for name in table.names:
        dtype = table.dtype(name)
        if name in mapping:
            items.append(f"TRY_CAST(src.{quote_ident(mapping[name])} AS {dtype}) AS {quote_ident(name)}")
        else:
            items.append(f"CAST(NULL AS {dtype}) AS {quote_ident(name)}")
    kept = ", ".join([KEY] + [quote_ident(n) for n in table.names])
    select = (f"SELECT {kept} FROM {table.ref} UNION ALL "
              f"SELECT {', '.join(items)} FROM {quote_ident(source)} AS src")
    return Plan(select=select, new_keys=rows,
                params={"rows_table": source, "rows": rows, "columns": mapping},
                sentence=f"Appended {plural(rows, 'row')} from a file.")


@register("refresh_from_file", label="Refresh From File")
def refresh_from_file(table: Table, params: dict[str, Any]) -> Plan:
    """The rows become the file's, with the file's columns; the earlier rows are the
    snapshot this step keeps."""
    source = _rows_table(params)
    rows = _count(params)
    columns = params.get("columns")
    if not isinstance(columns, list) or not all(isinstance(c, str) for c in columns):
        raise Invalid("The file's columns are missing.", code="rows_missing")
    items = [f"CAST({table.next_key} + src.{KEY} AS BIGINT) AS {KEY}"]
    items += [f"src.{quote_ident(c)}" for c in columns]
    name = params.get("file_name") if isinstance(params.get("file_name"), str) else "its file"
    return Plan(select=f"SELECT {', '.join(items)} FROM {quote_ident(source)} AS src",
                new_keys=rows,
                params={"rows_table": source, "rows": rows, "columns": columns,
                        "file_name": params.get("file_name")},
                sentence=f"Replaced the rows with {plural(rows, 'row')} read again from {name}.")


@register("sheet_reimport", label="Re-read Sheet")
def sheet_reimport(table: Table, params: dict[str, Any]) -> Plan:
    """A sheet read again with other import settings: the rows become what it holds
    now, read that way; the earlier rows are the snapshot this step keeps."""
    plan = refresh_from_file(table, params)
    sheet = params.get("sheet_name") if isinstance(params.get("sheet_name"), str) else "the sheet"
    settings = params.get("settings") if isinstance(params.get("settings"), dict) else {}
    plan.params = {**(plan.params or {}), "sheet_name": params.get("sheet_name"),
                   "settings": settings}
    plan.sentence = f"Read {sheet} again with new import settings ({plural(_count(params), 'row')})."
    return plan


@register("add_entry", label="Add Rows")
def add_entry(table: Table, params: dict[str, Any]) -> Plan:
    """Rows typed or pasted in by hand, waiting in their own table under the dataset's
    column names and types; they get keys after every key handed out."""
    source = _rows_table(params)
    rows = _count(params)
    items = [f"CAST({table.next_key} + src.{KEY} AS BIGINT) AS {KEY}"]
    items += [f"src.{quote_ident(n)}" for n in table.names]
    kept = ", ".join([KEY] + [quote_ident(n) for n in table.names])
    select = (f"SELECT {kept} FROM {table.ref} UNION ALL "
              f"SELECT {', '.join(items)} FROM {quote_ident(source)} AS src")
    return Plan(select=select, new_keys=rows, params={"rows_table": source, "rows": rows},
                sentence=f"Added {plural(rows, 'row')} by hand.")
