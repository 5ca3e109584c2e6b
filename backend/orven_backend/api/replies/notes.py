"""The replies of the notes routes."""

from __future__ import annotations

from .._models import ReplyDict


class GetNote(ReplyDict):
    note: str


class RedcapDictionaryRoute(ReplyDict):
    applied: bool
    columns_updated: int
    labels_written: int
    # Why nothing was applied; null when it was.
    reason: str | None
