"""The replies of the chat routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict, JsonValue
from typing_extensions import NotRequired

from .._models import ReplyDict


class Remembered(ReplyDict):
    summaries: list[str]


class StoredTurn(ReplyDict):
    """One message of the stored conversation. An answer also carries, beside these
    fields, the fields the answer had when it was given, which differ with what was
    asked."""

    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    id: str
    role: Literal["user", "assistant"]
    content: str
    created_at: str
    # Only an answer says whether it was checked against its rows and how it was reached.
    verified: NotRequired[bool | None]
    routed_to: NotRequired[str | None]


class Turns(ReplyDict):
    # The user's questions and the assistant's answers, oldest first.
    turns: list[StoredTurn]


class PinClaimResult(ReplyDict):
    columns: list[str]
    # The first rows of the answer's query, as it returned them.
    rows: list[list[JsonValue]]
    row_count: int


class PinProvenanceClaim(ReplyDict):
    # An answer is checked by running its query again.
    kind: Literal["sql_rerun"]
    sql: str
    params: list[JsonValue]
    result: PinClaimResult
    dataset_id: str
    data_version: int
    # Groups smaller than this were withheld from the recorded rows.
    withheld_below: NotRequired[int]


class ChatPin(ReplyDict):
    """A pinned answer: what the page sent when pinning it, as it sent it, with the
    pin's id, data set and time. A field the page left out is kept as null."""

    dataset_name: str | None
    question: str | None
    content: str
    sql_used: str | None
    provenance_claim: PinProvenanceClaim | None
    answer_facts: dict[str, JsonValue] | None
    suppression: dict[str, JsonValue] | None
    verified: bool | None
    confidence: str | None
    routed_to: str | None
    scope: dict[str, JsonValue] | None
    related_dataset_ids: list[str] | None
    carried_from_refresh: bool | None
    refreshed_at: str | None
    id: str
    dataset_id: str
    pinned_at: str


class ListPins(ReplyDict):
    pins: list[ChatPin]


class ShouldClarify(ReplyDict):
    should_clarify: bool
    # Null once the data set has a summary of what its rows are.
    question: str | None


class SuggestedQuestionsQuestion(ReplyDict):
    display: str
    send: str


class SuggestedQuestions(ReplyDict):
    questions: list[SuggestedQuestionsQuestion]


class Forget(ReplyDict):
    forgotten: int
    sessions_forgotten: int


class SaveMemory(ReplyDict):
    saved: bool
    # Null when the session held nothing to remember.
    summary: str | None


AddPin = ChatPin


class RemovePin(ReplyDict):
    id: str
    removed: bool


class Warmup(ReplyDict):
    model: str
    loaded: bool
    waiting: bool
    # Why the model is not loaded; null once it is.
    reason: str | None


class SuggestionsSuggestion(ReplyDict):
    dataset_name: str
    column_name: str
    column_label: str
    times: int


class Suggestions(ReplyDict):
    suggestions: list[SuggestionsSuggestion]


# An answer's fields differ with what was asked and how it was answered.
QueryData = dict[str, JsonValue]
