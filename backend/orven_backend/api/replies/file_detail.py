"""The replies of the file detail routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import TypeAliasType

from .._models import JsonValue, ReplyDict
from .jobs import JobStatus
from .projects import HiddenNote
from .upload import UploadedDataset

# How a tracked file is refreshed when its source changes, and what a change of its
# columns does: waits for the user (hold) or goes ahead (apply).
RefreshMode = Literal["auto", "manual"]
SchemaChangePolicy = Literal["hold", "apply"]
# What is amiss with a file's source; null while nothing is.
SourceStatus = Literal["detached", "changed", "missing", "unreadable"]


class FileRecordDataset(ReplyDict):
    id: str
    name: str
    display_name: str
    # Null for a data set read from a file without sheets.
    sheet_name: str | None
    row_count: int
    col_count: int
    enabled: bool
    # Set when a confirmed link hid this data set.
    hidden_note: HiddenNote | None


class FileRecordSheetImportSettings(ReplyDict):
    header_rows: int


class FileRecordSheet(ReplyDict):
    id: str
    sheet_name: str
    sheet_index: int
    imported: bool
    dataset_id: str | None
    last_seen_rows: int
    last_seen_cols: int
    import_settings: FileRecordSheetImportSettings | None


class FileRecord(ReplyDict):
    id: str
    display_name: str
    # The file's extension, or "file" without one.
    kind: str
    source_path: str | None
    status: SourceStatus | None
    source_available: bool
    project_id: str
    tracking_enabled: bool
    refresh_mode: RefreshMode
    last_checked_at: str | None
    datasets: list[FileRecordDataset]
    sheets: list[FileRecordSheet]


class GetTracking(ReplyDict):
    tracking_enabled: bool
    refresh_mode: RefreshMode
    status: SourceStatus | None
    last_checked_at: str | None
    # Null once the file is detached from its source.
    source_path: str | None
    schema_change_policy: SchemaChangePolicy
    schema_prompt_approvals: int
    nudge_declines: int


class WritebackPlanLosses(ReplyDict):
    formulas_rewritten: int
    formulas_elsewhere: int
    charts: int
    images: int
    pivot_tables: int
    macros: int


class WritebackPlan(ReplyDict):
    overwrite_allowed: bool
    source_path: str
    target_path: str
    # Null where no backup is made before writing.
    backup_path: str | None
    is_csv: bool
    sheets_written: list[str]
    sheets_preserved: list[str]
    losses: WritebackPlanLosses


class SheetImport(ReplyDict):
    job_id: str
    status: JobStatus


class CheckNow(GetTracking):
    """The tracking once the source has been looked at again."""


class SetLocation(GetTracking):
    """The tracking once the file points at its new place."""


class SchemaPromptResponse(ReplyDict):
    schema_prompt_approvals: int
    offer_due: bool


class NudgeResponse(ReplyDict):
    schema_change_policy: SchemaChangePolicy
    nudge_declines: int


class WritebackOverwrite(ReplyDict):
    overwrite_allowed: bool


class WriteBack(ReplyDict):
    target_path: str
    backup_written: bool
    backup_path: str | None
    sheets_written: list[str]


class SheetImportReply(ReplyDict):
    success: Literal[True]
    data: SheetImport
    job_id: str


class SheetImported(UploadedDataset):
    """A sheet read for the first time: a new dataset of the file."""
    # The reading's encoding note again, as the list a re-read sends.
    encoding_warnings: list[str]
    # A first read replaces no dataset: this stays empty.
    refreshed: list[JsonValue]


class SheetReread(ReplyDict):
    """A sheet read again with other settings: its dataset's rows replaced."""
    dataset_id: str
    dataset_name: str
    sheet: str
    row_count: int
    col_count: int
    encoding_warnings: list[str]
    missing_codes_notice: str | None
    # A re-read names no dataset apart from its own: this stays empty.
    refreshed: list[JsonValue]


class SheetColumnsDiffer(ReplyDict):
    """What a re-read stopped on: the sheet's columns differ from its dataset's, and
    nothing was changed."""
    sheet_name: str
    dataset_id: str
    old_columns: list[str]
    new_columns: list[str]


# A worksheet imported or read again: both are jobs of one kind. An alias of its own, so
# the API description names the pair as one schema.
SheetImportResult = TypeAliasType("SheetImportResult", SheetImported | SheetReread)
