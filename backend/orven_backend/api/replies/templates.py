"""The replies of the templates routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict


class ListSetItem(ReplyDict):
    id: str
    name: str
    question_count: int
    run_count: int
    # Null for a set never run.
    last_run_at: str | None


class RunValue(ReplyDict):
    """A number of the answer's result table, labelled by its row's other cells."""
    label: str
    value: float | None
    # The count behind the value, where the table holds one beside it.
    n: float | None


class GetRunAnswer(ReplyDict):
    question: str
    answer: str
    verified: bool
    available: bool
    # Why no answer was computed; null when one was.
    reason: str | None
    # The query that computed it; null when none ran.
    computed: str | None
    # What a test in the answer concluded; absent from an answer not computed.
    conclusion: NotRequired[str | None]
    values: list[RunValue]
    n: int | None


class GetRun(ReplyDict):
    id: str
    dataset_name: str
    created_at: str
    origin_device_label: str
    answers: list[GetRunAnswer]


class DiffCounts(ReplyDict):
    changed: int
    unchanged: int
    added: int
    removed: int
    not_comparable: int


class DiffOneNumber(ReplyDict):
    """An answer of one number in both runs: how it moved (pct null from zero)."""
    delta: float
    pct: float | None
    before: float
    now: float


class DiffSeveralNumbers(ReplyDict):
    """An answer of several numbers: how many of them moved, out of all."""
    moved: int
    total: int


class DiffRowOneSide(ReplyDict):
    """A question only one run asked: added (only in the new run) or removed (only in
    the earlier one), with nothing to compare."""
    question: str
    status: Literal["added", "removed"]
    answer_a: str | None
    answer_b: str | None
    n_a: int | None
    n_b: int | None


class DiffRowCompared(ReplyDict):
    """A question both runs asked, compared."""
    question: str
    status: Literal["changed", "unchanged", "not_comparable"]
    answer_a: str
    answer_b: str
    n_a: int | None
    n_b: int | None
    # Said where the number of rows behind the answer changed.
    n_note: str | None
    conclusion_changed: bool
    # What each run concluded, where the conclusion changed.
    notes: list[str]
    # Why the two answers could not be compared (not_comparable).
    refusal: str | None
    # How the numbers moved; null when they could not be compared.
    numeric: DiffOneNumber | DiffSeveralNumbers | None


DiffRow = DiffRowCompared | DiffRowOneSide


class TemplatesDiff(ReplyDict):
    dataset_a: str
    dataset_b: str
    created_a: str
    created_b: str
    counts: DiffCounts
    summary: str
    rows: list[DiffRow]
    baseline_label: str | None


class ListRunItem(ReplyDict):
    id: str
    dataset_id: str
    dataset_name: str
    origin_device_label: str
    answer_count: int
    created_at: str


class BaselineItem(ReplyDict):
    run_id: str
    kind: str
    created_at: str
    default: bool


class CreateSet(ReplyDict):
    id: str
    project_id: str
    dataset_id: str | None
    name: str
    description: str | None
    questions: list[str]
    created_at: str


class DeleteSet(ReplyDict):
    deleted: str
    runs_deleted: int


class TemplatesApply(ReplyDict):
    job_id: str


class DiffExport(ReplyDict):
    filename: str
    html: str


class TemplatesActiveRun(ReplyDict):
    active: bool
    job_id: str | None


class CancelApply(ReplyDict):
    cancelled: bool
    job_id: str


class QuestionSetRunResult(ReplyDict):
    """What a finished run of a question set made: the kept run and how many answers."""
    run_id: str
    answer_count: int
