"""The replies of the pii routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict


class Flag(ReplyDict):
    column_name: str
    confidence: Literal["high", "medium", "low"]
    pii_types: list[str]
    reasons: list[str]


class RunScan(ReplyDict):
    flagged: list[Flag]
    scanned: bool
    scanned_at: str
    columns_scanned: int
    columns_flagged: int


class FlagsReply(ReplyDict):
    success: Literal[True]
    data: list[Flag]
    # Whether the flags are the last scan's (the data unchanged since) and when it was
    # made; a scan made for this read is not kept and has no time.
    from_last_scan: bool
    scanned_at: str | None


class ScanStatus(ReplyDict):
    scanned: bool
    scanned_at: str | None
    columns_scanned: int
    columns_flagged: int
    current: bool
