"""The replies of the scales routes."""

from __future__ import annotations

from .._models import ReplyDict
from .history import AppliedChange
from .stats.measurement import ReliabilityFigures


class ReverseCode(AppliedChange):
    new_column: str


class ScaleReliabilityRefused(ReplyDict):
    """The new scale's reliability where too few rows answer every item to give one."""
    alpha: None
    omega: None
    reason: str


class BuildScale(AppliedChange):
    name: str
    reliability: ReliabilityFigures | ScaleReliabilityRefused
