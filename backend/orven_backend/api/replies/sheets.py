"""The replies of the sheets routes."""

from __future__ import annotations

from typing_extensions import NotRequired

from .._models import ReplyDict
from .history import AppliedChange


class DataVersion(ReplyDict):
    dataset_id: str
    data_version: int


class FindReplacePreview(ReplyDict):
    count: int
    columns: list[str]
    # The cells the replacement would change, per column that has any.
    per_column: dict[str, int]


class ApplyOpsDroppedHelperCells(ReplyDict):
    cells: list[dict[str, float | str]]
    message: str


class ApplyOps(AppliedChange):
    """The edits applied as one change; `nothing_to_do` repeats `no_change` for the
    page. Where no edit matched anything, no step was tried and `message` says so."""
    nothing_to_do: bool
    # The edits to helper columns that were left out; null when none were.
    dropped_helper_cells: ApplyOpsDroppedHelperCells | None
    message: NotRequired[str]
