"""Long work: a request starts a job and gets its id back; the page polls
GET /jobs/{id} until the job is complete, failed or cancelled."""

from __future__ import annotations

import threading
import time
import uuid
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Any, Callable

PENDING, RUNNING, COMPLETE, ERROR, CANCELLED = "pending", "running", "complete", "error", "cancelled"
ACTIVE = (PENDING, RUNNING)
KEEP_FINISHED_S = 3600.0


class JobCancelled(Exception):
    """Raised inside a job that noticed its cancellation."""


@dataclass
class Job:
    id: str
    kind: str
    label: str
    project_id: str | None
    status: str = PENDING
    progress: float = 0.0
    message: str = ""
    result: Any = None
    error: str | None = None
    created_at: str = field(default_factory=lambda: datetime.now(timezone.utc).isoformat())
    finished_at: str | None = None
    finished_mono: float | None = field(default=None, repr=False)
    cancel_requested: threading.Event = field(default_factory=threading.Event, repr=False)

    def to_dict(self) -> dict[str, Any]:
        return {
            "id": self.id, "job_id": self.id, "kind": self.kind, "label": self.label,
            "project_id": self.project_id, "status": self.status,
            "progress": self.progress, "message": self.message, "result": self.result,
            "error": self.error, "created_at": self.created_at, "finished_at": self.finished_at,
        }


class JobContext:
    """What a running job sees of itself: progress reports and its cancel flag."""

    def __init__(self, job: Job) -> None:
        self._job = job

    @property
    def cancelled(self) -> bool:
        return self._job.cancel_requested.is_set()

    def check(self) -> None:
        if self.cancelled:
            raise JobCancelled()

    def progress(self, percent: float, message: str = "") -> None:
        self.check()
        self._job.progress = max(0.0, min(100.0, float(percent)))
        if message:
            self._job.message = message


class JobManager:
    def __init__(self, workers: int = 4) -> None:
        self._jobs: dict[str, Job] = {}
        self._lock = threading.Lock()
        self._pool = ThreadPoolExecutor(max_workers=workers, thread_name_prefix="orven-job")
        self._closed = False

    def start(self, kind: str, label: str, fn: Callable[[JobContext], Any], *,
              project_id: str | None = None) -> Job:
        job = Job(id=uuid.uuid4().hex, kind=kind, label=label, project_id=project_id)
        with self._lock:
            if self._closed:
                raise RuntimeError("the backend is shutting down")
            self._forget_old()
            self._jobs[job.id] = job
        self._pool.submit(self._run, job, fn)
        return job

    def _run(self, job: Job, fn: Callable[[JobContext], Any]) -> None:
        if job.cancel_requested.is_set():
            self._finish(job, CANCELLED)
            return
        job.status = RUNNING
        try:
            result = fn(JobContext(job))
        except JobCancelled:
            self._finish(job, CANCELLED)
        except Exception as exc:  # the job's failure is its result, never the server's
            job.error = str(exc) or exc.__class__.__name__
            self._finish(job, ERROR)
        else:
            job.result = result
            job.progress = 100.0
            self._finish(job, COMPLETE)

    @staticmethod
    def _finish(job: Job, status: str) -> None:
        job.finished_at = datetime.now(timezone.utc).isoformat()
        job.finished_mono = time.monotonic()
        job.status = status

    def _forget_old(self) -> None:
        """Finished jobs stay readable for an hour, long after any page stopped polling."""
        cutoff = time.monotonic() - KEEP_FINISHED_S
        for job_id in [j.id for j in self._jobs.values()
                       if j.finished_mono is not None and j.finished_mono < cutoff]:
            del self._jobs[job_id]

    def get(self, job_id: str) -> Job | None:
        with self._lock:
            return self._jobs.get(job_id)

    def cancel(self, job_id: str) -> Job | None:
        job = self.get(job_id)
        if job is not None and job.status in ACTIVE:
            job.cancel_requested.set()
        return job

    def active(self) -> list[Job]:
        with self._lock:
            return [j for j in self._jobs.values() if j.status in ACTIVE]

    def in_flight_summary(self) -> list[dict[str, Any]]:
        """Running work grouped by its label, in the order it was started."""
        counts: dict[str, int] = {}
        for job in self.active():
            counts[job.label] = counts.get(job.label, 0) + 1
        return [{"label": label, "count": n} for label, n in counts.items()]

    def shutdown(self, timeout_s: float = 8.0) -> None:
        """Asks every job to stop and waits a bounded time for them to do so."""
        with self._lock:
            self._closed = True
            jobs = list(self._jobs.values())
        for job in jobs:
            if job.status in ACTIVE:
                job.cancel_requested.set()
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline and any(j.status in ACTIVE for j in jobs):
            time.sleep(0.05)
        self._pool.shutdown(wait=False, cancel_futures=True)
