"""/chat: talking to the chat model."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter

from ..chat_model import active_model
from ..deps import RuntimeDep, StoreDep, TermsAccepted
from ..engine import EngineFailed, EngineUnavailable
from ..errors import ok

router = APIRouter(prefix="/chat", tags=["chat"])
work = APIRouter(prefix="/chat", tags=["chat"], dependencies=[TermsAccepted])


@work.post("/warmup")
def warmup(rt: RuntimeDep, store: StoreDep):
    """Loads the chat model into the engine's memory so the first answer starts at
    once. `waiting` says the engine or the model is not there yet: try again later."""
    model = active_model(store)
    client = rt.engine.client

    def reply(loaded: bool, waiting: bool, reason: str | None) -> Any:
        return ok({"model": model, "loaded": loaded, "waiting": waiting, "reason": reason})

    try:
        if any(m.get("name") == model for m in client.ps(timeout_s=2.0)):
            return reply(True, False, None)
        held = {m.get("name") for m in client.tags(timeout_s=2.0)}
    except EngineUnavailable as exc:
        return reply(False, True, str(exc))
    if model not in held:
        return reply(False, True, f"{model} has not been downloaded yet.")
    try:
        for _piece in client.generate(model, ""):
            pass
    except (EngineUnavailable, EngineFailed) as exc:
        return reply(False, isinstance(exc, EngineUnavailable), str(exc))
    return reply(True, False, None)
