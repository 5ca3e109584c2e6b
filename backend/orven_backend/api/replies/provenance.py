"""The replies of the provenance routes."""

from __future__ import annotations

from typing import Literal

from .._models import CellValue, JsonValue, ReplyDict


class RecheckAsRecorded(ReplyDict):
    # The recorded single value, as the claim carried it (any JSON value the page kept);
    # null unless the recorded result was one value.
    scalar: JsonValue
    row_count: int
    truncated: bool


class RecheckAsNow(ReplyDict):
    # The single value today's data gives; null unless the result is one value.
    scalar: CellValue
    row_count: int
    truncated: bool


class Recheck(ReplyDict):
    status: Literal["not_reproducible", "cannot_rerun", "current_only", "changed",
                    "reproduced"]
    explanation: str
    # Null where the claim recorded no result, and where the query was not rerun.
    as_recorded: RecheckAsRecorded | None
    as_now: RecheckAsNow | None
    rebuild_warnings: list[str]
