"""Column names from a file's header rows.

One header row gives the names as they stand (trimmed); a blank cell gets
`__UNNAMED__<n>`, n counting columns from 1. Duplicates are left as they are: the
import wizard shows them and asks for a rename before importing.

A header that is a whole question (survey exports write them) is shortened to a
name by `shorten`, and its full text kept as the column's description.

Several header rows combine category-first: the upper rows hold categories over the
last row's field names, joined by "_" (Academic over GPA gives Academic_GPA). A
spreadsheet's merged cell, or a blank cell in a text file, stands for the cell to its
left, so blanks in the upper rows are filled across from the left, but only within
the span of the category above: a new value in a higher row starts a new span. Blanks
in the last row stay blank, so a column's name is then its categories alone.
"""

from __future__ import annotations

import re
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


_STOP = frozenset("""a an and are as at be by did do does for from had has have how i in is it
its me my of on or our please that the their this to was we were what when where which who
why will with would you your""".split())
_WORDS = re.compile(r"[^\W_]+")
SHORT_NAME_WORDS = 4
SHORT_NAME_LENGTH = 40


def is_sentence(name: str) -> bool:
    """More than 40 characters in five words or more, or a question of four or more."""
    words = name.split()
    return (len(name) > SHORT_NAME_LENGTH and len(words) >= 5) or (name.rstrip().endswith("?")
                                                                    and len(words) >= 4)


def shorten(names: list[str]) -> tuple[list[str], dict[str, str]]:
    """The names with each sentence replaced by its first four words that are not
    common small words, lower-cased and joined by "_" (at most 40 characters; "_2",
    "_3" where that name is taken), and each new name's full text."""
    taken = {n.lower() for n in names if not is_sentence(n)}
    out: list[str] = []
    descriptions: dict[str, str] = {}
    for name in names:
        if not is_sentence(name):
            out.append(name)
            continue
        words = _WORDS.findall(name.lower())
        kept = [w for w in words if w not in _STOP] or words
        short = "_".join(kept[:SHORT_NAME_WORDS])[:SHORT_NAME_LENGTH].strip("_") or "question"
        candidate, n = short, 1
        while candidate.lower() in taken:
            n += 1
            candidate = f"{short}_{n}"
        taken.add(candidate.lower())
        out.append(candidate)
        descriptions[candidate] = name
    return out, descriptions
