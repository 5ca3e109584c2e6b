"""Delimited text: .csv, .tsv, .txt and the same compressed as .gz.

How a file is read:

- Encoding: a byte-order mark, else UTF-8 when the head is valid UTF-8, else what
  charset-normalizer finds; other encodings are decoded into a UTF-8 spool file
  (text_encoding.py). A file that is no text fails with `NotThisFormat`.
- Dialect: DuckDB's sniffer finds the delimiter, quote and escape; a .tsv file is
  split at tabs unless the user chose otherwise; a first line "sep=;" (as Excel
  writes it) names the delimiter and is not data. Every value is read as text, then
  each column is converted in SQL to its type, so that one read serves the preview,
  the checks and the import.
- Header rows: the user's count, else the detection rule of `detect_header_rows`.
  Several header rows are combined category-first (headers.py).
- Long question headers (one header row) are shortened to names; the full text
  becomes the column's description (headers.shorten, `sentence_headers_detected`).
- Question row: under a single header row, a row of questions (`is_question_row`)
  is proposed; when the user takes it (`ReadOptions.question_row`) its cells become
  the columns' descriptions and it is not data. Until then it stays in the data.
- Types: DuckDB's sniffer on the rows under the header, with the null words counted
  as missing. A user's type for a column is applied with TRY_CAST. Before the import
  one pass over the file counts, per column, the values the column's type cannot
  hold; a column with any such value stays text (nothing is silently blanked) and
  the preview lists it as "refused". The same pass counts the rows and the null words.
- Null words ("NULL", "NA", "N/A", "#N/A", "NaN", in any case, trimmed) are read as
  missing and counted per column as `nan_text_cells`; a column the user keeps the
  word NULL in is text and reads that word as a value.
- Decimal comma: for the whole file or per column, "1.234,56" reads 1234.56 (periods,
  spaces and no-break spaces are thousands separators).
- Dates: DuckDB's sniffed format, or the user's day-first, month-first or year-first
  order for one column or the whole file. The preview reports how slash dates were
  read and whether the order was ambiguous in the rows it saw.
- Fixed-width suspicion (`fixed_width_suspected`): among the first 200 non-blank
  lines, at least two and none holding a comma, tab, semicolon or pipe, every line
  longer than 20 characters, and every line's length within 10 % (at least 2
  characters) of the median length. Such a file still imports, as one text column.

Rows shorter than the rest are padded with missing values; a row longer than the
first rows is refused. A preview reads at most the first 8 MiB of the text; its row count is
exact only when that was the whole file. `ReadOptions.partial` marks a file that is
itself only the head of a larger one (the page sends the first 8 MiB).

`Preview.detected` carries the fields of the wizard's preview reply:
`encoding_detected`, `detected_delimiter`, `delimiter_editable`,
`detected_header_rows`, `header_rows_applicable`, `raw_headers`,
`fixed_width_suspected`, `null_word_columns`, `type_override_warnings`,
`question_row_proposal`, `sentence_headers_detected`.
"""

from __future__ import annotations

import csv
import re
import statistics
from dataclasses import dataclass, field
from datetime import date, datetime, time
from decimal import Decimal
from pathlib import Path
from typing import Any

import duckdb

from .. import dtypes
from ..core.errors import Invalid
from ..sql import one_of, quote_ident
from ..store.datasets.importer import Query
from ..store.results import first_row
from . import headers, text_encoding
from .formats import ColumnMeta, Opened, Preview, ReadOptions, SheetInfo, check_width, register
from .text_encoding import Prepared

NULL_WORDS = ["NULL", "NA", "N/A", "#N/A", "NAN"]
DELIMITERS = {",": "Comma", ";": "Semicolon", "|": "Pipe", "\t": "Tab"}
QUOTES = ('"', "'", "")
HEADER_SCAN_ROWS = 200
MAX_HEADER_ROWS = 20

# Types a user may choose, under the wizard's words and DuckDB's names.
TYPE_WORDS = {
    "text": "VARCHAR", "integer": "BIGINT", "float": "DOUBLE", "boolean": "BOOLEAN",
    "date": "DATE", "datetime": "TIMESTAMP",
}
CHOOSABLE = {"VARCHAR", "BIGINT", "INTEGER", "DOUBLE", "BOOLEAN", "DATE", "TIMESTAMP"}

_DAY_FIRST = ["%d/%m/%Y", "%d-%m-%Y", "%d.%m.%Y", "%d/%m/%y", "%d-%m-%y", "%d.%m.%y"]
_MONTH_FIRST = ["%m/%d/%Y", "%m-%d-%Y", "%m.%d.%Y", "%m/%d/%y", "%m-%d-%y", "%m.%d.%y"]
_YEAR_FIRST = ["%Y-%m-%d", "%Y/%m/%d", "%Y.%m.%d"]
DATE_ORDERS = {"DMY": _DAY_FIRST, "MDY": _MONTH_FIRST, "YMD": _YEAR_FIRST,
               "day_first": _DAY_FIRST, "month_first": _MONTH_FIRST, "year_first": _YEAR_FIRST}
_TIMES = [" %H:%M:%S", " %H:%M", "T%H:%M:%S"]

_NUMBER = re.compile(r"^[-+]?(\d+([.,]\d*)?|[.,]\d+)([eE][-+]?\d+)?%?$")
_DATE = re.compile(r"^\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}([ T]\d{1,2}:\d{2}(:\d{2})?)?$")


# ---------------------------------------------------------------- options


def _type_of(choice: str) -> str:
    t = TYPE_WORDS.get(choice.strip().lower(), choice.strip().upper())
    if t not in CHOOSABLE:
        raise Invalid(f"ORVEN cannot read a column as {choice!r}.", code="invalid_type",
                      detail={"type": choice})
    return t


def _delimiter(options: ReadOptions) -> str | None:
    d = options.delimiter
    if d is None or d == "":
        return None
    if d in ("\\t", "tab", "Tab"):
        d = "\t"
    if len(d) != 1 or d.isalnum() or d in "\r\n\"'" :
        raise Invalid(f"{d!r} cannot separate columns.", code="invalid_delimiter")
    return d


def _quote(options: ReadOptions) -> str | None:
    if options.quote is None:
        return None
    if options.quote not in QUOTES:
        raise Invalid(f"{options.quote!r} cannot quote values.", code="invalid_quote")
    return options.quote


def _encoding(options: ReadOptions) -> str | None:
    return text_encoding.chosen(options.encoding)


def _null_words(options: ReadOptions) -> list[str]:
    words = NULL_WORDS if options.null_words is None else options.null_words
    return sorted({w.strip().upper() for w in words if w and w.strip()})


# ---------------------------------------------------------------- the text itself


def _prepare(path: Path, options: ReadOptions, format_name: str, gz: bool, head_only: bool) -> Prepared:
    return text_encoding.prepare(path, format_name, gz=gz, head_only=head_only,
                                 chosen=_encoding(options), partial=options.partial,
                                 data_dir=options.data_dir, check=options.check,
                                 scratch=options.scratch)


# ---------------------------------------------------------------- layout


@dataclass
class _Layout:
    delimiter: str
    quote: str
    escape: str
    skip: int
    header_rows: int
    detected_header_rows: int
    names: list[str]
    raw_headers: list[list[str]]
    types: list[str]                                 # as sniffed
    date_format: str | None
    timestamp_format: str | None
    fixed_width_suspected: bool
    internal: list[str] = field(default_factory=list)
    # Short rows are padded with missing values. Padding stops DuckDB from splitting
    # the read between threads, so it is switched on only for files that need it; a
    # padded read says so (`parallel = false`), or DuckDB refuses one whose quoted
    # values hold line breaks.
    padding: bool = False
    compression: str = "none"
    # The row under a single header row holds question text: its cells, when the user
    # takes them as descriptions (then the row is not data), and the proposal.
    question: list[str] | None = None
    question_used: bool = False
    question_proposed: bool = False
    sentence_headers: dict[str, str] = field(default_factory=dict)   # short name -> full text
    # The first data rows as text, for rules the sniffer does not know.
    sample: list[list[str | None]] = field(default_factory=list)

    @property
    def data_start(self) -> int:
        return self.skip + self.header_rows + (1 if self.question_used else 0)

    def source(self, path: Path, extra_skip: int = 0, typed: dict[str, str] | None = None,
               date_format: str | None = None) -> tuple[str, list[Any]]:
        """The read_csv call that gives every value of the data rows as text, but for
        the columns `typed` names, which it reads as the type given (a date in
        `date_format`)."""
        columns = {c: (typed or {}).get(c, "VARCHAR") for c in self.internal}
        dated = ", dateformat = ?" if date_format is not None else ""
        return ("read_csv(?, delim = ?, quote = ?, escape = ?, header = false, skip = ?, "
                "columns = ?, auto_detect = false, nullstr = ?, null_padding = ?, "
                f"parallel = ?, compression = ?{dated})",
                [str(path), self.delimiter, self.quote, self.escape,
                 self.data_start + extra_skip, columns, [""], self.padding,
                 not self.padding, self.compression,
                 *([date_format] if date_format is not None else [])])

    def relation(self, conn: duckdb.DuckDBPyConnection, path: Path) -> duckdb.DuckDBPyRelation:
        """The same read as a lazy relation, which streams when the import pulls it."""
        return conn.read_csv(str(path), delimiter=self.delimiter, quotechar=self.quote,
                             escapechar=self.escape, header=False, skiprows=self.data_start,
                             columns={c: "VARCHAR" for c in self.internal}, auto_detect=False,
                             na_values=[""], null_padding=self.padding,
                             parallel=not self.padding, compression=self.compression)


def _is_kind(value: str, kind: str) -> bool:
    v = value.strip()
    return bool(_NUMBER.match(v)) if kind == "number" else bool(_DATE.match(v))


def detect_header_rows(rows: list[list[str | None]], null_words: list[str] = NULL_WORDS) -> int:
    """How many of the first rows are header rows.

    The rule: the data are the rows from row min(20, n/2) on, null words counting as
    blank. A column is typed (number or date) when every non-blank cell of the data is
    a number, or every one is a date. From the top, rows are header candidates while
    no typed column holds a value of its type and some cell holds text that is not a
    number. The header ends with the last candidate that holds such text in a typed
    column (the field names sit over the typed data; a category row above them may be
    blank there, a data row with a missing number does not end a header). The answer
    is at least 1 and at most 20; without typed columns it is 1. A header row that holds
    numbers in number columns (years, say) ends the count, as a data row would; the
    user then chooses the count.
    """
    if len(rows) < 2:
        return 1
    nulls = {w.upper() for w in null_words}

    def cell(row: list[str | None], col: int) -> str:
        value = (row[col] if col < len(row) else None) or ""
        value = value.strip()
        return "" if value.upper() in nulls else value

    start = min(MAX_HEADER_ROWS, len(rows) // 2)
    width = max(len(r) for r in rows)
    kinds: dict[int, str] = {}
    for col in range(width):
        cells = [c for r in rows[start:] if (c := cell(r, col))]
        for kind in ("number", "date"):
            if cells and all(_is_kind(c, kind) for c in cells):
                kinds[col] = kind
                break
    if not kinds:
        return 1
    count = 0
    for index, row in enumerate(rows[:start]):
        if any((c := cell(row, col)) and _is_kind(c, kind) for col, kind in kinds.items()):
            break
        if not any((c := cell(row, col)) and not _is_kind(c, "number") for col in range(width)):
            break
        if any(cell(row, col) for col in kinds):
            count = index + 1
    return max(1, min(count, MAX_HEADER_ROWS))


def _sentence(text: str) -> bool:
    return text.endswith("?") or len(text.split()) >= 3


def is_question_row(row: list[str | None], below: list[list[str | None]], null_words: list[str]) -> bool:
    """Whether the row under a single header row holds question text rather than data.

    The rule: at least half of the row's cells are filled, at least half of the filled
    ones read as questions (three or more words, or ending in "?"), no column whose rows
    below are all numbers or all dates holds such a value in this row, and at least one
    such column holds text here.
    """
    cells = ["" if v is None else v.strip() for v in row]
    filled = [c for c in cells if c]
    if len(cells) < 1 or len(filled) * 2 < len(cells):
        return False
    if sum(_sentence(c) for c in filled) * 2 < len(filled):
        return False
    nulls = {w.upper() for w in null_words}
    evidence = False
    for col, cell in enumerate(cells):
        values = [v.strip() for r in below if col < len(r) and (v := r[col]) is not None
                  and v.strip() and v.strip().upper() not in nulls]
        for kind in ("number", "date"):
            if values and all(_is_kind(v, kind) for v in values) and cell:
                if _is_kind(cell, kind):
                    return False
                evidence = True
    return evidence


def fixed_width_suspected(lines: list[str]) -> bool:
    """The written rule in the module's notes."""
    sample = [ln.rstrip("\r\n") for ln in lines if ln.strip()][:HEADER_SCAN_ROWS]
    if len(sample) < 2:
        return False
    if any(ch in ln for ln in sample for ch in ",\t;|"):
        return False
    lengths = [len(ln) for ln in sample]
    if min(lengths) <= 20:
        return False
    median = statistics.median(lengths)
    allowed = max(2.0, 0.10 * median)
    return all(abs(n - median) <= allowed for n in lengths)


_SEP_HINT = re.compile(r'^"?sep=(.)"?$')
_WHOLE = re.compile(r"^[-+]?\d{1,18}$")
_ISO_DATE = re.compile(r"^\d{4}-\d{2}-\d{2}$")


def _simple_types(rows: list[list[str | None]], width: int, words: list[str]) -> list[str]:
    """Types from the first rows where DuckDB's sniffer cannot read the file (short
    files with ragged rows): whole numbers, numbers, ISO dates, else text."""
    out = []
    for col in range(width):
        cells = [v.strip() for r in rows if col < len(r) and (v := r[col]) is not None
                 and v.strip() and v.strip().upper() not in words]
        if not cells:
            out.append("VARCHAR")
        elif all(_WHOLE.match(c) for c in cells):
            out.append("BIGINT")
        elif all(_NUMBER.match(c) and not c.endswith("%") and "," not in c for c in cells):
            out.append("DOUBLE")
        elif all(_ISO_DATE.match(c) for c in cells):
            out.append("DATE")
        else:
            out.append("VARCHAR")
    return out


def _delimiter_on_every_line(lines: list[str]) -> str | None:
    sample = [ln for ln in lines if ln.strip()][:HEADER_SCAN_ROWS]
    best: str | None = None
    best_count = 0.0
    for ch in DELIMITERS:
        counts = [ln.count(ch) for ln in sample]
        if sample and min(counts) >= 1 and statistics.median(counts) > best_count:
            best, best_count = ch, statistics.median(counts)
    return best


def _sniff(conn: duckdb.DuckDBPyConnection, path: Path, args: dict[str, Any]) -> dict[str, Any]:
    names = ", ".join(f"{k} = ?" for k in args)
    sql = ("SELECT Delimiter, Quote, Escape, Columns, DateFormat, TimestampFormat "
           f"FROM sniff_csv(?{', ' + names if names else ''})")
    row = first_row(conn.execute(sql, [str(path), *args.values()]))
    assert row is not None
    return {"delimiter": row[0], "quote": row[1], "escape": row[2], "columns": row[3],
            "date_format": row[4], "timestamp_format": row[5]}


def _layout(conn: duckdb.DuckDBPyConnection, text: Prepared, options: ReadOptions,
            default_delimiter: str | None, format_name: str, original: Path) -> _Layout:
    delimiter = _delimiter(options) or default_delimiter
    quote = _quote(options)
    skip = max(0, int(options.skip_rows or 0))
    lines = text.lines(skip + HEADER_SCAN_ROWS + 1)
    hint = _SEP_HINT.match(lines[skip].strip()) if len(lines) > skip else None
    if hint is not None:
        # Excel writes "sep=;" above the table to name the delimiter.
        delimiter = delimiter or hint.group(1)
        skip += 1
    suspected = fixed_width_suspected(lines[skip:])
    if not any(ln.strip() for ln in lines[skip:]):
        return _Layout(delimiter or ",", '"', '"', skip, 0, 1, [], [], [], None, None, False)
    # A first line wider than any table is refused before DuckDB's sniffer, whose work
    # grows with the width, ever sees it.
    first = next(ln for ln in lines[skip:] if ln.strip())
    check_width(original, _widest(first, delimiter))
    args: dict[str, Any] = {"skip": skip, "header": False, "all_varchar": True,
                            "null_padding": True, "compression": text.compression}
    if delimiter is not None:
        args["delim"] = delimiter
    if quote is not None:
        args["quote"] = quote
    try:
        dialect = _sniff(conn, text.path, args)
    except duckdb.Error as exc:
        raise Invalid(f"{original.name} could not be split into columns: {_short(exc)}",
                      code="unreadable_text") from exc
    if delimiter is None and len(dialect["columns"]) == 1:
        # DuckDB's sniffer gives up on short files with ragged rows; a character found
        # on every line is then taken as the delimiter.
        found = _delimiter_on_every_line(lines[skip:])
        if found is not None:
            delimiter = found
            sample = [ln for ln in lines[skip:] if ln.strip()]
            width = max(len(r) for r in csv.reader(sample, delimiter=found))
            dialect = {"delimiter": found, "quote": quote if quote is not None else '"',
                       "escape": None, "columns": [None] * width}
    delimiter = delimiter or dialect["delimiter"] or ","
    quote = quote if quote is not None else (dialect["quote"] if dialect["quote"] not in
                                             ("(empty)", None) else '"')
    escape = dialect["escape"] if dialect["escape"] not in ("(empty)", None) else quote
    width = len(dialect["columns"])
    check_width(original, width)
    internal = [f"c{i}" for i in range(width)]
    layout = _Layout(delimiter, quote, escape, skip, 0, 1, [], [], [], None, None, suspected,
                     internal, compression=text.compression)
    layout.padding = True
    top_sql, top_params = layout.source(text.path)
    layout.padding = False
    try:
        raw = conn.execute(f"SELECT * FROM {top_sql} LIMIT {HEADER_SCAN_ROWS}", top_params).fetchall()
    except duckdb.Error as exc:
        raise Invalid(f"{original.name} could not be split into columns: {_short(exc)}",
                      code="unreadable_text") from exc
    rows = [list(r) for r in raw]
    detected = detect_header_rows(rows, _null_words(options))
    if detected >= 2 and is_question_row(rows[detected - 1], rows[detected:], _null_words(options)):
        # Field names are short; a last "header" row of questions is the question row.
        detected -= 1
    header_rows = detected if options.header_rows is None else max(0, int(options.header_rows))
    header_rows = min(header_rows, len(rows))
    layout.detected_header_rows = detected
    layout.header_rows = header_rows
    layout.raw_headers = [["" if v is None else str(v) for v in r] for r in rows[:header_rows]]
    if header_rows == 0:
        layout.names = [f"column{i + 1}" for i in range(width)]
    else:
        layout.names = headers.combine(rows[:header_rows], width)
    if header_rows == 1:
        layout.names, layout.sentence_headers = headers.shorten(layout.names)
    if header_rows == 1 and len(rows) > 2:
        layout.question = ["" if v is None else str(v).strip() for v in rows[1]]
        layout.question_proposed = is_question_row(rows[1], rows[2:], _null_words(options))
        layout.question_used = bool(options.question_row)
    words = _null_words(options)
    type_args: dict[str, Any] = {"delim": delimiter, "quote": quote, "escape": escape,
                                 "compression": text.compression, "null_padding": True,
                                 "header": False, "skip": layout.data_start,
                                 "names": internal, "nullstr": _spellings(words)}
    if options.decimal_comma and delimiter != ",":
        type_args["decimal_separator"] = ","
    below = rows[layout.data_start - skip:]
    layout.sample = below
    if below:
        try:
            typed = _sniff(conn, text.path, type_args)
            layout.types = [c["type"] for c in typed["columns"]][:width]
            layout.date_format = typed["date_format"]
            layout.timestamp_format = typed["timestamp_format"]
        except duckdb.Error:
            layout.types = _simple_types(below, width, words)
    if len(layout.types) != width:
        layout.types = _simple_types(below, width, words)
    return layout


def _widest(line: str, delimiter: str | None) -> int:
    """The most fields the line splits into, at the delimiter given or at any of the
    usual ones."""
    widest = 1
    for d in [delimiter] if delimiter else list(DELIMITERS):
        try:
            fields = len(next(csv.reader([line], delimiter=d), []))
        except csv.Error:          # a field longer than the csv module's bound
            fields = line.count(d) + 1
        widest = max(widest, fields)
    return widest


def _spellings(words: list[str]) -> list[str]:
    """The null words as the sniffer must see them (it compares exactly)."""
    forms = {"", *words, *(w.lower() for w in words), *(w.capitalize() for w in words)}
    if "NAN" in words:
        forms.add("NaN")
    return sorted(forms)


def _short(exc: BaseException) -> str:
    return str(exc).split("\n")[0][:300]


# ---------------------------------------------------------------- conversions


@dataclass
class _Column:
    name: str
    internal: str
    sniffed: str
    type: str                      # the type it is converted to
    chosen: bool                   # the user chose the type
    keep_null: bool
    decimal_comma: bool
    date_formats: list[str] | None
    date_order_chosen: bool
    tentative: bool = False        # tried for the decimal comma; text again when it fails
    # The type it keeps when the one tried does not fit every value (a whole-number
    # column tried as compact dates stays whole numbers); None: text.
    fallback: str | None = None


# Dates written as eight digits, year first: 19580329.
COMPACT_DATE = "%Y%m%d"
_COMPACT = re.compile(r"^(1[6-9]|2[0-2])\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])$")
_DATE_NAME = re.compile(r"(^|[^a-z])(date|dates|day|days|dt|period|yyyymmdd|ymd)([^a-z]|$)")
# Below this many values a column of eight-digit numbers says too little to be read as
# dates when its name does not say so.
COMPACT_DATE_EVIDENCE = 20


def _compact_dates(name: str, values: list[str | None]) -> bool:
    """Whether a column of whole numbers holds dates written as eight digits: every
    value read here is one (a real calendar day, 1600 to 2299), and either the column's
    name says it is a date or enough values say so together."""
    seen = [v.strip() for v in values if v is not None and v.strip()]
    if not seen or not all(_COMPACT.match(v) for v in seen):
        return False
    for v in seen:
        try:
            datetime.strptime(v, COMPACT_DATE)
        except ValueError:
            return False
    spaced = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name).lower()
    return bool(_DATE_NAME.search(spaced)) or len(set(seen)) >= COMPACT_DATE_EVIDENCE


def _columns(layout: _Layout, options: ReadOptions) -> list[_Column]:
    chosen = {k: _type_of(v) for k, v in options.column_types.items()}
    keep = set(options.keep_null_columns)
    dec_cols = set(options.decimal_comma_columns)
    out = []
    for i, (name, internal, sniffed) in enumerate(zip(layout.names, layout.internal, layout.types,
                                                      strict=False)):
        sniffed = "DOUBLE" if sniffed.startswith("DECIMAL") else sniffed
        t = chosen.get(name, sniffed)
        if name in keep and name not in chosen:
            t = "VARCHAR"
        # The sniffer knows no thousands separators: with the European number format
        # chosen for the whole file, a text column is tried as numbers.
        tentative = bool(options.decimal_comma) and t == "VARCHAR" and name not in chosen \
            and name not in keep
        if tentative:
            t = "DOUBLE"
        fallback = None
        if name not in chosen and name not in keep and sniffed in ("BIGINT", "INTEGER") and \
                _compact_dates(name, [r[i] if i < len(r) else None for r in layout.sample]):
            t, tentative, fallback = "DATE", True, sniffed
        order = options.date_orders.get(name) or options.date_order
        formats: list[str] | None = None
        if t in ("DATE", "TIMESTAMP"):
            if order:
                if order not in DATE_ORDERS:
                    raise Invalid(f"{order!r} is not a date order.", code="invalid_date_order")
                base = DATE_ORDERS[order]
                formats = base if t == "DATE" else [b + tm for b in base for tm in _TIMES] + base
            elif t == "DATE" and layout.date_format and sniffed == "DATE":
                formats = [layout.date_format]
            elif t == "TIMESTAMP" and layout.timestamp_format and sniffed == "TIMESTAMP":
                formats = [layout.timestamp_format]
            if fallback is not None:
                formats = [COMPACT_DATE]
        out.append(_Column(name, internal, sniffed, t, name in chosen, name in keep,
                           bool(options.decimal_comma) or name in dec_cols, formats,
                           bool(order) and t in ("DATE", "TIMESTAMP"), tentative, fallback))
    return out


def _lit(text: str) -> str:
    """A SQL string literal. DuckDB's standard strings know no backslash escapes, so
    doubling the quote is the whole of it; a NUL character is refused."""
    if "\x00" in text:
        raise Invalid("A text option may not hold a NUL character.", code="invalid_option")
    return "'" + text.replace("'", "''") + "'"


def _list(items: list[str]) -> str:
    return "[" + ", ".join(_lit(i) for i in items) + "]"


def _words_for(col: _Column, words: list[str]) -> list[str]:
    """The null words of a column: where the user keeps the word NULL, the others."""
    return [w for w in words if w != "NULL"] if col.keep_null else words


def _is_word(ident: str, words: list[str]) -> str:
    """SQL: the cell is one of `words` (upper case, no spaces around) once trimmed and
    upper-cased. Trimming and upper-casing copy every cell; most cells cannot be a word
    by their first byte, which plain comparisons of the cell look at without a copy,
    so only the rest are tested in full. A word can come only from a cell starting
    with a space (trim takes Unicode's spaces; of ASCII, the space alone), with a byte
    past ASCII, or with an ASCII character upper-casing to a word's first character:
    DuckDB upper-cases ASCII letters to ASCII letters and nothing else to them."""
    full = one_of(f"upper(trim({ident}))", (_lit(w) for w in words))
    starts = {w[0] for w in words if w and w[0] < "\x80"}
    starts |= {ch.lower() for ch in starts if "A" <= ch <= "Z"}
    maybe = [f"{ident} < '!'", f"{ident} >= chr(128)"]
    maybe += [f"({ident} >= {_lit(ch)} AND {ident} < {_lit(chr(ord(ch) + 1))})"
              for ch in sorted(starts)]
    return f"(({' OR '.join(maybe)}) AND {full})"


def _value(col: _Column, words: list[str]) -> str:
    """SQL for the column's text with the null words made missing."""
    ident = quote_ident(col.internal)
    words = _words_for(col, words)
    if not words:
        return ident
    return f"(CASE WHEN {_is_word(ident, words)} THEN NULL ELSE {ident} END)"


def _convert(col: _Column, value: str) -> str:
    """SQL converting the column's text to its type (NULL where it does not convert)."""
    t = col.type
    if t == "VARCHAR":
        return value
    if dtypes.is_number(t) and col.decimal_comma:
        cleaned = (f"replace(replace(replace(replace(replace({value}, ' ', ''), chr(160), ''), "
                   f"chr(8239), ''), '.', ''), ',', '.')")
        return f"TRY_CAST({cleaned} AS {t})"
    if t in ("DATE", "TIMESTAMP") and col.date_formats:
        return f"TRY_CAST(try_strptime(trim({value}), {_list(col.date_formats)}) AS {t})"
    return f"TRY_CAST({value} AS {t})"


@dataclass
class _Plan:
    """What the checking pass found."""
    rows: int = 0
    null_words: dict[str, int] = field(default_factory=dict)
    refused: dict[str, int] = field(default_factory=dict)   # column -> values not converting
    ambiguous: dict[str, bool] = field(default_factory=dict)
    examples: dict[str, str] = field(default_factory=dict)
    quiet: set[str] = field(default_factory=set)           # refused tentative columns


_BOTH_WAYS = ([*_DAY_FIRST, *[f + t for f in _DAY_FIRST for t in _TIMES]],
              [*_MONTH_FIRST, *[f + t for f in _MONTH_FIRST for t in _TIMES]])


def _check(conn: duckdb.DuckDBPyConnection, path: Path, layout: _Layout, columns: list[_Column],
           words: list[str], dates: bool) -> _Plan:
    """One pass over the rows: the row count, null words per column, values the type
    cannot hold, and (for the preview) whether every slash date reads both ways."""
    src_sql, src_params = layout.source(path)
    items = ["count(*)"]
    for col in columns:
        ident = quote_ident(col.internal)
        own = _words_for(col, words)
        if own:
            items.append(f"count(*) FILTER (WHERE {_is_word(ident, own)})")
        else:
            items.append("0")
        value = _value(col, words)
        if col.type == "VARCHAR":
            items.append("0")
        else:
            items.append(f"count(*) FILTER (WHERE trim({value}) <> '' AND {_convert(col, value)} IS NULL)")
        if dates and col.type in ("DATE", "TIMESTAMP"):
            a = f"try_strptime(trim({ident}), {_list(_BOTH_WAYS[0])})"
            b = f"try_strptime(trim({ident}), {_list(_BOTH_WAYS[1])})"
            items.append(f"bool_and(({a} IS NOT NULL AND {b} IS NOT NULL) OR {value} IS NULL)")
            items.append(f"min(trim({value}))")
        else:
            items.append("NULL")
            items.append("NULL")
    row = first_row(conn.execute(f"SELECT {', '.join(items)} FROM {src_sql}", src_params))
    assert row is not None
    plan = _Plan(rows=int(row[0]))
    for i, col in enumerate(columns):
        nulls, failed, ambiguous, example = row[1 + 4 * i: 5 + 4 * i]
        if nulls:
            plan.null_words[col.name] = int(nulls)
        if failed:
            plan.refused[col.name] = int(failed)
            if col.tentative:
                plan.quiet.add(col.name)
        if ambiguous is not None:
            plan.ambiguous[col.name] = bool(ambiguous)
        if example is not None:
            plan.examples[col.name] = str(example)
    return plan


def _checked(conn: duckdb.DuckDBPyConnection, path: Path, layout: _Layout, columns: list[_Column],
             words: list[str], dates: bool, original: Path) -> _Plan:
    """The checking pass; a file with short rows is read again with padding."""
    try:
        return _check(conn, path, layout, columns, words, dates)
    except duckdb.Error:
        layout.padding = True
    try:
        return _check(conn, path, layout, columns, words, dates)
    except duckdb.Error as exc:
        raise Invalid(f"{original.name} could not be read: {_short(exc)}",
                      code="unreadable_text") from exc


def _items(columns: list[_Column], words: list[str], plan: _Plan) -> str:
    """The converted columns as a select list; a refused column stays text. A null
    word converts to nothing in a typed column anyway, so only text columns the check
    found one in pay for the test."""
    items = []
    for col in columns:
        if col.name in plan.refused:
            col.type = col.fallback or "VARCHAR"
            col.date_formats = None if col.fallback else col.date_formats
        typed = col.type != "VARCHAR" and not col.decimal_comma
        value = _value(col, words) if col.name in plan.null_words and not typed \
            else quote_ident(col.internal)
        items.append(f"{_convert(col, value)} AS {quote_ident(col.name)}")
    return ", ".join(items)


# Set in `ReadOptions.extra` by an import that reads the file again, checked first, when
# its own read stops (the query `open` answers then carries no checking pass).
FOLD_CHECK = "fold_check"
# What a read stops with when a value does not fit: the caller knows it by this text.
MISFIT = "ORVEN: a value does not fit its column's type"


# Types the file reader itself converts to exactly as TRY_CAST converts the text (the
# same cast, checked case by case in tests/test_ingest_text.py), failing where the
# cast gives nothing. A date column read in one format is read by the file reader too,
# with the same parser try_strptime uses.
READ_TYPED = ("BIGINT", "INTEGER", "DOUBLE")


def _read_typed(columns: list[_Column]) -> tuple[dict[str, str], str | None]:
    """The columns the folded read takes from the file as their type outright: numbers
    converted by a plain cast, and dates read in one format (the reader takes one date
    format, so only the columns of the most common one). A value that does not convert
    stops the read there, as the check below would (a blank cell aside, which stops it
    too, and the file is then read again, checked first); no text is kept for a
    conversion and the check. Answers the columns and the date format."""
    typed = {c.internal: c.type for c in columns
             if c.type in READ_TYPED and not c.decimal_comma and not c.date_formats}
    dated = [c for c in columns if c.type == "DATE" and not c.decimal_comma
             and c.date_formats is not None and len(c.date_formats) == 1]
    if not dated:
        return typed, None
    formats = [c.date_formats[0] for c in dated if c.date_formats]
    date_format = max(formats, key=formats.count)
    typed.update({c.internal: "DATE" for c in dated if c.date_formats == [date_format]})
    return typed, date_format


def _strict_items(columns: list[_Column], words: list[str],
                  typed: dict[str, str] | None = None) -> str:
    """The converted columns as a select list that fails on the first value the
    checking pass would count: one its column's type cannot hold, or a word for a
    missing value (whose count the import reports). Only a cell that did not convert
    is looked at again, so a file that fits is read at the plain read's speed. A
    column in `typed` comes from the file as its type already."""
    items = []
    stop = f"error({_lit(MISFIT)})"
    for col in columns:
        ident = quote_ident(col.internal)
        own = _words_for(col, words)
        if typed and col.internal in typed:
            value = ident
        elif col.type == "VARCHAR":
            value = ident
            if own:
                value = f"(CASE WHEN {_is_word(ident, own)} THEN {stop} ELSE {ident} END)"
        else:
            converted = _convert(col, ident)
            value = (f"(CASE WHEN {converted} IS NULL AND trim({ident}) <> '' THEN {stop} "
                     f"ELSE {converted} END)")
        items.append(f"{value} AS {quote_ident(col.name)}")
    return ", ".join(items)


# ---------------------------------------------------------------- the reader


def _plain(value: Any) -> Any:
    if isinstance(value, (datetime, date, time)):
        return value.isoformat()
    if isinstance(value, Decimal):
        return float(value)
    return value


def _duckdb() -> duckdb.DuckDBPyConnection:
    return duckdb.connect(":memory:")


def _warnings(plan: _Plan, columns: list[_Column], layout: _Layout) -> list[dict[str, Any]]:
    out: list[dict[str, Any]] = []
    for col in columns:
        if col.name in plan.refused and col.name not in plan.quiet:
            n = plan.refused[col.name]
            out.append({"column": col.name, "level": "refused", "chosen": col.chosen,
                        "ambiguous": False,
                        "message": f"{col.name}: {n:,} value(s) are not {_type_label(col.type)}, "
                                   f"so the column stays text."})
            continue
        if col.type not in ("DATE", "TIMESTAMP"):
            continue
        example = plan.examples.get(col.name)
        if example is None:
            if col.chosen:
                out.append({"column": col.name, "level": "unchecked", "chosen": True, "ambiguous": False,
                            "message": f"{col.name}: the rows read here hold no values to check "
                                       f"the choice against."})
            continue
        slash = [f for f in col.date_formats or [] if f.startswith(("%d", "%m"))]
        if slash:
            order = "day first" if slash[0].startswith("%d") else "month first"
            out.append({"column": col.name, "level": "read_as", "chosen": col.date_order_chosen,
                        "ambiguous": bool(plan.ambiguous.get(col.name, False)),
                        "message": f"{col.name}: dates read {order}{_as_read(example, slash)}."})
    return out


def _as_read(example: str, formats: list[str]) -> str:
    """" (03/04/2020 is 3 April 2020)" for the first format that reads the example."""
    for fmt in formats:
        try:
            when = datetime.strptime(example, fmt)
        except ValueError:
            continue
        return f" ({example} is {when.day} {when:%B} {when.year})"
    return ""


def _proposal(layout: _Layout) -> dict[str, Any] | None:
    if layout.question is None or not (layout.question_proposed or layout.question_used):
        return None
    examples = [{"name": n, "text": t} for n, t in zip(layout.names, layout.question, strict=False) if t]
    return {"confirmed": layout.question_used, "examples": examples[:3]}


def _type_label(t: str) -> str:
    return {"BIGINT": "whole numbers", "INTEGER": "whole numbers", "DOUBLE": "numbers",
            "BOOLEAN": "yes/no values", "DATE": "dates", "TIMESTAMP": "dates and times"}.get(t, t)


class TextReader:
    def __init__(self, format_name: str, gz: bool) -> None:
        self.format_name = format_name
        self.gz = gz

    def _default_delimiter(self, path: Path) -> str | None:
        name = path.name.lower()
        return "\t" if name.endswith((".tsv", ".tsv.gz")) else None

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        preview = self.preview(path, None, options, 0)
        if not preview.columns:
            status = "empty"
        elif preview.row_count == 0:
            status = "header_only"
        else:
            status = "ok"
        return [SheetInfo(name=_stem(path), index=0, status=status, row_count=preview.row_count,
                          row_count_exact=preview.row_count_exact,
                          column_count=len(preview.columns))]

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        text = _prepare(path, options, self.format_name, self.gz, head_only=True)
        conn = _duckdb()
        try:
            layout = _layout(conn, text, options, self._default_delimiter(path), self.format_name, path)
            detected = {
                "encoding_detected": text.encoding,
                "detected_delimiter": layout.delimiter,
                "delimiter_editable": True,
                "detected_header_rows": layout.detected_header_rows,
                "header_rows_applicable": True,
                "raw_headers": layout.raw_headers,
                "fixed_width_suspected": layout.fixed_width_suspected,
                "null_word_columns": [],
                "type_override_warnings": [],
                "question_row_proposal": _proposal(layout),
                "sentence_headers_detected": bool(layout.sentence_headers),
            }
            if not layout.names:
                return Preview(columns=[], rows=[], detected=detected, row_count=0,
                               row_count_exact=text.complete)
            words = _null_words(options)
            columns = _columns(layout, options)
            plan = _checked(conn, text.path, layout, columns, words, True, path)
            warnings = _warnings(plan, columns, layout)
            rel = layout.relation(conn, text.path).select(_items(columns, words, plan))
            rows = [[_plain(v) for v in r] for r in rel.limit(max(0, int(limit))).fetchall()]
            types = {c.name: c.type for c in columns}
            detected["null_word_columns"] = sorted(plan.null_words)
            detected["type_override_warnings"] = warnings
            notices = text.notices()
            return Preview(columns=[c.name for c in columns], rows=rows, detected=detected,
                           types=types, row_count=plan.rows, row_count_exact=text.complete,
                           notices=notices)
        finally:
            conn.close()
            text.close()

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        text = _prepare(path, options, self.format_name, self.gz, head_only=False)
        try:
            layout = _layout(conn, text, options, self._default_delimiter(path), self.format_name, path)
            if not layout.names:
                raise Invalid(f"{path.name} holds no rows to import.", code="empty_file")
            words = _null_words(options)
            columns = _columns(layout, options)
            # DuckDB reads the file straight into the new table, on the import's own
            # connection: the rows never pass through Python.
            if options.extra.get(FOLD_CHECK) and not layout.padding:
                typed, date_format = _read_typed(columns)
                src_sql, src_params = layout.source(text.path, typed=typed,
                                                    date_format=date_format)
                # The import's own read is the check: it stops at the first value its
                # column cannot hold or the first word for a missing value, and the
                # caller then opens the file again with the checking pass first.
                query = Query(f"SELECT {_strict_items(columns, words, typed)} FROM {src_sql}",
                              src_params)
                metas = _metas(layout, columns)
                return Opened(source=query, expected_rows=None, columns=metas,
                              notices=text.notices(), counts={"nan_text_cells": 0},
                              close=text.close, unchecked=True)
            plan = _checked(conn, text.path, layout, columns, words, False, path)
            # The checking pass may have found short rows, which the read then pads.
            src_sql, src_params = layout.source(text.path)
            query = Query(f"SELECT {_items(columns, words, plan)} FROM {src_sql}", src_params)
            metas = _metas(layout, columns)
            for name, n in plan.null_words.items():
                metas[name].nan_text_cells = n
            notices = text.notices()
            for name, n in plan.refused.items():
                if name in plan.quiet:
                    continue
                notices.append({"kind": "type_refused", "column": name, "count": n,
                                "message": f"{name} stays text: {n:,} value(s) did not fit "
                                           f"the type chosen or detected for it."})
            counts = {"nan_text_cells": sum(plan.null_words.values())}
            return Opened(source=query, expected_rows=plan.rows, columns=metas, notices=notices,
                          counts=counts, close=text.close)
        except BaseException:
            text.close()
            raise


def _metas(layout: _Layout, columns: list[_Column]) -> dict[str, ColumnMeta]:
    """Each column's description: its full header text, or the question row's cell."""
    metas = {c.name: ColumnMeta(label=layout.sentence_headers.get(c.name)) for c in columns}
    if layout.question_used and layout.question:
        for name, text_ in zip(layout.names, layout.question, strict=False):
            if text_:
                metas[name].label = text_
    return metas


def _stem(path: Path) -> str:
    name = path.name
    for ext in (".csv.gz", ".tsv.gz", ".txt.gz", ".gz", ".csv", ".tsv", ".txt"):
        if name.lower().endswith(ext):
            return name[: -len(ext)] or name
    return path.stem


register([".csv", ".tsv", ".txt"], TextReader("a CSV or text file", gz=False))
register([".gz"], TextReader("a gzip-compressed CSV or text file", gz=True))
