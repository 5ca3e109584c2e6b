"""The names an import gives its columns when they are not the reader's own: the
first row's names when a question row under them is used as descriptions, and
shortened names for headers that are whole sentences (the sentence is kept as the
column's description).

Sentence headers, the written rule: with one header row, a name of more than 8 words
or more than 64 characters is a sentence. Its short name is its leading words up to
40 characters; a short name already taken gets " (2)", " (3)", ...

The user's per-column choices name the columns as the wizard showed them; they are
moved to the reader's names before the file is read.
"""

from __future__ import annotations

import dataclasses
import re
from typing import Any, Iterator

from . import formats, question_row

MAX_WORDS = 8
MAX_CHARS = 64
SHORT_CHARS = 40


def is_sentence(name: str) -> bool:
    return len(name.split()) > MAX_WORDS or len(name) > MAX_CHARS


def _short(name: str) -> str:
    words = re.sub(r"\s+", " ", name).strip().rstrip("?.:!").split(" ")
    out = words[0][:SHORT_CHARS]
    for w in words[1:]:
        if len(out) + 1 + len(w) > SHORT_CHARS:
            break
        out = f"{out} {w}"
    return out


def shorten(names: list[str]) -> tuple[list[str], dict[str, str]]:
    """Names with sentences shortened, and short name -> the full sentence."""
    taken = {n for n in names if not is_sentence(n)}
    out, full = [], {}
    for n in names:
        if not is_sentence(n):
            out.append(n)
            continue
        base = _short(n)
        short, k = base, 2
        while short in taken:
            short, k = f"{base} ({k})", k + 1
        taken.add(short)
        out.append(short)
        full[short] = n
    return out, full


@dataclasses.dataclass
class Naming:
    options: formats.ReadOptions      # what the reader is given
    read_as: list[str]                # the reader's names, in order
    names: list[str]                  # the names the dataset gets, in the same order
    descriptions: dict[str, str]      # name -> description from the headers
    question_row: bool = False
    shortened: bool = False

    @property
    def renaming(self) -> bool:
        return self.names != self.read_as

    def name_of(self, read_name: str) -> str:
        return dict(zip(self.read_as, self.names, strict=True)).get(read_name, read_name)


def plan(reader: formats.Reader, path: Any, sheet: str | None, options: formats.ReadOptions,
         shown: formats.Preview) -> Naming:
    """`shown`: a preview of the part with `options`."""
    detected = shown.detected
    headers = options.header_rows if options.header_rows is not None else \
        detected.get("detected_header_rows", detected.get("header_rows"))
    one_header = bool(detected.get("header_rows_applicable", True)) and headers == 1
    read_options, read_as, base = options, list(shown.columns), list(shown.columns)
    descriptions: dict[str, str] = {}
    asked = one_header and options.extra.get("question_row") is True
    if asked:
        lay = question_row.layout(reader, path, sheet, options)
        read_options, read_as, base = lay.options, lay.read_as, lay.names
        descriptions.update(lay.texts)
    names, full = shorten(base) if one_header else (base, {})
    for short, sentence in full.items():
        descriptions.setdefault(short, sentence)
    to_read = dict(zip(names, read_as, strict=True))
    if to_read and any(k != v for k, v in to_read.items()):
        read_options = dataclasses.replace(
            read_options,
            column_types={to_read.get(k, k): v for k, v in options.column_types.items()},
            date_orders={to_read.get(k, k): v for k, v in options.date_orders.items()},
            decimal_comma_columns=[to_read.get(k, k) for k in options.decimal_comma_columns],
            keep_null_columns=[to_read.get(k, k) for k in options.keep_null_columns])
    return Naming(options=read_options, read_as=read_as, names=names, descriptions=descriptions,
                  question_row=asked, shortened=bool(full))


def renamed(source: Any, names: list[str]) -> Any:
    """The opened rows as Arrow batches under `names`, in column order."""
    import pyarrow as pa

    from ..store import importer
    from ..store.tables import arrow_reader
    reader = source if isinstance(source, pa.RecordBatchReader) else \
        arrow_reader(source, importer.ROW_GROUP)
    schema = pa.schema([f.with_name(n) for f, n in zip(reader.schema, names, strict=True)])

    def batches() -> Iterator[pa.RecordBatch]:
        for batch in reader:
            yield pa.RecordBatch.from_arrays(batch.columns, schema=schema)

    return pa.RecordBatchReader.from_batches(schema, batches())
