"""The replies of the filters routes."""

from __future__ import annotations

from typing import Literal

from ...dtypes import Kind
from .._models import CellValue, ReplyDict


class DomainValue(ReplyDict):
    value: CellValue
    count: int


class GetColumnDomain(ReplyDict):
    """What a filter on the column can take: a number's range, a date's, or its
    commonest values; the bounds a column is not filtered by are None."""
    kind: Kind
    # how a filter takes the column: a range of numbers, yes/no, a range of dates (dates
    # written as text too), a list of its few values, or text to match
    filtered_as: Literal["numeric", "boolean", "date", "categorical", "text"]
    min: float | None
    max: float | None
    min_date: str | None
    max_date: str | None
    # dates written as text: the filled cells that read as no date
    text_date: bool
    unparseable: int
    values: list[DomainValue]
    # by code: the label the user gave it
    labels: dict[str, str]
    n_missing: int
    unique: int
    dtype: str
    whole_numbers: bool


class PostPreview(ReplyDict):
    matched: int
    total: int
