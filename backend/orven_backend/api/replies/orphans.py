"""The replies of the orphans routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict

# Leftover rows of deleted data sets, counted per table that holds any.
RowsPerTable = dict[str, int]


class DatasetRowsDataset(ReplyDict):
    dataset_id: str
    # Null where none of the tables holding its rows keeps its name.
    dataset_name: str | None


class DiskKind(ReplyDict):
    count: int
    bytes: int


class DiskDeepRunDirs(DiskKind):
    blocked: bool


# Why nothing on disk may be removed now: no data set is registered (the registry may
# be empty by accident), or a restore has just put data back.
DiskBlocked = Literal["empty_registry", "recent_restore"]


class DiskReadable(ReplyDict):
    readable: Literal[True]
    blocked: DiskBlocked | None
    total_count: int
    total_bytes: int
    # Leftovers too recent to count as left over.
    skipped_recent: int
    source_copies: DiskKind
    history_dirs: DiskKind
    empty_project_dirs: DiskKind
    drift_baselines: DiskKind
    deep_run_dirs: DiskDeepRunDirs
    staged_uploads: DiskKind


class DiskUnreadable(ReplyDict):
    """The data folder could not be read: nothing is counted."""
    readable: Literal[False]
    blocked: None
    total_count: int
    total_bytes: int
    skipped_recent: int


class DatasetRows(ReplyDict):
    orphaned_rows: RowsPerTable
    datasets: list[DatasetRowsDataset]
    disk: DiskReadable | DiskUnreadable


class ProjectFiles(ReplyDict):
    count: int


class PurgeDatasetRows(ReplyDict):
    purged: RowsPerTable
    files_removed: int


class PurgeProjectFiles(ReplyDict):
    purged: int
