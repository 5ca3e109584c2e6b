"""The replies of the activity routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict


class ListWatchesWatche(ReplyDict):
    id: str
    kind: str
    dataset_id: str
    dataset_name: str
    project_id: str
    last_score: float
    created_at: str


class ListWatches(ReplyDict):
    watches: list[ListWatchesWatche]


class GetWatch(ReplyDict):
    watched: bool
    watch: ListWatchesWatche | None


class CheckAlertsItem(ReplyDict):
    dataset_name: str
    detail: str
    dataset_id: str
    from_score: float
    to_score: float


class CheckAlerts(ReplyDict):
    items: list[CheckAlertsItem]


class ActivityDigestItem(ReplyDict):
    """Something that happened since the last look; each kind fills in what it knows."""
    kind: Literal["journal", "new_file", "refresh_held", "job", "watch", "insight"]
    at: str
    project_id: str | None
    project_name: str | None
    route: str | None
    dataset_name: str | None
    dataset_display: str | None
    detail: str | None
    repeats: int
    # a watch's drop: the score before and after
    from_score: float | None
    to_score: float | None
    within_noise: bool | None
    metric: Literal["accuracy"] | None
    target_column: str | None


class ActivityDigest(ReplyDict):
    has_baseline: bool
    ack_now: bool
    generated_at: str
    insights_withheld: int
    items: list[ActivityDigestItem]
    # by kind, how many happened (before the first acknowledgement, none is counted)
    counts: NotRequired[dict[str, int]]
    is_empty: bool


class AcknowledgeDigest(ReplyDict):
    acknowledged_at: str


class AddWatch(ReplyDict):
    watched: bool
    watch: ListWatchesWatche


class DeleteWatch(ReplyDict):
    watched: bool


class GetWatchNotifications(ReplyDict):
    enabled: bool
