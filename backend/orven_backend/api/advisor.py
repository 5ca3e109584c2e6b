"""/advisor: a cleaning plan for the dataset chat is answering about, with a preview of
each step, and applying a step or the whole plan through the Clean engine's history.
Undoing what was applied is POST /advisor/undo (api/entries.py), which restores it only
while it is still the latest change."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter, Query, Request
from pydantic import BaseModel, Field

from ..analysis.advisor import steps_from_scan
from ..deps import ProjectScope, StoreDep, TermsAccepted
from ..errors import DomainError, Invalid, ok
from ..store import cleaning, history
from ._datasets import named_dataset

router = APIRouter(prefix="/advisor", tags=["chat"])
work = APIRouter(prefix="/advisor", tags=["chat"], dependencies=[TermsAccepted])


class Barred(DomainError):
    status = 403
    code = "mutate_disabled"


class StepRef(BaseModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=100)
    step_id: str = Field(min_length=1, max_length=600)


class PlanRef(BaseModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=100)
    step_ids: list[str] | None = Field(default=None, max_length=200)


def _steps(store, dataset) -> list[dict[str, Any]]:
    return steps_from_scan(cleaning.scan(store, dataset), list(cleaning.DEFAULT_PLACEHOLDERS))


def _barred(request: Request, dataset: dict[str, Any]) -> str | None:
    queue = request.app.state.runtime.enrichment
    if queue is not None and queue.leases.holds(dataset["id"]):
        return "This dataset is open on the Clean page; make changes there, or close it first."
    return None


def _find(store, dataset, step_id: str) -> dict[str, Any]:
    for step in _steps(store, dataset):
        if step["id"] == step_id:
            return step
    raise Invalid("That step no longer applies to the data as it stands.", code="step_not_found")


def _dataset(store, scope, body) -> dict[str, Any]:
    return named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                         project_id=None, scope=scope)


def _may_change(request: Request, dataset: dict[str, Any]) -> None:
    reason = _barred(request, dataset)
    if reason:
        raise Barred(reason, code="mutate_disabled")


@router.get("")
def advice(request: Request, store: StoreDep, scope: ProjectScope,
           dataset_name: str | None = Query(default=None, max_length=500),
           dataset_id: str | None = Query(default=None, max_length=100)):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                            scope=scope)
    reason = _barred(request, dataset)
    return ok({"route": "advisor", "steps": _steps(store, dataset),
               "mutate_enabled": reason is None, "mutate_disabled_reason": reason})


@router.post("/step/preview")
def preview(body: StepRef, store: StoreDep, scope: ProjectScope):
    """What the step would change, counted on the data as it stands; writes nothing."""
    dataset = _dataset(store, scope, body)
    step = _find(store, dataset, body.step_id)
    if step["op"] == "standardize_nulls":
        changed = cleaning.placeholder_count(store, dataset, step["params"])
        summary = f"{changed} cell(s) would become blank."
    else:
        changed = int(cleaning.duplicate_count(store, dataset, [])["duplicate_rows"])
        summary = f"{changed} row(s) would be removed."
    return ok({"step_id": step["id"], "summary": summary, "changed": changed})


@work.post("/step/apply")
def apply_step(body: StepRef, request: Request, store: StoreDep, scope: ProjectScope):
    dataset = _dataset(store, scope, body)
    _may_change(request, dataset)
    step = _find(store, dataset, body.step_id)
    done = history.apply(store, dataset["id"], step["op"], step["params"], actor="chat",
                         actor_label="Chat advisor")
    return ok({"op_id": done.get("op_id"), "step_id": step["id"],
               "data_version": done.get("data_version"), "no_change": done.get("no_change", False)})


@work.post("/plan/apply")
def apply_plan(body: PlanRef, request: Request, store: StoreDep, scope: ProjectScope):
    """Every step (or the named ones) in one change: all or nothing, undone as one."""
    dataset = _dataset(store, scope, body)
    _may_change(request, dataset)
    steps = _steps(store, dataset)
    if body.step_ids is not None:
        known = {s["id"] for s in steps}
        missing = [s for s in body.step_ids if s not in known]
        if missing:
            raise Invalid("Some steps no longer apply to the data as it stands.",
                          code="step_not_found", detail={"step_ids": missing})
        steps = [s for s in steps if s["id"] in body.step_ids]
    if not steps:
        raise Invalid("There is nothing in the plan to apply.", code="empty_plan")
    done = history.apply_batch(store, dataset["id"],
                               [{"op": s["op"], "params": s["params"]} for s in steps],
                               actor="chat", actor_label="Chat advisor")
    ids = done.get("op_ids") or []
    return ok({"op_id": ids[-1] if ids else done.get("op_id"), "op_ids": ids,
               "applied": [s["id"] for s in steps], "data_version": done.get("data_version")})
