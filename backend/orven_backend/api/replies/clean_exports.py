"""The replies of the clean exports routes."""

from __future__ import annotations

from .._models import ReplyDict


class CleanPreviewSummary(ReplyDict):
    removed_column_count: int
    removed_columns: list[str]
    removed_rows: int
    trimmed_cells: int
    cased_cells: int
    numeric_column_count: int
    numeric_columns: list[str]
    nulled_cells: int
    date_column_count: int
    date_columns: list[str]
    capped_cells: int
    # date columns written in more than one layout, and those read in one layout only
    date_columns_skipped: list[str]
    date_columns_one_layout: list[str]
    # why outliers were not capped, where they were asked to be
    cap_outliers_skipped: str | None
    changed: bool


class CleanPreview(ReplyDict):
    summary: CleanPreviewSummary


class DefensibilityItem(ReplyDict):
    """One check before an export: what it found and, where the user can act, how."""
    id: str
    title: str
    detail: str
    action: str | None
    source: str


class ExportDefensibility(ReplyDict):
    dataset: str
    blocked: list[DefensibilityItem]
    concerns: list[DefensibilityItem]
    clear: list[DefensibilityItem]
    unchecked: list[DefensibilityItem]


class ReplayFailure(ReplyDict):
    sentence: str
    reason: str


class Replay(ReplyDict):
    applied: int
    failed: int
    skipped: int
    failures: list[ReplayFailure]
    op_ids: list[str]
    encoding_notice: str | None


class ReplayDecline(ReplyDict):
    declined: bool
    refresh_op_id: str


class CleanQuick(ReplyDict):
    job_id: str
    from_dataset: str


class QuickCleanResult(ReplyDict):
    """The cleaned copy a finished Quick Clean made, and what it changed."""
    dataset_id: str
    dataset_name: str
    # The copy's one replayable step.
    op_id: str
    summary: CleanPreviewSummary
