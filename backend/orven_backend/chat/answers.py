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

import duckdb

from ..analysis import advisor, text
from ..core.errors import DomainError
from ..core.model_json import loads as json_loads
from ..engine import EngineClient, EngineFailed, EngineUnavailable, hardware
from ..engine.client import EngineCancelled
from ..sql import ROW_KEY
from ..store import Store, columns, datasets, diagnostics, enrichment_queue, links
from ..store.chat import chat_turns
from ..store.datasets import agreements, design, scopes, sheets
from ..store.files import uploads
from ..store.projects import glossary
from ..store.settings import embed_limits
from ..texts import answers as text_answers
from . import measures as chat_measures
from . import recheck as chat_recheck
from . import search as chat_search
from . import settings as chat_settings
from . import sql as chat_sql
from .advice import advice
from .analysis import Column, DatasetContext, answer_question, followups
from .analysis.attached import restated
from .analysis.plan import named_terms
from .analysis.suggest import suggested

STATUS = "__ORVEN_STATUS__"
META = "__ORVEN_META__"
ERROR = "__ORVEN_ERROR__"
# Why the dataset may not be changed from chat, or None; as a callable, read only by
# the answers that offer a change (cleaning advice).
Barred = str | Callable[[], str | None] | None
# How long the engine may keep a model loaded after a question.
KEEP_ALIVE = "10m"
# The most text answers a sentiment question reads (a fixed-seed sample above it).
SENTIMENT_SAMPLE = 20_000


def context(store: Store, dataset: Mapping[str, Any],
            types: Mapping[str, str] | None = None, *,
            scoped: bool | None = None) -> DatasetContext:
    """What the pipeline knows of the dataset. `types` is its table's columns (name to
    DuckDB type) when the caller has read them; `scoped`, whether the dataset has a
    stored scope, when the caller has read that (False: its scope is not read again)."""
    profile = chat_sql.column_profile(store, dataset)
    if types is None:
        types = dict(chat_sql.described(store.cursor(), dataset["table_name"]))
    agreement = agreements.get(store, dataset["id"])
    return DatasetContext(
        name=dataset["display_name"], dataset_id=dataset["id"],
        view=chat_sql.view_name(dataset),
        columns=[Column(p["name"], p["label"], p["kind"], tuple(p["levels"])) for p in profile],
        samples={p["name"]: p["samples"] for p in profile if p["samples"]},
        row_count=int(dataset.get("row_count") or 0),
        summary=uploads.summary(store, dataset["id"]),
        scope=None if scoped is False else scopes.result_scope(store, dataset),
        min_cell=agreements.threshold_of(agreement),
        boolean_labels=sheets.boolean_labels(store, dataset["id"], dict(types)),
        rows_barred=agreements.refusal_of(agreement),
        glossary={t["term"]: t["meaning"]
                  for t in glossary.terms(store, dataset["project_id"], known=True)})


class Ports:
    """What the pipeline is handed: the engine for plans, the store for queries."""

    def __init__(self, store: Store, dataset: Mapping[str, Any], client: EngineClient,
                 model: str, status: Callable[[dict[str, Any]], None],
                 cancel: threading.Event | None = None, top_k: int = 5,
                 context: DatasetContext | None = None,
                 types: Mapping[str, str] | None = None, ran: Ran | None = None,
                 scope: list[dict[str, Any]] | None = None) -> None:
        self.store, self.dataset, self.client, self.model = store, dataset, client, model
        # The results of the queries a comparison ran, for the audit to read.
        self.ran = ran if ran is not None else Ran()
        self.top_k = top_k
        # The question's context, when the caller read it: its small-cell threshold
        # then is not read again.
        self.context = context
        # The table's columns and the dataset's stored scope's conditions, each read
        # once an answer (by the caller, when it hands them over).
        self._types = dict(types) if types is not None else None
        self._scope: list[dict[str, Any]] | None = scope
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

    def _columns(self) -> dict[str, str]:
        if self._types is None:
            self._types = dict(chat_sql.described(self.store.cursor(), self.dataset["table_name"]))
        return self._types

    def _scope_conditions(self) -> list[dict[str, Any]]:
        if self._scope is None:
            self._scope = chat_sql.scope_conditions(self.store, self.dataset)
        return self._scope

    def _compiled(self, plan: dict[str, Any]) -> tuple[str, list[Any], list[str]]:
        return chat_sql.compile_plan(plan, self.dataset, self._columns(),
                                     self._scope_conditions())

    def run(self, plan: dict[str, Any]) -> dict[str, Any]:
        sql, params, _ = self._compiled(plan)
        result = chat_sql.run(self.store, self.dataset, sql, params)
        # `query` is what ran, placeholders and all: the recorded claim re-runs it with
        # `params`; `sql` is the same query as the user reads it, values written in.
        return {**result, "sql": _shown(sql, params), "query": sql, "params": params}

    def compare(self, group: str, measure: str, filters: list[dict[str, Any]],
                plan: dict[str, Any]) -> dict[str, Any]:
        # loads scipy when first used, not at start
        from ..analysis import group_compare

        # The plan's query runs first: its counts of each group's values let the
        # comparison draw its checks' sample in the pass that aggregates the groups, and
        # its result is what the audit checks the comparison's figures against.
        sql, params, names = self._compiled(plan)
        sizes = None
        try:
            query = chat_sql.run(self.store, self.dataset, sql, params)
        except (duckdb.Error, DomainError) as exc:
            # The comparison stands without it, and the audit says why it could not
            # check the figures rather than running the query again.
            query = None
            self.ran.keep(sql, params, {"error": getattr(exc, "message", None)
                                        or str(exc).splitlines()[0]})
        if query is not None:
            self.ran.keep(sql, params, query)
            if not query["truncated"]:
                sizes = {row[0]: row[-1] for row in query["rows"]}
        # The stored scope as `_compiled` reads it, so the plan's query and the
        # comparison keep the same rows.
        rel = scopes.scoped_relation(self.store, self.dataset, apply_scope=False,
                                     conditions=[*self._scope_conditions(), *filters],
                                     include_row_key=True, lazy=True)
        min_cell = self.context.min_cell if self.context is not None else \
            agreements.small_cell_threshold(self.store, self.dataset["id"])
        found = group_compare.compare(rel, group, measure, key=ROW_KEY, min_cell=min_cell,
                                      sizes=sizes)
        # The comparison's pass over the rows counted and averaged every group, on the
        # same rows the plan's query reads: its figures are shown as the query's result,
        # in the query's order and under its row cap, and the audit checks them against
        # the query's own.
        counted = found["aggregates"]
        found["result"] = {"columns": names, "rows": [list(r) for r in counted[:chat_sql.ROW_CAP]],
                           "truncated": len(counted) > chat_sql.ROW_CAP,
                           "row_count": len(counted), "sql": _shown(sql, params),
                           "query": sql, "params": params}
        return found

    def status(self, fields: dict[str, Any]) -> None:
        self._status(fields)

    def search(self, question: str) -> dict[str, Any]:
        def queue_index() -> None:
            # One waiting item per dataset: asking again joins it.
            enrichment_queue.add(self.store, self.dataset["id"], self.dataset["project_id"],
                                 embed_limits.INDEX_JOB)

        return chat_search.search(self.store, self.dataset, self.client, question, self.top_k,
                                  queue_index)

    def sentiment(self, column: str) -> dict[str, Any]:
        rows = text_answers.answers(self.store, dict(self.dataset), column,
                                    limit=SENTIMENT_SAMPLE)
        notice = (f"Read a sample of {len(rows['texts']):,} of the {rows['total']:,} answers "
                  f"(fixed seed {rows['seed']}).") if rows["sampled"] else None
        return {"sentiment": text.sentiment_summary(text.compound_scores(rows["texts"]), None),
                "keywords": text.keywords(rows["texts"]), "sample_notice": notice}

    def rank(self, target: str) -> dict[str, Any]:
        return chat_measures.rank(self.store, self.dataset, target)

    def trained_model(self, target: str) -> dict[str, Any] | None:
        return chat_measures.trained_model(self.store, self.dataset, target)

    def survival(self, duration: str, event: str, event_value: Any, group: str | None,
                 filters: list[dict[str, Any]]) -> dict[str, Any]:
        return chat_measures.survival(self.store, self.dataset, duration, event, event_value,
                                      group, filters)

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


class Ran:
    """The results of queries an answer ran, by their SQL and values: its audit reads a
    query's result here rather than running it again on the same data. A query that
    did not run is kept as {"error": why}."""

    def __init__(self) -> None:
        self._found: dict[str, dict[str, Any]] = {}

    @staticmethod
    def _key(sql: str, params: Sequence[Any]) -> str:
        return json.dumps([sql, list(params)], default=str)

    def keep(self, sql: str, params: Sequence[Any], result: dict[str, Any]) -> None:
        self._found[self._key(sql, params)] = result

    def get(self, sql: Any, params: Any) -> dict[str, Any] | None:
        if not isinstance(sql, str) or not isinstance(params, list):
            return None
        return self._found.get(self._key(sql, params))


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
           cancel: threading.Event | None = None, top_k: int = 5,
           mutate_barred: Barred = None,
           attached: Mapping[str, Any] | None = None, ran: Ran | None = None) -> dict[str, Any]:
    """The answer's fields; the turn is stored, and how long it took is kept for the
    performance panel (an answer the user cancelled is not counted). `ran` keeps the
    results of the queries it ran, for `audit_answer`."""
    if attached is not None:
        # A result handed over with the question is restated, never recomputed.
        reply = restated(attached, dataset["display_name"], dataset["id"])
        reply["question"] = question
        reply["turn_id"] = chat_turns.record(store, dataset, question, reply)
        return reply
    started = time.perf_counter()
    try:
        reply = _answer(store, dataset, client, model, question, clarify_answer=clarify_answer,
                        status=status, cancel=cancel, top_k=top_k, mutate_barred=mutate_barred,
                        ran=ran)
        # The turn and the answer's timing are kept in one commit.
        reply["turn_id"] = chat_turns.record(store, dataset, question, reply,
                                             answer_ms=(time.perf_counter() - started) * 1000)
    except EngineCancelled:
        raise
    except Exception:
        diagnostics.record_answer_timing(store, (time.perf_counter() - started) * 1000, True)
        raise
    return reply


def advice_reply(store: Store, dataset: Mapping[str, Any], client: EngineClient, model: str,
                 question: str, mutate_barred: str | None,
                 cancel: threading.Event | None = None) -> dict[str, Any]:
    """A cleaning plan from the data's own scan. The model may pick and order its steps
    and say why; it sets no parameter, and without it the scan's plan stands."""
    found = advice(store, dict(dataset), mutate_barred)
    if len(found["steps"]) > 1:
        try:
            raw = "".join(str((item.get("message") or {}).get("content") or "")
                          for item in client.chat(model, advisor.pick_prompt(question,
                                                                              found["steps"]),
                                                  format=advisor.PICK_SCHEMA,
                                                  keep_alive=KEEP_ALIVE,
                                                  options={"temperature": 0}, cancel=cancel))
            picked = json_loads(raw).get("steps") if raw.strip().startswith("{") else None
        except (EngineUnavailable, EngineFailed, ValueError, AttributeError):
            picked = None
        found["steps"] = advisor.ordered(found["steps"], picked)
        found["summary"] = advisor.plan_summary(found["steps"])
    lead = (f"I scanned {dataset['display_name']} for things to clean." if found["steps"]
            else found["summary"])
    return {"answer": lead, "routed_to": "advisor", "verified": None,
            "citations": [], "sql_used": None, "provenance_claim": None, "question": question,
            "advice": found}


def _answer(store: Store, dataset: Mapping[str, Any], client: EngineClient, model: str,
            question: str, *, clarify_answer: str | None,
            status: Callable[[dict[str, Any]], None],
            cancel: threading.Event | None, top_k: int,
            mutate_barred: Barred = None, ran: Ran | None = None) -> dict[str, Any]:
    if not clarify_answer and advisor.asks_for_cleaning(question):
        barred = mutate_barred() if callable(mutate_barred) else mutate_barred
        return advice_reply(store, dataset, client, model, question, barred, cancel)
    types = dict(chat_sql.described(store.cursor(), dataset["table_name"]))
    # The stored scope is read once: the context says it, the queries keep its rows.
    held = scopes.stored(store, dataset["id"])
    ctx = context(store, dataset, types, scoped=held is not None)
    levels_full = columns.measurement_levels(store, dataset["id"])
    levels = {c: v.get("level") for c, v in levels_full.items()}
    routed = None if clarify_answer else followups.route(question, ctx.columns, levels)
    if routed is not None:
        reply = {"answer": routed["answer"], "routed_to": routed["routed_to"], "verified": None,
                 "citations": [], "sql_used": None, "provenance_claim": None,
                 "question": question, "action": routed["action"],
                 "dataset_name": ctx.name, "dataset_id": ctx.dataset_id}
        if routed["routed_to"] == "test_recommendation":
            found = design.get(store, dict(dataset)) or design.detect(store, dict(dataset))
            reply["test_recommendation"] = followups.test_recommendation(
                routed["test_columns"], types, levels_full, found)
        return reply
    ports = Ports(store, dataset, client, model, status, cancel, top_k, ctx, types, ran,
                  scope=list(held["conditions"]) if held else [])
    reply = answer_question(question, ctx, ports,
                            previous_plan=chat_turns.last_plan(store, dataset["id"]),
                            clarify_answer=clarify_answer)
    _offers(reply, question, ctx, levels)
    _ask_instead(store, dataset, reply, question, levels)
    if ports.seconds > 0:
        reply["tps"] = ports.tokens / ports.seconds
    reply["question"] = question
    claim = reply.get("provenance_claim")
    if isinstance(claim, dict):
        # A recheck later needs to know which dataset, and which version of it, ran it.
        claim.update(dataset_id=dataset["id"], data_version=dataset.get("data_version"))
    return reply


def _offers(reply: dict[str, Any], question: str, ctx: DatasetContext,
            levels: Mapping[str, str | None]) -> None:
    """The Factor Finder link for an outcome the question asks about, and the Statistics
    offer under a comparison of groups. A "what drives" question the query plan could
    not answer becomes a suggestion to open Factor Finder."""
    target = followups.drivers_target(question, ctx.columns, ctx.dataset_id, reply.get("plan"))
    if target is not None:
        reply["drivers_target"] = target
        column = next(c for c in ctx.columns if c.name == target["column"])
        if reply.get("routed_to") in ("aggregate_unanswered", "fallback"):
            found = followups.action("run_factors", column)
            reply.update(answer=followups.ELSEWHERE_TEXT, routed_to="action", action=found,
                         verified=None)
        elif reply.get("routed_to") == "factor_ranking_unavailable":
            # The reason stays the answer; Factor Finder can still rank it there.
            reply["action"] = followups.action("run_factors", column)
    if reply.get("routed_to") == "group_comparison":
        reply["statistics_offer"] = followups.statistics_offer(question, reply.get("plan"),
                                                               ctx.columns, levels)


# Answers that say the question could not be answered from the data: they are not a
# verified result, so they read "Cannot answer" and offer questions that can be.
UNANSWERED = ("fallback", "aggregate_unanswered")


def _ask_instead(store: Store, dataset: Mapping[str, Any], reply: dict[str, Any],
                 question: str, levels: Mapping[str, str | None] | None = None) -> None:
    """Under an answer that is not verified: questions this dataset can answer (each names
    a real column) and, when its query left out a column the question names, the
    question again saying what to do with that column."""
    if reply.get("routed_to") in UNANSWERED:
        reply["verified"] = False
    if reply.get("verified") is not False or reply.get("routed_to") == "action":
        return
    if levels is None:
        levels = {c: v.get("level") for c, v in columns.measurement_levels(store, dataset["id"]).items()}
    roles = {c["column_name"]: c.get("classification")
             for c in columns.list_columns(store, dataset["id"])}
    asked = question.strip().casefold()
    profile = chat_sql.column_profile(store, dataset)
    reply["suggested_questions"] = [q["send"] for q in suggested(profile, levels, roles)
                                    if q["send"].strip().casefold() != asked]
    missing = reply.get("audit_columns") or []
    if reply.get("sql_used") and missing and not reply.get("clarify_options"):
        reply["clarify_options"] = followups.ways_to_ask_again(
            question, reply.get("plan"), missing,
            [Column(p["name"], p["label"], p["kind"], tuple(p["levels"])) for p in profile])


def columns_elsewhere(store: Store, question: str, primary: Mapping[str, Any],
                      others: Sequence[Mapping[str, Any]]) -> list[str]:
    """The columns the question names that only the other datasets have."""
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


def linked_view(store: Store, primary: Mapping[str, Any],
                others: Sequence[Mapping[str, Any]]) -> dict[str, Any] | None:
    """The dataset a confirmed join or stack built from the primary dataset and every
    other one asked about, while its build matches their data; None when there is none."""

    wanted = {str(primary["id"]), *(str(o["id"]) for o in others)}
    for link in links.all_of_project(store, str(primary["project_id"])):
        if link["status"] != links.CONFIRMED or link["kind"] not in links.BUILDS \
                or not link.get("result_dataset_id"):
            continue
        touched = links.involved(link)
        if not wanted <= set(touched):
            continue
        if links.shown_status(link, links.versions(store, touched)) != links.CONFIRMED:
            continue
        return dict(datasets.get(store, link["result_dataset_id"]))
    return None


# What a re-run of the recorded query may say without casting doubt on the answer.
_AUDIT_PASSES = ("reproduced", "same_result", "current_only")


def audit_answer(store: Store, reply: dict[str, Any], ran: Ran | None = None) -> None:
    """Checks an answer against the rows it used: its recorded query runs again, through
    the read-only check every query from outside the compiler passes, and must give the
    recorded result. A query the answer already ran beside figures of its own (`ran`)
    is not run again: its result is checked against them. One that does not agree
    loses its Verified mark and says why; the stored turn is rewritten to match."""
    claim = reply.get("provenance_claim")
    if not isinstance(claim, dict) or claim.get("kind") != "sql_rerun":
        return
    now = ran.get(claim.get("sql"), claim.get("params") or []) if ran is not None else None
    verdict = chat_recheck.recheck(store, claim) if now is None else \
        chat_recheck.recheck(store, claim, now=now)
    if verdict["status"] in _AUDIT_PASSES:
        return
    reply.update(verified=False, confidence=None)
    dataset_id = claim.get("dataset_id")
    if dataset_id and not reply.get("suggested_questions"):
        _ask_instead(store, datasets.get(store, str(dataset_id)), reply,
                     str(reply.get("question") or ""))
    facts = dict(reply.get("answer_facts") or {"method_line": None, "caveats": []})
    facts["caveats"] = [*(facts.get("caveats") or []), {
        "text": "A check ran this answer's query and did not get the same result: "
                + verdict["explanation"], "severity": "hard", "kind": "audit"}]
    reply["answer_facts"] = facts
    if reply.get("turn_id"):
        chat_turns.amend(store, str(reply["turn_id"]), reply)


# What still works when the engine does not: everything that computes without words.
WORKS_WITHOUT_ENGINE = ("Statistics, charts, Clean, Factor Finder, Patterns and Predict work "
                        "without it.")


def engine_down_text(fact: Mapping[str, Any]) -> str:
    """Why a question cannot be answered now, by the engine's state, and what still
    works: said at once rather than after waiting on an engine that is not there."""
    state = fact.get("state")
    if state == "not_installable":
        reason = str(fact.get("reason") or "").strip()
        return ("ORVEN cannot answer questions in words on this computer: its AI engine is "
                "not installed, and it cannot be installed here"
                + (f": {reason.rstrip('.')}" if reason else "") + ". " + WORKS_WITHOUT_ENGINE)
    if state == "not_installed":
        return ("ORVEN's AI engine is not installed yet, so it cannot answer questions in "
                "words. Set it up in Settings, under AI and Chat. " + WORKS_WITHOUT_ENGINE)
    return ("ORVEN's AI engine is installed but not running. Start it, then ask again. "
            + WORKS_WITHOUT_ENGINE)


def refusal_lines(message: str, fact: Mapping[str, Any]) -> Iterator[str]:
    """A streamed answer that is only its error: the engine is not there to ask."""
    yield _line(ERROR + json.dumps({"message": message, "ollama_down": True,
                                    "engine_state": fact.get("state")}))
    yield "data: [DONE]\n\n"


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
                 clarify_answer: str | None = None, top_k: int = 5,
                 mutate_barred: Barred = None,
                 attached: Mapping[str, Any] | None = None,
                 indexing: Mapping[str, Any] | None = None,
                 audit: bool = False) -> Iterator[str]:
    """The streamed answer's lines, produced on a worker thread so that a closed
    connection (the caller sets `cancel`) stops the engine request at once.
    `indexing` is the search index's status while it is being built; with `audit`
    the answer is checked against its rows after its text, under an `auditing`
    status."""
    out: queue.Queue[str | None] = queue.Queue()

    def status(fields: dict[str, Any]) -> None:
        out.put(_line(STATUS + json.dumps(fields)))

    def work() -> None:
        try:
            try:
                cold = is_cold(client, model) if attached is None else False
            except EngineUnavailable as exc:
                raise exc
            if attached is None:
                eta = eta_seconds(client, model, cold)
                status({"cold_model": cold, "model": model, "eta_seconds": eta,
                        **(indexing or {})})
            ran = Ran()
            reply = answer(store, dataset, client, model, question, top_k=top_k,
                           clarify_answer=clarify_answer, status=status, cancel=cancel,
                           mutate_barred=mutate_barred, attached=attached, ran=ran)
            if cold:
                status({"model_ready": True})
            for piece in _pieces(str(reply.get("answer") or "")):
                if cancel.is_set():
                    return
                out.put(_line(piece))
            if audit and isinstance(reply.get("provenance_claim"), dict):
                status({"auditing": True})
                audit_answer(store, reply, ran)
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
