"""The replies of the orphans routes."""

from __future__ import annotations

from typing_extensions import NotRequired

from .._models import ReplyDict


class DatasetRowsDataset(ReplyDict):
    dataset_id: str
    dataset_name: NotRequired[str | None]


class DatasetRowsDiskSourceCopies(ReplyDict):
    count: int
    bytes: int


class DatasetRowsDiskDeepRunDirs(ReplyDict):
    count: int
    bytes: int
    blocked: bool


class DatasetRowsDisk(ReplyDict):
    readable: bool
    blocked: NotRequired[str | None]
    total_count: int
    total_bytes: int
    skipped_recent: float
    source_copies: DatasetRowsDiskSourceCopies
    history_dirs: DatasetRowsDiskSourceCopies
    empty_project_dirs: DatasetRowsDiskSourceCopies
    drift_baselines: DatasetRowsDiskSourceCopies
    deep_run_dirs: DatasetRowsDiskDeepRunDirs
    staged_uploads: DatasetRowsDiskSourceCopies


class DatasetRows(ReplyDict):
    # Rows left behind per registry table, by table name; a table without any is absent.
    orphaned_rows: dict[str, int]
    datasets: list[DatasetRowsDataset]
    disk: DatasetRowsDisk


class ProjectFiles(ReplyDict):
    count: int


class PurgeDatasetRows(ReplyDict):
    purged: dict[str, int]
    files_removed: int


class PurgeProjectFiles(ReplyDict):
    purged: int
