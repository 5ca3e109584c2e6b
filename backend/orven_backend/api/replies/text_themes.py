"""The replies of the text themes routes."""

from __future__ import annotations

from typing_extensions import NotRequired

from .._models import ReplyDict
from .nlp import TextNotice


class Theme(ReplyDict):
    id: str
    name: str
    definition: str | None


class ListThemes(ReplyDict):
    themes: list[Theme]


class ResponsesRespons(ReplyDict):
    row_index: int
    text: str
    theme_ids: list[str]


class Responses(ReplyDict):
    responses: list[ResponsesRespons]
    total_response_count: int
    shown_response_count: int
    # Said when the dataset's scope keeps only some rows; null otherwise.
    scope_note: str | None


class FrequenciesTheme(ReplyDict):
    theme_id: str
    name: str
    count: int
    pct: float
    quotes: list[str]
    # Only with a usable survey weight.
    weighted_pct: NotRequired[float]


class TextThemesFrequencies(ReplyDict):
    themes: list[FrequenciesTheme]
    total_response_count: int
    tagged_response_count: int
    weight_column: str | None
    weight_notice: TextNotice | None
    weighted: bool
    scope_note: str | None


class AddTheme(ReplyDict):
    theme: dict[str, str | None]


class DeleteTheme(ReplyDict):
    deleted: str


class Tag(ReplyDict):
    tagged: bool
