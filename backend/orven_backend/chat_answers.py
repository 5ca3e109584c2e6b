"""Chat answers, wired: the pipeline of `analysis.chat` given the dataset's columns,
the engine, the store's compiled queries and the group comparison, and the stream of
chunks the page reads.

The stream is a list of "data: " lines, each {"chunk": text}: status chunks
("__ORVEN_STATUS__" + JSON) while the model loads or plans, the answer text, one
meta chunk ("__ORVEN_META__" + JSON, every field of the answer), or an error chunk
("__ORVEN_ERROR__" + {message, ollama_down}); then "data: [DONE]".
"""

from __future__ import annotations

import json
import queue
import threading
import time
from typing import Any, Callable, Iterator, Mapping, Sequence

from . import chat_settings, hardware
from .analysis import advisor, text
from .analysis.chat import Column, DatasetContext, answer_question
from .engine import EngineClient, EngineFailed, EngineUnavailable
from .engine.client import EngineCancelled
from .errors import DomainError
from .store import (
    ROW_KEY,
    Store,
    agreements,
    chat_sql,
    chat_turns,
    cleaning,
    diagnostics,
    glossary,
    scopes,
    text_answers,
    uploads,
)

STATUS = "__ORVEN_STATUS__"
META = "__ORVEN_META__"
ERROR = "__ORVEN_ERROR__"
# How long the engine may keep a model loaded after a question.
KEEP_ALIVE = "10m"
# The most text answers a sentiment question reads (a fixed-seed sample above it).
SENTIMENT_SAMPLE = 20_000


def context(store: Store, dataset: Mapping[str, Any]) -> DatasetContext:
    profile = chat_sql.column_profile(store, dataset)
    return DatasetContext(
        name=dataset["display_name"], dataset_id=dataset["id"],
        view=chat_sql.view_name(dataset),
        columns=[Column(p["name"], p["label"], p["kind"], tuple(p["levels"])) for p in profile],
        samples={p["name"]: p["samples"] for p in profile if p["samples"]},
        row_count=int(dataset.get("row_count") or 0),
        summary=uploads.summary(store, dataset["id"]),
        scope=scopes.result_scope(store, dataset),
        min_cell=agreements.small_cell_threshold(store, dataset["id"]),
        rows_barred=agreements.rows_refusal(store, dataset["id"]),
        glossary={t["term"]: t["meaning"] for t in glossary.terms(store, dataset["project_id"])})


class Ports:
    """What the pipeline is handed: the engine for plans, the store for queries."""

    def __init__(self, store: Store, dataset: Mapping[str, Any], client: EngineClient,
                 model: str, status: Callable[[dict[str, Any]], None],
                 cancel: threading.Event | None = None, top_k: int = 5) -> None:
        self.store, self.dataset, self.client, self.model = store, dataset, client, model
        self.top_k = top_k
        self._status = status
        self.cancel = cancel
        self.tokens = 0
        self.seconds = 0.0

    def ask(self, messages: list[dict[str, Any]], schema: dict[str, Any]) -> str:
        pieces = []
        for item in self.client.chat(self.model, messages, format=schema,
                                     keep_alive=KEEP_ALIVE, options={"temperature": 0},
                                     cancel=self.cancel):
            message = item.get("message") or {}
            pieces.append(str(message.get("content") or ""))
            if item.get("done"):
                self.tokens += int(item.get("eval_count") or 0)
                self.seconds += float(item.get("eval_duration") or 0) / 1e9
        return "".join(pieces)

    def run(self, plan: dict[str, Any]) -> dict[str, Any]:
        columns = dict((c, t) for c, t in chat_sql.described(self.store.cursor(),
                                                            self.dataset["table_name"]))
        scope = chat_sql.scope_conditions(self.store, self.dataset)
        sql, params, _ = chat_sql.compile_plan(plan, self.dataset, columns, scope)
        result = chat_sql.run(self.store, self.dataset, sql, params)
        return {**result, "sql": _shown(sql, params), "params": params}

    def compare(self, group: str, measure: str,
                filters: list[dict[str, Any]]) -> dict[str, Any]:
        from .analysis import group_compare

        rel = scopes.scoped_relation(self.store, self.dataset, conditions=filters,
                                     include_row_key=True)
        return group_compare.compare(rel, group, measure, key=ROW_KEY,
                                     min_cell=agreements.small_cell_threshold(
                                         self.store, self.dataset["id"]))

    def status(self, fields: dict[str, Any]) -> None:
        self._status(fields)

    def search(self, question: str) -> dict[str, Any]:
        return chat_sql.keyword_search(self.store, self.dataset, question, self.top_k)

    def sentiment(self, column: str) -> dict[str, Any]:
        rows = text_answers.answers(self.store, dict(self.dataset), column,
                                    limit=SENTIMENT_SAMPLE)
        notice = (f"Read a sample of {len(rows['texts']):,} of the {rows['total']:,} answers "
                  f"(fixed seed {rows['seed']}).") if rows["sampled"] else None
        return {"sentiment": text.sentiment_summary(text.compound_scores(rows["texts"]), None),
                "keywords": text.keywords(rows["texts"]), "sample_notice": notice}

    def say(self, messages: list[dict[str, Any]]) -> str:
        """An explanation in the model's own words: the user's response style, chat memory
        size and custom instructions apply here (plans and SQL answers stay exact)."""
        pieces = []
        extra = chat_settings.system_prompt(self.store)
        if extra:
            messages = [*messages[:-1], {"role": "system",
                                         "content": "Instructions from the user: " + extra},
                        *messages[-1:]]
        options = {"temperature": chat_settings.temperature(self.store),
                   "num_ctx": chat_settings.token_budget(self.store, hardware.profile()["tier"])}
        for item in self.client.chat(self.model, messages, keep_alive=KEEP_ALIVE,
                                     options=options, cancel=self.cancel):
            pieces.append(str((item.get("message") or {}).get("content") or ""))
            if item.get("done"):
                self.tokens += int(item.get("eval_count") or 0)
                self.seconds += float(item.get("eval_duration") or 0) / 1e9
        return "".join(pieces)


def _shown(sql: str, params: list[Any]) -> str:
    """The SQL as the user reads it: with each bound value written in as a literal,
    so that it can be run again as shown. Only for display; what runs binds them."""
    parts = sql.split("?")
    if len(parts) - 1 != len(params):
        return sql
    out = [parts[0]]
    for value, rest in zip(params, parts[1:], strict=True):
        out.append(_literal(value) + rest)
    return "".join(out)


def _literal(value: Any) -> str:
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(_literal(v) for v in value) + "]"
    return "'" + str(value).replace("'", "''") + "'"


def eta_seconds(client: EngineClient, model: str, cold: bool) -> int:
    """How long the first words may take: a cold model is read from disk first, at a
    speed that depends on its size and whether it runs on an accelerator."""
    if not cold:
        return 20
    try:
        size = next((float(m.get("size") or 0) for m in client.tags(timeout_s=2.0)
                     if m.get("name") == model), 0.0)
    except (EngineUnavailable, EngineFailed):
        size = 0.0
    gb = size / 1e9
    per_gb = 6 if hardware.profile()["tier"] == "cpu" else 3
    return int(max(15, round(10 + gb * per_gb)))


def is_cold(client: EngineClient, model: str) -> bool:
    try:
        return not any(m.get("name") == model for m in client.ps(timeout_s=2.0))
    except EngineFailed:
        return True


def answer(store: Store, dataset: Mapping[str, Any], client: EngineClient, model: str,
           question: str, *, clarify_answer: str | None = None,
           status: Callable[[dict[str, Any]], None] = lambda _: None,
           cancel: threading.Event | None = None, top_k: int = 5) -> dict[str, Any]:
    """The answer's fields; the turn is stored, and how long it took is kept for the
    performance panel (an answer the user cancelled is not counted)."""
    started = time.perf_counter()
    try:
        reply = _answer(store, dataset, client, model, question, clarify_answer=clarify_answer,
                        status=status, cancel=cancel, top_k=top_k)
    except EngineCancelled:
        raise
    except Exception:
        diagnostics.record_answer_timing(store, (time.perf_counter() - started) * 1000, True)
        raise
    diagnostics.record_answer_timing(store, (time.perf_counter() - started) * 1000, False)
    return reply


def _answer(store: Store, dataset: Mapping[str, Any], client: EngineClient, model: str,
            question: str, *, clarify_answer: str | None,
            status: Callable[[dict[str, Any]], None],
            cancel: threading.Event | None, top_k: int) -> dict[str, Any]:
    if not clarify_answer and advisor.asks_for_cleaning(question):
        # A cleaning plan comes from the data's own scan; the model sets no parameter.
        steps = advisor.steps_from_scan(cleaning.scan(store, dict(dataset)),
                                        list(cleaning.DEFAULT_PLACEHOLDERS))
        reply: dict[str, Any] = {
            "answer": advisor.plan_answer(steps), "routed_to": "advisor", "verified": None,
            "citations": [], "sql_used": None, "provenance_claim": None, "question": question,
            "advice": {"route": "advisor", "dataset_id": dataset["id"],
                       "dataset_name": dataset["display_name"], "steps": steps}}
        reply["turn_id"] = chat_turns.record(store, dataset, question, reply)
        return reply
    ports = Ports(store, dataset, client, model, status, cancel, top_k)
    reply = answer_question(question, context(store, dataset), ports,
                            previous_plan=chat_turns.last_plan(store, dataset["id"]),
                            clarify_answer=clarify_answer)
    if ports.seconds > 0:
        reply["tps"] = ports.tokens / ports.seconds
    reply["question"] = question
    claim = reply.get("provenance_claim")
    if isinstance(claim, dict):
        # A recheck later needs to know which dataset, and which version of it, ran it.
        claim.update(dataset_id=dataset["id"], data_version=dataset.get("data_version"))
    reply["turn_id"] = chat_turns.record(store, dataset, question, reply)
    return reply


def columns_elsewhere(store: Store, question: str, primary: Mapping[str, Any],
                      others: Sequence[Mapping[str, Any]]) -> list[str]:
    """The columns the question names that only the other datasets have."""
    from .analysis.chat.plan import named_terms

    def cols(dataset: Mapping[str, Any]) -> list[Column]:
        return [Column(p["name"], p["label"], p["kind"], tuple(p["levels"]))
                for p in chat_sql.column_profile(store, dataset)]

    own = {c for c in named_terms(question, cols(primary))[0]}
    found: list[str] = []
    for other in others:
        for name in named_terms(question, cols(other))[0]:
            if name not in own and name not in found:
                found.append(name)
    return found


def _line(chunk: str) -> str:
    return "data: " + json.dumps({"chunk": chunk}) + "\n\n"


def _pieces(text: str) -> Iterator[str]:
    """The answer's text in word-sized pieces, as the page shows it arriving."""
    start = 0
    for i, ch in enumerate(text):
        if ch == " " and i > start:
            yield text[start:i]
            start = i
    if start < len(text):
        yield text[start:]


def stream_lines(store: Store, dataset: Mapping[str, Any], client: EngineClient, model: str,
                 question: str, cancel: threading.Event, *,
                 clarify_answer: str | None = None, top_k: int = 5) -> Iterator[str]:
    """The streamed answer's lines, produced on a worker thread so that a closed
    connection (the caller sets `cancel`) stops the engine request at once."""
    out: queue.Queue[str | None] = queue.Queue()

    def status(fields: dict[str, Any]) -> None:
        out.put(_line(STATUS + json.dumps(fields)))

    def work() -> None:
        try:
            try:
                cold = is_cold(client, model)
            except EngineUnavailable as exc:
                raise exc
            eta = eta_seconds(client, model, cold)
            status({"cold_model": cold, "model": model, "eta_seconds": eta})
            reply = answer(store, dataset, client, model, question, top_k=top_k,
                           clarify_answer=clarify_answer, status=status, cancel=cancel)
            if cold:
                status({"model_ready": True})
            for piece in _pieces(str(reply.get("answer") or "")):
                if cancel.is_set():
                    return
                out.put(_line(piece))
            meta = {k: v for k, v in reply.items() if k != "answer"}
            meta["answer"] = reply.get("answer")
            meta["sources"] = reply.get("citations") or []
            out.put(_line(META + json.dumps(meta, default=str)))
        except EngineCancelled:
            return
        except EngineUnavailable as exc:
            out.put(_line(ERROR + json.dumps({"message": str(exc), "ollama_down": True})))
        except DomainError as exc:
            out.put(_line(ERROR + json.dumps({"message": str(exc), "ollama_down": False})))
        except Exception as exc:  # noqa: BLE001 (the stream must end with a readable error)
            out.put(_line(ERROR + json.dumps({"message": f"Something went wrong: {exc}",
                                              "ollama_down": False})))
        finally:
            out.put("data: [DONE]\n\n")
            out.put(None)

    worker = threading.Thread(target=work, name="orven-chat-answer", daemon=True)
    worker.start()
    try:
        while True:
            try:
                item = out.get(timeout=0.1)
            except queue.Empty:
                if cancel.is_set():
                    return
                continue
            if item is None:
                return
            yield item
    finally:
        cancel.set()
