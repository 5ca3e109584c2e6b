"""The query plan the chat model writes, and the checks it must pass.

The model never writes SQL: it fills a small JSON plan (what to measure, how to
aggregate, how to group, which rows to keep) and the backend compiles that plan itself.
A plan that names a column the dataset does not have, or names it ambiguously, turns
into a clarification; a plan that is malformed fails the check, and the caller may
give the model one second pass.
"""

from __future__ import annotations

import difflib
import re
from dataclasses import dataclass, field
from typing import Any

from ...core.model_json import loads as json_loads

INTENTS = ("aggregate", "count", "list", "compare", "search", "sentiment", "columns",
           "drivers", "survival", "model", "decline")
AGGREGATES = ("avg", "sum", "count", "min", "max", "median")
FILTER_OPS = ("eq", "neq", "gt", "gte", "lt", "lte", "in", "contains")
MAX_LIMIT = 5_000

# The JSON schema handed to the engine as the reply format of a planning request.
PLAN_SCHEMA: dict[str, Any] = {
    "type": "object",
    "properties": {
        "intent": {"type": "string", "enum": list(INTENTS)},
        "measure": {"type": ["string", "null"]},
        "aggregate": {"type": ["string", "null"], "enum": [*AGGREGATES, None]},
        "group_by": {"type": "array", "items": {"type": "string"}},
        "filters": {"type": "array", "items": {
            "type": "object",
            "properties": {"column": {"type": "string"},
                           "op": {"type": "string", "enum": list(FILTER_OPS)},
                           "value": {}},
            "required": ["column", "op", "value"]}},
        "order": {"type": ["string", "null"], "enum": ["asc", "desc", None]},
        "limit": {"type": ["integer", "null"]},
        "event": {"type": ["object", "null"], "properties": {
            "column": {"type": "string"}, "value": {}}},
    },
    "required": ["intent", "measure", "aggregate", "group_by", "filters", "order", "limit"],
}


@dataclass(frozen=True)
class Column:
    name: str
    label: str
    kind: str  # number, text, boolean, date
    levels: tuple[str, ...] = ()


@dataclass
class Checked:
    """The outcome of checking a plan: `plan` when it passed, else `problem` (the plan
    is malformed: worth a second pass) or `clarify` (the question is ambiguous: ask)."""

    plan: dict[str, Any] | None = None
    problem: str | None = None
    clarify: str | None = None
    clarify_options: list[dict[str, str]] = field(default_factory=list)


def parse(text: str) -> dict[str, Any] | str:
    """The plan in the model's reply, or why it is not one."""
    cleaned = text.strip()
    fenced = re.search(r"\{.*\}", cleaned, re.DOTALL)
    if fenced:
        cleaned = fenced.group(0)
    try:
        value = json_loads(cleaned)
    except ValueError:
        return "The plan is not JSON."
    if not isinstance(value, dict):
        return "The plan is not a JSON object."
    return value


def _resolve(name: Any, columns: list[Column]) -> tuple[Column | None, list[Column]]:
    """The column a plan's name means: exact name, else one case-insensitive match of
    its name or label. Answers (column, []) or (None, candidates)."""
    if not isinstance(name, str) or not name.strip():
        return None, []
    for c in columns:
        if c.name == name:
            return c, []
    wanted = name.strip().casefold()
    hits = [c for c in columns if wanted in (c.name.casefold(), c.label.casefold())]
    if len(hits) == 1:
        return hits[0], []
    if hits:
        return None, hits
    near = difflib.get_close_matches(wanted, [c.name.casefold() for c in columns], n=3, cutoff=0.6)
    partial = [c for c in columns if wanted in c.name.casefold() or wanted in c.label.casefold()]
    found = partial + [c for c in columns if c.name.casefold() in near and c not in partial]
    return None, found[:4]


def _clarify(name: str, candidates: list[Column], question: str) -> Checked:
    if candidates:
        text = (f"Which column do you mean by \"{name}\"? "
                + ", ".join(f"\"{c.label}\"" for c in candidates) + " could fit.")
        options = [{"label": c.label, "question": f"{question} (using the column {c.name})"}
                   for c in candidates]
    else:
        text = (f"This dataset has no column called \"{name}\". Which column should I use?")
        options = []
    return Checked(clarify=text, clarify_options=options)


def _number(value: Any) -> float | None:
    if isinstance(value, bool):
        return None
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, str):
        try:
            return float(value.strip())
        except ValueError:
            return None
    return None


def check(raw: dict[str, Any], columns: list[Column], question: str) -> Checked:
    """Checks a plan against the dataset's columns and answers it normalised: columns
    by their stored names, values of the right kind, a bounded limit."""
    intent = raw.get("intent")
    if intent not in INTENTS:
        return Checked(problem=f"Unknown intent {intent!r}.")
    if intent == "sentiment":
        col, candidates = _resolve(raw.get("measure"), columns)
        if col is None:
            if raw.get("measure") in (None, ""):
                return Checked(problem="A sentiment question names the text column to read.")
            return _clarify(str(raw.get("measure")), candidates, question)
        if col.kind != "text":
            return Checked(problem=f"{col.name} does not hold text.")
        return Checked(plan={"intent": "sentiment", "measure": col.name, "aggregate": None,
                             "group_by": [], "filters": [], "order": None, "limit": None})
    if intent in ("drivers", "model"):
        return _drivers(raw, columns, question, intent)
    if intent == "survival":
        return _survival(raw, columns, question)
    if intent in ("decline", "search", "columns"):
        return Checked(plan={"intent": intent, "measure": None, "aggregate": None,
                             "group_by": [], "filters": [], "order": None, "limit": None})
    plan: dict[str, Any] = {"intent": intent}
    aggregate = raw.get("aggregate")
    if intent == "count":
        aggregate = "count"
    if intent in ("aggregate", "compare") and aggregate not in AGGREGATES:
        aggregate = "avg" if intent == "compare" else aggregate
        if aggregate not in AGGREGATES:
            return Checked(problem=f"Unknown aggregate {aggregate!r}.")
    plan["aggregate"] = aggregate if intent != "list" else None

    measure = raw.get("measure")
    plan["measure"] = None
    needs_measure = intent in ("aggregate", "compare") and plan["aggregate"] != "count"
    if needs_measure or (measure not in (None, "") and intent != "list"):
        if measure in (None, ""):
            return Checked(problem="The plan aggregates but names no measure.")
        col, candidates = _resolve(measure, columns)
        if col is None:
            return _clarify(str(measure), candidates, question)
        if plan["aggregate"] in ("avg", "sum", "median") and col.kind != "number":
            return Checked(problem=f"{col.name} is not a number column, so it cannot be averaged "
                           "or summed.")
        plan["measure"] = col.name

    groups_raw = raw.get("group_by") or []
    if not isinstance(groups_raw, list):
        return Checked(problem="group_by must be a list.")
    groups: list[str] = []
    for name in groups_raw:
        col, candidates = _resolve(name, columns)
        if col is None:
            return _clarify(str(name), candidates, question)
        if col.name not in groups:
            groups.append(col.name)
    if intent == "compare" and len(groups) != 1:
        return Checked(problem="A comparison needs exactly one grouping column.")
    plan["group_by"] = groups

    filters = _filters(raw, columns, question)
    if isinstance(filters, Checked):
        return filters
    plan["filters"] = filters

    order = raw.get("order")
    plan["order"] = order if order in ("asc", "desc") else None
    limit = raw.get("limit")
    if limit is not None and (not isinstance(limit, int) or isinstance(limit, bool) or limit < 1):
        return Checked(problem=f"Unusable limit {limit!r}.")
    plan["limit"] = min(limit, MAX_LIMIT) if limit else None
    return Checked(plan=plan)


def _filters(raw: dict[str, Any], columns: list[Column],
             question: str) -> list[dict[str, Any]] | Checked:
    """The plan's row filters with columns resolved and values of the column's kind,
    or the check that failed."""
    filters_raw = raw.get("filters") or []
    if not isinstance(filters_raw, list):
        return Checked(problem="filters must be a list.")
    filters: list[dict[str, Any]] = []
    for f in filters_raw:
        if not isinstance(f, dict) or f.get("op") not in FILTER_OPS:
            return Checked(problem=f"Unusable filter {f!r}.")
        col, candidates = _resolve(f.get("column"), columns)
        if col is None:
            return _clarify(str(f.get("column")), candidates, question)
        value = f.get("value")
        values = value if isinstance(value, list) else [value]
        if f["op"] == "in" and not isinstance(value, list):
            value = [value]
        if col.kind == "number" and f["op"] != "contains":
            numbers = [_number(v) for v in values]
            if any(n is None for n in numbers):
                return Checked(problem=f"{col.name} holds numbers; {value!r} is not one.")
            value = numbers if f["op"] == "in" else numbers[0]
        elif col.kind == "text" and col.levels and f["op"] in ("eq", "neq", "in"):
            by_fold = {lv.casefold(): lv for lv in col.levels}
            fixed = []
            for v in values:
                text = str(v)
                if text not in col.levels and text.casefold() in by_fold:
                    text = by_fold[text.casefold()]
                fixed.append(text)
            value = fixed if f["op"] == "in" else fixed[0]
        elif not isinstance(value, (str, int, float, bool, list)):
            return Checked(problem=f"Unusable filter value {value!r}.")
        filters.append({"column": col.name, "op": f["op"], "value": value})
    return filters


def _empty(intent: str, measure: str | None) -> dict[str, Any]:
    return {"intent": intent, "measure": measure, "aggregate": None, "group_by": [],
            "filters": [], "order": None, "limit": None}


def _drivers(raw: dict[str, Any], columns: list[Column], question: str,
             intent: str) -> Checked:
    """A question about one outcome (what goes with it, or how well the trained model
    predicts it): the outcome is the measure."""
    if raw.get("measure") in (None, ""):
        return Checked(problem=f"A {intent} question names the outcome column as the measure.")
    col, candidates = _resolve(raw.get("measure"), columns)
    if col is None:
        return _clarify(str(raw.get("measure")), candidates, question)
    return Checked(plan=_empty(intent, col.name))


def _survival(raw: dict[str, Any], columns: list[Column], question: str) -> Checked:
    """Time to an event: the measure is the duration, `event` names the column that says
    whether the event happened (and its value that means it did), one optional group."""
    if raw.get("measure") in (None, ""):
        return Checked(problem="A survival question names the duration column as the measure.")
    duration, candidates = _resolve(raw.get("measure"), columns)
    if duration is None:
        return _clarify(str(raw.get("measure")), candidates, question)
    if duration.kind != "number":
        return Checked(problem=f"{duration.name} does not hold numbers, so it is not a duration.")
    event_raw = raw.get("event")
    if not isinstance(event_raw, dict) or event_raw.get("column") in (None, ""):
        return Checked(problem="A survival question names the event column in event.column.")
    event, candidates = _resolve(event_raw.get("column"), columns)
    if event is None:
        return _clarify(str(event_raw.get("column")), candidates, question)
    if event.name == duration.name:
        return Checked(problem="The duration and the event must be different columns.")
    value = event_raw.get("value")
    if value in (None, ""):
        if event.kind == "boolean":
            value = True
        elif event.kind == "number":
            value = 1  # the usual coding of an event status; checked against the rows
        else:
            options = [{"label": lv, "question": f"{question} (the event is {event.name} = {lv})"}
                       for lv in event.levels[:8]]
            return Checked(clarify=f"Which value of \"{event.label}\" means the event happened?",
                           clarify_options=options)
    elif event.kind == "text" and event.levels:
        by_fold = {lv.casefold(): lv for lv in event.levels}
        value = by_fold.get(str(value).casefold(), str(value))
    plan = _empty("survival", duration.name)
    plan["event"] = {"column": event.name, "value": value}
    filters = _filters(raw, columns, question)
    if isinstance(filters, Checked):
        return filters
    plan["filters"] = filters
    groups_raw = raw.get("group_by") or []
    if not isinstance(groups_raw, list) or len(groups_raw) > 1:
        return Checked(problem="A survival question compares curves by at most one column.")
    for name in groups_raw:
        col, candidates = _resolve(name, columns)
        if col is None:
            return _clarify(str(name), candidates, question)
        if col.name in (duration.name, event.name):
            return Checked(problem="The group must differ from the duration and the event.")
        plan["group_by"] = [col.name]
    return Checked(plan=plan)


def named_terms(question: str, columns: list[Column]) -> tuple[list[str], list[tuple[str, str]]]:
    """The columns (by name) and the category values (column, value) the question names
    in so many words: whole-word, case-insensitive matches of a column's name or label,
    and of a level of a text column."""
    text = question.casefold()

    def said(term: str) -> bool:
        term = term.strip().casefold()
        if len(term) < 2 or term not in text:
            return False
        return re.search(r"(?<![\w])" + re.escape(term) + r"(?![\w])", text) is not None

    named_columns = [c.name for c in columns
                     if said(c.name) or said(c.name.replace("_", " ")) or said(c.label)]
    named_values = [(c.name, lv) for c in columns if c.kind == "text"
                    for lv in c.levels if said(lv)]
    return named_columns, named_values


def verify(question: str, plan: dict[str, Any], columns: list[Column]) -> list[str]:
    """The columns that the question names but the plan does not use: a column named
    as such must be the measure, a group or a filter; a named category value must be
    a filter value or a level of a grouping column. Empty when the plan covers them."""
    used = {plan.get("measure"), *plan.get("group_by", []),
            *(f["column"] for f in plan.get("filters", [])),
            (plan.get("event") or {}).get("column")}
    named_columns, named_values = named_terms(question, columns)
    missing = [c for c in named_columns if c not in used]
    for column, value in named_values:
        if column in plan.get("group_by", []):
            continue
        hit = any(f["column"] == column and (
            f["value"] == value or (isinstance(f["value"], list) and value in f["value"])
            or (isinstance(f["value"], str) and f["value"].casefold() == value.casefold()))
            for f in plan.get("filters", []))
        if not hit and column not in missing:
            missing.append(column)
    return missing
