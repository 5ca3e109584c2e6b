"""Column names from a file's header rows.

One header row gives the names as they stand (trimmed); a blank cell gets
`__UNNAMED__<n>`, n counting columns from 1. Duplicates are left as they are: the
import wizard shows them and asks for a rename before importing.

Several header rows combine category-first: the upper rows hold categories over the
last row's field names, joined by "_" (Academic over GPA gives Academic_GPA). A
spreadsheet's merged cell, or a blank cell in a text file, stands for the cell to its
left, so blanks in the upper rows are filled across from the left, but only within
the span of the category above: a new value in a higher row starts a new span. Blanks
in the last row stay blank, so a column's name is then its categories alone.
"""

from __future__ import annotations

from typing import Any, Sequence


def unnamed(position: int) -> str:
    """The name of a column with no header text; `position` counts from 1."""
    return f"__UNNAMED__{position}"


def _cell(value: Any) -> str:
    if value is None:
        return ""
    text = str(value).strip()
    return text


def combine(rows: Sequence[Sequence[Any]], width: int | None = None) -> list[str]:
    """The column names from the header rows (the last row holds the field names)."""
    if width is None:
        width = max((len(r) for r in rows), default=0)
    grid = [[_cell(r[i]) if i < len(r) else "" for i in range(width)] for r in rows]
    if not grid:
        return [unnamed(i + 1) for i in range(width)]
    filled = [row[:] for row in grid]
    for depth in range(len(grid) - 1):
        for col in range(1, width):
            if grid[depth][col]:
                continue
            # A value in any row above this one at this column opens a new span.
            starts_span = any(grid[up][col] for up in range(depth))
            if not starts_span:
                filled[depth][col] = filled[depth][col - 1]
    names = []
    for col in range(width):
        parts = [filled[depth][col] for depth in range(len(grid)) if filled[depth][col]]
        # A category repeated in the row below (a cell merged downwards) counts once.
        unique = [p for i, p in enumerate(parts) if i == 0 or p != parts[i - 1]]
        names.append("_".join(unique) if unique else unnamed(col + 1))
    return names
