"""The replies of the clean routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict
from typing_extensions import NotRequired, TypedDict

from .._models import ReplyDict
from .history import AppliedChange, NothingToDo, Redone, StepParams


class SessionStart(ReplyDict):
    session_id: str
    paused_jobs: int
    lease_seconds: float


class SessionHeartbeat(ReplyDict):
    renewed: bool


class SessionEnd(ReplyDict):
    ended: bool


class JanitorHistoryItemItem(ReplyDict):
    id: str
    operation: str
    label: str
    params: StepParams
    applied_at: str
    # Steps made together share one; null for a step made alone.
    batch_id: str | None
    sentence: str


class DuplicateCount(ReplyDict):
    duplicate_rows: int
    ignored_columns: list[str]
    identical_answers: bool
    identical_answers_note: str | None


class RemoveRowsWherePreview(ReplyDict):
    matched: int
    total: int
    remaining: int


CastPreviewKSuffixExample = TypedDict('CastPreviewKSuffixExample', {
    'from': str,
    'to': float,
})
CastPreviewKSuffixExample.__pydantic_config__ = ConfigDict(extra="forbid")  # type: ignore[attr-defined]


class BooleanMapping(ReplyDict):
    true_count: int
    false_count: int
    null_count: int


class CastPreview(ReplyDict):
    column_name: str
    target_dtype: str
    total_values: int
    nulls_introduced: int
    examples: list[str]
    ambiguous_count: int
    ambiguous_examples: list[str]
    k_suffix_count: int
    k_suffix_examples: list[CastPreviewKSuffixExample]
    currencies: list[str]
    odd_spacing_count: int
    odd_spacing_examples: list[str]
    # For yes/no values cast to numbers: how many of each; null otherwise.
    boolean_mapping: BooleanMapping | None


class DecimalCommaColumnsColumn(ReplyDict):
    column: str


class DecimalCommaColumns(ReplyDict):
    columns: list[DecimalCommaColumnsColumn]


# Tukey's fences, read from the values besides one that holds half of them where that
# one pins the quartiles together, or mean and 3 standard deviations
FenceRule = Literal["iqr", "iqr_without_pinned_value", "z_score"]


class DetectOutliersSummary(ReplyDict):
    # the largest and smallest unusual values and their rows; None without any
    max: float | None
    max_index: int | None
    min: float | None
    min_index: int | None
    above_count: int
    below_count: int


class OutlierFences(ReplyDict):
    # None where too few values set them
    lower: float | None
    upper: float | None


class DetectOutliers(ReplyDict):
    column: str
    method: str
    fence_rule: FenceRule
    indices: list[int]
    values: list[float]
    row_keys: list[int]
    bounds: OutlierFences
    outlier_count: int
    total_count: int
    pct_outliers: float
    summary: DetectOutliersSummary


class PlaceholderCount(ReplyDict):
    value: str
    count: int


class ScanIssue(ReplyDict):
    """Something a cleaning tool fixes: in a column, or (repeated rows) in none."""
    type: Literal["empty_cells", "inconsistent_nulls", "duplicate_rows", "outlier",
                  "value_outside_labels"]
    column: str | None
    count: int
    # the placeholders written for "no answer", with their cells
    values: NotRequired[list[PlaceholderCount]]
    identical_answers: NotRequired[bool]
    fence_rule: NotRequired[FenceRule]


class ScanOrientation(ReplyDict):
    records: str
    rows: int
    columns: int


class CleanScan(ReplyDict):
    issues: list[ScanIssue]
    total_rows: int
    orientation: ScanOrientation


class ColumnHighlight(ReplyDict):
    row_indices: list[float]
    mode: str


class RemoveRowsQualityPreview(ReplyDict):
    matched: int
    total: int
    remaining: int
    n_complete: int
    n_unchecked: int
    n_with_missing_items: int
    missing_code_caveats: list[str]


class FillEmpty(AppliedChange):
    encoding_notice: str | None
    dtype_changed: dict[str, str]
    skipped_columns: list[str]


class RemoveDuplicates(AppliedChange):
    encoding_notice: str | None
    ignored_columns: list[str]
    removed_rows: int


class DropColumns(AppliedChange):
    encoding_notice: str | None


class DateReadingPreview(ReplyDict):
    raw: str
    # None where this reading cannot read the cell
    parsed: str | None


class DateReading(ReplyDict):
    """A date format that reads some of the column's cells."""
    format: str
    kind: str
    label: str
    coverage: float
    unread_count: int
    unread_examples: list[str]
    preview: list[DateReadingPreview]


class RemediateOutliers(AppliedChange):
    encoding_notice: str | None
    affected: int
    action: str


RedoData = Redone | NothingToDo


class ResetDone(AppliedChange):
    encoding_notice: str | None
    outcome: Literal["done"]
    message: str
    # codes converted to missing came back with the rows, so the scan offers them again
    missing_codes_reoffered: bool


class NothingToReset(NothingToDo):
    no_change: Literal[True]
    missing_codes_reoffered: Literal[False]


ResetData = ResetDone | NothingToReset


class Unchanged(ReplyDict):
    """A change that found nothing to do before it reached the operation log: nothing
    is recorded and the data version stays."""
    op_id: None
    no_change: Literal[True]
    data_version: int


class NoPlaceholders(Unchanged):
    affected_cells: Literal[0]


class NullsStandardized(AppliedChange):
    encoding_notice: str | None
    affected_cells: int


StandardizeNullsData = NullsStandardized | NoPlaceholders


class NoRowsLeft(Unchanged):
    removed: Literal[0]


class RowsDropped(AppliedChange):
    encoding_notice: str | None
    removed: int


DropRowsData = RowsDropped | NoRowsLeft


class DateReadingAsked(ReplyDict):
    """No one date reading reads the column plainly: the page asks which to use."""
    op_id: None
    ambiguous: Literal[True]
    no_change: Literal[False]
    reason: Literal["calendar_offset", "century", "same_value_multi_read",
                    "unreadable_values", "mixed_formats"]
    candidates: list[DateReading]


class ColumnCast(AppliedChange):
    encoding_notice: str | None
    nulls_introduced: int
    # a conversion to dates: the placeholder cells it emptied, and whether each date
    # is the first of its month
    placeholders_emptied: NotRequired[int]
    month_year: NotRequired[bool]
    dtype_changed: dict[str, str]
    converted: list[str]
    value_labels_keep_categorical: bool


CastColumnData = ColumnCast | DateReadingAsked | Unchanged


class NoDecimalCommas(Unchanged):
    converted: list[str]


class DecimalCommasCast(AppliedChange):
    encoding_notice: str | None
    converted: list[str]


CastDecimalCommaData = DecimalCommasCast | NoDecimalCommas


class RowsWhereRemoved(AppliedChange, RemoveRowsWherePreview):
    encoding_notice: str | None


class NoRowsWhere(Unchanged, RemoveRowsWherePreview):
    """No row matched: nothing is recorded."""


RemoveRowsWhere = RowsWhereRemoved | NoRowsWhere


class RowsQualityRemoved(AppliedChange, RemoveRowsQualityPreview):
    encoding_notice: str | None


class NoRowsQuality(Unchanged, RemoveRowsQualityPreview):
    """No row fell short: nothing is recorded."""


RemoveRowsQuality = RowsQualityRemoved | NoRowsQuality
