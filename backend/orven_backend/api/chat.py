"""/chat: talking to the chat model, and asking questions of a dataset."""

from __future__ import annotations

import threading
import time
from datetime import datetime, timezone
from typing import Any

from fastapi import Query
from fastapi.responses import StreamingResponse
from pydantic import Field
from starlette.concurrency import run_in_threadpool

from ..chat import answers as chat_answers
from ..chat import search as chat_search
from ..chat import sql as chat_sql
from ..chat.advice import barred_reason
from ..chat.analysis.suggest import suggested
from ..core.errors import Invalid, Unavailable
from ..engine import EngineFailed, EngineUnavailable
from ..engine.chat_model import active_model
from ..runtime.liveness import engine_fact
from ..runtime.replies import Envelope, file_reply, ok
from ..store import columns, enrichment_queue
from ..store.chat import chat_keep, chat_turns
from ..store.files import uploads
from ..store.settings import embed_limits, kv
from ._datasets import named_dataset
from ._models import ApiModel, JsonValue
from ._routing import family_router
from .deps import ProjectScope, RuntimeDep, StoreDep, TermsAccepted
from .replies import chat as reply

router = family_router(prefix="/chat", tags=["chat"])
work = family_router(prefix="/chat", tags=["chat"], dependencies=[TermsAccepted])
audit = family_router(prefix="/audit", tags=["chat"])

MULTI_DECLINED = ("Answering one question across several datasets needs a confirmed link "
                  "between them, and these are not linked. Ask about one dataset at a time, or "
                  "link them first.")


class ClarifyContext(ApiModel):
    id: str | None = None
    answer: str = Field(default="", max_length=2_000)
    # What the question asked so far had settled, as the clarifying reply gave it.
    partial: JsonValue = None
    round: int | None = None


class AttachedScope(ApiModel):
    label: str | None = Field(default=None, max_length=2_000)
    n: int | None = None
    total_n: int | None = None
    excluded: int | None = None


class AttachedResult(ApiModel):
    """A result another page handed over with the question (Statistics and the like)."""
    title: str | None = Field(default=None, max_length=500)
    citation: str | None = Field(default=None, max_length=20_000)
    columns: list[str] = Field(default_factory=list, max_length=500)
    rows: list[list[str | int | float | bool | None]] = Field(default_factory=list,
                                                              max_length=5_000)
    note: str | None = Field(default=None, max_length=5_000)
    scope: AttachedScope | None = None
    dataset_label: str | None = Field(default=None, max_length=500)


class Question(ApiModel):
    question: str = Field(min_length=1, max_length=4_000)
    dataset_name: str | None = None
    dataset_id: str | None = None
    dataset_names: list[str] | None = None
    dataset_ids: list[str] | None = None
    project_id: str | None = None
    top_k: int = Field(default=5, ge=1, le=50)
    audit: bool = True
    clarify_context: ClarifyContext | None = None
    attached_result: AttachedResult | None = None


def _attached(body: Question) -> dict[str, Any] | None:
    return body.attached_result.model_dump() if body.attached_result is not None else None


def _clarify_answer(body: Question) -> str | None:
    ctx = body.clarify_context
    return ctx.answer.strip() or None if ctx is not None else None


def _indexing(rt: Any, store: Any, dataset: dict[str, Any]) -> dict[str, Any] | None:
    """The dataset's search index build, as a chat status says it; None without one
    (or without a background queue, as in safe mode)."""
    queue = getattr(rt, "enrichment", None)
    if queue is None:
        return None
    entries = [e for e in queue.list_items(dataset.get("project_id"))
               if e["dataset_id"] == dataset["id"]]
    took = enrichment_queue.mean_durations(store).get(embed_limits.INDEX_JOB)
    return chat_search.index_status(entries, took, time.time())


@work.post("/query", response_model=Envelope[reply.QueryData])
def query(body: Question, rt: RuntimeDep, store: StoreDep, project: ProjectScope):
    """The whole answer at once. Several datasets are answered only when linked."""
    # The answer reads several settings (the model, whether the engine may go online,
    # the dataset's agreement): the settings table is read once for them.
    with kv.read_once(store):
        return _query(body, rt, store, project)


def _query(body: Question, rt: Any, store: Any, project: Any) -> Any:
    dataset = named_dataset(store, name=body.dataset_name or next(iter(body.dataset_names or []), None),
                            dataset_id=body.dataset_id, project_id=body.project_id,
                            scope=project)
    others = [named_dataset(store, name=n, dataset_id=None, project_id=dataset["project_id"],
                            scope=project)
              for n in body.dataset_names or [] if n != dataset["display_name"]]
    # A question that names only the first dataset's columns is answered from it; one
    # that needs another dataset's columns is answered over the dataset a confirmed link
    # built from them, and declined when they are not linked.
    linked: dict[str, Any] | None = None
    if body.attached_result is None and others \
            and chat_answers.columns_elsewhere(store, body.question, dataset, others):
        linked = chat_answers.linked_view(store, dataset, others)
        if linked is None:
            return ok({"answer": MULTI_DECLINED, "routed_to": "multi_dataset_declined",
                       "verified": None, "dataset_name": dataset["display_name"],
                       "dataset_id": dataset["id"], "citations": [], "sql_used": None})
    fact = _engine_state(rt)
    if fact["state"] != "running" and body.attached_result is None:
        raise Unavailable(chat_answers.engine_down_text(fact), code="engine_unavailable",
                          detail={"engine_state": fact["state"]})
    ran = chat_answers.Ran()
    if linked is not None:
        reply = chat_answers.answer(store, linked, rt.engine.client, active_model(store),
                                    body.question, clarify_answer=_clarify_answer(body),
                                    top_k=body.top_k,
                                    mutate_barred=lambda: barred_reason(rt.enrichment, store, linked),
                                    ran=ran)
        if body.audit:
            chat_answers.audit_answer(store, reply, ran)
        names = {d["id"]: d["display_name"] for d in (dataset, *others, linked)}
        return ok({**reply, "linked_dataset_id": linked["id"], "linked_dataset_names": names})
    reply = chat_answers.answer(store, dataset, rt.engine.client, active_model(store),
                                body.question, clarify_answer=_clarify_answer(body),
                                top_k=body.top_k,
                                mutate_barred=lambda: barred_reason(rt.enrichment, store, dataset),
                                attached=_attached(body), ran=ran)
    if body.audit:
        chat_answers.audit_answer(store, reply, ran)
    return ok(reply)


def _engine_state(rt: Any) -> dict[str, Any]:
    return engine_fact(rt, rt.engine.running())


@work.post("/stream", responses=file_reply("text/event-stream"))
async def stream(body: Question, rt: RuntimeDep, store: StoreDep, project: ProjectScope):
    """The answer as "data: " lines; a closed connection stops the engine request."""
    dataset = await run_in_threadpool(
        named_dataset, store, name=body.dataset_name, dataset_id=body.dataset_id,
        project_id=body.project_id, scope=project)
    model = await run_in_threadpool(active_model, store)
    cancel = threading.Event()
    fact = await run_in_threadpool(_engine_state, rt)
    if fact["state"] != "running" and body.attached_result is None:
        # No engine to ask: the reason now, not after a wait.
        return StreamingResponse(chat_answers.refusal_lines(chat_answers.engine_down_text(fact), fact),
                                 media_type="text/event-stream", headers={"Cache-Control": "no-cache"})
    indexing = await run_in_threadpool(_indexing, rt, store, dataset)
    lines = chat_answers.stream_lines(store, dataset, rt.engine.client, model, body.question,
                                      cancel, clarify_answer=_clarify_answer(body),
                                      top_k=body.top_k,
                                      mutate_barred=lambda: barred_reason(rt.enrichment, store,
                                                                          dataset),
                                      attached=_attached(body), indexing=indexing,
                                      audit=body.audit)

    async def body_lines():
        try:
            while True:
                line = await run_in_threadpool(next, lines, None)
                if line is None:
                    return
                yield line
        finally:
            cancel.set()

    return StreamingResponse(body_lines(), media_type="text/event-stream",
                             headers={"Cache-Control": "no-cache"})


@work.delete("/memory", response_model=Envelope[reply.Forget])
def forget(store: StoreDep, project: ProjectScope,
           dataset_name: str = Query(min_length=1, max_length=500),
           project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=None,
                            project_id=project_id or None, scope=project)
    # Clearing a chat ends the stored conversation too, so it does not come back on reload.
    forgotten = chat_turns.forget(store, [dataset["id"]])
    sessions = chat_keep.forget_memory(store, project_id or dataset["project_id"] or "",
                                       dataset_name)
    return ok({"forgotten": forgotten, "sessions_forgotten": sessions})


@router.get("/memory", response_model=Envelope[reply.Remembered])
def remembered(store: StoreDep, dataset_name: str = Query(min_length=1, max_length=500),
               project_id: str = Query(default="", max_length=100)):
    return ok({"summaries": chat_keep.memories(store, project_id, dataset_name)})


class SavedSession(ApiModel):
    dataset_name: str = Field(min_length=1, max_length=500)
    project_id: str = Field(default="", max_length=100)
    # The conversation as the page holds it; the summary reads the fields it knows
    # (role, content, verification) and passes over the rest.
    messages: list[dict[str, JsonValue]] = Field(max_length=2_000)
    message_count: int | None = None


@work.post("/memory/save", response_model=Envelope[reply.SaveMemory])
def save_memory(body: SavedSession, store: StoreDep):
    """Remembers a session as a summary built from its own messages (no model)."""
    summary = chat_keep.session_summary(body.messages, datetime.now(timezone.utc))
    if summary is None:
        return ok({"saved": False, "summary": None})
    chat_keep.save_memory(store, body.project_id, body.dataset_name, summary)
    return ok({"saved": True, "summary": summary})


@router.get("/turns", response_model=Envelope[reply.Turns])
def turns(store: StoreDep, dataset_id: str = Query(min_length=1, max_length=100),
          limit: int = Query(default=50, ge=1, le=500)):
    named_dataset(store, name=None, dataset_id=dataset_id, project_id=None, scope=None)
    return ok({"turns": chat_turns.messages(store, dataset_id, limit)})


class NewPin(ApiModel):
    dataset_id: str = Field(min_length=1, max_length=100)
    dataset_name: str | None = Field(default=None, max_length=500)
    question: str | None = Field(default=None, max_length=4_000)
    content: str = Field(min_length=1, max_length=100_000)
    sql_used: str | None = Field(default=None, max_length=20_000)
    # The answer's claim, kept with the pin as the answer gave it and rechecked later.
    provenance_claim: dict[str, JsonValue] | None = None
    # The answer's own facts, kept with the pin as the answer gave them.
    answer_facts: dict[str, JsonValue] | None = None
    suppression: dict[str, JsonValue] | None = None
    verified: bool | None = None
    confidence: str | None = None
    routed_to: str | None = Field(default=None, max_length=100)
    scope: dict[str, JsonValue] | None = None
    related_dataset_ids: list[str] | None = None
    carried_from_refresh: bool | None = None
    refreshed_at: str | None = None


@router.get("/pins", response_model=Envelope[reply.ListPins])
def list_pins(store: StoreDep, dataset_id: str = Query(min_length=1, max_length=100)):
    return ok({"pins": chat_keep.pins(store, dataset_id)})


@work.post("/pins", response_model=Envelope[reply.AddPin])
def add_pin(body: NewPin, store: StoreDep):
    dataset = named_dataset(store, name=None, dataset_id=body.dataset_id, project_id=None,
                            scope=None)
    return ok(chat_keep.add_pin(store, dataset, body.model_dump(exclude={"dataset_id"})))


@work.delete("/pins/{pin_id}", response_model=Envelope[reply.RemovePin])
def remove_pin(pin_id: str, store: StoreDep):
    chat_keep.remove_pin(store, pin_id)
    return ok({"id": pin_id, "removed": True})


@router.get("/should-clarify", response_model=Envelope[reply.ShouldClarify])
def should_clarify(store: StoreDep, project: ProjectScope,
                   dataset_name: str = Query(min_length=1, max_length=500)):
    """Whether to ask what each row stands for: only while the dataset has no summary."""
    dataset = named_dataset(store, name=dataset_name, dataset_id=None, project_id=None,
                            scope=project)
    missing = not (uploads.summary(store, dataset["id"]) or "").strip()
    return ok({"should_clarify": missing,
               "question": (f"Before we start: what does each row of \"{dataset_name}\" "
                            "represent (a patient, a visit, a survey response…)?")
               if missing else None})


@router.get("/suggested-questions", response_model=Envelope[reply.SuggestedQuestions])
def suggested_questions(store: StoreDep, project: ProjectScope,
                        dataset_name: str = Query(min_length=1, max_length=500)):
    dataset = named_dataset(store, name=dataset_name, dataset_id=None, project_id=None,
                            scope=project)
    levels = {c: v.get("level") for c, v in columns.measurement_levels(store, dataset["id"]).items()}
    roles = {c["column_name"]: c.get("classification")
             for c in columns.list_columns(store, dataset["id"])}
    return ok({"questions": suggested(chat_sql.column_profile(store, dataset), levels, roles)})


@audit.get("/suggestions", response_model=Envelope[reply.Suggestions])
def suggestions(store: StoreDep, project: ProjectScope,
                dataset_name: str = Query(min_length=1, max_length=500)):
    dataset = named_dataset(store, name=dataset_name, dataset_id=None, project_id=None,
                            scope=project)
    return ok({"suggestions": chat_turns.audit_suggestions(store, dataset)})


@work.post("/warmup", response_model=Envelope[reply.Warmup])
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
        for _piece in client.generate(model, "", keep_alive=chat_answers.KEEP_ALIVE):
            pass
    except (EngineUnavailable, EngineFailed) as exc:
        return reply(False, isinstance(exc, EngineUnavailable), str(exc))
    return reply(True, False, None)


__all__ = ["Invalid", "audit", "router", "work"]
