"""The replies of the health fixes routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import CellValue, ReplyDict
from .history import AppliedChange


class DeepScanFindingsFinding(ReplyDict):
    """An unusual row (its 1-based position, its cells and how unusual it is), or a
    column whose numbers heap on round values (no row, a severity instead)."""
    id: str
    message: str
    detail: str
    columns: list[str]
    row_index: int | None
    row_indices: list[int]
    row_values: dict[str, CellValue] | None
    score: NotRequired[float]
    severity: NotRequired[Literal["low"]]


class DeepScanFindingsFreshness(ReplyDict):
    state: Literal["fresh", "stale", "unknown"]
    reason: str | None


class DeepScanFindings(ReplyDict):
    status: str
    pack_missing: bool
    findings: list[DeepScanFindingsFinding]
    freshness: DeepScanFindingsFreshness


class SpellingRule(ReplyDict):
    """When one writing of a value is taken for a misspelling of another: the rule in
    words, and the letters, edits, ratio and share it allows."""
    name: str
    text: str
    # by length of the word: the edits allowed
    max_edits: dict[str, int]
    min_letters: int
    min_ratio: float
    max_rows: int
    max_share: float


class ProposeSpelling(ReplyDict):
    column: str
    map: dict[str, str]
    llm_used: bool
    dropped_polarity_crossing: float
    spelling_rule: SpellingRule


class ApplyFix(AppliedChange):
    encoding_notice: str | None
    in_place: bool
    dataset_id: str
    dropped_polarity_crossing: float
    # The copy's name, when the fix was written to a copy of the data set.
    new_name: NotRequired[str]
