"""How far an indicator has come: the share of the way from its baseline to its target
that the measured value has covered, and the status that share reads as."""

from __future__ import annotations

import math
from typing import Any


def _number(value: Any) -> float | None:
    if value is None or isinstance(value, bool):
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


def progress(actual: Any, baseline: Any, target: Any, direction: str) -> dict[str, Any]:
    """`percent_complete` (a fraction; (actual - baseline) / (target - baseline), which
    already reads the right way for either direction), `status` and
    `direction_mismatch` (the target lies on the side of the baseline the direction
    calls worse)."""
    a, b, t = _number(actual), _number(baseline), _number(target)
    mismatch = b is not None and t is not None and (
        (direction == "up_is_good" and t < b) or (direction == "down_is_good" and t > b))
    result: dict[str, Any] = {"percent_complete": None, "direction_mismatch": mismatch}
    if b is None:
        return {**result, "status": "no_baseline"}
    if t is None:
        return {**result, "status": "no_target"}
    if a is None:
        return {**result, "status": "no_actual"}
    if t == b:
        return {**result, "status": "no_movement_possible"}
    share = (a - b) / (t - b)
    status = "on_track" if share >= 1 else "off_track" if share <= 0 else "in_progress"
    return {**result, "percent_complete": share, "status": status}
