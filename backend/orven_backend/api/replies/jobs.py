"""The replies of the jobs routes."""

from __future__ import annotations

from typing import Literal

from pydantic import ConfigDict
from typing_extensions import NotRequired

from .._models import JsonValue, ReplyDict

# Where a job stands: waiting or working, ended (complete, error, cancelled, or
# interrupted by a close of ORVEN), or halted until the user answers (paused, or the
# data set's columns changed under it).
JobStatus = Literal["pending", "running", "complete", "error", "cancelled", "interrupted",
                    "paused", "schema_mismatch"]


class JobStep(ReplyDict):
    current: int
    total: int


class GetJob(ReplyDict):
    """A job's state. A job halted to ask the user something also carries, beside these
    fields, the fields of its result (what it asks about), which differ by kind of job;
    the result is in `data` and `result` too."""

    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    id: str
    job_id: str
    kind: str
    label: str
    project_id: str | None
    dataset_id: str | None
    status: JobStatus
    progress: float
    message: str
    step: JobStep | None
    # What the job made; its shape is the job kind's own (declared per kind in
    # `job_results` where a page reads it).
    result: JsonValue
    error: str | None
    created_at: str
    started_at: str | None
    finished_at: str | None
    # A job refused as a request would be: the refusal's code and HTTP status.
    error_code: NotRequired[str]
    error_status: NotRequired[int]
    # A halted job: the result it asks about, again.
    data: NotRequired[JsonValue]
