"""Request dependencies shared by the routers."""

from __future__ import annotations

from typing import Annotated

from fastapi import Depends, Header, Request

from ..core.errors import TermsRequired, Unavailable
from ..jobs import JobManager
from ..runtime.boot import Runtime
from ..runtime.work_slots import analysis_slot
from ..store import Store
from ..store.settings import legal


# The dependencies that only read the request are `async`: they run on the event loop,
# where a plain `def` dependency would take a trip to a worker thread and back for each
# request (each a wait for a thread on a busy machine).
async def get_runtime(request: Request) -> Runtime:
    return request.app.state.runtime


SAFE_MODE_TEXT = ("ORVEN could not open your data safely and is waiting on its recovery "
                  "screen. Nothing has been changed.")


def _in_use(runtime: Runtime) -> None:
    """In safe mode no route reaches the data: it answers 503 `safe_mode`."""
    if runtime.store is None:
        raise Unavailable(SAFE_MODE_TEXT, code="safe_mode")


async def get_store(request: Request) -> Store:
    runtime = request.app.state.runtime
    _in_use(runtime)
    return runtime.store


async def get_jobs(request: Request) -> JobManager:
    runtime = request.app.state.runtime
    _in_use(runtime)
    return runtime.jobs


async def get_project_scope(x_orven_project: Annotated[str | None, Header()] = None
                            ) -> str | None:
    """The active project the page sends with every request, when it has one."""
    value = (x_orven_project or "").strip()
    return value or None


RuntimeDep = Annotated[Runtime, Depends(get_runtime)]
StoreDep = Annotated[Store, Depends(get_store)]
JobsDep = Annotated[JobManager, Depends(get_jobs)]
ProjectScope = Annotated[str | None, Depends(get_project_scope)]


def require_terms(store: StoreDep) -> None:
    """New work (uploads, analyses, chat) waits until the Terms of Use are accepted."""
    if not legal.accepted(store):
        raise TermsRequired()


TermsAccepted = Depends(require_terms)


# Routes that compute an analysis wait for one of a few slots (`work_slots`).
AnalysisSlot = Depends(analysis_slot, scope="function")
