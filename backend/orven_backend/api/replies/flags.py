"""The replies of the flags routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict
from .history import Undone


class DatasetFlagsFlagFixOpParams(ReplyDict):
    dataset_id: str
    column: str
    row_key: int
    rule_id: str


class DatasetFlagsFlagFixOp(ReplyDict):
    route: str
    params: DatasetFlagsFlagFixOpParams
    requires: list[str]


class FlagFence(ReplyDict):
    low: float
    high: float


class DatasetFlagsFlag(ReplyDict):
    """An unusual value: a flag still open carries the fix the page can send, one the
    user dismissed the step that dismissed it."""
    row_key: int
    column: str
    rule_id: str
    reason: str
    value: float
    fence: FlagFence
    fix_op: NotRequired[DatasetFlagsFlagFixOp]
    op_id: NotRequired[str]


class DatasetFlags(ReplyDict):
    flags: list[DatasetFlagsFlag]
    # by kind of flag: its cells
    counts: dict[str, int]
    total: int
    truncated: bool
    data_version: int
    dataset_id: str
    dismissed: bool
    stale_ingest_alerts: int


class FlagsSummary(ReplyDict):
    dataset_id: str
    total: int
    # by column: its unusual values
    counts: dict[str, int]
    checking: bool


class UndoRefused(ReplyDict):
    """Nothing was undone: no step is left, or the step named is no longer the newest."""
    outcome: Literal["nothing_to_do", "not_latest"]
    message: str
    operation_undone: None
    dtype_restored: Literal[True]
    value_meta_restored: Literal[True]


Undo = Undone | UndoRefused
