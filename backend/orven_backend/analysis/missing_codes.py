"""Which repeated values of a column look like codes for "no answer" (-99, 999, -1)
rather than answers: values shaped like the usual sentinels that sit outside the
range of the column's other values."""

from __future__ import annotations

import re
from typing import Any, Callable

_SENTINEL = re.compile(r"^-?(9+[6-8]?|[1-9])$")
MIN_COUNT = 2


def sentinel_shaped(value: float) -> bool:
    """-1 ... -9, 9, 99, 999 (and 98, 997 ...) and their negatives."""
    if not float(value).is_integer():
        return False
    text = str(int(value))
    if not _SENTINEL.match(text):
        return False
    # Positive single digits other than 9 are ordinary answers.
    return not (0 < int(value) < 9)


def _code_text(value: float) -> str:
    return str(int(value)) if float(value).is_integer() else str(value)


def numeric_candidates(repeated: list[tuple[Any, int]], present: int,
                       spread: Callable[[float], tuple[float | None, float | None, int]]
                       ) -> list[dict[str, Any]]:
    """`repeated`: (value, count) of values held by at least two cells; `spread(v)`: the
    least and greatest of the other values and how many there are."""
    found = []
    for value, count in repeated:
        if value is None or count < MIN_COUNT or not sentinel_shaped(value):
            continue
        lo, hi, others = spread(float(value))
        if others < 2 or lo is None or hi is None:
            continue
        if lo <= value <= hi:
            continue
        span = max(hi - lo, 1.0)
        far = (value < 0 <= lo) or (value > hi and value - hi >= span) or \
            (value < lo and lo - value >= span)
        share = count / present if present else 0.0
        if far:
            confidence, reason = "high", "It sits far outside the column's other values."
        else:
            confidence = "low"
            reason = (f"It is just outside the other values ({_num(lo)} to {_num(hi)}), so it "
                      "may be a real answer: check before converting.")
        found.append({"value": float(value) if not float(value).is_integer() else int(value),
                      "count": count, "share": share, "confidence": confidence,
                      "reason": reason})
    return found


def text_candidates(values: list[tuple[str, int]], present: int) -> list[dict[str, Any]]:
    """Numbers shaped like sentinels in a column whose other answers are words."""
    numbers = []
    words = 0
    for text, count in values:
        try:
            number = float(text)
        except ValueError:
            words += count
            continue
        numbers.append((number, text, count))
    if words == 0:
        return []
    return [{"value": text, "count": count, "share": count / present if present else 0.0,
             "confidence": "high",
             "reason": f"{_code_text(number)} is a number among text answers."}
            for number, text, count in numbers
            if count >= MIN_COUNT and sentinel_shaped(number)]


def _num(value: float) -> str:
    return _code_text(value) if float(value).is_integer() else f"{value:g}"
