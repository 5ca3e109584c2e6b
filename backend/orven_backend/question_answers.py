"""Answers the questions of a question set the way chat answers them.

Chat's answering path (`analysis.chat.answer_question`) does the work: the numbers come
from DuckDB, the model only words them. Where that path or the model engine is missing,
the answer is stored as not available with the reason, never made up."""

from __future__ import annotations

import importlib
import socket
from collections.abc import Callable
from typing import Any

from .engine import EngineCancelled, EngineFailed, EngineUnavailable
from .store import Store

NO_PIPELINE = ("ORVEN's chat answering is not part of this build, so this question was not "
               "answered.")


def device_label() -> str:
    """The computer a run was made on, as the run history names it."""
    return socket.gethostname() or "this computer"


def not_available(question: str, reason: str) -> dict[str, Any]:
    return {"question": question, "answer": f"Not available: {reason}", "verified": False,
            "available": False, "reason": reason, "computed": None, "values": [], "n": None}


def _answering_path() -> Callable[..., Any] | None:
    try:
        module = importlib.import_module(f"{__package__}.analysis.chat")
    except ImportError:
        return None
    found = getattr(module, "answer_question", None)
    return found if callable(found) else None


def _stored(question: str, reply: Any) -> dict[str, Any]:
    """The fields a run keeps of chat's reply."""
    if not isinstance(reply, dict):
        return not_available(question, "The answering path gave no answer.")
    if reply.get("available") is False or reply.get("answer") is None:
        return not_available(question, str(reply.get("reason") or "No answer was computed."))
    values = []
    for v in reply.get("values") or []:
        if isinstance(v, dict):
            values.append({"label": v.get("label"), "value": v.get("value"), "n": v.get("n")})
    n = reply.get("n")
    if n is None and values:
        n = values[0].get("n")
    return {"question": question, "answer": str(reply["answer"]),
            "verified": reply.get("verified") is True, "available": True, "reason": None,
            "computed": reply.get("computed"), "conclusion": reply.get("conclusion"),
            "values": values, "n": n}


def answer(store: Store, engine: Any, dataset: dict[str, Any], question: str,
           check: Callable[[], None]) -> dict[str, Any]:
    path = _answering_path()
    if path is None:
        return not_available(question, NO_PIPELINE)
    try:
        reply = path(store=store, engine=engine, dataset=dataset, question=question, check=check)
    except EngineCancelled:
        raise
    except (EngineUnavailable, EngineFailed) as exc:
        return not_available(question, str(getattr(exc, "message", None) or exc))
    return _stored(question, reply)
