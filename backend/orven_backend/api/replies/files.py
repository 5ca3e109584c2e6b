"""The replies of the files routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict
from typing_extensions import NotRequired, TypedDict

from .._models import ReplyDict
from .history import RecipeDataOmittedItem, RecipeItemItem
from .jobs import JobStatus


class Refresh(ReplyDict):
    job_id: str
    status: JobStatus


class RefreshReply(ReplyDict):
    success: Literal[True]
    data: Refresh
    job_id: str


Retyped = TypedDict('Retyped', {'name': str, 'from': str, 'to': str})
Retyped.__pydantic_config__ = ConfigDict(extra="forbid")  # type: ignore[attr-defined]


class QuestionSetOffer(ReplyDict):
    """A saved question set the page offers to run again on the refreshed rows."""
    id: str
    name: str
    question_count: int


class RefreshedSheet(ReplyDict):
    """A dataset whose rows the file's sheet (or the whole file, with no sheet) replaced."""
    dataset_id: str
    dataset_name: str
    sheet_name: str | None
    rows_before: int
    rows_after: int
    row_delta: int
    cols_added: list[str]
    cols_removed: list[str]
    cols_retyped: list[Retyped]
    encoding_warnings: list[str]
    missing_codes_notice: str | None
    # A refresh links no question set yet: this stays empty.
    templates: list[QuestionSetOffer]
    # The cleaning steps recorded before this refresh, offered for re-applying to its
    # rows: those that can be, and those that cannot with why.
    recipe_steps: list[RecipeItemItem]
    recipe_omitted: list[RecipeDataOmittedItem]
    prior_dataset_id: str


class SheetNotRefreshed(ReplyDict):
    """A sheet the file no longer holds, could not be read, or whose rows could not be
    replaced; the dataset is named when the failure was found before replacing."""
    sheet_name: str
    dataset_id: NotRequired[str]
    error: str


class RefreshResult(ReplyDict):
    """What a finished refresh did, sheet by sheet."""
    refreshed: list[RefreshedSheet]
    errors: list[SheetNotRefreshed]
    not_attempted: list[str]
    file_name: str


class SchemaChange(ReplyDict):
    """What a refresh stopped to ask about: the file's columns differ from its datasets'
    (added or removed, over every sheet) or fewer than half the rows are left. The new
    rows wait until the user confirms the change or drops it."""
    added: list[str]
    removed: list[str]
    # The labels the datasets' columns had, by column.
    column_labels: dict[str, str]
    row_count_dropped: bool
    rows_before: int
    rows_after: int
    row_delta: int
    file_name: str
