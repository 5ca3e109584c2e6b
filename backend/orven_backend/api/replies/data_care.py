"""The replies of the data care routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict
from .jobs import JobStatus


class ListBackupsBackup(ReplyDict):
    name: str
    created_at: str
    size_bytes: int


class ListBackups(ReplyDict):
    backups: list[ListBackupsBackup]


class TempSize(ReplyDict):
    bytes: int
    mb: float
    entries: int
    size_mb: float
    file_count: int


class ExportBackup(ReplyDict):
    job_id: str
    status: JobStatus
    file_path: str
    dest_path: str


class ImportBackup(ReplyDict):
    job_id: str
    status: JobStatus


class ImportedDataset(ReplyDict):
    # The data set's id in the project file; null for a file written without one.
    old_id: str | None
    dataset_id: str
    display_name: str
    row_count: int


class ImportFailure(ReplyDict):
    """A data set whose rows could not be restored; with `details_kept` it is there with
    its columns and details but no rows (`dataset_id`), otherwise it was left out."""
    display_name: str
    reason: str
    details_kept: bool
    dataset_id: NotRequired[str]


class ImportResult(ReplyDict):
    """What a finished import of a project file made: the new project and its data sets."""
    project_id: str
    name: str
    project_name: str
    datasets: list[ImportedDataset]
    datasets_imported: int
    datasets_failed: list[ImportFailure]
    # The names of the data sets that came back without their rows.
    tables_without_data: list[str]


class BackupExportResult(ReplyDict):
    """What a finished backup made: the archive, its size and how much it holds."""
    path: str
    file_path: str
    size_bytes: int
    members: int
    tables: int


class BackupStageResult(ReplyDict):
    """A backup checked and set to replace the data at the next start, after a copy of
    the current data was kept (named)."""
    staged: Literal[True]
    restart_required: Literal[True]
    pre_restore_copy: str
    tables: int


class CreateBackup(ReplyDict):
    created: bool
    # A snapshot made names itself; one refused says why instead.
    name: NotRequired[str]
    size_bytes: NotRequired[int]
    created_at: NotRequired[str]
    reason: NotRequired[str]


class RestoreBackup(ReplyDict):
    staged: bool
    name: str
    applies: str


class UploadTemp(ReplyDict):
    path: str
    size_bytes: int


class Vacuum(ReplyDict):
    size_before_bytes: int
    size_after_bytes: int
    saved_mb: float


class ClearTemp(ReplyDict):
    removed: int
    freed_bytes: int
    skipped_in_use: int
    freed_mb: float


class Cancelled(ReplyDict):
    cancelled: bool
