"""The replies of the automl routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict
from .jobs import JobStatus
from .trained import QuickResult


class QuickStatus(ReplyDict):
    """Whether a quick model trained on the current rows with these inputs exists."""
    satisfied: bool
    trained_at: str | None
    result: QuickResult | None


class BaselineDone(ReplyDict):
    target_column: str
    status: Literal["complete"]
    metric: Literal["r2", "accuracy"] | None
    score: float | None
    result: QuickResult
    trained_at: str


class BaselinePending(ReplyDict):
    target_column: str
    status: Literal["pending"]


class PretrainStatus(ReplyDict):
    baselines: list[BaselineDone | BaselinePending]


class Run(ReplyDict):
    job_id: str


class QuickRunResult(QuickResult):
    """What a finished quick run made: the result with the model it saved."""
    model_id: str
    trained_at: str


class MultiOutcomeDone(ReplyDict):
    target_column: str
    status: Literal["complete"]
    result: QuickRunResult


class MultiOutcomeFailed(ReplyDict):
    """An outcome whose model could not be trained, in the words of the refusal."""
    target_column: str
    status: Literal["failed"]
    error: str


class MultiResult(ReplyDict):
    """What a finished run over several outcomes made: one model per outcome."""
    multi_target: Literal[True]
    outcomes: list[MultiOutcomeDone | MultiOutcomeFailed]


class AutomlStop(ReplyDict):
    job_id: str
    status: JobStatus


class MultiPlanCost(ReplyDict):
    seconds: float
    estimate_label: str


class MultiPlanWarning(ReplyDict):
    code: Literal["mostly_blank_outcome"]
    severity: Literal["warning"]
    message: str
    columns: list[str]


class MultiPlan(ReplyDict):
    n_targets: int
    statement: str
    cost: MultiPlanCost
    warnings: list[MultiPlanWarning]
