"""The replies of the history routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict
from typing_extensions import NotRequired, TypedDict

from .._models import JsonValue, ReplyDict
from .links import CodebookUndone


class AppliedChange(ReplyDict):
    """A change of a data set as the operation log recorded it: its last step, every
    step it made, and the data set's shape before and after. A change that found
    nothing to do is not recorded and sends only `op_id` null, `op_ids` empty,
    `no_change` true and the data version."""

    op_id: str | None
    op: NotRequired[str]
    sentence: NotRequired[str]
    op_ids: list[str]
    data_version: int
    rows_before: NotRequired[int]
    rows_after: NotRequired[int]
    cols_before: NotRequired[int]
    cols_after: NotRequired[int]
    no_change: bool


# A step's settings as its kind of operation records them.
StepParams = dict[str, JsonValue]


class StepLabel(ReplyDict):
    """A step named for the page: its kind, the kind in words and what it did."""
    op_id: str
    op: str
    label: str
    sentence: str


class Undone(ReplyDict):
    """The newest step undone, with the rest of its batch."""
    outcome: Literal["done"]
    message: str
    operation_undone: StepLabel
    op_ids: list[str]
    data_version: int
    # false where a column did not get its type back
    dtype_restored: bool
    value_meta_restored: bool
    encoding_notice: str | None


class Redone(ReplyDict):
    outcome: Literal["done"]
    message: str
    operation_redone: StepLabel
    op_ids: list[str]
    data_version: int
    encoding_notice: str | None


class NothingToDo(ReplyDict):
    """Nothing to redo or reset: the page words it as information, not an error."""
    outcome: Literal["nothing_to_do"]
    message: str


class TimelineEntry(ReplyDict):
    op_id: str
    op: str
    label: str
    params: StepParams
    sentence: str
    actor: str
    # Who or what made the step, in words; null for a plain user step.
    actor_label: str | None
    applied_at: str
    undone: bool
    is_base: bool
    # Steps made together share one; null for a step made alone.
    batch_id: str | None
    rows_before: int
    rows_after: int
    cols_before: int
    cols_after: int


class Timeline(ReplyDict):
    entries: list[TimelineEntry]
    ambiguous_undo: int


class Verify(ReplyDict):
    # "unverifiable" when the recorded steps cannot be replayed here.
    verified: bool | Literal["unverifiable"]
    reason: str | None
    warnings: list[str]
    digest: str | None
    replayed_steps: int | None
    # Sent only when the replay did not reproduce the data.
    expected_digest: NotRequired[str]


class LastChangedLastChange(ReplyDict):
    applied_at: str
    sentence: str
    # The step's id and the rows it left, so a kept result can name the data it saw.
    op_id: str
    rows_after: int | None


class LastChanged(ReplyDict):
    # Null before any recorded change.
    last_change: LastChangedLastChange | None


class DiffFrom(ReplyDict):
    op_id: str
    sentence: str
    rows: int
    cols: int
    caveat: str | None


class DiffNow(ReplyDict):
    rows: int
    cols: int


DiffSchemaRenamedItem = TypedDict('DiffSchemaRenamedItem', {
    'from': str,
    'to': str,
})
DiffSchemaRenamedItem.__pydantic_config__ = ConfigDict(extra="forbid")  # type: ignore[attr-defined]


class DiffSchema(ReplyDict):
    added: list[str]
    removed: list[str]
    renamed: list[DiffSchemaRenamedItem]
    partial: bool


class DiffColumn(ReplyDict):
    name: str
    dtype_from: str
    dtype_to: str
    dtype_changed: bool
    # The share of empty cells, in percent.
    missing_from: float
    missing_to: float


HistoryDiff = TypedDict('HistoryDiff', {
    'changed': bool,
    'message': str,
    'from': DiffFrom,
    'now': DiffNow,
    'row_delta': int,
    'col_delta': int,
    'schema': DiffSchema,
    'detail': str,
    'detail_available': bool,
    'rebuild_warnings': list[str],
    # Per column, only in the full detail; null in the summary.
    'columns': list[DiffColumn] | None,
    'unchanged': NotRequired[bool],
    # Why the full detail could not be had.
    'detail_reason': NotRequired[str],
})
HistoryDiff.__pydantic_config__ = ConfigDict(extra="forbid")  # type: ignore[attr-defined]


class HistoryExport(ReplyDict):
    filename: str
    html: str


class ListVersionsVersion(ReplyDict):
    id: str
    label: str
    op_id: str
    created_at: str
    rows: int
    cols: int


class ListVersions(ReplyDict):
    versions: list[ListVersionsVersion]


class ImportRecord(ReplyDict):
    # what the reading noticed, each alert of its own kind
    alerts: list[dict[str, JsonValue]]
    rows_at_import: int
    alerts_source: Literal["import", "original_upload"]


class RecipeItemItem(ReplyDict):
    op: str
    params: StepParams
    sentence: str


class RecipeDataOmittedItem(ReplyDict):
    label: str
    reason: str


class CompareChangedColumn(ReplyDict):
    name: str
    dtype_changed: bool
    dtype_a: str
    dtype_b: str
    missing_delta: float


class CompareSide(ReplyDict):
    rows: int
    cols: int
    score: float


class HistoryCompare(ReplyDict):
    a: CompareSide
    b: CompareSide
    row_delta: int
    col_delta: int
    score_delta: float
    identical_schema: bool
    columns_added: list[str]
    columns_removed: list[str]
    changed_columns: list[CompareChangedColumn]


class Restore(AppliedChange):
    column_meta_warning: str | None
    rebuild_warnings: list[str]


class CreateVersion(ReplyDict):
    version: ListVersionsVersion
    rebuild_warnings: list[str]
    column_meta_warning: str | None


class DeleteVersion(ReplyDict):
    deleted: str


# a kept version comes back as a step would be restored
RestoreVersion = Restore

# a copied codebook taken back as a code list's link is
SchemaCodebookUndo = CodebookUndone


class RecipeReply(ReplyDict):
    success: Literal[True]
    data: list[RecipeItemItem]
    data_omitted: list[RecipeDataOmittedItem]
