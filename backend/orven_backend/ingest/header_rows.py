"""Column names from a workbook's header rows.

The names are made as for text files (headers.py): one header row names each column,
a blank cell `__UNNAMED__<n>`; several rows combine category-first with blanks filled
across. A workbook adds merged cells: with several header rows, a merged cell's value
counts in every cell it covers (so a category merged over three columns names all
three, and a name merged down over two rows is used once).
"""

from __future__ import annotations

import datetime as dt
from typing import Any

from . import headers

Merge = tuple[tuple[int, int], tuple[int, int]]   # (first row, first column), (last row, last column)


def cell_text(value: Any) -> str:
    """A header cell as text: whole numbers without ".0", dates in ISO form."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, (dt.date, dt.datetime, dt.time)):
        return value.isoformat()
    return str(value).strip()


def names(rows: list[list[Any]], width: int, merges: list[Merge] | None = None) -> list[str]:
    """The column names the header `rows` give (positions of `merges` relative to the
    first header row and column)."""
    grid = [[cell_text(row[c]) if c < len(row) else "" for c in range(width)] for row in rows]
    if len(grid) > 1:
        for (r0, c0), (r1, c1) in merges or []:
            if not (0 <= r0 < len(grid) and 0 <= c0 < width):
                continue
            value = grid[r0][c0]
            for r in range(r0, min(r1, len(grid) - 1) + 1):
                for c in range(c0, min(c1, width - 1) + 1):
                    grid[r][c] = value
    return headers.combine(grid, width)


def detect_count(rows: list[list[Any]], merges: list[Merge] | None = None, most: int = 4) -> int:
    """How many header rows the top of a sheet holds: 1, plus one for each leading row
    that reads as a category row: all text, with a cell merged across columns or fewer
    filled cells than the all-text row below it."""
    def texts(row: list[Any]) -> bool:
        filled = [v for v in row if v not in (None, "")]
        return bool(filled) and all(isinstance(v, str) for v in filled)

    def filled(row: list[Any]) -> int:
        return sum(1 for v in row if v not in (None, ""))

    count = 1
    for r in range(min(most - 1, len(rows) - 1)):
        here, below = rows[r], rows[r + 1]
        if not (texts(here) and texts(below)):
            break
        across = any(r0 == r and c1 > c0 for (r0, c0), (_r1, c1) in merges or [])
        if not (across or filled(here) < filled(below)):
            break
        count += 1
    return count
