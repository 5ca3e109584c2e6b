"""Workbooks: xlsx, xlsm, xlsb, xls and ods, read with calamine.

calamine holds one sheet's cells at a time; the rows go from there to Arrow record
batches, so no frame of the sheet is ever built. A sheet is read twice: once to settle
each column's type (every cell counts, so a text cell far down does not break a number
column halfway), once to write the batches.

Sheet listing: a sheet is "empty" without a filled cell, "header_only" with one filled
row, otherwise importable; a hidden (or very hidden) sheet is flagged hidden, and a
chart or macro sheet is "unsupported". Rows that are blank from end to end are skipped.

Header rows: as header_rows.py makes them; the count, unless chosen, is
`header_rows.detect_count`.

Column types: a column of whole numbers is BIGINT, of numbers DOUBLE, of TRUE/FALSE
BOOLEAN, of dates DATE, of dates and date-times TIMESTAMP, of times TIME, of durations
INTERVAL; any other mix is VARCHAR, with numbers written as the workbook shows them
(3 rather than 3.0).

Notes or cover pages: a sheet looks like notes rather than data when
  1. its name, in lower case with spaces and punctuation taken out, is one of
     NOTE_NAMES (notes, readme, cover, about, contents, instructions, ...), or
  2. it reads as prose: of its first 50 filled rows, at least half fill one cell only,
     and at least a quarter of those single cells are sentences (text of 30 or more
     characters holding a space).
A sheet that has nothing to import is never flagged; the flag only keeps "Select all"
from taking the sheet, and the user may still tick it.

Nothing to import: a sheet without a filled cell, or whose only filled rows are its
header rows, is refused (preview and import alike) with the text the sheet list shows
for it, rather than becoming a dataset without rows or columns.
"""

from __future__ import annotations

import datetime as dt
import html
import itertools
import re
import zipfile
import zlib
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, Iterator

from ..core.errors import Invalid
from . import header_rows
from .batches import duckdb_types, record_batches, shown, with_column_types
from .formats import NotThisFormat, Opened, Preview, ReadOptions, SheetInfo, check_width, register

if TYPE_CHECKING:
    # loads the workbook reader when a workbook is first read
    import duckdb
    import pyarrow as pa
    from python_calamine import CalamineSheet, CalamineWorkbook

# The most cells a sheet may declare (its <dimension>): twice the whole grid of the
# largest spreadsheet program that stops at 1,024 columns, an eighth of the largest
# one's. calamine holds every cell of that extent at once, so a sheet claiming the
# whole grid (A1:XFD1048576) would ask for hundreds of gigabytes.
MAX_SHEET_CELLS = 1 << 31
# How much of a workbook's parts is looked at to find what each sheet declares.
_PART_BYTES = 4 << 20
_HEAD_BYTES = 64 << 10

NOTE_NAMES = {"note", "notes", "readme", "readfirst", "cover", "coverpage", "coversheet", "about",
              "contents", "tableofcontents", "toc", "instructions", "info", "information",
              "disclaimer", "legend", "documentation", "changelog", "introduction", "intro"}

EMPTY_SHEET = "Empty sheet: nothing to import."
HEADER_ONLY = "Header row only: nothing to import."

_ZIP = b"PK\x03\x04"
_OLE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"   # xls, and any workbook encrypted with a password

# Cell kinds, as bits of a column's mask.
_BOOL, _INT, _FLOAT, _DATE, _DATETIME, _TIME, _DURATION, _TEXT = (1 << i for i in range(8))


def _kind(value: Any) -> int:
    if isinstance(value, bool):
        return _BOOL
    if isinstance(value, float):
        return _INT if value.is_integer() and abs(value) < 2 ** 63 else _FLOAT
    if isinstance(value, int):
        return _INT
    if isinstance(value, dt.datetime):
        return _DATETIME
    if isinstance(value, dt.date):
        return _DATE
    if isinstance(value, dt.time):
        return _TIME
    if isinstance(value, dt.timedelta):
        return _DURATION
    return _TEXT


def _arrow_type(mask: int) -> pa.DataType:
    import pyarrow as pa
    plain = {_BOOL: pa.bool_(), _INT: pa.int64(), _DATE: pa.date32(), _TIME: pa.time64("us"),
             _DURATION: pa.duration("us")}
    if mask in plain:
        return plain[mask]
    if mask and not mask & ~(_INT | _FLOAT):
        return pa.float64()
    if mask and not mask & ~(_DATE | _DATETIME):
        return pa.timestamp("us")
    return pa.string()


def _text(value: Any) -> str:
    return header_rows.cell_text(value) if not isinstance(value, str) else value


def _converter(kind: pa.DataType) -> Callable[[Any], Any]:
    import pyarrow as pa
    if pa.types.is_int64(kind):
        return int
    if pa.types.is_float64(kind):
        return float
    if pa.types.is_timestamp(kind):
        return lambda v: v if isinstance(v, dt.datetime) else dt.datetime(v.year, v.month, v.day)
    if pa.types.is_string(kind):
        return _text
    return lambda v: v


def _blank(value: Any) -> bool:
    return value is None or (isinstance(value, str) and not value.strip())


class _Sheet:
    """One sheet's rows, split into header rows and data rows."""

    def __init__(self, sheet: CalamineSheet, options: ReadOptions, path: Path) -> None:
        self.sheet = sheet
        self.width = sheet.width
        check_width(path, self.width)
        start = sheet.start or (0, 0)
        self.merges = [((r0 - start[0] - options.skip_rows, c0 - start[1]),
                        (r1 - start[0] - options.skip_rows, c1 - start[1]))
                       for (r0, c0), (r1, c1) in (sheet.merged_cell_ranges or [])]
        self.skip = options.skip_rows
        top = [list(r) for r in sheet.to_python(nrows=self.skip + 25)][self.skip:]
        self.detected = header_rows.detect_count(top, self.merges) if top else 1
        chosen = options.header_rows
        self.header_count = self.detected if chosen is None else max(0, chosen)
        self.raw_headers = [[header_rows.cell_text(v) for v in row]
                            for row in top[:self.header_count]]
        if self.header_count == 0:
            self.names = [f"column{c + 1}" for c in range(self.width)]
        elif self.header_count == 1:
            self.names = header_rows.names(top[:1], self.width)
        else:
            self.names = header_rows.names(top[:self.header_count], self.width, self.merges)
        self.header_filled = any(not _blank(v) for row in top[:self.header_count] for v in row)

    def refuse_empty(self, data_rows: int) -> None:
        """Refuses a sheet that holds no data row: it has nothing to import."""
        if data_rows:
            return
        if self.header_filled and self.width:
            raise Invalid(HEADER_ONLY, code="header_only", detail={"sheet": self.sheet.name})
        raise Invalid(EMPTY_SHEET, code="empty_sheet", detail={"sheet": self.sheet.name})

    def rows(self) -> Iterator[list[Any]]:
        """The data rows, blank cells as None, rows blank from end to end left out."""
        width = self.width
        # iter_rows starts at the sheet's first row, blank or not; the header rows are
        # counted from the first row with a cell filled, as to_python reads them.
        started = False
        n = 0
        for row in self.sheet.iter_rows():
            if not started:
                if all(_blank(v) for v in row):
                    continue
                started = True
            n += 1
            if n <= self.skip + self.header_count:
                continue
            cells = [None if _blank(v) else v for v in row[:width]]
            if len(cells) < width:
                cells.extend([None] * (width - len(cells)))
            if any(v is not None for v in cells):
                yield cells

    def schema(self) -> tuple[pa.Schema, int]:
        """The Arrow schema every cell of the sheet fits, and the count of data rows."""
        import pyarrow as pa
        masks = [0] * self.width
        count = 0
        for row in self.rows():
            count += 1
            for c, value in enumerate(row):
                if value is not None:
                    masks[c] |= _kind(value)
        self.refuse_empty(count)
        return pa.schema([pa.field(n, _arrow_type(m)) for n, m in zip(self.names, masks, strict=True)]), count


def _looks_like_notes(name: str, top: list[list[Any]]) -> bool:
    if re.sub(r"[^a-z0-9]", "", name.lower()) in NOTE_NAMES:
        return True
    rows = [[v for v in row if not _blank(v)] for row in top]
    rows = [r for r in rows if r][:50]
    singles = [r[0] for r in rows if len(r) == 1]
    if not rows or len(singles) * 2 < len(rows):
        return False
    sentences = sum(1 for v in singles if isinstance(v, str) and len(v.strip()) >= 30 and " " in v.strip())
    return sentences * 4 >= len(singles)


_SHEET_TAG = re.compile(rb"<(?:\w+:)?sheet\s[^>]*>")
_REL_TAG = re.compile(rb"<(?:\w+:)?Relationship\s[^>]*>")
_DIMENSION = re.compile(rb"<(?:\w+:)?dimension\s+ref=\"([A-Z]{1,3})([0-9]{1,7})"
                        rb"(?::([A-Z]{1,3})([0-9]{1,7}))?\"")


def _attribute(tag: bytes, name: bytes) -> str | None:
    found = re.search(rb"(?:^|\s)(?:\w+:)?" + name + rb"\s*=\s*\"([^\"]*)\"", tag)
    return html.unescape(found.group(1).decode("utf-8", "replace")) if found else None


def _column_number(letters: bytes) -> int:
    number = 0
    for ch in letters:
        number = number * 26 + ch - 64
    return number


def _part(book: zipfile.ZipFile, name: str, size: int) -> bytes:
    try:
        with book.open(name) as handle:
            return handle.read(size)
    except KeyError:
        return b""


def declared_cells(path: Path) -> dict[str, tuple[str, int]]:
    """What each sheet of an xlsx or xlsm workbook declares it spans: its name to the
    range and the count of cells in it. Only the head of each sheet's part is read; a
    workbook that says nothing, or is not a zip of parts, declares nothing."""
    found: dict[str, tuple[str, int]] = {}
    try:
        with zipfile.ZipFile(path) as book:
            workbook = _part(book, "xl/workbook.xml", _PART_BYTES)
            rels = _part(book, "xl/_rels/workbook.xml.rels", _PART_BYTES)
            targets = {}
            for tag in _REL_TAG.findall(rels):
                rid, target = _attribute(tag, b"Id"), _attribute(tag, b"Target")
                if rid and target:
                    targets[rid] = target.lstrip("/") if target.startswith("/") else f"xl/{target}"
            for tag in _SHEET_TAG.findall(workbook):
                name, rid = _attribute(tag, b"name"), _attribute(tag, b"id")
                if name is None or rid not in targets:
                    continue
                head = _part(book, targets[rid], _HEAD_BYTES)
                match = _DIMENSION.search(head)
                if match is None:
                    continue
                c0, r0 = _column_number(match.group(1)), int(match.group(2))
                c1 = _column_number(match.group(3)) if match.group(3) else c0
                r1 = int(match.group(4)) if match.group(4) else r0
                cells = (abs(r1 - r0) + 1) * (abs(c1 - c0) + 1)
                ref = match.group(0).split(b'"')[1].decode()
                found[name] = (ref, cells)
    # A damaged or oddly compressed archive (zipfile raises NotImplementedError for a
    # compression method it lacks) declares nothing here; the reader itself then reports it.
    except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError, EOFError,
            zlib.error, ValueError):
        return {}
    return found


def _too_many_cells(path: Path, sheet: str, ref: str, cells: int) -> Invalid:
    return Invalid(f"The sheet '{sheet}' of {path.name} declares {cells:,} cells ({ref}). ORVEN reads "
                   f"sheets of up to {MAX_SHEET_CELLS:,} cells.", code="too_many_cells",
                   detail={"sheet": sheet, "cells": cells, "limit": MAX_SHEET_CELLS})


class SpreadsheetReader:
    def __init__(self, format_name: str, magic: tuple[bytes, ...]) -> None:
        self.format_name = format_name
        self.magic = magic

    def _workbook(self, path: Path) -> CalamineWorkbook:
        # loads the workbook reader when a workbook is first read
        from python_calamine import CalamineWorkbook, PasswordError
        with path.open("rb") as handle:
            start = handle.read(8)
        if not any(start.startswith(m) for m in self.magic):
            raise NotThisFormat(self.format_name, path)
        try:
            return CalamineWorkbook.from_path(str(path))
        except PasswordError as exc:
            raise Invalid(f"{path.name} is protected by a password. Save a copy without the "
                          "password and import that.", code="password_protected") from exc
        except Exception as exc:  # calamine reports a broken file in several ways
            raise NotThisFormat(self.format_name, path, str(exc)) from exc

    def _declared(self, path: Path) -> dict[str, tuple[str, int]]:
        return {name: got for name, got in declared_cells(path).items()
                if got[1] > MAX_SHEET_CELLS}

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        # loads the workbook reader when a workbook is first read
        from python_calamine import SheetTypeEnum, SheetVisibleEnum
        found = []
        with self._workbook(path) as book:
            too_large = self._declared(path)
            for index, meta in enumerate(book.sheets_metadata):
                info = SheetInfo(name=meta.name, index=index,
                                 hidden=meta.visible != SheetVisibleEnum.Visible)
                if meta.typ != SheetTypeEnum.WorkSheet:
                    info.status = "unsupported"
                    found.append(info)
                    continue
                if meta.name in too_large:
                    info.status = "unsupported"
                    info.extra["reason"] = _too_many_cells(path, meta.name, *too_large[meta.name]).message
                    found.append(info)
                    continue
                sheet = book.get_sheet_by_index(index)
                top = [list(r) for r in sheet.to_python(nrows=60)]
                filled = [r for r in top if any(not _blank(v) for v in r)]
                info.row_count, info.column_count = sheet.height, sheet.width
                if not filled:
                    info.status, info.row_count, info.column_count = "empty", 0, 0
                elif sheet.height <= 1 or (len(filled) == 1 and len(top) >= sheet.height):
                    info.status = "header_only"
                else:
                    info.looks_like_notes = _looks_like_notes(meta.name, top)
                found.append(info)
        return found

    def _sheet(self, book: CalamineWorkbook, path: Path, sheet: str | None) -> CalamineSheet:
        # loads the workbook reader when a workbook is first read
        from python_calamine import SheetTypeEnum, SheetVisibleEnum
        too_large = self._declared(path)
        if sheet is not None:
            if sheet not in book.sheet_names:
                raise Invalid(f"{path.name} has no sheet called '{sheet}'.", code="sheet_not_found",
                              detail={"sheet": sheet})
            if sheet in too_large:
                raise _too_many_cells(path, sheet, *too_large[sheet])
            return book.get_sheet_by_name(sheet)
        # The first visible worksheet with cells, else the first sheet.
        for index, meta in enumerate(book.sheets_metadata):
            if meta.typ == SheetTypeEnum.WorkSheet and meta.visible == SheetVisibleEnum.Visible:
                if meta.name in too_large:
                    raise _too_many_cells(path, meta.name, *too_large[meta.name])
                candidate = book.get_sheet_by_index(index)
                if candidate.height > 0:
                    return candidate
        if not book.sheet_names:
            raise Invalid(f"{path.name} holds no sheets.", code="empty_file")
        if book.sheet_names[0] in too_large:
            raise _too_many_cells(path, book.sheet_names[0], *too_large[book.sheet_names[0]])
        return book.get_sheet_by_index(0)

    def check_importable(self, path: Path, sheet: str | None, options: ReadOptions) -> None:
        """Refuses, before an import starts, a sheet with nothing to import; reads no
        further than its first data row."""
        with self._workbook(path) as book:
            reader = _Sheet(self._sheet(book, path, sheet), options, path)
            reader.refuse_empty(next((1 for _ in reader.rows()), 0))

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        with self._workbook(path) as book:
            chosen = self._sheet(book, path, sheet)
            reader = _Sheet(chosen, options, path)
            schema, count = reader.schema()
            convert = [_converter(f.type) for f in schema]
            rows = [[c(v) if v is not None else None for c, v in zip(convert, row, strict=True)]
                    for row in itertools.islice(reader.rows(), limit)]
        return Preview(columns=list(schema.names), rows=shown(rows), types=duckdb_types(schema),
                       row_count=count, row_count_exact=True,
                       detected={"header_rows": reader.detected, "header_rows_applicable": True,
                                 "raw_headers": reader.raw_headers if reader.header_count > 1 else [],
                                 "imported_sheet": chosen.name})

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        book = self._workbook(path)
        try:
            reader = _Sheet(self._sheet(book, path, sheet), options, path)
            schema, count = reader.schema()
        except BaseException:
            book.close()
            raise
        convert = [_converter(f.type) for f in schema]
        try:
            source = with_column_types(conn, record_batches(schema, reader.rows(), convert),
                                       options.column_types)
        except BaseException:
            book.close()
            raise
        return Opened(source=source, expected_rows=count, close=book.close)


register([".xlsx", ".xlsm", ".xlsb"], SpreadsheetReader("an Excel workbook", (_ZIP, _OLE)))
register([".xls"], SpreadsheetReader("an Excel 97-2003 workbook", (_OLE,)))
register([".ods"], SpreadsheetReader("an OpenDocument spreadsheet", (_ZIP, _OLE)))
