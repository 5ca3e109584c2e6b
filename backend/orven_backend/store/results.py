"""Reading a statement's result: its first row (`first_row`, see core.results for why
a read is always ended) and a cell made plain (`plain`) before a reply carries it."""

from __future__ import annotations

import datetime as dt
import decimal
from typing import Any

from ..core.results import first_row

__all__ = ["first_row", "plain"]


def plain(value: Any) -> Any:
    """A cell as JSON can carry it."""
    if isinstance(value, (dt.date, dt.datetime, dt.time)):
        return value.isoformat()
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, float) and value != value:
        return None
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    return value
