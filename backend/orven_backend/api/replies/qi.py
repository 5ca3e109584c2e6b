"""The replies of the qi routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict


class ScreenFactor(ReplyDict):
    """One question's answer and the way it leans."""
    key: str
    label: str
    answer: bool
    leans: Literal["research", "qi"]
    # Only the intent to generalise decides, and only when it leans research.
    decisive: bool


class Screen(ReplyDict):
    suggests: str
    headline: str
    factors: list[ScreenFactor]
    n_leaning_research: int
    disclaimer: str
    source: str
