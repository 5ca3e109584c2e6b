"""The replies of the projects routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict
from typing_extensions import NotRequired

from .._models import ReplyDict
from .jobs import JobStatus

# The analysis profiles a project can follow; only the general one exists so far.
ProjectProfile = Literal["general"]


class Switch(ReplyDict):
    left: str | None
    # The page is left without a project: always empty.
    active_project: None


class Project(ReplyDict):
    """A project as every route that answers one sends it."""

    id: str
    name: str
    goal: str | None
    profile: ProjectProfile
    archived: bool
    insight_count: int
    created_at: str
    updated_at: str
    dataset_count: int
    hidden_dataset_count: int
    total_size_bytes: int


class ProjectGlossaryItemItem(ReplyDict):
    term: str
    meaning: str


class WatchFolder(ReplyDict):
    # Null while the project watches no folder.
    watch_folder: str | None
    skipped_count: int
    skipped_extensions: list[str]
    unreadable_count: int
    checked_at: str | None


class ProjectHistoryEntry(ReplyDict):
    kind: str
    at: str
    sentence: str
    dataset_name: str | None
    link: str | None
    methods_link: str | None


class ProjectHistory(ReplyDict):
    entries: list[ProjectHistoryEntry]
    # Null on the last page.
    next_before: str | None


class ValidationAlert(ReplyDict):
    """A note the import made about what it read. Each kind of check adds the figures
    behind it (the cells read as empty, the delimiter of several answers in one cell,
    the columns of a long or wide layout...) beside these fields."""

    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    check: str
    # Null for a note about the whole table.
    column: str | None
    severity: Literal["warning", "info"]
    message: str
    # The cells that held a word for a missing value; not sent by the layout checks.
    nan_text_cells: NotRequired[int]


class DatasetValidation(ReplyDict):
    alerts: list[ValidationAlert]


class LinkSource(ReplyDict):
    id: str
    display_name: str


class HiddenNote(ReplyDict):
    key: str
    dataset_id: str
    display_name: str


class DatasetRecord(ReplyDict):
    """A data set as the pages read it."""

    id: str
    project_id: str
    file_id: str | None
    display_name: str
    table_name: str
    sheet_name: str | None
    sheet_index: int | None
    enabled: bool
    chat_disabled: bool
    row_count: int
    col_count: int
    file_size_bytes: int | None
    ingested_at: str
    data_version: int
    next_row_key: int
    derived_from: str | None
    validation: DatasetValidation
    source_path: str | None
    derived_from_name: str | None
    # From an imported file, a table made here, or built by a confirmed link.
    kind: Literal["file", "table", "linked"]
    linked_from: list[LinkSource]
    hidden_note: HiddenNote | None


class ProjectDatasetItem(DatasetRecord):
    # Null while no indexing for search is on record.
    vector_status: str | None
    vector_status_message: str | None


class ProjectFileItemSheet(ReplyDict):
    sheet_name: str
    sheet_index: int
    # What the file's list of sheets says of it; absent for an imported sheet that list
    # does not hold. The counts are null where the file does not say.
    kind: NotRequired[str]
    status: NotRequired[str]
    hidden: NotRequired[bool]
    row_count: NotRequired[int | None]
    col_count: NotRequired[int | None]
    imported: bool
    # Null for a sheet not imported.
    dataset_id: str | None


class ProjectFileItem(ReplyDict):
    id: str
    display_name: str
    # Null for a file that was uploaded rather than followed on disk.
    source_path: str | None
    size_bytes: int
    status: str
    # Null before the file is first looked at again.
    checked_at: str | None
    created_at: str
    dataset_ids: list[str]
    sheets: list[ProjectFileItemSheet]


class CheckFiles(ReplyDict):
    job_id: str
    status: JobStatus


class SetLastScreen(ReplyDict):
    path: str


class GetLastScreen(ReplyDict):
    # Null before any screen was kept.
    path: str | None


class LinkBudgetPreview(ReplyDict):
    over_budget: bool
    # Null, with the reason, while no file size of the project is known.
    estimated_mb: float | None
    budget_mb: float
    bytes_per_cell: float | None
    sentence: str | None
    reason: NotRequired[str]


class SetProfile(ReplyDict):
    project: Project


class RemoveGlossaryTerm(ReplyDict):
    removed: bool


class StartWatchFolder(ReplyDict):
    watch_folder: str
    skipped_count: int
    skipped_extensions: list[str]
    unreadable_count: int
    checked_at: str


class StopWatchFolder(WatchFolder):
    stopped: bool


class DeleteLeftover(ReplyDict):
    dataset: str
    table: str
    count: int
    errors: list[str]


class DeleteProject(ReplyDict):
    deleted: bool
    project_id: str
    name: str
    removed_datasets: int
    # What could not be removed once the project's records were gone.
    cascade_failures: list[DeleteLeftover]
    linked_deletion_failures: list[DeleteLeftover]


# Ids of data sets that were steps of a merge.
MergeIntermediatesData = list[str]


class AddGlossaryTermData(ReplyDict):
    saved: bool
    # A term not saved says why; a saved one is echoed.
    reason: NotRequired[str]
    term: NotRequired[str]
    meaning: NotRequired[str]


class ProjectDuplicateResult(ReplyDict):
    """What a finished copy of a project made: the copy, how many data sets came with
    their rows, and the names of those that came without."""
    project_id: str
    name: str
    datasets_copied: int
    tables_without_data: list[str]
