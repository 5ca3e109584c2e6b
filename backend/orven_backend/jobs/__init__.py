"""Long work: a request starts a job and gets its id back; the page polls
GET /jobs/{id} until the job is complete, failed or cancelled.

Every job's state is also written to the database (by one recorder thread, so that a
job reporting progress from inside a transaction of its own never opens a second
one), which lets a later start report a job that was running as "interrupted".
A job that writes a dataset's table runs under that dataset's lock, and jobs that
write the same dataset wait for one another in the order they were started."""

from __future__ import annotations

import logging
import os
import threading
import time
import uuid
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Any, Callable, Iterable, Iterator, Sequence, TypeVar

import duckdb

from ..core import first_imports
from ..core.errors import Conflict, DomainError
from ..core.faults import is_out_of_memory
from ..store import Store, job_records, out_of_memory, uses
from ..store.locks import dataset_lock

log = logging.getLogger("orven.jobs")

PENDING, RUNNING, COMPLETE, ERROR, CANCELLED = "pending", "running", "complete", "error", "cancelled"
PAUSED, SCHEMA_MISMATCH, INTERRUPTED = "paused", "schema_mismatch", "interrupted"
ACTIVE = (PENDING, RUNNING)
HALTED = (PAUSED, SCHEMA_MISMATCH)
KEEP_FINISHED_S = 3600.0
# A job that stopped to ask the user something waits longer than one that ended:
# the user may answer after a lunch break.
KEEP_HALTED_S = 86400.0
# Progress reaches the database at most this often per job; status changes always do.
RECORD_PROGRESS_EVERY_S = 1.0
# How long the recorder waits before writing again after the database refused.
RECORD_RETRY_S = 1.0

INTERRUPTED_ERROR = "ORVEN closed before this job finished. Start it again."
WAITING_FOR_DATASET = "Waiting for another change to this dataset to finish."

T = TypeVar("T")


def lower_this_thread(nice: int) -> None:
    """Runs the calling thread at `nice`. Linux gives each thread a nice value of its own,
    threads it starts inherit it, and it cannot be raised again without privileges: only
    a thread that does nothing else afterwards is lowered."""
    try:
        os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), nice)
    except (AttributeError, OSError):  # a priority is a courtesy; the work runs anyway
        log.warning("could not lower the priority of background work", exc_info=True)


def _call_lowered(fn: Callable[[JobContext], Any], ctx: "JobContext", nice: int,
                  imports: Sequence[str] = ()) -> Any:
    """Runs `fn(ctx)` on a thread of its own lowered to `nice` and waits for it; the
    calling thread keeps its priority for the threads it starts later.

    The libraries `fn` imports on first use (`imports`) are loaded first, at the calling
    thread's priority: imported on the lowered thread, a library's first import held its
    module's lock for as long as a busy machine starved that thread, and the user's
    first test after opening a dataset, which needs the same library, waited over half
    a minute."""
    first_imports.load_each(imports)
    outcome: dict[str, Any] = {}

    def body() -> None:
        lower_this_thread(nice)
        try:
            outcome["result"] = fn(ctx)
        except BaseException as exc:  # handed to the waiting thread as it was
            outcome["error"] = exc

    worker = threading.Thread(target=body, name=f"orven-bg-work-{ctx.job_id[:8]}", daemon=True)
    worker.start()
    worker.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("result")


def default_workers() -> int:
    """One worker per usable processor, at least two (so a long job never blocks a
    short one) and at most sixteen."""
    try:
        usable = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        usable = os.cpu_count() or 2
    return max(2, min(16, usable))


class JobCancelled(Exception):
    """Raised inside a job that noticed its cancellation."""


class JobHalted(Exception):
    """Raised by a job that stops to wait for the user; its data becomes the job's
    result, so the page can show what needs deciding."""

    status = PAUSED

    def __init__(self, data: Any = None, message: str = "") -> None:
        super().__init__(message or self.status)
        self.data = data
        self.message = message


class JobPaused(JobHalted):
    status = PAUSED


class SchemaMismatch(JobHalted):
    """The incoming data does not fit the dataset it should replace or extend."""

    status = SCHEMA_MISMATCH


def _now() -> datetime:
    return datetime.now(timezone.utc)


@dataclass
class Job:
    id: str
    kind: str
    label: str
    project_id: str | None
    dataset_id: str | None = None
    writes: bool = False
    background: bool = False
    # None: the job runs on the pool. A number: on a thread of its own, its work at that
    # nice value when above zero.
    nice: int | None = field(default=None, repr=False)
    # The libraries its work imports on first use (see _call_lowered).
    imports: tuple[str, ...] = field(default=(), repr=False)
    status: str = PENDING
    progress: float = 0.0
    message: str = ""
    # The item being worked on and how many there are, when the job counts items.
    step: tuple[int, int] | None = None
    result: Any = None
    error: str | None = None
    # For work refused as a request would be: the refusal's code and HTTP status.
    refusal: tuple[str, int] | None = field(default=None, repr=False)
    created_at: str = field(default_factory=lambda: _now().isoformat())
    started_at: str | None = None
    finished_at: str | None = None
    # The thread running the job's work while it runs (its database work can be cut short).
    thread: int | None = field(default=None, repr=False, compare=False)
    finished_mono: float | None = field(default=None, repr=False)
    cancel_requested: threading.Event = field(default_factory=threading.Event, repr=False)
    done: threading.Event = field(default_factory=threading.Event, repr=False)
    recorded_mono: float = field(default=0.0, repr=False)

    def to_dict(self) -> dict[str, Any]:
        reply = {
            "id": self.id, "job_id": self.id, "kind": self.kind, "label": self.label,
            "project_id": self.project_id, "dataset_id": self.dataset_id,
            "status": self.status, "progress": self.progress, "message": self.message,
            "step": self.step_dict(),
            "result": self.result, "error": self.error, "created_at": self.created_at,
            "started_at": self.started_at, "finished_at": self.finished_at,
        }
        if self.refusal is not None:
            reply["error_code"], reply["error_status"] = self.refusal
        if self.status in HALTED:
            # Pages read what a stopped job asks about from its result, its `data`, or
            # the reply itself; all three carry it.
            reply["data"] = self.result
            if isinstance(self.result, dict):
                reply = {**self.result, **reply}
        return reply

    def step_dict(self) -> dict[str, int] | None:
        return None if self.step is None else {"current": self.step[0], "total": self.step[1]}

    def record(self, status: str | None = None) -> dict[str, Any]:
        return {
            "id": self.id, "kind": self.kind, "label": self.label, "project_id": self.project_id,
            "dataset_id": self.dataset_id, "writes": self.writes, "background": self.background,
            "status": status or self.status, "progress": self.progress, "message": self.message,
            "result": self.result, "error": self.error, "created_at": self.created_at,
            "started_at": self.started_at, "finished_at": self.finished_at,
        }

    @classmethod
    def from_record(cls, r: dict[str, Any]) -> "Job":
        def iso(value: Any) -> str | None:
            return value.isoformat() if value is not None else None
        job = cls(id=r["id"], kind=r["kind"], label=r["label"], project_id=r["project_id"],
                  dataset_id=r["dataset_id"], writes=bool(r["writes"]),
                  background=bool(r["background"]), status=r["status"],
                  progress=float(r["progress"] or 0.0), message=r["message"] or "",
                  result=r["result"], created_at=iso(r["created_at"]) or "",
                  started_at=iso(r["started_at"]), finished_at=iso(r["finished_at"]))
        # A record marked interrupted at start-up carries no text of its own.
        job.error = r["error"] or (INTERRUPTED_ERROR if job.status == INTERRUPTED else None)
        job.done.set()
        return job


class JobContext:
    """What a running job sees of itself: progress reports and its cancel flag."""

    def __init__(self, job: Job, on_progress: Callable[[Job], None] | None = None) -> None:
        self._job = job
        self._on_progress = on_progress

    @property
    def job_id(self) -> str:
        return self._job.id

    @property
    def dataset_id(self) -> str | None:
        return self._job.dataset_id

    @property
    def cancelled(self) -> bool:
        return self._job.cancel_requested.is_set()

    def check(self) -> None:
        if self.cancelled:
            raise JobCancelled()

    def progress(self, percent: float, message: str = "",
                 step: tuple[int, int] | None = None) -> None:
        """`step`: (the item being worked on, counted from 1; how many there are)."""
        self.check()
        if step is not None:
            self._job.step = step
        self._report(percent, message)

    def _report(self, percent: float, message: str) -> None:
        self._job.progress = max(0.0, min(100.0, float(percent)))
        if message:
            self._job.message = message
        if self._on_progress is not None:
            self._on_progress(self._job)

    def batches(self, items: Iterable[T], total: int | None = None, message: str = "",
                start: float = 0.0, end: float = 100.0) -> Iterator[T]:
        """Hands out the items one batch at a time, checking for cancellation before
        each and moving the progress from `start` to `end` when the total is known."""
        for done, item in enumerate(items):
            self.check()
            yield item
            # The batch is done whether or not a cancel came meanwhile: say so first.
            if total:
                self._report(start + (end - start) * min(done + 1, total) / total, message)
        self.check()


class JobRecorder:
    """Writes job states to the database from one thread of its own. Only the newest
    state of each job is written. A job is forgotten only once it finished, so a save
    that follows a forget is a new run under the same id (the queue reuses its item's)."""

    def __init__(self, store: Store) -> None:
        self._store = store
        self._cond = threading.Condition()
        self._saves: dict[str, dict[str, Any]] = {}
        self._deletes: set[str] = set()
        self._busy = False
        self._stop = False
        self._failing = False
        self._thread = threading.Thread(target=self._run, name="orven-job-records", daemon=True)
        self._thread.start()

    def save(self, record: dict[str, Any]) -> None:
        with self._cond:
            if self._stop:
                return
            self._deletes.discard(record["id"])
            self._saves[record["id"]] = record
            self._cond.notify_all()

    def delete(self, job_ids: Iterable[str]) -> None:
        with self._cond:
            for job_id in job_ids:
                self._saves.pop(job_id, None)
                self._deletes.add(job_id)
            self._cond.notify_all()

    def forgetting(self, job_id: str) -> bool:
        with self._cond:
            return job_id in self._deletes

    def _run(self) -> None:
        while True:
            with self._cond:
                while not (self._saves or self._deletes or self._stop):
                    self._cond.wait()
                if self._stop and not (self._saves or self._deletes):
                    return
                saves, self._saves = list(self._saves.values()), {}
                deletes = set(self._deletes)
                self._busy = True
            failed = False
            try:
                job_records.save_many(self._store, saves)
                job_records.delete(self._store, deletes)
            except Exception as exc:  # a status written late, never a crash
                if not self._failing:
                    log.warning("could not write job records: %s", exc)
                failed = True
            self._failing = failed
            with self._cond:
                self._busy = False
                if failed and not self._stop:
                    # The database refuses writes for now (a full disk): keep the states,
                    # newer ones first, and try again in a moment.
                    for record in saves:
                        self._saves.setdefault(record["id"], record)
                    self._cond.notify_all()
                    self._cond.wait(RECORD_RETRY_S)
                    continue
                self._deletes -= deletes
                self._cond.notify_all()

    def flush(self, timeout_s: float = 5.0) -> bool:
        deadline = time.monotonic() + timeout_s
        with self._cond:
            while (self._saves or self._deletes or self._busy) and self._thread.is_alive():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(left)
        return True

    def close(self, timeout_s: float = 5.0) -> None:
        self.flush(timeout_s)
        with self._cond:
            self._stop = True
            self._cond.notify_all()
        self._thread.join(timeout_s)


class JobManager:
    def __init__(self, store: Store | None = None, workers: int | None = None) -> None:
        self._jobs: dict[str, Job] = {}
        self._lock = threading.Lock()
        self._pool = ThreadPoolExecutor(max_workers=workers or default_workers(),
                                        thread_name_prefix="orven-job")
        self._closed = False
        # Writing jobs per dataset, in start order; the first one is the one running.
        self._writers: dict[str, deque[tuple[Job, Callable[[JobContext], Any]]]] = {}
        self._store = store
        # While set, new jobs are refused with this text (an erase of all data runs).
        self._refusing: str | None = None
        self._recorder: JobRecorder | None = None
        self.interrupted_at_start = 0
        if store is not None:
            self.interrupted_at_start = job_records.mark_interrupted(store)
            job_records.forget_finished(store, int(KEEP_FINISHED_S), int(KEEP_HALTED_S))
            self._recorder = JobRecorder(store)

    # -- starting ------------------------------------------------------------
    def start(self, kind: str, label: str, fn: Callable[[JobContext], Any], *,
              project_id: str | None = None, dataset_id: str | None = None,
              writes: bool = False, background: bool = False,
              job_id: str | None = None, nice: int | None = None,
              imports: Sequence[str] = ()) -> Job:
        """Starts `fn(ctx)` on the worker pool. A job with `writes` changes the table of
        `dataset_id`: it runs under that dataset's lock, after every writing job on the
        same dataset that was started before it. `background` work (the enrichment
        queue) is left out of the in-flight summary and the taskbar. A job given a
        `nice` value runs on a thread of its own rather than the pool, its work at that
        value when above zero: the pool's threads, which the user's jobs reuse, are
        never lowered; the libraries named in `imports`, which the work imports on
        first use, are loaded before it is lowered."""
        if writes and not dataset_id:
            raise ValueError("a job that writes names the dataset it writes")
        job = Job(id=job_id or uuid.uuid4().hex, kind=kind, label=label, project_id=project_id,
                  dataset_id=dataset_id, writes=writes, background=background,
                  nice=nice, imports=tuple(imports))
        with self._lock:
            if self._closed:
                raise RuntimeError("the backend is shutting down")
            if self._refusing is not None:
                raise Conflict(self._refusing, code="jobs_refused")
            self._forget_old()
            self._jobs[job.id] = job
            run_now = True
            if dataset_id is not None and writes:
                line = self._writers.setdefault(dataset_id, deque())
                line.append((job, fn))
                run_now = len(line) == 1
                if not run_now:
                    job.message = WAITING_FOR_DATASET
        self._record(job)
        if run_now:
            self._launch(job, fn)
        return job

    def _launch(self, job: Job, fn: Callable[[JobContext], Any]) -> None:
        """Raises RuntimeError once the manager has shut down."""
        if job.nice is None:
            self._pool.submit(self._run, job, fn)
            return
        if self._closed:
            raise RuntimeError("the backend is shutting down")
        threading.Thread(target=self._run, args=(job, fn), name=f"orven-bg-{job.id[:8]}",
                         daemon=True).start()

    def _run(self, job: Job, fn: Callable[[JobContext], Any]) -> None:
        lock = dataset_lock(job.dataset_id) if job.writes and job.dataset_id else None
        try:
            if lock is not None:
                # Another writer outside the job system (a request applying an
                # operation) may hold the dataset; wait for it, but stay cancellable.
                while not lock.acquire(timeout=0.05):
                    if job.cancel_requested.is_set():
                        self._finish(job, CANCELLED)
                        return
            try:
                self._work(job, fn)
            finally:
                if lock is not None:
                    lock.release()
        finally:
            if job.writes:
                self._next_writer(job)

    def _work(self, job: Job, fn: Callable[[JobContext], Any]) -> None:
        if job.cancel_requested.is_set():
            self._finish(job, CANCELLED)
            return
        job.status = RUNNING
        job.started_at = _now().isoformat()
        if job.message == WAITING_FOR_DATASET:
            job.message = ""
        self._record(job)

        def work(ctx: JobContext) -> Any:
            job.thread = threading.get_ident()
            try:
                # Closing the database file waits for the job (see store/uses.py).
                with uses.in_use():
                    return fn(ctx)
            finally:
                job.thread = None

        try:
            ctx = JobContext(job, self._progress)
            lowered = job.nice is not None and job.nice > 0
            result = (_call_lowered(work, ctx, job.nice or 0, job.imports) if lowered
                      else work(ctx))
        except JobCancelled:
            self._finish(job, CANCELLED)
        except JobHalted as halt:
            job.result = halt.data
            if halt.message:
                job.message = halt.message
            self._finish(job, halt.status)
        except Exception as exc:  # the job's failure is its result, never the server's
            if isinstance(exc, duckdb.InterruptException) and job.cancel_requested.is_set():
                # Its statement was cut short because the job was asked to stop.
                self._finish(job, CANCELLED)
                return
            if is_out_of_memory(exc) and not isinstance(exc, DomainError):
                exc = out_of_memory(job.label or "This work")
            job.error = str(exc) or exc.__class__.__name__
            if isinstance(exc, DomainError):
                job.refusal = (exc.code, exc.status)
            self._finish(job, ERROR)
        else:
            job.result = result
            job.progress = 100.0
            self._finish(job, COMPLETE)

    def _next_writer(self, job: Job) -> None:
        with self._lock:
            line = self._writers.get(job.dataset_id or "")
            if not line or line[0][0] is not job:
                return
            line.popleft()
            if not line:
                del self._writers[job.dataset_id or ""]
                return
            following, fn = line[0]
        try:
            self._launch(following, fn)
        except RuntimeError:
            # The manager has shut down: the writer waiting its turn will not get one.
            self._finish(following, CANCELLED)

    def _finish(self, job: Job, status: str) -> None:
        job.finished_at = _now().isoformat()
        job.finished_mono = time.monotonic()
        job.status = status
        recorded = status
        if status == CANCELLED and self._closed:
            # Stopped because the backend is closing, not because the user asked.
            recorded, job.error = INTERRUPTED, job.error or INTERRUPTED_ERROR
        self._record(job, recorded)
        job.done.set()

    # -- records ---------------------------------------------------------------
    def _record(self, job: Job, status: str | None = None) -> None:
        if self._recorder is not None:
            job.recorded_mono = time.monotonic()
            self._recorder.save(job.record(status))

    def _progress(self, job: Job) -> None:
        if time.monotonic() - job.recorded_mono >= RECORD_PROGRESS_EVERY_S:
            self._record(job)

    def flush_records(self, timeout_s: float = 5.0) -> bool:
        return self._recorder.flush(timeout_s) if self._recorder is not None else True

    def _forget_old(self) -> None:
        """Finished jobs stay readable for an hour, long after any page stopped polling;
        jobs waiting for the user's answer stay a day."""
        now = time.monotonic()
        gone = [j.id for j in self._jobs.values() if j.finished_mono is not None and
                j.finished_mono < now - (KEEP_HALTED_S if j.status in HALTED else KEEP_FINISHED_S)]
        for job_id in gone:
            del self._jobs[job_id]
        if gone and self._recorder is not None:
            self._recorder.delete(gone)

    # -- reading and cancelling -------------------------------------------------
    def get(self, job_id: str) -> Job | None:
        with self._lock:
            job = self._jobs.get(job_id)
        if job is not None or self._store is None or self._recorder is None:
            return job
        if self._recorder.forgetting(job_id):
            return None
        try:
            record = job_records.get(self._store, job_id)
        except Exception:
            return None
        return Job.from_record(record) if record is not None else None

    def cancel(self, job_id: str) -> Job | None:
        job = self.get(job_id)
        if job is None or job.status not in ACTIVE:
            return job
        job.cancel_requested.set()
        if job.writes and job.status == PENDING:
            # A writer still waiting for its turn leaves the line at once.
            with self._lock:
                line = self._writers.get(job.dataset_id or "")
                found = next((entry for entry in list(line or ())[1:] if entry[0] is job), None)
                if line is not None and found is not None:
                    line.remove(found)
            if found is not None:
                self._finish(job, CANCELLED)
        return job

    @contextmanager
    def refusing_new(self, reason: str) -> Iterator[None]:
        """Refuses every new job with `reason` while the block runs."""
        with self._lock:
            self._refusing = reason
        try:
            yield
        finally:
            with self._lock:
                self._refusing = None

    def wait_idle(self, timeout_s: float) -> bool:
        """Waits until no job is running or waiting; False when time ran out."""
        deadline = time.monotonic() + timeout_s
        while self.active(include_background=True):
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)
        return True

    def active(self, include_background: bool = False) -> list[Job]:
        with self._lock:
            return [j for j in self._jobs.values() if j.status in ACTIVE
                    and (include_background or not j.background)]

    def in_flight_summary(self) -> list[dict[str, Any]]:
        """Running work grouped by its label, in the order it was started. Background
        work is left out: it starts again by itself after a restart."""
        counts: dict[str, int] = {}
        for job in self.active():
            counts[job.label] = counts.get(job.label, 0) + 1
        return [{"label": label, "count": n} for label, n in counts.items()]

    def shutdown(self, timeout_s: float = 8.0) -> None:
        """Asks every job to stop and waits a bounded time for them to do so."""
        with self._lock:
            already = self._closed
            self._closed = True
            jobs = list(self._jobs.values())
        if not already:
            for job in jobs:
                if job.status in ACTIVE:
                    self.cancel(job.id)
            deadline = time.monotonic() + timeout_s
            while time.monotonic() < deadline and any(j.status in ACTIVE for j in jobs):
                time.sleep(0.05)
            self._pool.shutdown(wait=False, cancel_futures=True)
            # Jobs the pool never started will not start now; their waiters learn it.
            for job in jobs:
                if job.status == PENDING:
                    self._finish(job, CANCELLED)
        if self._recorder is not None:
            self._recorder.close()
