"""Cells of exported files made safe to open in a spreadsheet.

A spreadsheet runs a cell that begins with "=", "+", "-" or "@" as a formula, and a
leading tab or carriage return can hide such a start. A value from a user's file (a
colleague's workbook, a download) can therefore reach out to the network or start a
program when the export is opened. Every file ORVEN writes for the user to open in a
spreadsheet goes through here:

- CSV: a text cell (or column name) that begins with one of those characters and is not
  a number gets a single quote in front, which the spreadsheet shows as text and does not
  run. Numbers such as "-5" or "+1.5e3" are left as they are. The export's notes say so
  (`NOTE`).
- XLSX: text is written as text cells, never as formulas, so nothing needs a quote.

The same rule is given twice, once for values in Python (`neutral`) and once as SQL for
files DuckDB writes (`safe_relation`), from the same characters and number pattern.
"""

from __future__ import annotations

import re
from typing import Any

import duckdb

from .. import dtypes
from ..sql import one_of

LEADS = ("=", "+", "-", "@", "\t", "\r")
# A plain decimal number, as a spreadsheet reads one; both forms of the rule use it.
NUMBER = r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?"
_NUMBER = re.compile(NUMBER)

NOTE = ("Cells that began with =, +, -, @, a tab or a carriage return and were not numbers "
        "start with a single quote (') in this file, so that a spreadsheet shows them as "
        "text instead of running them as formulas.")

# xlsxwriter's workbook options: strings stay strings (no formulas, links or numbers).
XLSXWRITER_OPTIONS = {"strings_to_formulas": False, "strings_to_urls": False,
                      "strings_to_numbers": False}


def needs_quote(value: str) -> bool:
    return value.startswith(LEADS) and _NUMBER.fullmatch(value) is None


def neutral(value: Any) -> Any:
    """A CSV cell as it is safe to write: text that a spreadsheet would run, quoted."""
    if isinstance(value, str) and needs_quote(value):
        return "'" + value
    return value


def _ident(name: str) -> str:
    return '"' + name.replace('"', '""') + '"'


def _literal(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


def _is_text(dtype: Any) -> bool:
    return dtypes.base(str(dtype)) in ("VARCHAR", "JSON", "ENUM")


def _condition(text_sql: str) -> str:
    leads = (_literal(c) if c.isprintable() else f"chr({ord(c)})" for c in LEADS)
    return (f"({one_of(f'left({text_sql}, 1)', leads)} AND "
            f"NOT regexp_full_match({text_sql}, {_literal(NUMBER)}))")


def safe_relation(rel: duckdb.DuckDBPyRelation) -> duckdb.DuckDBPyRelation:
    """`rel` with every text cell and column name as `neutral` gives it, for DuckDB to
    write as CSV. Other columns pass unchanged."""
    items = []
    for name, dtype in zip(rel.columns, rel.types, strict=True):
        col = _ident(name)
        expr = col
        if _is_text(dtype):
            text = f"CAST({col} AS VARCHAR)"
            expr = f"CASE WHEN {_condition(text)} THEN '''' || {text} ELSE {text} END"
        items.append(f"{expr} AS {_ident(str(neutral(name)))}")
    return rel.project(", ".join(items)) if items else rel


def quoted_count(rel: duckdb.DuckDBPyRelation) -> int:
    """How many cells and column names of `rel` `safe_relation` quotes."""
    names = sum(1 for name in rel.columns if needs_quote(name))
    texts = [f"CAST({_ident(n)} AS VARCHAR)" for n, t in zip(rel.columns, rel.types, strict=True)
             if _is_text(t)]
    if not texts:
        return names
    found = rel.aggregate(" + ".join(f"count(*) FILTER (WHERE {_condition(t)})"
                                     for t in texts)).fetchall()
    return names + int(found[0][0] or 0)


def text_cell(sheet: Any, value: Any) -> Any:
    """A cell for openpyxl's write-only sheet: text is always a text cell (openpyxl would
    make one that begins with "=" a formula)."""
    if not isinstance(value, str):
        return value
    from openpyxl.cell import WriteOnlyCell

    cell = WriteOnlyCell(sheet, value=value)
    cell.data_type = "s"
    return cell
