"""The replies of the entries routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import JsonValue, ReplyDict
from .history import Undone


class EntryFormField(ReplyDict):
    column: str
    label: str
    # how the form takes the value: a text column with few values offers them as categories
    kind: Literal["numeric", "integer", "date", "datetime", "text", "boolean", "categorical"]
    dtype: str
    classification: str | None
    nullable: bool
    known_categories: list[str]
    categories_truncated: bool


class EntryFormDataset(ReplyDict):
    id: str
    name: str
    n_rows: int


class EntryForm(ReplyDict):
    dataset: EntryFormDataset
    fields: list[EntryFormField]


class LastEntry(ReplyDict):
    # the newest row, None in an empty dataset; a nested cell as a list or an object
    row: dict[str, JsonValue] | None


class ValidateRow(ReplyDict):
    errors: dict[str, str]


class AddRows(ReplyDict):
    inserted: int
    n_rows_after: int
    snapshot_id: str
    # by row, by field: what to fix (rows with errors are refused, so empty here)
    errors: dict[str, dict[str, str]]


class CorrectRow(ReplyDict):
    """By field, what to fix; a change made names its step and the row's key."""
    errors: dict[str, str]
    changed: bool
    op_id: NotRequired[str]
    row_key: NotRequired[int]


# the step undone, only while it was the dataset's newest
UndoEntry = Undone
