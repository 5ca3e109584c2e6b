"""The replies of the sync routes."""

from __future__ import annotations

from .._models import ReplyDict
from .jobs import JobStatus


class SyncExport(ReplyDict):
    job_id: str
    status: JobStatus


class SyncExportResult(ReplyDict):
    """What a finished sync-bundle job made: the bundle and how much it holds."""
    path: str
    datasets: int
    dashboards: int
    question_sets: int
    size_bytes: int


class MergeCounts(ReplyDict):
    added: int
    updated: int


class MergeFailure(ReplyDict):
    display_name: str
    reason: str


class MergeResult(ReplyDict):
    """What a finished merge of a sync bundle did: the data sets (by name) it added,
    updated, left as newer here, brought back or left deleted, and those it could not
    write; the user's own notes and units it kept rather than overwrote."""
    project_id: str
    project_name: str
    added: list[str]
    updated: list[str]
    skipped: list[str]
    restored: list[str]
    skipped_deleted: list[str]
    failed: list[MergeFailure]
    dashboards: MergeCounts
    question_sets: MergeCounts
    skipped_notes: int
    skipped_units: int


class Inspect(ReplyDict):
    project_name: str | None
    dataset_count: int
    dashboard_count: int
    question_set_count: int
    device_label: str | None
    exported_at: str | None
