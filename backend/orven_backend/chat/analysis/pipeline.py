"""From a question to an answer: the model plans, the backend checks, compiles, runs
and words the answer from the result.

The pipeline is handed what it needs as plain callables (`Ports`): asking the model
for a reply, running a checked plan, comparing groups, reporting a status. It never
talks to the database or the engine itself, so the same path answers the streamed and
the plain chat routes and anything else that asks a question of a dataset.
"""

from __future__ import annotations

import json
import re
import uuid
from dataclasses import dataclass, field
from typing import Any, Callable, Protocol

from . import plan as plans
from . import wording
from .plan import Column

CONFIDENCE = "high"
DECLINE_TEXT = ("I can only answer questions that a query over this dataset's columns can "
                "settle, such as averages, counts or comparisons between groups. Try naming a "
                "column.")
FALLBACK_TEXT = ("I could not turn that question into a query I could check, even on a second "
                 "try. Try rephrasing it or naming the column you mean.")


class Ports(Protocol):
    def ask(self, messages: list[dict[str, Any]], schema: dict[str, Any]) -> str: ...

    def run(self, plan: dict[str, Any]) -> dict[str, Any]: ...

    def compare(self, group: str, measure: str, filters: list[dict[str, Any]],
                plan: dict[str, Any]) -> dict[str, Any]: ...

    def status(self, fields: dict[str, Any]) -> None: ...

    def search(self, question: str) -> dict[str, Any]: ...

    def say(self, messages: list[dict[str, Any]]) -> str: ...

    def sentiment(self, column: str) -> dict[str, Any]: ...

    def rank(self, target: str) -> dict[str, Any]: ...

    def trained_model(self, target: str) -> dict[str, Any] | None: ...

    def survival(self, duration: str, event: str, event_value: Any, group: str | None,
                 filters: list[dict[str, Any]]) -> dict[str, Any]: ...


@dataclass
class DatasetContext:
    name: str
    dataset_id: str
    view: str
    columns: list[Column]
    row_count: int
    summary: str | None = None
    samples: dict[str, list[str]] = field(default_factory=dict)
    scope: dict[str, Any] | None = None
    min_cell: int | None = None
    # Why rows of this dataset may not be shown (its data agreement), or None.
    rows_barred: str | None = None
    boolean_labels: dict[str, Any] = field(default_factory=dict)
    # The project's own shorthand: term -> what it means.
    glossary: dict[str, str] = field(default_factory=dict)

    @property
    def labels(self) -> dict[str, str]:
        return {c.name: c.label for c in self.columns}


def prompt(question: str, ctx: DatasetContext, previous: dict[str, Any] | None,
           problem: str | None = None) -> list[dict[str, Any]]:
    described = []
    for c in ctx.columns:
        line: dict[str, Any] = {"name": c.name, "type": c.kind}
        if c.label != c.name:
            line["label"] = c.label
        if c.levels:
            line["levels"] = list(c.levels[:30])
        elif ctx.samples.get(c.name):
            line["samples"] = ctx.samples[c.name][:5]
        described.append(line)
    system = (
        "You turn a question about one table into a JSON query plan. Use only the column "
        "names listed. intent: aggregate (one number per group or overall), count, list "
        "(show rows), compare (a numeric measure across the groups of one column), search "
        "(an open question about what the rows say, answered from the most relevant rows), "
        "sentiment (how positive or negative a text column's answers are; measure names it), "
        "columns (what the table holds: its columns and size), "
        "drivers (which columns go together most with one outcome column; measure names the "
        "outcome), model (how well the trained prediction model predicts an outcome column and "
        "what weighs most in it; measure names the outcome), survival (time until an event: "
        "measure names the duration column, event "
        "{column, value} the column that records whether the event happened and its value "
        "that means it did, group_by at most one column to compare), "
        "decline (the table cannot answer it). aggregate is one of avg, sum, count, min, max, median. "
        "filters keep rows: {column, op (eq, neq, gt, gte, lt, lte, in, contains), value}. "
        "Answer with the JSON plan only.")
    context = {"table": ctx.view, "rows": ctx.row_count, "columns": described}
    if ctx.summary:
        context["what_each_row_is"] = ctx.summary
    if ctx.glossary:
        context["the_researchers_shorthand"] = ctx.glossary
    if previous:
        context["previous_plan"] = previous
    messages = [{"role": "system", "content": system},
                {"role": "user", "content": json.dumps(context) + "\n\nQuestion: " + question}]
    if problem:
        messages.append({"role": "user", "content": "Your last plan was not usable: " + problem
                         + " Write the plan again."})
    return messages


def _base(ctx: DatasetContext) -> dict[str, Any]:
    return {
        "answer": "", "routed_to": None, "verified": None, "confidence": None,
        "unauditable": None, "sql_used": None, "sql_retry_used": None, "escalated": False,
        "provenance_claim": None, "viz_column": None, "citations": [], "table_data": None,
        "is_table_mode": False, "is_column_edit": False, "action": None,
        "clarify_options": [], "answer_facts": None, "suppression": None,
        "columns_used": [], "scope": ctx.scope, "plan": None, "audit_columns": [],
        "dataset_name": ctx.name, "dataset_id": ctx.dataset_id,
    }


def _plan(question: str, ctx: DatasetContext, ports: Ports,
          previous: dict[str, Any] | None) -> tuple[plans.Checked, bool]:
    """The checked plan, with one second pass when the first fails its checks."""
    problem = None
    for attempt in (1, 2):
        if attempt == 2:
            ports.status({"escalating": True})
        raw = plans.parse(ports.ask(prompt(question, ctx, previous, problem), plans.PLAN_SCHEMA))
        checked = plans.check(raw, ctx.columns, question) if isinstance(raw, dict) \
            else plans.Checked(problem=raw)
        if checked.problem is None:
            return checked, attempt == 2
        problem = checked.problem
    return checked, True


def _p_text(p: float) -> str:
    return "p < 0.001" if p < 0.001 else f"p = {p:.3f}"


def test_sentence(test: dict[str, Any]) -> str:
    if test["test"] == "welch_t":
        g = test.get("hedges_g")
        effect = f" Hedges' g = {g:.2f}." if g is not None else ""
        return (f" Welch's t-test: t = {test['statistic']:.2f}, df = {test['df']:.1f}, "
                f"{_p_text(test['p_value'])}.{effect}")
    return (f" Welch's ANOVA: F = {test['statistic']:.2f} (df {test['df1']:.0f}, "
            f"{test['df2']:.1f}), {_p_text(test['p_value'])}.")


def assumption_caveats(checks: dict[str, Any]) -> list[dict[str, Any]]:
    """Caveats from the assumption checks: unequal spreads, and small groups whose
    values do not look normal."""
    caveats = []
    levene = checks.get("levene")
    if levene and not levene["equal_variances"]:
        caveats.append({"text": "The groups' spreads differ (Levene's test, p = "
                        f"{levene['p_value']:.3f}); Welch's test does not assume equal spreads.",
                        "severity": "soft", "kind": "variance"})
    for s in checks.get("shapiro") or []:
        if not s["normal"] and s["n_tested"] < 30:
            caveats.append({"text": f"Values in {wording.cell(s['group'])} do not look normally "
                            f"distributed (Shapiro-Wilk p = {s['p_value']:.3f}) and the group is "
                            "small, so the p-value is approximate.", "severity": "hard",
                            "kind": "normality"})
    return caveats


SUPPRESSED = "suppressed"


def _suppress(rows: list[list[Any]], agg_at: int, n_at: int, min_cell: int | None) -> int:
    """Withholds each group smaller than the agreement's threshold: its figure and its
    row count both read "suppressed", in the table and in the recorded result alike."""
    hidden = 0
    if not min_cell:
        return 0
    for row in rows:
        if isinstance(row[n_at], int) and row[n_at] < min_cell:
            row[agg_at] = SUPPRESSED
            row[n_at] = SUPPRESSED
            hidden += 1
    return hidden


def _small_filtered(n: int, plan: dict[str, Any], ctx: DatasetContext) -> bool:
    """An ungrouped figure computed from fewer rows than the agreement's threshold, once
    a filter (the question's or the dataset's row filter) has narrowed the rows. The
    whole table's own figures are its size, which every page shows."""
    filtered = bool(plan.get("filters")) or ctx.scope is not None
    return bool(ctx.min_cell) and filtered and 0 < n < (ctx.min_cell or 0)


def column_labels(names: list[str], labels: dict[str, str]) -> dict[str, str]:
    """The header each result column shows: the dataset's label for its own columns,
    "Average <label>" and the like for a computed figure, "Rows" for a row count."""
    found: dict[str, str] = {}
    for name in names:
        if name in labels:
            found[name] = labels[name]
        elif name == "n":
            found[name] = "Rows"
        else:
            op, _, measure = name.partition("_")
            if op in wording.OP_TITLES and measure in labels:
                found[name] = f"{wording.OP_TITLES[op]} {labels[measure]}"
    return found


def _table(result: dict[str, Any], ctx: DatasetContext) -> dict[str, Any]:
    return {"columns": result["columns"], "rows": result["rows"], "truncated": result["truncated"],
            "row_count": result["row_count"],
            "column_labels": column_labels(result["columns"], ctx.labels),
            "boolean_labels": {c: v for c, v in ctx.boolean_labels.items()
                               if c in result["columns"]}}


def _claim(result: dict[str, Any], withheld_below: int | None = None) -> dict[str, Any]:
    claim = {"kind": "sql_rerun", "sql": result.get("query", result["sql"]),
             "params": result.get("params", []),
             "result": {"columns": result["columns"], "rows": result["rows"][:50],
                        "row_count": result["row_count"]}}
    if withheld_below:
        # The recorded rows hold withheld cells; a recheck compares the rest.
        claim["withheld_below"] = withheld_below
    return claim


def _facts(ctx: DatasetContext, plan: dict[str, Any], rows_used: int | None,
           caveats: list[dict[str, Any]], **extra: Any) -> dict[str, Any]:
    return {"method_line": None, "rows_used": rows_used, "rows_in_table": ctx.row_count,
            "filtered": bool(plan.get("filters")) or ctx.scope is not None,
            "nulls_ignored": extra.pop("nulls_ignored", 0), "caveats": caveats,
            "op": plan.get("aggregate"), **extra}


def answer_question(question: str, ctx: DatasetContext, ports: Ports, *,
                    previous_plan: dict[str, Any] | None = None,
                    clarify_answer: str | None = None) -> dict[str, Any]:
    """Answers one question about one dataset; every number in the reply comes from
    a query the backend compiled and ran, or from the group comparison's tests."""
    reply = _base(ctx)
    asked = question if not clarify_answer else f"{question}\nClarification: {clarify_answer}"
    checked, escalated = _plan(asked, ctx, ports, previous_plan)
    reply["escalated"] = escalated
    if checked.clarify:
        # The clarification record the page answers with: its readings, an id of its
        # own and the question it keeps while the user chooses.
        clarify = {"options": [o["label"] for o in checked.clarify_options],
                   "id": uuid.uuid4().hex, "partial": question, "round": 1}
        reply.update(answer=checked.clarify, routed_to="column_ambiguous",
                     action={"type": "clarify", "params": {}, "preview": None,
                             "target_tab": None, "clarify": clarify},
                     clarify_options=checked.clarify_options)
        return reply
    if checked.plan is None:
        reply.update(answer=FALLBACK_TEXT, routed_to="fallback")
        return reply
    plan = checked.plan
    reply["plan"] = plan
    if plan["intent"] == "decline":
        reply.update(answer=DECLINE_TEXT, routed_to="aggregate_unanswered")
        return reply
    if plan["intent"] in ("list", "search") and ctx.rows_barred:
        reply.update(answer=ctx.rows_barred + " Ask for a count, an average or another summary "
                     "instead.", routed_to="rows_barred_under_aggregation")
        return reply
    if plan["intent"] == "columns":
        kinds = {"number": "numbers", "text": "text", "boolean": "yes/no", "date": "dates"}
        listed = "; ".join(f"{c.label} ({kinds.get(c.kind, c.kind)})" for c in ctx.columns)
        reply.update(answer=f"{ctx.name} has {ctx.row_count} rows and {len(ctx.columns)} "
                     f"columns: {listed}.", routed_to="dataset_shape")
        return reply
    if plan["intent"] == "search":
        return _retrieved(question, ctx, ports, reply)
    if plan["intent"] == "sentiment":
        return _sentiment(ctx, ports, plan, reply)
    if plan["intent"] == "drivers":
        return _drivers(question, ctx, ports, plan, reply)
    if plan["intent"] == "survival":
        return _survival(question, ctx, ports, plan, reply)
    if plan["intent"] == "model":
        return _trained_model(question, ctx, ports, plan, reply)
    if plan["intent"] in ("aggregate", "compare") and plan["aggregate"] == "avg" \
            and len(plan["group_by"]) == 1 and plan["measure"]:
        return _group_comparison(question, ctx, ports, plan, reply)
    return _sql(question, ctx, ports, plan, reply)


def _verify(question: str, ctx: DatasetContext, plan: dict[str, Any],
            reply: dict[str, Any], route: str, unverified_route: str) -> None:
    missing = plans.verify(question, plan, ctx.columns)
    reply["verified"] = not missing
    reply["confidence"] = CONFIDENCE if not missing else None
    reply["audit_columns"] = missing
    reply["routed_to"] = route if not missing else unverified_route


def _sql(question: str, ctx: DatasetContext, ports: Ports, plan: dict[str, Any],
         reply: dict[str, Any]) -> dict[str, Any]:
    # Whole rows show the columns the dataset shows, never its hidden ones.
    result = ports.run({**plan, "visible": [c.name for c in ctx.columns]}
                       if plan["intent"] == "list" else plan)
    labels = ctx.labels
    rows = result["rows"]
    groups = plan["group_by"]
    op = plan.get("aggregate")
    caveats: list[dict[str, Any]] = []
    hidden = 0
    if plan["intent"] == "list":
        text = wording.list_sentence(result["row_count"], len(rows), plan["filters"], labels)
        rows_used = result["row_count"]
    elif groups:
        n_at = result["columns"].index("n")
        agg_at = len(groups) if op != "count" else n_at
        rows_used = sum(r[n_at] for r in rows if isinstance(r[n_at], int))
        # A count by group is itself the small cell: it is withheld like any figure.
        hidden = _suppress(rows, agg_at, n_at, ctx.min_cell)
        if len(groups) == 1:
            items = [(r[0], None, f"fewer than {ctx.min_cell}") if r[n_at] == SUPPRESSED
                     else (r[0], r[agg_at], r[n_at]) for r in rows]
            text = wording.grouped_sentence(op or "count", plan["measure"], groups[0], items,
                                            labels, plan["filters"])
        else:
            text = (f"{wording.OP_TITLES[op or 'count']} by "
                    + " and ".join(labels.get(g, g) for g in groups)
                    + f": {result['row_count']} combinations, in the table.")
    else:
        row = rows[0] if rows else [None, 0]
        n = int(row[-1] or 0)
        value = row[0] if op != "count" else n
        rows_used = n
        if _small_filtered(n, plan, ctx):
            # A figure over a filtered handful of rows is a small cell like any group:
            # both it and the row count behind it are withheld.
            hidden = _suppress(rows, 0, len(row) - 1, ctx.min_cell)
            rows_used = None
            text = wording.withheld_sentence(op or "count", plan["measure"], ctx.min_cell,
                                             plan["filters"], labels)
        else:
            text = wording.aggregate_sentence(op or "count", plan["measure"], value, n,
                                              plan["filters"], labels)
    if result["truncated"]:
        caveats.append({"text": f"Only the first {len(rows)} of {result['row_count']} result rows "
                        "were kept.", "severity": "soft", "kind": "row_cap"})
    reply.update(answer=text, sql_used=result["sql"], table_data=_table(result, ctx),
                 provenance_claim=_claim(result, ctx.min_cell if hidden else None),
                 columns_used=[c for c in [plan["measure"], *groups] if c],
                 answer_facts=_facts(ctx, plan, rows_used, caveats),
                 viz_column=plan["measure"] if plan["intent"] == "aggregate" and not groups
                 else None,
                 # Rows asked for are shown as a table the user can export whole.
                 is_table_mode=plan["intent"] == "list")
    if hidden:
        reply["suppression"] = {"applied": True, "suppressed_count": hidden,
                                "message": f"{hidden} group(s) suppressed: fewer than "
                                           f"{ctx.min_cell} rows." if groups else
                                           f"The figure was withheld: fewer than "
                                           f"{ctx.min_cell} rows."}
    _verify(question, ctx, plan, reply, "sql", "sql_unverified")
    return reply


def _group_comparison(question: str, ctx: DatasetContext, ports: Ports, plan: dict[str, Any],
                      reply: dict[str, Any]) -> dict[str, Any]:
    group, measure = plan["group_by"][0], plan["measure"]
    plan = {**plan, "intent": "aggregate", "order": None, "limit": None}
    # The comparison's own pass gives the plan's query result (`result`: each group's
    # mean and count) beside its tests.
    compared = ports.compare(group, measure, plan["filters"], plan)
    result = compared["result"]
    by_group = {g["group"]: g for g in compared["groups"]}
    rows: list[list[Any]] = []
    n_labels: list[str] = []
    items = []
    for g, avg, n in result["rows"]:
        found = by_group.get(g)
        hidden = bool(found and found["suppressed"])
        value = None if hidden else avg
        # A withheld group's size is withheld too: the sentence says "fewer than".
        rows.append([g, value, None if hidden else n])
        label = f"fewer than {ctx.min_cell}" if hidden else str(n)
        n_labels.append(label)
        items.append((g, value, label))
    labels = ctx.labels
    text = wording.grouped_sentence("avg", measure, group, items, labels, plan["filters"])
    test = compared["test"]
    if test is not None:
        text += test_sentence(test)
    else:
        text += f" No significance test: {compared['reason']}"
    checks = compared["assumption_checks"]
    caveats = assumption_caveats(checks)
    table = _table({**result, "rows": rows}, ctx)
    table["n_label"] = n_labels
    suppression = compared["suppression"]
    reply.update(
        answer=text, sql_used=result["sql"], table_data=table,
        provenance_claim=_claim({**result, "rows": rows},
                                ctx.min_cell if compared["suppression"]["applied"] else None),
        columns_used=[measure, group],
        answer_facts=_facts(ctx, plan, compared["rows_used"], caveats,
                            assumption_checks=checks,
                            assumption_test=test["test"] if test else None,
                            test=test),
        suppression=suppression if suppression["applied"] else None)
    _verify(question, ctx, plan, reply, "group_comparison", "group_comparison")
    return reply


StatusFn = Callable[[dict[str, Any]], None]


NO_ROWS_TEXT = ("No rows of this dataset mention what the question asks about, so there is "
                "nothing to summarise. Try other words, or ask about a column.")
# Words that claim something about the whole table, which a handful of rows cannot back.
_WHOLE_TABLE = re.compile(r"\b(average|mean|median|total|overall|most|majority|percent|"
                          r"percentage|%|all rows|every row|in general|typically)\b", re.I)


def grounded(summary: str, rows: list[dict[str, Any]]) -> bool:
    """Every number in the summary is one of the cited rows' numbers, and every quoted
    phrase appears in one of their texts."""
    numbers: list[float] = []
    texts: list[str] = []
    for row in rows:
        for key, value in row.items():
            if key in ("_row_id", "_score"):
                continue
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                numbers.append(float(value))
            elif value is not None:
                text = str(value)
                texts.append(text.casefold())
                numbers += [float(t.replace(",", "")) for t in wording.numbers_in(text)]
    if not wording.checked_narration(summary, numbers):
        return False
    quoted = re.findall(r"\"([^\"]{3,})\"", summary)
    return all(any(q.casefold() in t for t in texts) for q in quoted)


def _retrieved(question: str, ctx: DatasetContext, ports: Ports,
               reply: dict[str, Any]) -> dict[str, Any]:
    """An open question: the rows nearest to it, summarised by the model with the rows
    cited; the summary is checked against those rows."""
    found = ports.search(question)
    rows = found["rows"]
    retrieval = found["retrieval"]
    citations = [{**row, "dataset_name": ctx.name, "_retrieval": retrieval} for row in rows]
    if not rows:
        reply.update(answer=NO_ROWS_TEXT, routed_to="rag", citations=[], verified=False)
        return reply
    listed = "\n".join(f"[{i + 1}] " + json.dumps({k: v for k, v in row.items()
                                                   if k not in ("_row_id", "_score")}, default=str)
                       for i, row in enumerate(rows))
    summary = ports.say([
        {"role": "system", "content": "Answer the question from these rows only, in two or "
         "three sentences. Cite rows as [n]. Use only numbers and words that the rows hold; "
         "do not claim anything about rows you were not shown."},
        {"role": "user", "content": f"Rows:\n{listed}\n\nQuestion: {question}"}]).strip()
    whole = bool(_WHOLE_TABLE.search(summary))
    checked = grounded(re.sub(r"\[\d+\]", "", summary), rows)
    reply.update(answer=summary, routed_to="rag", citations=citations,
                 verified=checked and not whole, confidence="medium" if checked and not whole
                 else None, unauditable="aggregate" if whole else None,
                 columns_used=[c for c in found.get("columns", [])])
    if found.get("note"):
        reply["answer_facts"] = {"method_line": None, "rows_used": None,
                                 "rows_in_table": ctx.row_count, "filtered": False,
                                 "nulls_ignored": 0, "op": None,
                                 "caveats": [{"text": found["note"], "severity": "soft",
                                              "kind": "index_limit"}]}
    return reply


def _pct(share: float | None) -> str:
    return "not available" if share is None else f"{round(share * 100)}%"


def _sentiment(ctx: DatasetContext, ports: Ports, plan: dict[str, Any],
               reply: dict[str, Any]) -> dict[str, Any]:
    """How positive or negative a text column's answers are (VADER), with the words
    that carry most weight across them (TF-IDF): computed, not written by the model."""
    column = plan["measure"]
    found = ports.sentiment(column)
    label = ctx.labels.get(column, column)
    s = found["sentiment"]
    if not s["count"]:
        reply.update(answer=f"{label} has no text answers to read.", routed_to="nlp",
                     verified=True, confidence=CONFIDENCE, columns_used=[column])
        return reply
    words = ", ".join(k["keyword"] for k in found["keywords"][:5])
    text = (f"Sentiment of {label} (VADER + TF-IDF keywords): {_pct(s['positive_pct'])} positive, "
            f"{_pct(s['neutral_pct'])} neutral, {_pct(s['negative_pct'])} negative; mean compound "
            f"score {s['compound_mean']:.2f} over {s['count']} answers.")
    if words:
        text += f" Words used most: {words}."
    caveats = [{"text": found["sample_notice"], "severity": "soft", "kind": "sample"}] \
        if found.get("sample_notice") else []
    reply.update(answer=text, routed_to="nlp", verified=True, confidence=CONFIDENCE,
                 columns_used=[column],
                 answer_facts={"method_line": None, "rows_used": s["count"],
                               "rows_in_table": ctx.row_count, "filtered": False,
                               "nulls_ignored": 0, "caveats": caveats, "op": None})
    return reply


_MEASURE_NAMES = {None: "r", "eta": "η", "cramers_v": "Cramér's V"}
DRIVERS_SHOWN = 5


def _drivers(question: str, ctx: DatasetContext, ports: Ports, plan: dict[str, Any],
             reply: dict[str, Any]) -> dict[str, Any]:
    """Which columns go together most with an outcome: the dataset's correlation
    ranking, read as it stands (a ranking, not a fitted model)."""
    target = plan["measure"]
    labels = ctx.labels
    label = labels.get(target, target)
    found = ports.rank(target)
    if found.get("unavailable"):
        reply.update(answer=f"I could not rank the columns against {label}: "
                     f"{found['unavailable']}", routed_to="factor_ranking_unavailable",
                     columns_used=[target])
        return reply
    ranked = found["columns"]
    top = [c for c in ranked if c.get("value") is not None][:DRIVERS_SHOWN]
    if not top:
        text = f"No other column could be ranked against {label}."
    else:
        listed = ", ".join(
            f"{labels.get(c['name'], c['name'])} ({_MEASURE_NAMES.get(c.get('measure'), 'r')} = "
            f"{c['value']:.2f}, n={c['n']})" for c in top)
        text = (f"The columns that go together most with {label}, strongest first: {listed}. "
                "This is a correlation ranking, not a fitted model: it shows which columns "
                "move together, not what causes what.")
    caveats: list[dict[str, Any]] = []
    if (found.get("_cache") or {}).get("quality") == "fast":
        caveats.append({"text": "A quick estimate read from a sample of the rows; the full "
                        "ranking is worked out in the background.", "severity": "soft",
                        "kind": "sample"})
    for c in top:
        if c.get("leakage_note"):
            caveats.append({"text": c["leakage_note"], "severity": "hard", "kind": "leakage"})
    for notice in (found.get("suppression") or {}).get("notices") or []:
        caveats.append({"text": notice["text"], "severity": "soft", "kind": "suppression"})
    table = {"columns": ["column", "measure", "value", "n", "p_adjusted"],
             "rows": [[c["name"], _MEASURE_NAMES.get(c.get("measure"), "r"), c.get("value"),
                       c.get("n"), c.get("p_adjusted")] for c in ranked],
             "truncated": False, "row_count": len(ranked), "boolean_labels": {}}
    reply.update(answer=text, routed_to="factor_ranking", verified=True, confidence=CONFIDENCE,
                 table_data=table, columns_used=[target, *(c["name"] for c in top)],
                 answer_facts={"method_line": None, "rows_used": found.get("row_count"),
                               "rows_in_table": ctx.row_count, "filtered": ctx.scope is not None,
                               "nulls_ignored": 0, "caveats": caveats, "op": None})
    _not_covered(question, ctx, {target, *(c["name"] for c in ranked)}, reply)
    return reply


def _not_covered(question: str, ctx: DatasetContext, covered: set[str],
                 reply: dict[str, Any]) -> None:
    """An answer over every row in scope: a column it covers may be named, but a named
    column it does not cover, or a category value (a subset of the rows), is not
    answered by it."""
    named_columns, named_values = plans.named_terms(question, ctx.columns)
    missing = [c for c in named_columns if c not in covered]
    missing += [c for c, _ in named_values if c not in missing]
    if missing:
        reply.update(verified=False, confidence=None, audit_columns=missing)


def _median_text(curve: dict[str, Any]) -> str:
    med = curve.get("median_survival")
    if med is None:
        return "median not reached"
    low, high = curve.get("median_ci_low"), curve.get("median_ci_high")
    ci = (f" (95% CI {wording.number(low)} to {wording.number(high)})"
          if low is not None and high is not None else "")
    return f"median {wording.number(med)}{ci}"


def _survival(question: str, ctx: DatasetContext, ports: Ports, plan: dict[str, Any],
              reply: dict[str, Any]) -> dict[str, Any]:
    """Time to an event: the Kaplan-Meier estimate the Statistics page computes, with
    the log-rank test when groups are compared."""
    duration, event = plan["measure"], plan["event"]
    group = plan["group_by"][0] if plan["group_by"] else None
    labels = ctx.labels
    found = ports.survival(duration, event["column"], event["value"], group, plan["filters"])
    used = [c for c in (duration, event["column"], group) if c]
    if found.get("unavailable"):
        reply.update(answer="I could not estimate the time to the event: "
                     + found["unavailable"], routed_to="aggregate_unanswered", columns_used=used)
        return reply
    head = (f"Kaplan-Meier estimate of {labels.get(duration, duration)} until "
            f"{labels.get(event['column'], event['column'])} is {wording.cell(event['value'])}")
    where = wording.filter_phrase(plan["filters"], labels)
    if where:
        head += f" where {where}"
    if group is None:
        text = (f"{head}: {_median_text(found)}, from {found['n_obs']} rows with "
                f"{found['n_events']} events and {found['n_censored']} censored.")
    else:
        parts = ", ".join(f"{c['group']} {_median_text(c)} (n={c['n']}, {c['events']} events)"
                          for c in found["curves"])
        text = f"{head}, by {labels.get(group, group)}: {parts}."
        rank = found.get("logrank")
        if rank:
            text += (f" Log-rank test: χ² = {rank['chi2']:.2f}, df = {rank['df']}, "
                     f"{_p_text(rank['p_value'])}.")
    caveats = []
    sample = found.get("sample") or {}
    if sample.get("sampled"):
        caveats.append({"text": f"Read a sample of {sample['sample_size']:,} of the "
                        f"{sample['total_rows']:,} rows (fixed seed {sample['seed']}).",
                        "severity": "soft", "kind": "sample"})
    table = {"columns": ["group", "n", "events", "censored", "median"],
             "rows": [[c["group"], c["n"], c["events"], c["censored"], c["median_survival"]]
                      for c in found["curves"]],
             "truncated": False, "row_count": len(found["curves"]), "boolean_labels": {}}
    reply.update(answer=text, table_data=table, columns_used=used,
                 answer_facts={"method_line": None, "rows_used": found["n_obs"],
                               "rows_in_table": ctx.row_count,
                               "filtered": ctx.scope is not None or bool(plan["filters"]),
                               "nulls_ignored": int(found.get("blank_rows") or 0),
                               "caveats": caveats, "op": None})
    _verify(question, ctx, plan, reply, "survival_km", "survival_km")
    return reply


_METRIC_NAMES = {"r2": "R\u00b2", "accuracy": "accuracy"}


def _trained_model(question: str, ctx: DatasetContext, ports: Ports, plan: dict[str, Any],
                   reply: dict[str, Any]) -> dict[str, Any]:
    """How well the dataset's trained prediction model predicts an outcome, read from
    the model's own record: its cross-validated score and the inputs that weigh most."""
    target = plan["measure"]
    labels = ctx.labels
    label = labels.get(target, target)
    found = ports.trained_model(target)
    if not found:
        reply.update(answer=f"No prediction model has been trained for {label} on this dataset "
                     "yet. Train one on the Predict page, then ask again.",
                     routed_to="aggregate_unanswered", columns_used=[target])
        return reply
    champion = found["champion"]
    metric = champion.get("cv_metric") or ""
    text = (f"The trained prediction model for {label} ({champion.get('family')}) scores "
            f"{_METRIC_NAMES.get(metric, metric)} = {champion['cv_score']:.3f} in "
            f"{champion.get('n_folds')}-fold cross-validation (\u00b1{champion['cv_fold_std']:.3f} "
            "across folds).")
    top = [f for f in champion.get("feature_importance") or [] if f.get("importance_share")][:5]
    if top:
        text += " The inputs that weigh most in it: " + ", ".join(
            f"{labels.get(f['feature'], f['feature'])} ({round(f['importance_share'] * 100)}%)"
            for f in top) + "."
    caveats = []
    if found.get("stale"):
        caveats.append({"text": "The data changed after this model was trained; retrain it on "
                        "the Predict page for a current score.", "severity": "hard",
                        "kind": "stale"})
    reply.update(answer=text, routed_to="deep_champion", verified=True, confidence=CONFIDENCE,
                 columns_used=[target, *(f["feature"] for f in top if f["feature"] in labels)],
                 answer_facts={"method_line": None, "rows_used": None,
                               "rows_in_table": ctx.row_count, "filtered": False,
                               "nulls_ignored": 0, "caveats": caveats, "op": None})
    _not_covered(question, ctx, {target, *(champion.get("feature_columns") or [])}, reply)
    return reply
