"""Whether a declared survey weight can weigh a set of rows."""

from __future__ import annotations

import math
from typing import Any, Sequence


def usable(name: str | None, problem: str | None, values: Sequence[Any],
           what: str = "responses") -> tuple[list[float] | None, dict[str, str] | None]:
    """The weights to apply, or None with the notice saying why the declared weight was
    not applied. Every row needs a positive, finite weight; otherwise the figures stay
    unweighted rather than silently dropping the rows without one."""
    if name is None:
        return None, None
    if problem is not None:
        return None, {"text": problem}
    bad = sum(1 for v in values if v is None or not math.isfinite(v) or v <= 0)
    if bad:
        return None, {"text": f'Declared weight variable "{name}" could not be used here: '
                              f"{bad:,} of the {len(values):,} {what} have no positive weight. "
                              "Numbers above are unweighted."}
    return [float(v) for v in values], None
