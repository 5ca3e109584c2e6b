"""Jobs in tests: waiting for one to end, and running them on the calling thread.

`finished(client, job)` waits until the job has left "pending" and "running" and answers
its last state as GET /jobs/{id} gives it; `job` is a job id, a reply of a route that
started one (its `data.job_id`), or such a reply's data.

`WHOLE_SEARCH_S` is the time budget a test gives a model search.

`Eager` is an executor that runs each job where it is started, before the request that
started it answers: a test that only needs the job's outcome then reads it at once. The
`eager_jobs` fixture puts it under the application's jobs.
"""

from __future__ import annotations

from concurrent.futures import Executor, Future
from typing import Any, Callable

from .waiting import wait_until

UNFINISHED = ("pending", "running")

# The time budget a test gives a model search: more than any run takes, so the search
# ends when it has tried each of its candidates, as on an idle machine, instead of
# trying fewer when the machine is busy.
WHOLE_SEARCH_S = 86_400


def job_id_of(job: Any) -> str:
    if isinstance(job, str):
        return job
    if hasattr(job, "json"):
        assert job.status_code == 200, job.text
        body = job.json()
        data = body.get("data")
        job = data if isinstance(data, dict) and ("job_id" in data or "id" in data) else body
    if isinstance(job, dict):
        return job.get("job_id") or job["id"]
    raise TypeError(f"not a job, a job id or a reply that started one: {job!r}")


def _jobs_of(client: Any) -> Any:
    """The jobs of the application a test client calls in this process, if it is one."""
    runtime = getattr(getattr(getattr(client, "app", None), "state", None), "runtime", None)
    return getattr(runtime, "jobs", None)


def finished(client: Any, job: Any, timeout_s: float = 120.0, what: str | None = None) -> dict:
    """The job's state once it is no longer pending or running. The deadline only ends
    a wait for a job that never ends; a busy machine may take long over one that does.
    A job of an application in this process is watched where it runs, and its state
    asked for once it has ended: a request every hundredth of a second would take the
    processor from the job it waits for."""
    job_id = job_id_of(job)
    jobs = _jobs_of(client)
    if jobs is not None:
        def ended() -> bool:
            found = jobs.get(job_id)
            return found is None or found.status not in UNFINISHED

        wait_until(ended, what or f"job {job_id} to finish", timeout_s, paced=True)

    def done() -> dict | None:
        state = client.get(f"/jobs/{job_id}").json()["data"]
        return state if state["status"] not in UNFINISHED else None

    return wait_until(done, what or f"job {job_id} to finish", timeout_s, paced=True)


class Eager(Executor):
    """Runs what is submitted on the submitting thread, at once."""

    def submit(self, fn: Callable[..., Any], /, *args: Any, **kwargs: Any) -> Future:
        future: Future = Future()
        try:
            future.set_result(fn(*args, **kwargs))
        except BaseException as exc:
            future.set_exception(exc)
        return future

    def shutdown(self, wait: bool = True, *, cancel_futures: bool = False) -> None:
        pass
