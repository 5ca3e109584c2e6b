"""/ollama: the local model engine as the backend manages it: its setup (engine and
models) and model downloads."""

from __future__ import annotations

from fastapi import APIRouter, Query
from pydantic import BaseModel, Field

from .. import hardware, model_choice
from ..chat_model import active_model
from ..deps import RuntimeDep, StoreDep, TermsAccepted
from ..errors import Invalid, NotFound, ok
from ..installs import Plan
from ..installs.common import OFFLINE_TEXT
from ..store import Store, kv

router = APIRouter(prefix="/ollama", tags=["ollama"])
work = APIRouter(prefix="/ollama", tags=["ollama"], dependencies=[TermsAccepted])

MODEL_NAME = r"^[A-Za-z0-9][A-Za-z0-9._:/-]*$"


def offline(store: Store) -> bool:
    return kv.get(store, "settings.offline", False) is True


def setup_plan(store: Store) -> Plan:
    chat = active_model(store)
    roles = kv.get(store, "settings.model_roles") or model_choice.roles(
        chat, hardware.profile()["ram_gb"])
    embedding = roles.get("embedding") or {}
    embed = None if embedding.get("fell_back") else embedding.get("model")
    return Plan(chat_model=chat, embed_model=embed, offline=offline(store))


@router.post("/stop")
def stop(rt: RuntimeDep):
    # The shell starts the private engine and stops it itself; the backend stops only
    # an engine its own setup started.
    if rt.installs.engine.stop_engine():
        return ok({"stopped": True})
    return ok({"stopped": False}, notice="no engine was started by the backend")


@work.post("/start")
def start(rt: RuntimeDep):
    """Starts the installed engine now (no downloads) and waits until it answers."""
    reply, notice = rt.installs.engine.start_engine()
    return ok(reply, notice=notice) if notice else ok(reply)


@work.post("/restart")
def restart(rt: RuntimeDep):
    reply, notice = rt.installs.engine.restart_engine()
    return ok(reply, notice=notice) if notice else ok(reply)


@work.post("/setup")
def setup(rt: RuntimeDep, store: StoreDep):
    return ok(rt.installs.engine.start(setup_plan(store)))


@router.get("/setup/status")
def setup_status(rt: RuntimeDep):
    return ok(rt.installs.engine.status())


@router.post("/setup/cancel")
def setup_cancel(rt: RuntimeDep):
    return ok(rt.installs.engine.cancel())


class PullRequest(BaseModel):
    model: str = Field(min_length=1, max_length=200, pattern=MODEL_NAME)


@work.post("/pull")
def pull(body: PullRequest, rt: RuntimeDep, store: StoreDep):
    if offline(store):
        raise Invalid(OFFLINE_TEXT, code="offline_mode")
    return ok(rt.installs.pulls.start(body.model))


@router.get("/pull/status")
def pull_status(rt: RuntimeDep,
                model: str = Query(min_length=1, max_length=200, pattern=MODEL_NAME)):
    found = rt.installs.pulls.status(model)
    if found is None:
        raise NotFound(f"No download of {model} was started.", code="pull_not_found")
    return ok(found)
