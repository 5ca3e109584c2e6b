"""Study-design arithmetic on reduced data: ICC(1) from one-way ANOVA totals, and
the name stems that pair a before column with its after column."""

from __future__ import annotations

import re
from difflib import SequenceMatcher
from typing import Sequence


def icc1(g: int, n: float, total: float, between: float, total_sq: float,
         sizes_sq: float) -> float | None:
    """ICC(1) from totals over the groups: their number `g`, the rows `n`, the sum of the
    value `total`, the sum over groups of (group sum)^2 / group size `between`, the sum of
    squares over all rows and the sum of the squared group sizes. Unequal group sizes use
    the usual adjusted size n0 = (N - sum(n_i^2) / N) / (g - 1). None when it is not
    defined (fewer than two groups, no rows left within groups, no spread)."""
    if g < 2 or n - g < 1:
        return None
    grand = total / n
    ssb = between - n * grand * grand
    ssw = total_sq - between
    msb, msw = ssb / (g - 1), max(ssw, 0.0) / (n - g)
    n0 = (n - sizes_sq / n) / (g - 1)
    denominator = msb + (n0 - 1) * msw
    if denominator <= 0:
        return None
    return (msb - msw) / denominator


_PAIRS = (("pre", "post"), ("before", "after"), ("baseline", "followup"), ("t0", "t1"),
          ("t1", "t2"), ("time1", "time2"), ("1", "2"))
_SPLIT = re.compile(r"[_\s.\-]+")


def _stem(name: str, token: str) -> str | None:
    parts = [p for p in _SPLIT.split(name.lower()) if p]
    if token in parts:
        rest = [p for p in parts if p != token]
        return "_".join(rest) if rest else None
    low = name.lower()
    if token.isdigit() and low.endswith(token) and len(low) > 1 and not low[-2].isdigit():
        return low[:-1].rstrip("_ .-") or None
    return None


def paired_columns(names: Sequence[str]) -> list[tuple[str, str, float]]:
    """(before, after, stem match %) for columns named as one measure taken twice."""
    found: list[tuple[str, str, float]] = []
    used: set[str] = set()
    for first, second in _PAIRS:
        for a in names:
            sa = _stem(a, first)
            if sa is None or a in used:
                continue
            best: tuple[str, float] | None = None
            for b in names:
                sb = _stem(b, second)
                if b == a or b in used or sb is None:
                    continue
                ratio = SequenceMatcher(None, sa, sb).ratio()
                if ratio >= 0.8 and (best is None or ratio > best[1]):
                    best = (b, ratio)
            if best is not None:
                used.update((a, best[0]))
                found.append((a, best[0], round(100 * best[1], 1)))
    return found


def confidence(icc: float) -> str:
    return "high" if icc >= 0.2 else "medium" if icc >= 0.1 else "low"


_INDEXED = re.compile(r"^(.*?[^\d])(\d{1,2})$")


def indexed_series(names: Sequence[str], minimum: int = 3) -> list[tuple[str, list[str]]]:
    """(prefix, columns in index order) for columns named as one measure over numbered
    occasions (bp_1, bp_2, bp_3): at least `minimum` consecutive indices."""
    groups: dict[str, dict[int, str]] = {}
    for name in names:
        m = _INDEXED.match(name)
        if m:
            groups.setdefault(m.group(1), {})[int(m.group(2))] = name
    found = []
    for prefix, by_index in groups.items():
        order = sorted(by_index)
        if len(order) >= minimum and order == list(range(order[0], order[0] + len(order))):
            found.append((prefix, [by_index[i] for i in order]))
    return found


def name_patterns(names: Sequence[str]) -> tuple[list[tuple[str, list[str]]],
                                                 list[tuple[str, str, float]]]:
    """Numbered series and before/after pairs among column names. Columns numbered as
    part of a longer set (q1, q2, q4: items of a questionnaire) are never a pair."""
    groups: dict[str, list[str]] = {}
    for name in names:
        m = _INDEXED.match(name)
        if m:
            groups.setdefault(m.group(1), []).append(name)
    numbered = {n for members in groups.values() if len(members) >= 3 for n in members}
    return indexed_series(names), paired_columns([n for n in names if n not in numbered])
