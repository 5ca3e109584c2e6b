"""Request dependencies shared by the routers."""

from __future__ import annotations

from typing import Annotated

from fastapi import Depends, Header, Request

from .boot import Runtime
from .errors import TermsRequired
from .jobs import JobManager
from .store import Store, legal


def get_runtime(request: Request) -> Runtime:
    return request.app.state.runtime


def get_store(request: Request) -> Store:
    return request.app.state.runtime.store


def get_jobs(request: Request) -> JobManager:
    return request.app.state.runtime.jobs


def get_project_scope(x_orven_project: Annotated[str | None, Header()] = None) -> str | None:
    """The active project the page sends with every request, when it has one."""
    value = (x_orven_project or "").strip()
    return value or None


RuntimeDep = Annotated[Runtime, Depends(get_runtime)]
StoreDep = Annotated[Store, Depends(get_store)]
JobsDep = Annotated[JobManager, Depends(get_jobs)]
ProjectScope = Annotated[str | None, Depends(get_project_scope)]


def require_terms(store: StoreDep) -> None:
    """New work (uploads, analyses, chat) waits until the Terms of Use are accepted."""
    if not legal.status(store)["accepted"]:
        raise TermsRequired()


TermsAccepted = Depends(require_terms)
