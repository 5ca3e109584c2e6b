"""A second row of question text under the column names (survey exports).

Proposed by a written rule on the preview's first rows; once the user confirms it,
the file is read with two header rows, so the types come from the answers alone, and
the columns keep the names of the first row while the second row's text becomes each
column's description.

The rule: with one header row, a column "asks" when its first value is text of at
least 3 words (or ends in "?") and is longer than every later value in the preview.
Row 2 is proposed when at least 2 columns and at least half of them ask.
"""

from __future__ import annotations

import dataclasses
from typing import Any

from ..errors import Invalid
from . import formats

MIN_WORDS = 3
EXAMPLES = 3


def _asks(first: Any, rest: list[Any]) -> bool:
    if not isinstance(first, str):
        return False
    text = first.strip()
    if len(text.split()) < MIN_WORDS and not text.endswith("?"):
        return False
    return all(v is None or len(str(v)) < len(text) for v in rest)


def proposal(columns: list[str], rows: list[list[Any]]) -> dict[str, Any] | None:
    if len(rows) < 2 or len(columns) < 2:
        return None
    asking = [i for i, _ in enumerate(columns)
              if _asks(rows[0][i] if i < len(rows[0]) else None,
                       [r[i] if i < len(r) else None for r in rows[1:]])]
    if len(asking) < 2 or 2 * len(asking) < len(columns):
        return None
    return {"confirmed": False,
            "examples": [{"name": columns[i], "text": str(rows[0][i]).strip()}
                         for i in asking[:EXAMPLES]]}


@dataclasses.dataclass
class Layout:
    names: list[str]          # the first row's names
    read_as: list[str]        # the reader's names with two header rows
    texts: dict[str, str]     # name -> question text
    options: formats.ReadOptions


def layout(reader: formats.Reader, path: Any, sheet: str | None,
           options: formats.ReadOptions) -> Layout:
    """The read options for two header rows, and the names and question text to put
    back."""
    one = reader.preview(path, sheet, dataclasses.replace(options, header_rows=1), 2)
    two = reader.preview(path, sheet, dataclasses.replace(options, header_rows=2), 1)
    if not one.rows or len(one.columns) != len(two.columns):
        raise Invalid("Row 2 cannot be used as column descriptions in this file.",
                      code="question_row_unavailable")
    texts = {name: str(v).strip() for name, v in zip(one.columns, one.rows[0], strict=False)
             if v is not None and str(v).strip()}
    return Layout(names=list(one.columns), read_as=list(two.columns), texts=texts,
                  options=dataclasses.replace(options, header_rows=2))
