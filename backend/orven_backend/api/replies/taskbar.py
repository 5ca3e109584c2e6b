"""The replies of the taskbar routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict


class TaskbarState(ReplyDict):
    """No job running, jobs running that have not said how far they are, or the mean
    progress of the running jobs (null unless `normal`)."""
    state: Literal["none", "indeterminate", "normal"]
    progress: float | None
    jobs: int
