"""The figures of one group the one-way tests start from, as the store counts them, and
a group's value (a category level) made plain the way every figure carries it."""

from __future__ import annotations

from dataclasses import dataclass
from datetime import date, datetime
from decimal import Decimal
from typing import Any


def plain(value: Any) -> Any:
    """A group's value as DuckDB gave it, made plain: an exact decimal as a float, a
    date or time stamp as its ISO text."""
    if isinstance(value, Decimal):
        return float(value)
    if isinstance(value, (datetime, date)):
        return value.isoformat()
    return value


@dataclass
class GroupSums:
    group: Any
    n: int
    mean: float
    ss: float          # sum of squared deviations from the group mean
    shift: float = 0.0  # the value subtracted before summing: mean - shift keeps every digit

    @property
    def centred(self) -> float:
        """The mean minus the shift, exact where the mean itself has lost digits."""
        return self._centred if self._centred is not None else self.mean - self.shift

    _centred: float | None = None
