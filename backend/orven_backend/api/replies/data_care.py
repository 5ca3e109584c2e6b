"""The replies of the data care routes."""

from __future__ import annotations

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
