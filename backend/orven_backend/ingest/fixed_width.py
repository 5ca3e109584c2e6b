"""Fixed-width data (.dat): columns cut from each line at positions a setup file gives
(setup_files.py), or at widths the user gave.

The text is made UTF-8 as for delimited text (text_encoding.py). DuckDB reads it a
line at a time as one text column and cuts each field with `substring`, so the file
streams and is never held whole. Blank lines are no cases. Text fields are trimmed,
and a blank field is missing. A field of numbers takes implied decimals (a value
without a point is divided by ten to the decimals) and becomes whole numbers when
every value is one, else decimals; a field declared numeric that holds other text
stays text and the import says so. The setup file's missing-value codes become
missing (counted in the `missing_codes_notice`); its variable and value labels go
with the columns (`ColumnMeta`).

Plain widths (`ReadOptions.fixed_widths`) name the columns V1, V2, ..., or from
`extra["names"]`, or from the first line cut at the same widths when
`header_rows` is 1.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from datetime import date, datetime
from decimal import Decimal
from pathlib import Path
from typing import Any

import duckdb

from ..core.errors import Invalid
from ..sql import quote_ident as _ident
from ..store.results import first_row
from . import setup_files, text_encoding
from .formats import ColumnMeta, Opened, Preview, ReadOptions, SheetInfo, check_width, register
from .setup_files import Field, Setup
from .text_encoding import Prepared

FORMAT_NAME = "a fixed-width data file"


def _lit(text: str) -> str:
    if "\x00" in text:
        raise Invalid("A value may not hold a NUL character.", code="invalid_option")
    return "'" + text.replace("'", "''") + "'"


def _num(value: Any) -> str:
    """A number as a SQL literal; anything else is refused."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise Invalid(f"{value!r} is not a number.", code="setup_unreadable")
    return repr(float(value)) if isinstance(value, float) else str(int(value))


def _setup(path: Path, options: ReadOptions) -> Setup:
    setup = _described(path, options)
    check_width(path, len(setup.fields))
    return setup


def _described(path: Path, options: ReadOptions) -> Setup:
    if options.setup_file is not None:
        return setup_files.parse(Path(options.setup_file))
    if options.fixed_widths:
        names = options.extra.get("names")
        return setup_files.plain(list(options.fixed_widths),
                                 [str(n) for n in names] if isinstance(names, list) else None)
    raise Invalid(f"{path.name} is fixed-width data: import it together with its setup file "
                  "(.sps, .sas, .do or .r) or give the column widths.", code="setup_required")


def _line_delimiter(text_path: Path) -> str:
    """A control character the text does not hold, so each line reads as one value."""
    with open(text_path, encoding="utf-8", errors="replace") as fh:
        head = fh.read(1 << 20)
    for code in (1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16):
        if chr(code) not in head:
            return chr(code)
    raise Invalid("This file holds control characters, so it is not fixed-width text.",
                  code="wrong_format")


@dataclass
class _Plan:
    setup: Setup
    text: Prepared
    delimiter: str
    skip: int
    types: dict[str, str] = field(default_factory=dict)
    refused: dict[str, int] = field(default_factory=dict)
    missing_counts: dict[str, int] = field(default_factory=dict)
    rows: int = 0

    def source(self) -> tuple[str, list[Any]]:
        return ("(SELECT line FROM read_csv(?, columns = {'line': 'VARCHAR'}, delim = ?, quote = '', "
                "escape = '', header = false, auto_detect = false, skip = ?) "
                "WHERE line IS NOT NULL AND trim(line) <> '')",
                [str(self.text.path), self.delimiter, self.skip])


def _relation(conn: duckdb.DuckDBPyConnection, plan: _Plan) -> duckdb.DuckDBPyRelation:
    """The lines as a lazy relation, which streams when the import pulls it."""
    lines = conn.read_csv(str(plan.text.path), columns={"line": "VARCHAR"}, delimiter=plan.delimiter,
                          quotechar="", escapechar="", header=False, auto_detect=False,
                          skiprows=plan.skip)
    return lines.filter("line IS NOT NULL AND trim(line) <> ''")


def _raw(f: Field) -> str:
    return f"NULLIF(trim(substring(line, {int(f.start)}, {int(f.width)})), '')"


def _number(f: Field, t: str) -> str:
    raw = _raw(f)
    value = f"TRY_CAST({raw} AS DOUBLE)"
    if f.decimals:
        value = (f"(CASE WHEN contains({raw}, '.') THEN {value} "
                 f"ELSE {value} / {10 ** int(f.decimals)} END)")
    return value if t == "DOUBLE" else f"TRY_CAST({raw} AS BIGINT)"


def _is_missing(f: Field, value: str, numeric: bool) -> str | None:
    tests = []
    for code in f.missing:
        if isinstance(code, dict) and "range" in code:
            lo, hi = code["range"]
            if not numeric:
                continue
            parts = ([f"{value} >= {_num(lo)}"] if lo is not None else []) + \
                    ([f"{value} <= {_num(hi)}"] if hi is not None else [])
            if parts:
                tests.append("(" + " AND ".join(parts) + ")")
        elif numeric and isinstance(code, (int, float)) and not isinstance(code, bool):
            tests.append(f"{value} = {_num(code)}")
        elif not numeric:
            tests.append(f"{value} = {_lit(str(code))}")
    return " OR ".join(tests) if tests else None


def _expr(f: Field, t: str) -> tuple[str, str | None]:
    """The field's value in its type, and the test that it is a missing-value code."""
    numeric = t != "VARCHAR"
    value = _number(f, t) if numeric else _raw(f)
    return value, _is_missing(f, value, numeric)


def _plan(conn: duckdb.DuckDBPyConnection, path: Path, options: ReadOptions, head_only: bool) -> _Plan:
    setup = _setup(path, options)
    text = text_encoding.prepare(path, FORMAT_NAME, gz=False, head_only=head_only,
                                 chosen=text_encoding.chosen(options.encoding), partial=options.partial,
                                 data_dir=options.data_dir, check=options.check,
                                 scratch=options.scratch)
    try:
        skip = max(0, int(options.skip_rows or 0))
        header = setup.kind == "widths" and (options.header_rows or 0) >= 1
        plan = _Plan(setup, text, _line_delimiter(text.path), skip)
        if header:
            src, params = plan.source()
            first = first_row(conn.execute(f"SELECT line FROM {src} LIMIT 1", params))
            if first is not None:
                for f in setup.fields:
                    name = first[0][f.start - 1: f.start - 1 + f.width].strip()
                    if name:
                        f.name = name
            plan.skip += 1
        _check(conn, plan)
        return plan
    except duckdb.Error as exc:
        text.close()
        raise Invalid(f"{path.name} could not be read: {str(exc).splitlines()[0][:300]}",
                      code="unreadable_text") from exc
    except BaseException:
        text.close()
        raise


def _check(conn: duckdb.DuckDBPyConnection, plan: _Plan) -> None:
    """One pass: the case count, which number fields hold other text, whether they are
    all whole numbers, and how many values are missing-value codes."""
    items = ["count(*)"]
    for f in plan.setup.fields:
        raw = _raw(f)
        if f.kind == "text":
            items += ["0", "0"]
        else:
            items.append(f"count(*) FILTER (WHERE {raw} IS NOT NULL AND TRY_CAST({raw} AS DOUBLE) IS NULL)")
            items.append(f"count(*) FILTER (WHERE {raw} IS NOT NULL AND NOT ("
                         f"regexp_full_match({raw}, '[-+]?[0-9]{{1,18}}')))")
    src, params = plan.source()
    row = first_row(conn.execute(f"SELECT {', '.join(items)} FROM {src}", params))
    assert row is not None
    plan.rows = int(row[0])
    for k, f in enumerate(plan.setup.fields):
        not_number, not_whole = int(row[1 + 2 * k]), int(row[2 + 2 * k])
        if f.kind == "text" or not_number:
            plan.types[f.name] = "VARCHAR"
            if f.kind == "number" and not_number:
                plan.refused[f.name] = not_number
        else:
            plan.types[f.name] = "BIGINT" if not not_whole and not f.decimals else "DOUBLE"
    counts = []
    for f in plan.setup.fields:
        _, missing = _expr(f, plan.types[f.name])
        counts.append(f"count(*) FILTER (WHERE {missing})" if missing else "0")
    if any(c != "0" for c in counts):
        row = first_row(conn.execute(f"SELECT {', '.join(counts)} FROM {src}", params))
        assert row is not None
        plan.missing_counts = {f.name: int(n) for f, n in zip(plan.setup.fields, row, strict=True) if n}


def _select(conn: duckdb.DuckDBPyConnection, plan: _Plan) -> duckdb.DuckDBPyRelation:
    items = []
    for f in plan.setup.fields:
        value, missing = _expr(f, plan.types[f.name])
        if missing:
            value = f"(CASE WHEN {missing} THEN NULL ELSE {value} END)"
        items.append(f"{value} AS {_ident(f.name)}")
    return _relation(conn, plan).select(", ".join(items))


def _metas(plan: _Plan) -> dict[str, ColumnMeta]:
    return {f.name: ColumnMeta(label=f.label, value_labels=dict(f.value_labels),
                               missing_codes=list(f.missing)) for f in plan.setup.fields}


def _notices(plan: _Plan) -> list[dict[str, Any]]:
    notices = plan.text.notices()
    if plan.missing_counts:
        parts = [f"{n:,} in {name}" for name, n in plan.missing_counts.items()]
        notices.append({"kind": "missing_codes_notice", "counts": dict(plan.missing_counts),
                        "message": "Missing-value codes from the setup file were set to missing: "
                                   + ", ".join(parts) + "."})
    for name, n in plan.refused.items():
        notices.append({"kind": "type_refused", "column": name, "count": n,
                        "message": f"{name} stays text: {n:,} value(s) are not numbers."})
    return notices


def _plain(value: Any) -> Any:
    if isinstance(value, (datetime, date)):
        return value.isoformat()
    if isinstance(value, Decimal):
        return float(value)
    return value


def _memory() -> duckdb.DuckDBPyConnection:
    return duckdb.connect(":memory:")


class FixedWidthReader:
    format_name = FORMAT_NAME

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        preview = self.preview(path, None, options, 0)
        return [SheetInfo(name=path.stem, index=0, status="ok" if preview.row_count else "empty",
                          row_count=preview.row_count, row_count_exact=preview.row_count_exact,
                          column_count=len(preview.columns))]

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        conn = _memory()
        plan = _plan(conn, path, options, head_only=True)
        try:
            rows = _select(conn, plan).limit(max(0, int(limit))).fetchall()
            detected = {"encoding_detected": plan.text.encoding, "delimiter_editable": False,
                        "header_rows_applicable": False, "detected_header_rows": 0,
                        "setup_kind": plan.setup.kind}
            return Preview(columns=[f.name for f in plan.setup.fields],
                           rows=[[_plain(v) for v in r] for r in rows], detected=detected,
                           types=dict(plan.types), row_count=plan.rows,
                           row_count_exact=plan.text.complete, notices=_notices(plan))
        finally:
            conn.close()
            plan.text.close()

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        plan = _plan(conn, path, options, head_only=False)
        try:
            rel = _select(conn, plan)
        except BaseException:
            plan.text.close()
            raise
        return Opened(source=rel, expected_rows=plan.rows, columns=_metas(plan), notices=_notices(plan),
                      counts={"missing_code_cells": sum(plan.missing_counts.values())},
                      close=plan.text.close)


register([".dat"], FixedWidthReader())
