"""A value typed or pasted into the grid, read by the type of its column.

Empty text is an empty cell; a numeric column takes a finite number (or text that
reads as one); a boolean column takes true, yes or 1 and false, no or 0 in any case;
other columns keep the text as it is and DuckDB casts it. The result is text (or
None), ready to be cast by DuckDB.
"""

from __future__ import annotations

import math
from typing import Any

from .formula import is_boolean, is_numeric

_TRUE = {"true", "yes", "1"}
_FALSE = {"false", "no", "0"}


class DoesNotFit(ValueError):
    pass


def _shown(value: Any) -> str:
    return value if isinstance(value, str) else str(value)


def convert(value: Any, dtype: str) -> str | None:
    if value is None:
        return None
    if isinstance(value, str) and value.strip() == "":
        return None
    if not isinstance(value, (str, int, float, bool)):
        raise DoesNotFit("holds a value of a kind a cell cannot hold")
    if is_numeric(dtype):
        if isinstance(value, bool):
            raise DoesNotFit(f"holds numbers, and \"{_shown(value)}\" is not one")
        number: float
        if isinstance(value, (int, float)):
            number = float(value)
        else:
            try:
                number = float(value.strip()) if _plain(value) else math.nan
            except ValueError:
                number = math.nan
        if not math.isfinite(number):
            raise DoesNotFit(f"holds numbers, and \"{_shown(value)}\" is not one")
        if isinstance(value, int):
            return str(value)
        if isinstance(value, str) and _whole_text(value.strip()):
            return value.strip()
        return repr(number)
    if is_boolean(dtype):
        if isinstance(value, bool):
            return "true" if value else "false"
        text = _shown(value).strip().lower()
        if text in _TRUE:
            return "true"
        if text in _FALSE:
            return "false"
        raise DoesNotFit(f"holds true or false, and \"{_shown(value)}\" is neither")
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return _shown(value)


def _plain(text: str) -> bool:
    """Digits with one optional sign, point and exponent; no inf, nan or underscores."""
    t = text.strip()
    return bool(t) and all(ch in "0123456789+-.eE" for ch in t)


def _whole_text(text: str) -> bool:
    body = text[1:] if text[:1] in "+-" else text
    return body.isdigit()


def convert_or_keep(value: Any, dtype: str) -> Any:
    """An old value as the page knew it: converted when it can be, else as sent."""
    try:
        return convert(value, dtype)
    except DoesNotFit:
        return value
