"""/data-erase: what an erase of all research data would remove, and doing it."""

from __future__ import annotations

from fastapi import APIRouter
from pydantic import BaseModel

from ..deps import JobsDep, StoreDep, TermsAccepted
from ..errors import Invalid, ok
from ..store import erase

router = APIRouter(prefix="/data-erase", tags=["system"])
work = APIRouter(prefix="/data-erase", tags=["system"], dependencies=[TermsAccepted])


@router.get("/plan")
def erase_plan(store: StoreDep):
    return ok(erase.plan(store))


class Execute(BaseModel):
    confirm: str = ""


@work.post("/execute")
def erase_execute(body: Execute, store: StoreDep, jobs: JobsDep):
    if body.confirm != "ERASE":
        raise Invalid('Type ERASE to confirm.', code="confirmation_required")
    for job in jobs.active(include_background=True):
        jobs.cancel(job.id)
    return ok(erase.execute(store))
