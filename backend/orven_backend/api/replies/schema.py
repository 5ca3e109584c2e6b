"""The replies of the schema routes."""

from __future__ import annotations

from typing import Literal

from ...dtypes import Kind
from .._models import ReplyDict


class MeasurementLevelsValue(ReplyDict):
    level: str
    source: str


class ClarificationsForHandled(ReplyDict):
    how: Literal["answered", "dismissed"]
    at: str


class ClarificationsForColumn(ReplyDict):
    column: str
    display_name: str
    dtype: str
    # A description gone stale with the data, or null without one.
    current_description: str | None
    kind: Kind


class ClarificationsFor(ReplyDict):
    dataset_id: str
    dataset: str
    should_clarify: bool
    # How the questions were last dealt with; null while they never were.
    handled: ClarificationsForHandled | None
    columns: list[ClarificationsForColumn]


class SetMeasurementLevels(ReplyDict):
    count: int


class SaveClarifications(ReplyDict):
    dataset_id: str
    saved: list[str]
    describe_failed: bool


class DismissClarifications(ReplyDict):
    dataset_id: str
    dismissed: bool


class SetMeasurementLevel(ReplyDict):
    column_name: str
    # Null when the user's level was cleared.
    level: str | None
    cleared: bool


MeasurementLevelsData = dict[str, MeasurementLevelsValue]


ValueLabelsData = dict[str, dict[str, str]]
